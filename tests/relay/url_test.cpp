#include "relay/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace korvane::url {
namespace {

std::string run_and_read(const std::string& command) {
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string output;
  char chunk[65536];
  while (const size_t n = fread(chunk, 1, sizeof chunk, pipe.get())) output.append(chunk, n);
  return output;
}

// Node's URL is WHATWG-conformant: on every input both parsers fail, or both give the same scheme,
// host and port (Node shows an absent host as empty, and a default port as none).
TEST(UrlParse, AgreesWithNodeOnSchemeHostAndPort) {
  const auto cases = nlohmann::json::parse(run_and_read("node " KORVANE_FIXTURES_DIR "/url_reference.mjs"));
  ASSERT_GE(cases.size(), 3000u);
  int agreed = 0;
  for (const auto& entry : cases) {
    const std::string input = entry[0];
    const auto parsed = parse(input);
    if (entry[1].is_null()) {
      EXPECT_FALSE(parsed.has_value()) << nlohmann::json(input) << " fails in Node but gave host "
                                       << nlohmann::json(parsed->host.value_or("(none)"));
      agreed += !parsed.has_value();
      continue;
    }
    if (!parsed) {
      ADD_FAILURE() << nlohmann::json(input) << " gives host " << entry[2] << " in Node but fails here";
      continue;
    }
    const std::string port = parsed->port ? std::to_string(*parsed->port) : "";
    const bool same = parsed->scheme == entry[1].get<std::string>() &&
                      parsed->host.value_or("") == entry[2].get<std::string>() && port == entry[3].get<std::string>();
    EXPECT_TRUE(same) << nlohmann::json(input) << ": Node " << entry[1] << " " << entry[2] << " " << entry[3]
                      << ", here " << parsed->scheme << " " << nlohmann::json(parsed->host.value_or("")) << " " << port;
    agreed += same;
  }
  EXPECT_EQ(agreed, static_cast<int>(cases.size()));
}

// A label whose mapping gives it the ACE prefix ("\u02e2" maps to "s", "\u02e3" to "x") must then be
// valid Punycode of a label that maps to itself, as a label written with the prefix must.
TEST(UrlParse, ALabelMappedOntoTheAcePrefixIsCheckedAsAnAceLabel) {
  const auto valid = parse("https://\u02e3n--mnchen-3ya.de");
  ASSERT_TRUE(valid.has_value());
  EXPECT_EQ(valid->host, "xn--mnchen-3ya.de");
  EXPECT_FALSE(parse("https://xN--bcxn-her\u02e2r5vka.exa86k").has_value());
}

// Where Node and libidn2 read UTS #46 differently, this parser fails. Node (its Ada parser) lets
// through bidi-rule breaches and ACE labels that decode to ASCII only; libidn2 adds IDNA2008's
// refusals of symbols, emoji, conjoining jamo and hyphen positions in non-ASCII labels.
TEST(UrlParse, FailsWhereNodeAndIdna2008Differ) {
  for (const char* input : {"https://xا.com", "https://1ا.com", "https://xn--ab-.com", "https://☃.net", "https://💩.la",
                            "https://ㄱ.kr", "https://-ñ.com", "https://ñ-.com", "https://aa--ñ.com"}) {
    EXPECT_FALSE(parse(input).has_value()) << input;
  }
}

// A host and port it gives, written into a URL of the same scheme, read back as themselves: the
// relay's target text is made of them.
TEST(UrlParse, ReadsBackEveryHostAndPortItGives) {
  for (const char* input :
       {"ws://...\u045fo(///:", "https://\u00f1(.com:8443", "https://a$\u00f1~.com", "http://Fa\u00df.DE",
        "https://\u4f8b\u3048.\u30c6\u30b9\u30c8", "http://%c3%b1!.com:81", "http://0x7f.1:0",
        "http://[::FFFF:1.2.3.4]:1", "file://\u00f1(/x", "foo://\u00f1%41(/", "https://\u02e3n--mnchen-3ya.de"}) {
    const auto parsed = parse(input);
    ASSERT_TRUE(parsed.has_value()) << input;
    const std::string port = parsed->port ? ":" + std::to_string(*parsed->port) : "";
    const std::string written = parsed->scheme + "://" + *parsed->host + port + "/";
    const auto again = parse(written);
    ASSERT_TRUE(again.has_value()) << input << " gave " << written << ", which fails";
    EXPECT_EQ(again->host, parsed->host) << input;
    EXPECT_EQ(again->port, parsed->port) << input;
  }
}

TEST(UrlParse, KeepsTheExplicitPortOnlyWhenItIsNotTheSchemesDefault) {
  EXPECT_EQ(parse("http://h:80")->port, std::nullopt);
  EXPECT_EQ(parse("https://h:80")->port, 80);
  EXPECT_EQ(parse("wss://h:443")->port, std::nullopt);
  EXPECT_EQ(parse("httpx://h:80")->port, 80);
}

}  // namespace
}  // namespace korvane::url
