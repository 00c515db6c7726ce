/*
 * Checks how `proxy_for` picks the proxy for an https download from a set of system proxy settings
 * (switch, server list, bypass list), one named case at a time. Each case pairs the settings with
 * a target host and port and the expected proxy URL, or none when the download goes direct. The
 * single parameterised test feeds every case through `proxy_for` with the scheme fixed to "https".
 */
#include "net/system_proxy.h"

#include <gtest/gtest.h>

namespace korvane::net {
namespace {

// One table row: the case name (also the test's name), the settings, the target and the expected
// outcome.
struct ProxyChoice {
  std::string name;
  SystemProxySettings settings;
  std::string host;
  uint16_t port;
  std::optional<std::string> proxy;  // none: direct
};

// GoogleTest calls this to show a parameter, so failures name the case instead of dumping the
// struct's bytes.
void PrintTo(const ProxyChoice& choice, std::ostream* out) { *out << choice.name; }

class DownloadProxy : public ::testing::TestWithParam<ProxyChoice> {};

// The scheme is always "https", so entries such as "http=" or "ftp=" must be passed over, and only
// an "https=" entry, a bare server or a "socks=" entry can apply.
TEST_P(DownloadProxy, IsChosenAsWinInetChoosesIt) {
  EXPECT_EQ(proxy_for(GetParam().settings, "https", GetParam().host, GetParam().port), GetParam().proxy);
}

// Host that the bypass-list cases match against, and the URL every case that uses
// "proxy.example:8080" expects back.
const std::string FILES = "files.example.com";
const std::string VIA = "http://proxy.example:8080";

INSTANTIATE_TEST_SUITE_P(
    SystemProxy, DownloadProxy,
    ::testing::Values(
        ProxyChoice{"OneServerForAllSchemes", {true, "proxy.example:8080", ""}, FILES, 443, VIA},
        ProxyChoice{"SwitchedOff", {false, "proxy.example:8080", ""}, FILES, 443, std::nullopt},
        ProxyChoice{"NoServer", {true, "", ""}, FILES, 443, std::nullopt},
        ProxyChoice{"TheSchemesOwnEntry", {true, "http=other:1;https=proxy.example:8080", ""}, FILES, 443, VIA},
        ProxyChoice{"SchemeNamesInAnyCase", {true, "HTTPS=proxy.example:8080", ""}, FILES, 443, VIA},
        ProxyChoice{"OnlyAnotherSchemesEntry", {true, "http=other:1;ftp=other:2", ""}, FILES, 443, std::nullopt},
        ProxyChoice{"ASocksEntryForTheRest",
                    {true, "http=other:1;socks=s.example:1080", ""},
                    FILES,
                    443,
                    "socks4://s.example:1080"},
        ProxyChoice{"AnEntryWithItsOwnScheme", {true, "https=http://proxy.example:8080", ""}, FILES, 443, VIA},
        ProxyChoice{"BlanksBetweenEntries", {true, " http=other:1 ;  https=proxy.example:8080 ", ""}, FILES, 443, VIA},
        ProxyChoice{
            "HostOnTheList", {true, "proxy.example:8080", "localhost;files.example.com"}, FILES, 443, std::nullopt},
        ProxyChoice{"WildcardForTheDomain", {true, "proxy.example:8080", "*.example.com"}, FILES, 443, std::nullopt},
        ProxyChoice{"WildcardNeedsTheDot", {true, "proxy.example:8080", "*.example.com"}, "example.com", 443, VIA},
        ProxyChoice{"WildcardInTheMiddle", {true, "proxy.example:8080", "files.*.com"}, FILES, 443, std::nullopt},
        ProxyChoice{"PatternInAnyCase", {true, "proxy.example:8080", "FILES.Example.*"}, FILES, 443, std::nullopt},
        ProxyChoice{
            "AddressRange", {true, "proxy.example:8080", "localhost;10.*;192.168.*"}, "10.1.2.3", 443, std::nullopt},
        ProxyChoice{"OtherAddress", {true, "proxy.example:8080", "localhost;10.*;192.168.*"}, "11.1.2.3", 443, VIA},
        ProxyChoice{"LocalMeansNoDot", {true, "proxy.example:8080", "<local>"}, "fileserver", 443, std::nullopt},
        ProxyChoice{"LocalSparesDottedNames", {true, "proxy.example:8080", "<local>"}, FILES, 443, VIA},
        ProxyChoice{"LocalSparesAddresses", {true, "proxy.example:8080", "<local>"}, "[::1]", 443, VIA},
        ProxyChoice{
            "PatternWithThePort", {true, "proxy.example:8080", "files.example.com:443"}, FILES, 443, std::nullopt},
        ProxyChoice{"PatternWithAnotherPort", {true, "proxy.example:8080", "files.example.com:8443"}, FILES, 443, VIA},
        ProxyChoice{"PatternWithTheScheme",
                    {true, "proxy.example:8080", "https://files.example.com"},
                    FILES,
                    443,
                    std::nullopt},
        ProxyChoice{
            "PatternWithAnotherScheme", {true, "proxy.example:8080", "http://files.example.com"}, FILES, 443, VIA},
        ProxyChoice{"EmptyAndBlankEntries",
                    {true, "proxy.example:8080", " ; ;files.example.com ; "},
                    FILES,
                    443,
                    std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::net
