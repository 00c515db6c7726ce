#include "platform/current_process.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

namespace korvane::platform {
namespace {

TEST(CurrentProcess, ArgumentsAreThoseTheProcessWasStartedWith) {
  EXPECT_EQ(process_arguments(), ::testing::internal::GetArgvs());
}

// gcc names AddressSanitizer by a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_SANITIZER_ALLOCATOR
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVANE_SANITIZER_ALLOCATOR
#endif
#endif

// Blocks mapped on their own for the allocator, in bytes.
size_t mapped_blocks() { return mallinfo2().hblkhd; }

// Once a large block has been freed, glibc would take the next large blocks from its heap and keep
// their space after they are freed.
TEST(CurrentProcess, LargeBlocksGoBackToTheSystemWhenFreedAlsoAfterALargerOne) {
#ifdef KORVANE_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's, and its mallinfo2 reports nothing";
#endif
  return_large_blocks_on_free();
  void* volatile larger = std::malloc(4 << 20);
  std::free(larger);
  const size_t before = mapped_blocks();
  void* volatile block = std::malloc(512 << 10);
  EXPECT_GE(mapped_blocks(), before + (512 << 10));
  std::free(block);
  EXPECT_EQ(mapped_blocks(), before);
}

}  // namespace
}  // namespace korvane::platform
