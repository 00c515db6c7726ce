/*
 * Tests the readers of one key of a command's JSON arguments. read_string and read_u32 return
 * either the value or an error text. That text names the command and key and adds describe_found's
 * account of what was found instead. read_proxy_request reads set_proxy's six keys and stops at
 * the first refusal. Parameterised suites give each refused kind of value with its exact message.
 * Plain tests cover accepted values, ignored extra keys, and which error wins when several keys
 * are bad.
 */
#include "command_args.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::command_args {
namespace {

using nlohmann::json;

// The error string is compared whole, so any change of wording in a reader fails here.
struct Refusal {
  const char* args;  // the invocation's JSON text
  const char* error;
};

class RefusedString : public testing::TestWithParam<Refusal> {};

// Every case reads key "port" of command "set_proxy"; the result carries either a value or
// error().
TEST_P(RefusedString, GivesTheBridgeErrorWithTheReadersDescription) {
  const auto result = read_string(json::parse(GetParam().args), "set_proxy", "port");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().error);
}

// A top-level array has no keys, so it is reported as missing, like {}. Integers, floats and
// booleans show their value in backticks; null, sequences and maps show only their kind.
INSTANTIATE_TEST_SUITE_P(
    EveryKindButString, RefusedString,
    testing::Values(
        Refusal{R"({})", "invalid args `port` for command `set_proxy`: command set_proxy missing required key port"},
        Refusal{R"([])", "invalid args `port` for command `set_proxy`: command set_proxy missing required key port"},
        Refusal{R"({"port": null})",
                "invalid args `port` for command `set_proxy`: invalid type: null, expected a string"},
        Refusal{R"({"port": 1})",
                "invalid args `port` for command `set_proxy`: invalid type: integer `1`, expected a string"},
        Refusal{R"({"port": -8080})",
                "invalid args `port` for command `set_proxy`: invalid type: integer `-8080`, expected a string"},
        Refusal{R"({"port": 1.5})",
                "invalid args `port` for command `set_proxy`: invalid type: floating point `1.5`, expected a string"},
        Refusal{R"({"port": true})",
                "invalid args `port` for command `set_proxy`: invalid type: boolean `true`, expected a string"},
        Refusal{R"({"port": false})",
                "invalid args `port` for command `set_proxy`: invalid type: boolean `false`, expected a string"},
        Refusal{R"({"port": ["8080"]})",
                "invalid args `port` for command `set_proxy`: invalid type: sequence, expected a string"},
        Refusal{R"({"port": {"value": "8080"}})",
                "invalid args `port` for command `set_proxy`: invalid type: map, expected a string"}));

class RefusedMode : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedMode, GivesTheBridgeErrorWithTheReadersDescription) {
  const auto result = read_u32(json::parse(GetParam().args), "set_proxy", "mode");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().error);
}

// An integer outside u32 is an "invalid value", while floats (even 1.0), strings, null, booleans
// and arrays are an "invalid type". 4294967296 is 2^32, one past the largest u32.
INSTANTIATE_TEST_SUITE_P(
    EverythingButAWholeNumberInRange, RefusedMode,
    testing::Values(
        Refusal{R"({"ip": "1.2.3.4"})",
                "invalid args `mode` for command `set_proxy`: command set_proxy missing required key mode"},
        Refusal{R"({"mode": -1})",
                "invalid args `mode` for command `set_proxy`: invalid value: integer `-1`, expected u32"},
        Refusal{R"({"mode": 4294967296})",
                "invalid args `mode` for command `set_proxy`: invalid value: integer `4294967296`, expected u32"},
        Refusal{R"({"mode": 1.5})",
                "invalid args `mode` for command `set_proxy`: invalid type: floating point `1.5`, expected u32"},
        Refusal{R"({"mode": 1.0})",
                "invalid args `mode` for command `set_proxy`: invalid type: floating point `1.0`, expected u32"},
        Refusal{R"({"mode": 1e21})",
                "invalid args `mode` for command `set_proxy`: invalid type: floating point `1e21`, expected u32"},
        Refusal{R"({"mode": "1"})",
                "invalid args `mode` for command `set_proxy`: invalid type: string \"1\", expected u32"},
        Refusal{R"({"mode": null})", "invalid args `mode` for command `set_proxy`: invalid type: null, expected u32"},
        Refusal{R"({"mode": false})",
                "invalid args `mode` for command `set_proxy`: invalid type: boolean `false`, expected u32"},
        Refusal{R"({"mode": [1]})",
                "invalid args `mode` for command `set_proxy`: invalid type: sequence, expected u32"}));

// The bounds 0 and 2^32 − 1 are accepted, next to the refusals of -1 and 2^32 above.
TEST(ReadU32, AcceptsEveryWholeNumberFromZeroTo4294967295) {
  EXPECT_EQ(read_u32(json::parse(R"({"mode": 0})"), "set_proxy", "mode"), 0u);
  EXPECT_EQ(read_u32(json::parse(R"({"mode": 7})"), "set_proxy", "mode"), 7u);
  EXPECT_EQ(read_u32(json::parse(R"({"mode": 4294967295})"), "set_proxy", "mode"), 4294967295u);
}

// The escaped quote in the JSON text comes back as a plain quote and the inner space is kept. The
// key "extra" causes no refusal.
TEST(ReadString, TakesTheTextAsSentAndIgnoresOtherKeys) {
  const auto args = json::parse(R"({"extra": 1, "passwd": "p\"w d", "ip": "1.2.3.4"})");
  EXPECT_EQ(read_string(args, "set_proxy", "passwd"), "p\"w d");
  EXPECT_EQ(read_string(args, "set_proxy", "ip"), "1.2.3.4");
}

// A JSON value's text and the description describe_found should give for it.
struct Described {
  const char* value;  // JSON text
  const char* found;
};

class DescribeFound : public testing::TestWithParam<Described> {};

// The JSON reader holds 1e16, and 18446744073709551616 (2^64, beyond unsigned 64 bits), as
// doubles. The latter shows its shortest digits in exponent form because it has more than 16
// integer digits.
TEST_P(DescribeFound, WritesWhatTheReaderFound) {
  EXPECT_EQ(describe_found(json::parse(GetParam().value)), GetParam().found);
}

// Floats keep their shortest digits: plain decimals up to 16 integer digits and down to 0.00001.
INSTANTIATE_TEST_SUITE_P(
    FloatsAndTexts, DescribeFound,
    testing::Values(Described{"0.0", "floating point `0.0`"}, Described{"-0.0", "floating point `-0.0`"},
                    Described{"-2.5", "floating point `-2.5`"}, Described{"100.0", "floating point `100.0`"},
                    Described{"0.1", "floating point `0.1`"}, Described{"0.001234", "floating point `0.001234`"},
                    Described{"0.0001", "floating point `0.0001`"}, Described{"0.00001", "floating point `0.00001`"},
                    Described{"0.000001", "floating point `1e-6`"}, Described{"1.5e-7", "floating point `1.5e-7`"},
                    Described{"1234567890123456.0", "floating point `1234567890123456.0`"},
                    Described{"1e16", "floating point `1e16`"}, Described{"1.25e20", "floating point `1.25e20`"},
                    Described{"18446744073709551616", "floating point `1.8446744073709552e19`"},
                    Described{"12345678.9", "floating point `12345678.9`"},
                    Described{R"("a\"b\\c")", R"(string "a\"b\\c")"},
                    Described{R"("x\n\t\r\u0000\u0001\u007f")", R"(string "x\n\t\r\0\u{1}\u{7f}")"},
                    Described{R"("岚舟 é\u200b")", "string \"岚舟 é\\u{200b}\""},
                    Described{R"("e\u0301")", R"(string "e\u{301}")"}));

// The six values are taken as sent, with mode becoming proxy::ProxyMode from its u32. The key "x"
// is ignored.
TEST(ReadProxyRequest, TakesTheSixValuesAndIgnoresOtherKeys) {
  const auto request = read_proxy_request(json::parse(
      R"({"ip": "203.0.113.7", "port": "1080", "uname": "u", "passwd": "secret", "mode": 7, "dialtype": "socks5", "x": 1})"));
  // Stops before a failed result is dereferenced, and prints its error.
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->ip, "203.0.113.7");
  EXPECT_EQ(request->port, "1080");
  EXPECT_EQ(request->uname, "u");
  EXPECT_EQ(request->passwd, "secret");
  EXPECT_EQ(request->mode, proxy::ProxyMode{7});
  EXPECT_EQ(request->dialtype, "socks5");
}

TEST(ReadProxyRequest, RefusesAtTheFirstBadKeyInTheOrderOfTheCall) {
  // port comes before mode and dialtype, so its refusal wins.
  const auto port = read_proxy_request(json::parse(R"({"ip": "1.2.3.4", "port": 1080, "mode": -1})"));
  // Only the port error comes out, even though mode -1 would be refused too.
  EXPECT_EQ(port.error(),
            "invalid args `port` for command `set_proxy`: invalid type: integer `1080`, expected a string");
  // All five other keys are valid here, so the missing last key is what gets reported.
  const auto dialtype =
      read_proxy_request(json::parse(R"({"ip": "1.2.3.4", "port": "1080", "uname": "u", "passwd": "p", "mode": 1})"));
  EXPECT_EQ(dialtype.error(),
            "invalid args `dialtype` for command `set_proxy`: command set_proxy missing required key dialtype");
}

}  // namespace
}  // namespace korvane::command_args
