#include "platform/current_process.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

namespace korvane::platform {
namespace {

TEST(CurrentProcess, ArgumentsAreThoseTheProcessWasStartedWith) {
  EXPECT_EQ(process_arguments(), ::testing::internal::GetArgvs());
}

// Blocks mapped on their own for the allocator, in bytes.
size_t mapped_blocks() { return mallinfo2().hblkhd; }

// Once a large block has been freed, glibc would take the next large blocks from its heap and keep
// their space after they are freed.
TEST(CurrentProcess, LargeBlocksGoBackToTheSystemWhenFreedAlsoAfterALargerOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator replaces glibc's";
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
