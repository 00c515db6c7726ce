/*
 * Tests the YAML reader and writer as a pair, mostly by writing values, reading them back and
 * comparing. Scalars must keep their kind and exact text. Any created text that would read as a
 * number, boolean or null must come back as text. A large set of tricky and randomly combined
 * texts is checked against our reader and, through a python3 subprocess, against PyYAML. Further
 * cases cover refusing invalid text, keeping tags, order and odd keys, marking long keys with "?",
 * nested-key speed, alias expansion and insertion order.
 */
#include "proxy/yaml_reader.h"
#include "proxy/yaml_writer.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace korvane::proxy {
namespace {

using Kind = YamlValue::Kind;

// Records a non-fatal failure and returns a default value when parsing fails, so the case
// continues and its later checks report what went wrong.
YamlValue parsed(const std::string& text) {
  auto document = parse_yaml(text);
  EXPECT_TRUE(document) << document.error();
  return document ? *document : YamlValue();
}

// Same pattern as parsed: on a write error it returns an empty string, so later checks fail
// instead of stopping the case.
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

// gtest uses this to show a failing parameter by its source text rather than as raw bytes.
void PrintTo(const ScalarCase& scalar, std::ostream* out) { *out << scalar.source; }

class ScalarsAfterAWrite : public ::testing::TestWithParam<ScalarCase> {};

// The kind is checked before the write too, so a reader fault is told apart from a writer fault.
// The text must survive as spelled: "0x1F" stays "0x1F", not 31, and ".NaN" keeps its case.
TEST_P(ScalarsAfterAWrite, KeepTheirKindAndText) {
  const YamlValue before = parsed("key: " + GetParam().source + "\n");
  EXPECT_EQ(before.find("key")->kind(), GetParam().kind);
  const YamlValue after = parsed(written(before));
  EXPECT_EQ(after.find("key")->kind(), GetParam().kind);
  EXPECT_EQ(after.find("key")->scalar(), GetParam().scalar);
}

// Quoting or a "!!str" tag makes any spelling text, while "!!int" turns even the quoted "5" into
// Int. Null's scalar text is empty, and plain "yes" reads as text.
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
                      ScalarCase{"\"2024-01-01\"", Kind::Text, "2024-01-01"},
                      ScalarCase{"\"1:30\"", Kind::Text, "1:30"}, ScalarCase{"\"<<\"", Kind::Text, "<<"},
                      ScalarCase{"\"a: b\"", Kind::Text, "a: b"},
                      ScalarCase{"\"# not a comment\"", Kind::Text, "# not a comment"},
                      ScalarCase{"\"line\\nbreak\\ttab\"", Kind::Text, "line\nbreak\ttab"},
                      ScalarCase{"|\n  literal\n  block\n", Kind::Text, "literal\nblock\n"},
                      ScalarCase{"\" padded \"", Kind::Text, " padded "}, ScalarCase{"代理", Kind::Text, "代理"},
                      ScalarCase{"!!str 123", Kind::Text, "123"}, ScalarCase{"!!int \"5\"", Kind::Int, "5"}));

TEST(YamlWriter, QuotesEveryCreatedTextThatWouldReadAsSomethingElse) {
  // Each of these would read as a number, boolean, null, date, time or merge key if written plain,
  // so the writer must quote it.
  for (const std::string text : {"123", "+1", "1.0", "1e5", "true", "no", "ON", "null", "~", "", "0b101", "1_0",
                                 "12:30", "2001-12-14t21:59:43.10-05:00", ".5", "<<", "="}) {
    YamlValue document = YamlValue::mapping();
    document.insert("key", YamlValue::text(text));
    const YamlValue back = parsed(written(document));
    EXPECT_EQ(back.find("key")->kind(), Kind::Text) << text;
    EXPECT_EQ(back.find("key")->scalar(), text);
  }
}

// Pieces that a text must survive: every C0 control, DEL, the C1 controls' NEL, the line and
// paragraph separators, the byte order mark, blanks at either end, what opens a mapping value or
// a comment, each indicator character in front, quotes and backslashes, the special words of
// YAML 1.1 and 1.2 in every case, numbers in every base, dates, the merge key, the empty text.
std::vector<std::string> tricky_texts() {
  // Collects the texts. Duplicates are possible, since one-letter words spell the same upper-cased
  // and capitalized.
  std::vector<std::string> texts;
  // Each C0 control alone and between two letters: 64 texts.
  for (int c = 0; c < 0x20; ++c) {
    texts.push_back(std::string(1, static_cast<char>(c)));
    texts.push_back("a" + std::string(1, static_cast<char>(c)) + "b");
  }
  // Adjacent literals such as "a\xc2\x85" "b" keep the following letter out of the hex escape,
  // which would otherwise absorb it.
  for (const std::string text : {"\x7f",
                                 "a\x7f",
                                 "\xc2\x85",
                                 "a\xc2\x85"
                                 "b",
                                 "\xe2\x80\xa8",
                                 "a\xe2\x80\xa9"
                                 "b",
                                 "\xef\xbb\xbf",
                                 "\xef\xbb\xbf"
                                 "a",
                                 "\xc2\xa0",
                                 "a\xc2\xa0",
                                 " a",
                                 "a ",
                                 " ",
                                 "\ta",
                                 "a\t",
                                 "\r\n",
                                 "a\r",
                                 "a: b",
                                 "a:",
                                 "a #b",
                                 "#a",
                                 "'",
                                 "\"",
                                 "\\",
                                 "a\\nb",
                                 "'a'",
                                 "\"a\"",
                                 "it's",
                                 "say \"hi\"",
                                 "C:\\path\\",
                                 "---",
                                 "...",
                                 "--- a",
                                 "... a",
                                 "<<",
                                 "=",
                                 "",
                                 "~",
                                 "代理",
                                 "用户 名",
                                 "a,b",
                                 "[a]",
                                 "{a: b}",
                                 "a]",
                                 "a}",
                                 "https://x.example/a?b#c"}) {
    texts.push_back(text);
  }
  // Each of the 19 indicator characters alone, before a letter, and before a blank and a letter.
  for (const char indicator : std::string("-?:,[]{}#&*!|>'\"%@`")) {
    texts.push_back(std::string(1, indicator));
    texts.push_back(std::string(1, indicator) + "a");
    texts.push_back(std::string(1, indicator) + " a");
  }
  // Each word spelled as is, upper-cased and capitalized, each plain and after ".", "-." and "+.",
  // so "inf" also gives ".INF" and "+.Inf".
  for (const std::string word : {"y", "yes", "n", "no", "true", "false", "on", "off", "null", "nan", "inf"}) {
    std::string upper = word, capital = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    capital[0] = static_cast<char>(std::toupper(capital[0]));
    for (const auto& spelled : {word, upper, capital}) {
      texts.push_back(spelled);
      texts.push_back("." + spelled);
      texts.push_back("-." + spelled);
      texts.push_back("+." + spelled);
    }
  }
  for (const std::string number : {"0",
                                   "-0",
                                   "+1",
                                   "017",
                                   "0o17",
                                   "0O17",
                                   "0x1F",
                                   "0X1f",
                                   "0b101",
                                   "-0b101",
                                   "1_000",
                                   "0x_1F",
                                   "190:20:30",
                                   "-1:30",
                                   "1e5",
                                   "1E+5",
                                   "1.5e-3",
                                   ".5",
                                   "5.",
                                   "1.",
                                   "-.5",
                                   "+12.5",
                                   "1_0.5",
                                   "6.8523015e+5",
                                   "0.",
                                   "00",
                                   "2001-12-14",
                                   "2001-12-14t21:59:43.10-05:00",
                                   "2001-12-14 21:59:43.10 -5",
                                   "2001-12-14T21:59:43Z",
                                   "12:30",
                                   "12:30:45"}) {
    texts.push_back(number);
  }
  return texts;
}

// As a second, independent reader (PyYAML, YAML 1.1) reads the document: its `texts` list and its
// `keys` mapping, as JSON; a value that is no text shows as a JSON number, boolean or null.
nlohmann::json read_by_pyyaml(const std::string& document) {
  // The document goes to a fresh temporary folder so PyYAML reads exactly the bytes that were
  // written.
  const auto folder = korvane::testing::make_temporary_folder("korvane-pyyaml");
  const auto path = folder / "document.yaml";
  std::ofstream(path, std::ios::binary) << document;
  // Keys are printed as a list of pairs to keep their order, because a JSON object needs text
  // keys. default=repr lets values JSON cannot show still print, and stderr is merged in so a
  // Python error lands in the failure message.
  const std::string command =
      "python3 -c 'import json, sys, yaml\n"
      "d = yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\"))\n"
      "print(json.dumps({\"texts\": d[\"texts\"], \"keys\": [[k, v] for k, v in d[\"keys\"].items()]}, "
      "default=repr))' " +
      path.string() + " 2>&1";
  std::string output;
  // If python3 cannot be started, the output stays empty, the parse below is discarded and the
  // expectation fails.
  if (FILE* python = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    // Reads in 64 KiB chunks until fread returns 0 at end of output.
    for (size_t size; (size = std::fread(buffer, 1, sizeof buffer, python)) > 0;) output.append(buffer, size);
    ::pclose(python);
  }
  std::filesystem::remove_all(folder);
  // The third argument turns off exceptions, so bad JSON yields a discarded value instead of
  // throwing.
  auto read = nlohmann::json::parse(output, nullptr, false);
  EXPECT_FALSE(read.is_discarded()) << output;
  return read;
}

// Writes the texts as a list and as keys, reads the file back with both readers, and names every
// text that did not come back as the same bytes.
void expect_texts_read_back(const std::vector<std::string>& texts) {
  YamlValue list = YamlValue::sequence();
  YamlValue keys = YamlValue::mapping();
  std::set<std::string> unique;
  for (const auto& text : texts) {
    list.items().push_back(YamlValue::text(text));
    // The list keeps every text, but a mapping key is added only the first time. Its value is the
    // count of distinct texts so far (1, 2, …), so each key is unique.
    if (unique.insert(text).second)
      keys.entries().push_back({YamlValue::text(text), YamlValue::integer(unique.size())});
  }
  YamlValue document = YamlValue::mapping();
  document.insert("texts", list);
  document.insert("keys", keys);
  const std::string file = written(document);

  const YamlValue ours = parsed(file);
  ASSERT_TRUE(ours.is_mapping());
  const auto& our_texts = ours.find("texts")->items();
  const auto& our_keys = ours.find("keys")->entries();
  ASSERT_EQ(our_texts.size(), texts.size());
  ASSERT_EQ(our_keys.size(), unique.size());
  // PyYAML runs only after our own reader's sizes have passed.
  const nlohmann::json theirs = read_by_pyyaml(file);
  ASSERT_TRUE(theirs.is_object()) << file;
  ASSERT_EQ(theirs["texts"].size(), texts.size());
  ASSERT_EQ(theirs["keys"].size(), unique.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(our_texts[i].kind(), Kind::Text) << ::testing::PrintToString(texts[i]);
    EXPECT_EQ(our_texts[i].scalar(), texts[i]);
    // Comparing as JSON means a text PyYAML read as a number, boolean or null fails, not just one
    // with different bytes.
    EXPECT_EQ(theirs["texts"][i], nlohmann::json(texts[i])) << "PyYAML, " << ::testing::PrintToString(texts[i]);
  }
  size_t k = 0;
  // Walks the keys in written order; PyYAML's pairs must keep that order for index k to line up.
  for (const auto& key : keys.entries()) {
    EXPECT_EQ(our_keys[k].key.kind(), Kind::Text) << ::testing::PrintToString(key.key.scalar());
    EXPECT_EQ(our_keys[k].key.scalar(), key.key.scalar());
    EXPECT_EQ(theirs["keys"][k][0], nlohmann::json(key.key.scalar()))
        << "PyYAML key, " << ::testing::PrintToString(key.key.scalar());
    ++k;
  }
}

TEST(YamlWriter, EveryTrickyTextReadsBackAsTheSameBytesInBothReaders) { expect_texts_read_back(tricky_texts()); }

// Texts made of up to five pieces drawn from the tricky ones, plain letters and blanks, with a
// fixed seed so that a failure names the same texts again.
TEST(YamlWriter, GeneratedTextsReadBackAsTheSameBytesInBothReaders) {
  std::vector<std::string> pieces = tricky_texts();
  for (const std::string plain : {"a", "key", "1", " ", "  ", "代", "x y"}) pieces.push_back(plain);
  // Fixed seed: the same 3000 texts, each of one to five pieces, are built on every run.
  std::mt19937 random(20261217);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(1, 5);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int n = count(random); n > 0; --n) text += pieces[piece(random)];
    texts.push_back(text);
  }
  expect_texts_read_back(texts);
}

// Rather than a text that would read back as another one.
TEST(YamlWriter, RefusesATextItCannotWriteIntact) {
  // Two byte strings expected to be refused as invalid UTF-8 and three as holding a non-character.
  // Each must fail with exactly that message instead of writing something else.
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"a\xff", "a text to be written is not valid UTF-8"},
           {"\xed\xa0\x80", "a text to be written is not valid UTF-8"},
           {"a\xef\xbf\xbe", "a text to be written holds a Unicode non-character"},
           {"\xef\xb7\x90", "a text to be written holds a Unicode non-character"},
           {"\xf4\x8f\xbf\xbf", "a text to be written holds a Unicode non-character"}}) {
    YamlValue document = YamlValue::mapping();
    document.insert("key", YamlValue::text(text));
    const auto written = write_yaml(document);
    ASSERT_FALSE(written) << ::testing::PrintToString(text);
    EXPECT_EQ(written.error(), error);
  }
}

TEST(YamlWriter, KeepsTagsOrderAndStructureThroughASecondRead) {
  // Mixes key order, local, standard and verbatim tags, empty flow collections, a sequence as a
  // key, a null key and nested flow.
  const std::string source =
      "z: 1\na: !secret hidden\nm: !!map {b: 2, a: 1}\nseq: !custom [1, \"2\"]\nempty-map: {}\nempty-seq: []\n"
      "? [complex, key]\n: value\n~: null key\nflow: {x: [1, {y: z}]}\nverbatim: !<tag:example.com,2026:thing> v\n";
  const std::string once = written(parsed(source));
  // The first write may reshape the source, but writing what it reads back must give the same text
  // again.
  EXPECT_EQ(written(parsed(once)), once);
  const YamlValue back = parsed(once);
  ASSERT_TRUE(back.is_mapping());
  std::vector<std::string> keys;
  for (const auto& entry : back.entries()) keys.push_back(entry.key.scalar());
  // Source order, not sorted. The sequence key and the null key both have an empty scalar.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"z", "a", "m", "seq", "empty-map", "empty-seq", "", "", "flow", "verbatim"}));
  EXPECT_EQ(back.find("a")->tag(), "!secret");
  // The "!!" shorthand is stored expanded to the full standard tag.
  EXPECT_EQ(back.find("m")->tag(), "tag:yaml.org,2002:map");
  EXPECT_EQ(back.find("seq")->tag(), "!custom");
  // The quoted "2" inside the tagged sequence stays text.
  EXPECT_EQ(back.find("seq")->items()[1].kind(), Kind::Text);
  EXPECT_EQ(back.find("verbatim")->tag(), "tag:example.com,2026:thing");
  EXPECT_TRUE(back.find("empty-map")->is_mapping());
  EXPECT_TRUE(back.find("empty-seq")->is_sequence());
  EXPECT_TRUE(back.entries()[6].key.is_sequence());
  EXPECT_EQ(back.entries()[7].key.kind(), Kind::Null);
}

// Tags the writer's usual forms would lose, in both layouts: the standard prefix alone (also as
// the reader gives it for a lone "!" at the very end of a file), local tags that begin "!!", and
// tags on a sequence or mapping that is a key.
TEST(YamlWriter, WritesEveryTagSoThatItReadsBackTheSame) {
  struct Case {
    std::string source;
    std::string tag;
    bool on_key;  // the tag is the last key's, not its value's
  };
  for (const auto& [source, tag, on_key] :
       std::vector<Case>{{"a: !<tag:yaml.org,2002:> v\n", "tag:yaml.org,2002:", false},
                         {"a: !<!!x> v\n", "!!x", false},
                         {"a: !<!!> v\n", "!!", false},
                         {"z: 1\n!", "tag:yaml.org,2002:", true},
                         {"z: 1\n? !!str [a, b]\n: v\n", "tag:yaml.org,2002:str", true},
                         {"z: 1\n? !m {a: b}\n: v\n", "!m", true}}) {
    // Picks the tag under test from the last entry, from its key or its value.
    const auto tag_of = [on_key](const YamlValue& document) {
      const auto& last = document.entries().back();
      return on_key ? last.key.tag() : last.value.tag();
    };
    const YamlValue document = parsed(source);
    ASSERT_TRUE(document.is_mapping()) << source;
    ASSERT_EQ(tag_of(document), tag) << source;
    for (const YamlLayout layout : {YamlLayout::Block, YamlLayout::Flow}) {
      const auto once = write_yaml(document, layout);
      ASSERT_TRUE(once) << source;
      const auto back = parse_yaml(*once);
      ASSERT_TRUE(back) << source << " was written as " << *once << ", which reads as " << back.error();
      EXPECT_EQ(tag_of(*back), tag) << *once;
      // A second write in the same layout must match the first.
      EXPECT_EQ(write_yaml(*back, layout), once) << source;
    }
  }
}

// Readers take a key without "?" only up to 1024 characters, counted as written: escapes count.
// A longer key is written with "?" in block layout; flow layout has no form for it and refuses it.
// A sequence or mapping key is written with "?" in block layout whatever its length.
TEST(YamlWriter, AKeyLongerThanAReaderTakesWithoutItsMarkIsWrittenWithIt) {
  // The 1,022 written characters plus "ab" make exactly 1,024, still allowed in flow layout; "abc"
  // makes 1,025, refused. The plain keys of 1,024 and 1,025 'k' sit on the same limit.
  const std::string escaped(255, '\x7f');  // 255 escapes of four characters, and two quotes: 1,022
  // 160 entries "xy: 0": 959 characters in block form, 1,120 in flow form.
  YamlValue wide = YamlValue::mapping();
  // Keys "aa" through "gd". In flow form that is 160 × 5 characters plus 159 separators of two
  // plus two braces: 1,120, over the limit.
  for (int i = 0; i < 160; ++i) wide.insert(std::string{char('a' + i / 26), char('a' + i % 26)}, YamlValue::integer(0));
  struct Case {
    YamlValue key;
    bool flow_refused;
  };
  const std::vector<Case> cases{{YamlValue::text(escaped + "ab"), false},
                                {YamlValue::text(escaped + "abc"), true},
                                {YamlValue::text(std::string(1024, 'k')), false},
                                {YamlValue::text(std::string(1025, 'k')), true},
                                {YamlValue::text(std::string(400, '\x01')), true},
                                {parsed("[" + std::string(1022, 'k') + "]"), false},
                                {parsed("[" + std::string(1023, 'k') + "]"), true},
                                {parsed("{a: [\"" + std::string(300, '\x7f') + "\"]}"), true},
                                {wide, true}};
  for (const auto& [key, flow_refused] : cases) {
    YamlValue document = parsed("a: 1\n");
    document.entries().push_back({key, YamlValue::text("v")});
    // The key in flow form is the fingerprint compared after the round trip, the same in both
    // layouts.
    const auto key_as_written = write_yaml(key, YamlLayout::Flow);
    for (const YamlLayout layout : {YamlLayout::Block, YamlLayout::Flow}) {
      const auto once = write_yaml(document, layout);
      // Only flow layout refuses; block layout must accept every case by writing the key after
      // "?".
      if (layout == YamlLayout::Flow && flow_refused) {
        EXPECT_FALSE(once) << *key_as_written << " written as " << *once;
        continue;
      }
      ASSERT_TRUE(once) << once.error();
      const auto back = parse_yaml(*once);
      ASSERT_TRUE(back) << *key_as_written << " was written as " << *once << ", which reads as " << back.error();
      EXPECT_EQ(write_yaml(back->entries().back().key, YamlLayout::Flow), key_as_written);
      EXPECT_EQ(write_yaml(*back, layout), once);
    }
  }
}

// Each key of a key is measured once per key around it, not once per way down to it.
TEST(YamlWriter, KeysNestedInKeysAreWrittenInTimeProportionalToTheirDepth) {
  YamlValue document = YamlValue::text("core");
  for (int depth = 0; depth < 40; ++depth) {
    // Each pass moves the previous document into the single key of a new mapping, so the final key
    // is nested 40 deep.
    YamlValue key = std::move(document);
    document = YamlValue::mapping();
    document.entries().push_back({std::move(key), YamlValue::integer(depth)});
  }
  for (const YamlLayout layout : {YamlLayout::Block, YamlLayout::Flow}) {
    const auto once = write_yaml(document, layout);
    ASSERT_TRUE(once) << once.error();
    const auto back = parse_yaml(*once);
    ASSERT_TRUE(back) << *once << " reads as " << back.error();
    // With a length measured once per path down to it, 40 levels would not finish; the test needs
    // the whole round trip to complete.
    EXPECT_EQ(write_yaml(*back, layout), once);
  }
}

TEST(YamlReader, ExpandsAliasesAndKeepsMergeKeysAsData) {
  const YamlValue document = parsed("base: &b {a: 1}\nuse:\n  <<: *b\n  c: 2\nlist: [*b, *b]\n");
  // "<<" stays an ordinary key holding the aliased mapping; its "a" is not merged up into "use".
  const YamlValue* merged = document.find("use")->find("<<");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->find("a")->scalar(), "1");
  EXPECT_EQ(document.find("list")->items().size(), 2u);
  // Each alias is expanded into a full copy that keeps its scalar kinds.
  EXPECT_EQ(document.find("list")->items()[1].find("a")->kind(), Kind::Int);
}

TEST(YamlReader, AnEmptyStreamIsNull) {
  // Both a stream with no text and one with only a comment read as Null.
  EXPECT_EQ(parsed("").kind(), Kind::Null);
  EXPECT_EQ(parsed("# only a comment\n").kind(), Kind::Null);
}

TEST(YamlValue, InsertKeepsThePlaceOfAnExistingKeyAndAppendsANewOne) {
  YamlValue mapping = YamlValue::mapping();
  mapping.insert("a", YamlValue::integer(1));
  mapping.insert("b", YamlValue::integer(2));
  // Inserting an existing key replaces its value in its original slot, so "a" still comes before
  // "b".
  mapping.insert("a", YamlValue::text("x"));
  EXPECT_EQ(written(mapping), "a: x\nb: 2\n");
}

}  // namespace
}  // namespace korvane::proxy
