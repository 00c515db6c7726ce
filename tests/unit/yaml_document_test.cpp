/*
 * Tests the proxy service's YAML reader and writer through round trips: text is parsed, written
 * and parsed again, and scalar kinds and text, tags, key order and structure must survive. parsed
 * and written record a failure but still return an empty value, so a test goes on to its own
 * checks.
 */
#include "proxy/yaml_reader.h"
#include "proxy/yaml_writer.h"

#include <gtest/gtest.h>

namespace korvane::proxy {
namespace {

using Kind = YamlValue::Kind;

// A default YamlValue is returned when parsing fails, after the error has been logged.
YamlValue parsed(const std::string& text) {
  auto document = parse_yaml(text);
  EXPECT_TRUE(document) << document.error();
  return document ? *document : YamlValue();
}

std::string written(const YamlValue& value) {
  auto text = write_yaml(value);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

struct ScalarCase {
  std::string source;  // the value as the file has it
  Kind kind;
  std::string scalar;
};

// Lets gtest print a case by its source text rather than its raw bytes.
void PrintTo(const ScalarCase& scalar, std::ostream* out) { *out << scalar.source; }

class ScalarsAfterAWrite : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarsAfterAWrite, KeepTheirKindAndText) {
  // The kind is checked before the write too, so the reader's reading is settled before the writer
  // is involved.
  const YamlValue before = parsed("key: " + GetParam().source + "\n");
  EXPECT_EQ(before.find("key")->kind(), GetParam().kind);
  const YamlValue after = parsed(written(before));
  EXPECT_EQ(after.find("key")->kind(), GetParam().kind);
  EXPECT_EQ(after.find("key")->scalar(), GetParam().scalar);
}

// Quoted numbers, booleans and null stay Text; bare yes is Text while true and False are Bool; ~,
// null and an empty value are Null with empty text; hex and octal keep their spelling; !!str and
// !!int override the plain reading.
INSTANTIATE_TEST_SUITE_P(
    Yaml, ScalarsAfterAWrite,
    ::testing::Values(ScalarCase{"1080", Kind::Int, "1080"}, ScalarCase{"-12", Kind::Int, "-12"},
                      ScalarCase{"0x1F", Kind::Int, "0x1F"}, ScalarCase{"0o17", Kind::Int, "0o17"},
                      ScalarCase{"1.5e3", Kind::Float, "1.5e3"}, ScalarCase{".inf", Kind::Float, ".inf"},
                      ScalarCase{".NaN", Kind::Float, ".NaN"}, ScalarCase{"true", Kind::Bool, "true"},
                      ScalarCase{"False", Kind::Bool, "False"}, ScalarCase{"~", Kind::Null, ""},
                      ScalarCase{"null", Kind::Null, ""}, ScalarCase{"", Kind::Null, ""},
                      ScalarCase{"\"1080\"", Kind::Text, "1080"}, ScalarCase{"'true'", Kind::Text, "true"},
                      ScalarCase{"\"null\"", Kind::Text, "null"}, ScalarCase{"\"~\"", Kind::Text, "~"},
                      ScalarCase{"\"\"", Kind::Text, ""}, ScalarCase{"'yes'", Kind::Text, "yes"},
                      ScalarCase{"yes", Kind::Text, "yes"}, ScalarCase{"\"1_000\"", Kind::Text, "1_000"},
                      ScalarCase{"\"2024-01-01\"", Kind::Text, "2024-01-01"}, ScalarCase{"\"1:30\"", Kind::Text, "1:30"},
                      ScalarCase{"\"<<\"", Kind::Text, "<<"}, ScalarCase{"\"a: b\"", Kind::Text, "a: b"},
                      ScalarCase{"\"# not a comment\"", Kind::Text, "# not a comment"},
                      ScalarCase{"\"line\\nbreak\\ttab\"", Kind::Text, "line\nbreak\ttab"},
                      ScalarCase{"|\n  literal\n  block\n", Kind::Text, "literal\nblock\n"},
                      ScalarCase{"\" padded \"", Kind::Text, " padded "}, ScalarCase{"代理", Kind::Text, "代理"},
                      ScalarCase{"!!str 123", Kind::Text, "123"}, ScalarCase{"!!int \"5\"", Kind::Int, "5"}));

TEST(YamlWriter, QuotesEveryCreatedTextThatWouldReadAsSomethingElse) {
  // Each string would look like a number, boolean, null, date or special key if written bare;
  // after the round trip it must still be Text with the same characters.
  for (const std::string text : {"123", "+1", "1.0", "1e5", "true", "no", "ON", "null", "~", "", "0b101", "1_0", "12:30",
                                 "2001-12-14t21:59:43.10-05:00", ".5", "<<", "="}) {
    YamlValue document = YamlValue::mapping();
    document.insert("key", YamlValue::text(text));
    const YamlValue back = parsed(written(document));
    EXPECT_EQ(back.find("key")->kind(), Kind::Text) << text;
    EXPECT_EQ(back.find("key")->scalar(), text);
  }
}

TEST(YamlWriter, KeepsTagsOrderAndStructureThroughASecondRead) {
  const std::string source =
      "z: 1\na: !secret hidden\nm: !!map {b: 2, a: 1}\nseq: !custom [1, \"2\"]\nempty-map: {}\nempty-seq: []\n"
      "? [complex, key]\n: value\n~: null key\nflow: {x: [1, {y: z}]}\nverbatim: !<tag:example.com,2026:thing> v\n";
  // once is the first written form; writing it again after another read must give the same text.
  const std::string once = written(parsed(source));
  EXPECT_EQ(written(parsed(once)), once);
  const YamlValue back = parsed(once);
  ASSERT_TRUE(back.is_mapping());
  std::vector<std::string> keys;
  for (const auto& entry : back.entries()) keys.push_back(entry.key.scalar());
  // Order is that of the source, not sorted; the complex key and the null key both give an empty
  // scalar.
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "seq", "empty-map", "empty-seq", "", "", "flow", "verbatim"}));
  EXPECT_EQ(back.find("a")->tag(), "!secret");
  // The !! shorthand comes back expanded to the full yaml.org tag, while local and verbatim tags
  // keep their text.
  EXPECT_EQ(back.find("m")->tag(), "tag:yaml.org,2002:map");
  EXPECT_EQ(back.find("seq")->tag(), "!custom");
  EXPECT_EQ(back.find("seq")->items()[1].kind(), Kind::Text);
  EXPECT_EQ(back.find("verbatim")->tag(), "tag:example.com,2026:thing");
  EXPECT_TRUE(back.find("empty-map")->is_mapping());
  EXPECT_TRUE(back.find("empty-seq")->is_sequence());
  EXPECT_TRUE(back.entries()[6].key.is_sequence());
  EXPECT_EQ(back.entries()[7].key.kind(), Kind::Null);
}

TEST(YamlReader, ExpandsAliasesAndKeepsMergeKeysAsData) {
  const YamlValue document = parsed("base: &b {a: 1}\nuse:\n  <<: *b\n  c: 2\nlist: [*b, *b]\n");
  // The merge key stays an ordinary entry holding the aliased mapping, so a is not merged into
  // use.
  const YamlValue* merged = document.find("use")->find("<<");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->find("a")->scalar(), "1");
  EXPECT_EQ(document.find("list")->items().size(), 2u);
  // Each alias expands to the whole anchored mapping, with its scalars typed as in the anchor.
  EXPECT_EQ(document.find("list")->items()[1].find("a")->kind(), Kind::Int);
}

TEST(YamlReader, AnEmptyStreamIsNull) {
  // An empty stream and one holding only a comment both read as Null.
  EXPECT_EQ(parsed("").kind(), Kind::Null);
  EXPECT_EQ(parsed("# only a comment\n").kind(), Kind::Null);
}

TEST(YamlValue, InsertKeepsThePlaceOfAnExistingKeyAndAppendsANewOne) {
  YamlValue mapping = YamlValue::mapping();
  mapping.insert("a", YamlValue::integer(1));
  mapping.insert("b", YamlValue::integer(2));
  // Re-inserting a replaces its value in place, so a is still written before b.
  mapping.insert("a", YamlValue::text("x"));
  EXPECT_EQ(written(mapping), "a: x\nb: 2\n");
}

}  // namespace
}  // namespace korvane::proxy
