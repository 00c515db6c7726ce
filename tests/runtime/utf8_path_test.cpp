// Paths as UTF-8 text, from the system's own form of a path: UTF-16 on Windows (built for it and
// run under Wine), bytes elsewhere. What UTF-8 cannot carry is a failure, never an exception.
#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace korvane {
namespace {

// A path in the platform's native string type, the UTF-8 text path_utf8 should give for it, and
// the text path_text should show.
struct PathCase {
  const char* name;
  std::filesystem::path::string_type native;
  std::optional<std::string> text;  // none: no UTF-8 text can carry it
  // Equals text when text is present. Otherwise each part that UTF-8 cannot carry appears as
  // U+FFFD.
  std::string shown;
};

// gtest prints the parameter with this overload in test names and failures, so only the case name
// appears, never the raw path bytes.
void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

class PathText : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathText, IsTheExactTextOrNoneAndShowsWhatItCannotCarryAsReplacements) {
  const std::filesystem::path path(GetParam().native);
  EXPECT_EQ(utf8::path_utf8(path), GetParam().text);
  EXPECT_EQ(utf8::path_text(path), GetParam().shown);
  // A case with no text has nothing to turn back into a path, so the round trip through text_path
  // is checked only for texts that exist.
  if (GetParam().text) {
    EXPECT_EQ(utf8::text_path(*GetParam().text), path);
  }
}

#ifdef _WIN32
// A lone surrogate or a misordered pair gives one U+FFFD per code unit, e.g. L"\xDC00\xD800" shows
// as two.
INSTANTIATE_TEST_SUITE_P(
    Utf16, PathText,
    ::testing::Values(PathCase{"Plain", L"C:\\users\\a b\\.kvn", "C:\\users\\a b\\.kvn", "C:\\users\\a b\\.kvn"},
                      PathCase{"Chinese", L"C:\\users\\中文 ünï", "C:\\users\\中文 ünï", "C:\\users\\中文 ünï"},
                      PathCase{"SurrogatePair", L"\xD83D\xDE00", "\U0001F600", "\U0001F600"},
                      PathCase{"LoneHighSurrogate", L"a\xD800z", std::nullopt, "a\uFFFDz"},
                      PathCase{"LoneLowSurrogate", L"a\xDC00z", std::nullopt, "a\uFFFDz"},
                      PathCase{"HighSurrogateAtTheEnd", L"C:\\users\\a\xDBFF", std::nullopt, "C:\\users\\a\uFFFD"},
                      PathCase{"SurrogatesInTheWrongOrder", L"\xDC00\xD800", std::nullopt, "\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// As the expected values show, the cut sequence \xe4\xb8 becomes a single U+FFFD, while the three
// bytes of an encoded surrogate become three.
INSTANTIATE_TEST_SUITE_P(Bytes, PathText,
                         ::testing::Values(PathCase{"Plain", "/home/a b/.kvn", "/home/a b/.kvn", "/home/a b/.kvn"},
                                           PathCase{"Chinese", "/home/中文 ünï", "/home/中文 ünï", "/home/中文 ünï"},
                                           PathCase{"NoUtf8Byte", "/home/h\xff", std::nullopt, "/home/h\uFFFD"},
                                           PathCase{"CutSequence", "/home/\xe4\xb8", std::nullopt, "/home/\uFFFD"},
                                           PathCase{"EncodedSurrogate", "\xed\xa0\x80", std::nullopt,
                                                    "\uFFFD\uFFFD\uFFFD"}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace korvane
