/*
 * Tests the YamlManager edits against files written into the temporary home that ConfigHome sets
 * up, reading each result back with parse_yaml. ConfigEditor adds three helpers: use_fixture
 * copies the shared core configuration in, reload parses the file as it now stands, and
 * run_all_edits applies the four connect edits in order. Parameterised suites feed credential
 * texts, port texts and broken files through the same edits. They check the kind and text of every
 * value read back. For a failure they check the error prefix, that the file is byte for byte
 * unchanged, and that the folder holds only the file.
 */
#include "proxy/config.h"

#include "config_home.h"
#include "ports/ports.h"
#include "proxy/yaml_reader.h"
#include "settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace korvane::proxy {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Kind = YamlValue::Kind;

// Returns the keys of a mapping as scalar texts in document order, so ElementsAre checks both
// which keys remain and the place each one keeps.
std::vector<std::string> keys_of(const YamlValue& mapping) {
  std::vector<std::string> keys;
  for (const auto& entry : mapping.entries()) keys.push_back(entry.key.scalar());
  return keys;
}

// Returns each item of a sequence as its scalar text, in order, for comparing rule lists and
// fallback servers.
std::vector<std::string> texts_of(const YamlValue& sequence) {
  std::vector<std::string> texts;
  for (const auto& item : sequence.items()) texts.push_back(item.scalar());
  return texts;
}

// Checks kind and text together, so a value written as text where a number is expected fails even
// when the characters match. The ASSERT_NE returns from this helper only, so after a null value
// the calling test still runs on.
void expect_scalar(const YamlValue* value, Kind kind, const std::string& text) {
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->kind(), kind) << text;
  EXPECT_EQ(value->scalar(), text);
}

class ConfigEditor : public ConfigHome {
 protected:
  // Replaces the file with the shared fixture; tests that need a small, exact starting text write
  // their own instead.
  void use_fixture() { write(config_path(), read(KORVANE_FIXTURES_DIR "/core_config.yaml")); }

  // Parses the file as it is now. A parse error is recorded as a failure and an empty YamlValue is
  // returned, so the test can go on without dereferencing an error.
  YamlValue reload() const {
    auto document = parse_yaml(read(config_path()));
    EXPECT_TRUE(document) << document.error();
    return document ? *document : YamlValue();
  }

  // Runs the connect edits in the order port, tun, proxies, rules. The first failing result is
  // returned unchanged and no later edit runs on the file.
  OpResult<> run_all_edits(ProxyMode mode, std::string_view uname = "someone", std::string_view passwd = "123456") {
    if (auto result = manager_.update_port(); !result) return result;
    if (auto result = manager_.update_tun(mode); !result) return result;
    if (auto result = manager_.update_proxies("203.0.113.7", "1080", uname, passwd, mode, "socks5"); !result) {
      return result;
    }
    return manager_.update_rules();
  }
};

// create only fixes the path under the temporary home and does not create the file, which is why
// edits made before any write fail with the system's missing-file error.
TEST_F(ConfigEditor, CreateFixesThePathInTheKvnHomeFolderWithoutNeedingTheFile) {
  EXPECT_EQ(manager_.path, config_path().string());
  EXPECT_FALSE(std::filesystem::exists(config_path()));
}

// With HOME unset there is no folder for the path, and create fails with its own message rather
// than a system error text.
TEST_F(ConfigEditor, CreateFailsWithoutAHomeFolder) {
  ::unsetenv("HOME");
  auto created = YamlManager::create();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "无法获取用户主目录");
}

// After all four edits on the fixture, every root key keeps its position, and each untouched
// scalar keeps its kind: Int, Bool, Text, Float, Null, and tagged Text. mixed-port stands last in
// the key list.
TEST_F(ConfigEditor, AllFourEditsKeepEveryOtherKeyItsPlaceAndItsType) {
  use_fixture();
  ASSERT_TRUE(run_all_edits(ProxyMode::SystemProxy));
  const YamlValue document = reload();

  EXPECT_THAT(keys_of(document), ElementsAre("port", "socks-port", "allow-lan", "bind-address", "mode", "log-level",
                                             "ipv6", "external-controller", "secret", "unified-delay", "profile", "tun",
                                             "dns", "proxy-defaults", "proxies", "proxy-groups", "rules", "empty-value",
                                             "version", "ratio", "nothing", "tagged", "mixed-port"));
  expect_scalar(document.find("port"), Kind::Int, "7890");
  expect_scalar(document.find("allow-lan"), Kind::Bool, "false");
  expect_scalar(document.find("bind-address"), Kind::Text, "*");
  expect_scalar(document.find("secret"), Kind::Text, "123456");
  expect_scalar(document.find("version"), Kind::Text, "1.0");
  expect_scalar(document.find("ratio"), Kind::Float, "0.5");
  expect_scalar(document.find("nothing"), Kind::Null, "");
  expect_scalar(document.find("empty-value"), Kind::Null, "");
  // MIXED_PORT is fixed for the process, so the written number is compared with MIXED_PORT.get()
  // rather than a literal.
  expect_scalar(document.find("mixed-port"), Kind::Int, std::to_string(MIXED_PORT.get()));
  EXPECT_EQ(document.find("tagged")->tag(), "!secret");
  expect_scalar(document.find("tagged"), Kind::Text, "hidden");
  // A plain word that some readers take for a boolean stays exactly as it was written.
  EXPECT_THAT(read(config_path()), HasSubstr("unified-delay: yes\n"));

  // tun keeps its own key order; in SystemProxy mode enable reads back as false, and mtu keeps its
  // Int value.
  const YamlValue& tun = *document.find("tun");
  EXPECT_THAT(keys_of(tun), ElementsAre("stack", "enable", "auto-route", "device", "dns-hijack", "mtu"));
  expect_scalar(tun.find("enable"), Kind::Bool, "false");
  expect_scalar(tun.find("mtu"), Kind::Int, "9000");

  const YamlValue& dns = *document.find("dns");
  EXPECT_THAT(texts_of(*dns.find("fallback")), ElementsAre("223.5.5.5", "119.29.29.29"));
  // The second fallback server must come back as Text, not as a number.
  EXPECT_EQ(dns.find("fallback")->items()[1].kind(), Kind::Text);

  // Of the fixture's three proxies, the first is rewritten with the given server, port and
  // credentials. Its keys, including the << merge key, keep their places.
  const auto& proxies = document.find("proxies")->items();
  ASSERT_EQ(proxies.size(), 3u);
  EXPECT_THAT(keys_of(proxies[0]), ElementsAre("name", "type", "server", "port", "username", "password", "<<", "udp"));
  expect_scalar(proxies[0].find("name"), Kind::Text, "socks");
  expect_scalar(proxies[0].find("type"), Kind::Text, "socks5");
  expect_scalar(proxies[0].find("server"), Kind::Text, "203.0.113.7");
  expect_scalar(proxies[0].find("port"), Kind::Int, "1080");
  expect_scalar(proxies[0].find("username"), Kind::Text, "someone");
  expect_scalar(proxies[0].find("password"), Kind::Text, "123456");
  expect_scalar(proxies[0].find("udp"), Kind::Bool, "true");
  EXPECT_THAT(keys_of(*proxies[0].find("<<")), ElementsAre("udp", "skip-cert-verify"));

  // The second proxy, which has no name, keeps its port 8081 as Text and does not receive the 1080
  // given to the first.
  EXPECT_THAT(keys_of(proxies[1]), ElementsAre("type", "comment", "port"));
  expect_scalar(proxies[1].find("port"), Kind::Text, "8081");

  // The third proxy, also named socks, keeps its keys in its own order: name, server, type, port,
  // username, password, udp.
  EXPECT_THAT(keys_of(proxies[2]), ElementsAre("name", "server", "type", "port", "username", "password", "udp"));
  expect_scalar(proxies[2].find("name"), Kind::Text, "socks");

  // The rules end up as the two DIRECT keyword rules from settings, followed by MATCH,socks, in
  // that order.
  EXPECT_THAT(texts_of(*document.find("rules")),
              ElementsAre("DOMAIN-KEYWORD," + std::string(settings::SITE_KEYWORD) + ",DIRECT",
                          "DOMAIN-KEYWORD," + std::string(settings::API_KEYWORD) + ",DIRECT", "MATCH,socks"));
}

// One username and password pair, fed through every edit by CredentialTexts.
struct Credentials {
  std::string uname;
  std::string passwd;
};

// Lets gtest show each pair as its two texts in test names and failure output, instead of as raw
// bytes.
void PrintTo(const Credentials& credentials, std::ostream* out) {
  *out << '"' << credentials.uname << "\" / \"" << credentials.passwd << '"';
}

class CredentialTexts : public ConfigEditor, public ::testing::WithParamInterface<Credentials> {};

// Each pair is text that a YAML reader could take for something else. After the edits in Tun mode,
// both must still read back as Text with exactly the given characters, so the writer has to quote
// or escape them.
TEST_P(CredentialTexts, ReadBackAsTexts) {
  use_fixture();
  ASSERT_TRUE(run_all_edits(ProxyMode::Tun, GetParam().uname, GetParam().passwd));
  const YamlValue document = reload();
  const YamlValue& proxy = document.find("proxies")->items()[0];
  expect_scalar(proxy.find("username"), Kind::Text, GetParam().uname);
  expect_scalar(proxy.find("password"), Kind::Text, GetParam().passwd);
}

// The cases cover leading zeros, booleans, null words, an empty name, exponent and hex numbers, a
// date, key and comment markers, non-ASCII letters, line and carriage breaks, padding whitespace,
// and texts holding escaped byte sequences.
INSTANTIATE_TEST_SUITE_P(Edits, CredentialTexts,
                         ::testing::Values(Credentials{"00123", "123456"}, Credentials{"true", "false"},
                                           Credentials{"yes", "no"}, Credentials{"null", "~"}, Credentials{"", "1.5e3"},
                                           Credentials{"0x1F", "2024-01-01"}, Credentials{"a: b", "#hash"},
                                           Credentials{"用户", "line\nbreak"},
                                           Credentials{"carriage\rreturn", " padded\t"},
                                           Credentials{"nel\xc2\x85", "del\x7f ls\xe2\x80\xa8 ps\xe2\x80\xa9"}));

// update_proxies prints exactly one line, naming the proxy and the server. Neither the given
// password nor the text 00123 may appear in it.
TEST_F(ConfigEditor, UpdateProxiesPrintsTheListWithoutThePassword) {
  use_fixture();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(manager_.update_proxies("203.0.113.7", "1080", "someone", "s3cr3t-pw", ProxyMode::SystemProxy, "socks5"));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(printed, HasSubstr("socks"));
  EXPECT_THAT(printed, HasSubstr("203.0.113.7"));
  EXPECT_THAT(printed, Not(HasSubstr("s3cr3t-pw")));
  EXPECT_THAT(printed, Not(HasSubstr("00123")));
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

// update_port prints three step lines. Because MIXED_PORT is fixed for the process, a second call
// writes the identical file, and allow-lan keeps its value and its place after mixed-port.
TEST_F(ConfigEditor, UpdatePortPrintsItsStepsAndWritesTheSameNumberTwice) {
  write(config_path(), "mixed-port: 1\nallow-lan: true\n");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(manager_.update_port());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "update_port  配置端口\nupdate_port  manager.set_value 执行成功\nupdate_port  配置端口完成\n");
  const std::string first = read(config_path());
  ASSERT_TRUE(manager_.update_port());
  EXPECT_EQ(read(config_path()), first);
  EXPECT_EQ(first, "mixed-port: " + std::to_string(MIXED_PORT.get()) + "\nallow-lan: true\n");
}

// Without a file, the failure line carries the system's errno text, and the returned error is that
// same text with no prefix.
TEST_F(ConfigEditor, UpdatePortPrintsItsFailure) {
  ::testing::internal::CaptureStdout();
  auto result = manager_.update_port();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "update_port  配置端口\nupdate_port  manager.set_value 执行失败: No such file or directory\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
}

// When tun is missing, it is appended after the existing keys, holding enable and then device; Tun
// mode writes enable as true.
TEST_F(ConfigEditor, UpdateTunAddsAMissingTunLastWithEnableThenDevice) {
  write(config_path(), "mode: rule\nrules: []\n");
  ASSERT_TRUE(manager_.update_tun(ProxyMode::Tun));
  const YamlValue document = reload();
  EXPECT_THAT(keys_of(document), ElementsAre("mode", "rules", "tun"));
  const YamlValue& tun = *document.find("tun");
  EXPECT_THAT(keys_of(tun), ElementsAre("enable", "device"));
  expect_scalar(tun.find("enable"), Kind::Bool, "true");
}

// Each call draws the device name anew. The name must be kvn followed by 0 or a number of up to
// three digits with no leading zero. Over 20 calls at least two distinct names must appear, and
// SystemProxy mode keeps enable false every time.
TEST_F(ConfigEditor, UpdateTunNamesTheDeviceAnewOnEveryCall) {
  write(config_path(), "tun: {}\n");
  const std::regex device_name("kvn(0|[1-9][0-9]{0,2})");
  std::set<std::string> names;
  for (int call = 0; call < 20; ++call) {
    ASSERT_TRUE(manager_.update_tun(ProxyMode::SystemProxy));
    const YamlValue document = reload();
    const YamlValue* device = document.find("tun")->find("device");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->kind(), Kind::Text);
    EXPECT_TRUE(std::regex_match(device->scalar(), device_name)) << device->scalar();
    expect_scalar(document.find("tun")->find("enable"), Kind::Bool, "false");
    names.insert(device->scalar());
  }
  EXPECT_GT(names.size(), 1u);
}

// A port text given to update_proxies, paired with the Int text expected back in every proxy's
// port.
struct PortCase {
  std::string port;
  std::optional<std::string> written;  // none: the entry keeps the port it had
};

void PrintTo(const PortCase& port_case, std::ostream* out) { *out << '"' << port_case.port << '"'; }

class ProxyPorts : public ConfigEditor, public ::testing::WithParamInterface<PortCase> {};

// A port is written only for an unsigned decimal, with at most one leading plus, that fits in 64
// bits. It is then written as Int to every proxy, including one that had no port. For example,
// 70000 is written because no 65535 limit is checked, while 18446744073709551616, one past the
// maximum, leaves 8080 and the missing port as they were.
TEST_P(ProxyPorts, AreWrittenOnlyWhenTheTextIsAnUnsignedDecimalNumber) {
  write(config_path(), "proxies:\n  - name: a\n    port: 8080\n  - name: b\n");
  ASSERT_TRUE(manager_.update_proxies("203.0.113.7", GetParam().port, "u", "p", ProxyMode::SystemProxy, "socks5"));
  const YamlValue document = reload();
  const auto& proxies = document.find("proxies")->items();
  if (GetParam().written) {
    expect_scalar(proxies[0].find("port"), Kind::Int, *GetParam().written);
    expect_scalar(proxies[1].find("port"), Kind::Int, *GetParam().written);
  } else {
    expect_scalar(proxies[0].find("port"), Kind::Int, "8080");
    EXPECT_EQ(proxies[1].find("port"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProxyPorts,
    ::testing::Values(PortCase{"1080", "1080"}, PortCase{"+1080", "1080"}, PortCase{"70000", "70000"},
                      PortCase{"18446744073709551615", "18446744073709551615"}, PortCase{"", std::nullopt},
                      PortCase{" 1080", std::nullopt}, PortCase{"1080 ", std::nullopt}, PortCase{"-1", std::nullopt},
                      PortCase{"1080a", std::nullopt}, PortCase{"1.5", std::nullopt}, PortCase{"++1", std::nullopt},
                      PortCase{"18446744073709551616", std::nullopt}));

// In DirectProxy mode update_proxies leaves the file byte for byte the same. Port, tun and rules
// still write: the first proxy keeps the name upstream, tun is disabled, mixed-port appears, and
// three rules stand.
TEST_F(ConfigEditor, DirectModeLeavesProxiesUntouchedWhileTheOtherEditsWrite) {
  use_fixture();
  const std::string before = read(config_path());
  ASSERT_TRUE(manager_.update_proxies("203.0.113.7", "1080", "u", "p", ProxyMode::DirectProxy, "socks5"));
  EXPECT_EQ(read(config_path()), before);
  ASSERT_TRUE(run_all_edits(ProxyMode::DirectProxy));
  const YamlValue document = reload();
  expect_scalar(document.find("proxies")->items()[0].find("name"), Kind::Text, "upstream");
  expect_scalar(document.find("tun")->find("enable"), Kind::Bool, "false");
  EXPECT_NE(document.find("mixed-port"), nullptr);
  EXPECT_EQ(document.find("rules")->items().size(), 3u);
}

// With explicit keywords, missing rules are appended as the last root key: the two keyword rules,
// then MATCH,socks.
TEST_F(ConfigEditor, UpdateRulesAppendsMissingRulesLastWithTheGivenKeywords) {
  write(config_path(), "mode: rule\n");
  ASSERT_TRUE(manager_.update_rules("site", "api"));
  const YamlValue document = reload();
  EXPECT_THAT(keys_of(document), ElementsAre("mode", "rules"));
  EXPECT_THAT(texts_of(*document.find("rules")),
              ElementsAre("DOMAIN-KEYWORD,site,DIRECT", "DOMAIN-KEYWORD,api,DIRECT", "MATCH,socks"));
}

// get_value gives the present value with its kind, and nullopt for an absent key. When the root is
// a sequence it also gives nullopt, not an error.
TEST_F(ConfigEditor, GetValueGivesNothingForAnAbsentKeyOrARootThatIsNoMapping) {
  write(config_path(), "a: 1\n");
  EXPECT_EQ(manager_.get_value("b").value(), std::nullopt);
  const auto present = manager_.get_value("a").value();
  ASSERT_TRUE(present);
  expect_scalar(&*present, Kind::Int, "1");
  write(config_path(), "- a\n");
  EXPECT_EQ(manager_.get_value("a").value(), std::nullopt);
}

// Each failing edit names its cause and leaves the file byte for byte as it was.
enum class Edit { SetValue, Port, Tun, Proxies, Rules };

// name also becomes the test's name through the generator lambda, so it must consist only of
// letters, digits and underscores.
struct FailureCase {
  std::string name;
  std::string file;
  Edit edit;
  std::string error;  // a prefix of the error text
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class EditFailures : public ConfigEditor, public ::testing::WithParamInterface<FailureCase> {};

// After any failure, the file must hold its old text exactly, and the folder must hold one entry,
// so nothing an edit writes beside the file may be left over.
TEST_P(EditFailures, NameTheirCauseAndLeaveTheFileAsItWas) {
  write(config_path(), GetParam().file);
  OpResult<> result;
  switch (GetParam().edit) {
    case Edit::SetValue: result = manager_.set_value("key", YamlValue::text("value")); break;
    case Edit::Port: result = manager_.update_port(); break;
    case Edit::Tun: result = manager_.update_tun(ProxyMode::Tun); break;
    case Edit::Proxies:
      result = manager_.update_proxies("203.0.113.7", "1080", "u", "p", ProxyMode::SystemProxy, "socks5");
      break;
    case Edit::Rules: result = manager_.update_rules(); break;
  }
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(GetParam().error)) << result.error();
  EXPECT_EQ(read(config_path()), GetParam().file);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_path().parent_path()), {}), 1);
}

// The root error is shared by set_value, update_port, update_tun and update_rules; update_proxies
// on a non-mapping root reports a missing proxies list instead.
const std::string ROOT_ERROR = "Invalid YAML structure: root should be a mapping";
const std::string TUN_ERROR = "Invalid YAML structure: tun should be a mapping";
// Eight levels of ten aliases each: a hundred million values once expanded.
std::string alias_bomb() {
  // Level 0 lists ten scalars, and each higher level lists the level below ten times. Level 7
  // therefore stands for 10^8 scalars, while the text is only a few hundred bytes.
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < 8; ++level) {
    const std::string below = "*l" + std::to_string(level - 1);
    text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" + below;
    for (int copy = 1; copy < 10; ++copy) text += ", " + below;
    text += "]\n";
  }
  return text;
}

// The error prefixes show which check fires. Wrong root, tun or proxies types give structure
// errors. Malformed text, aliases, deep nesting and duplicate keys give parser errors with line
// and column. Duplicates count even when they match only after quoting, after resolving an alias,
// or as equal collections.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditFailures,
    ::testing::Values(
        FailureCase{"SetValueOnASequenceRoot", "- a\n- b\n", Edit::SetValue, ROOT_ERROR},
        FailureCase{"PortOnASequenceRoot", "- a\n", Edit::Port, ROOT_ERROR},
        FailureCase{"TunOnAScalarRoot", "just text\n", Edit::Tun, ROOT_ERROR},
        FailureCase{"RulesOnAnEmptyFile", "", Edit::Rules, ROOT_ERROR},
        FailureCase{"ProxiesOnASequenceRoot", "- a\n", Edit::Proxies, "proxies is None"},
        FailureCase{"TunWithoutValue", "mode: rule\ntun:\n", Edit::Tun, TUN_ERROR},
        FailureCase{"TunAsText", "tun: on\n", Edit::Tun, TUN_ERROR},
        FailureCase{"TunAsSequence", "tun: [a]\n", Edit::Tun, TUN_ERROR},
        FailureCase{"TunTagged", "tun: !custom {enable: true}\n", Edit::Tun, TUN_ERROR},
        FailureCase{"ProxiesAbsent", "mode: rule\n", Edit::Proxies, "proxies is None"},
        FailureCase{"ProxiesAsMapping", "proxies: {name: a}\n", Edit::Proxies, "proxies is not a sequence"},
        FailureCase{"ProxiesNull", "proxies:\n", Edit::Proxies, "proxies is not a sequence"},
        FailureCase{"ProxyAsText", "proxies: [text]\n", Edit::Proxies, "proxy is not a mapping"},
        FailureCase{"ProxyAsTextAfterAChangedOne", "proxies:\n  - name: a\n  - text\n", Edit::Proxies,
                    "proxy is not a mapping"},
        FailureCase{"MalformedForPort", "a: [1, 2\n", Edit::Port, "yaml-cpp: error at line"},
        FailureCase{"MalformedForTun", "a: b: c\n", Edit::Tun, "yaml-cpp: error at line"},
        FailureCase{"MalformedForProxies", "proxies: {\n", Edit::Proxies, "yaml-cpp: error at line"},
        FailureCase{"MalformedForRules", "\tkey: value\n  - x\n", Edit::Rules, "yaml-cpp: error at line"},
        FailureCase{"TwoDocuments", "a: 1\n---\nb: 2\n", Edit::Rules,
                    "deserializing from YAML containing more than one document is not supported"},
        FailureCase{"NotUtf8", "a: \xff\xfe\n", Edit::Port, "stream did not contain valid UTF-8"},
        FailureCase{"AliasBomb", alias_bomb(), Edit::Rules, "yaml-cpp: error at line"},
        FailureCase{"UndefinedAlias", "a: *nowhere\n", Edit::Tun, "yaml-cpp: error at line"},
        FailureCase{"DeepNesting", std::string(100000, '[') + std::string(100000, ']'), Edit::Rules,
                    "yaml-cpp: error at line"},
        FailureCase{"DuplicateTopLevelKey", "mixed-port: 7890\nmode: rule\nmixed-port: 7891\n", Edit::Port,
                    "yaml-cpp: error at line 3, column 1: duplicate mapping key \"mixed-port\""},
        FailureCase{"DuplicateKeyInTun", "tun:\n  enable: true\n  device: a\n  enable: false\n", Edit::Tun,
                    "yaml-cpp: error at line 4, column 3: duplicate mapping key \"enable\""},
        FailureCase{"DuplicateKeyInAProxy", "proxies:\n  - name: a\n    port: 1\n    port: 2\n", Edit::Proxies,
                    "yaml-cpp: error at line 4, column 5: duplicate mapping key \"port\""},
        FailureCase{"DuplicateKeyInAFlowMapping", "dns: {ipv6: true, ipv6: false}\n", Edit::Rules,
                    "yaml-cpp: error at line 1, column 19: duplicate mapping key \"ipv6\""},
        FailureCase{"DuplicateKeyQuotedOnce", "rules: []\n'rules': [x]\n", Edit::Rules,
                    "yaml-cpp: error at line 2, column 1: duplicate mapping key \"rules\""},
        FailureCase{"DuplicateKeyFromAnAlias", "a: &k key\n*k : 1\nkey: 2\n", Edit::Rules,
                    "yaml-cpp: error at line 3, column 1: duplicate mapping key \"key\""},
        FailureCase{"DuplicateCollectionKey", "? [x, y]\n: 1\n? [x, y]\n: 2\n", Edit::Rules,
                    "yaml-cpp: error at line 3, column 3: duplicate mapping key \"[x, y]\""}),
    [](const auto& info) { return info.param.name; });

// Every edit that needs the file fails with the system's missing-file text. update_proxies in
// DirectProxy mode still succeeds and leaves no file behind.
TEST_F(ConfigEditor, AMissingFileIsTheSystemsErrorForEveryEdit) {
  EXPECT_EQ(manager_.update_tun(ProxyMode::SystemProxy).error(), "No such file or directory");
  EXPECT_EQ(manager_.update_proxies("a", "1", "u", "p", ProxyMode::SystemProxy, "socks5").error(),
            "No such file or directory");
  EXPECT_EQ(manager_.update_rules().error(), "No such file or directory");
  EXPECT_EQ(manager_.get_value("a").error(), "No such file or directory");
  EXPECT_TRUE(manager_.update_proxies("a", "1", "u", "p", ProxyMode::DirectProxy, "socks5"));
  EXPECT_FALSE(std::filesystem::exists(config_path()));
}

}  // namespace
}  // namespace korvane::proxy
