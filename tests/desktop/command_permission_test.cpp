/*
 * Tests the access control list the application context builds. It checks how many commands are
 * granted and in which families, and that the list is sorted for lookup. Each grant must be local
 * and for any window, with a scope only on the http commands. It also checks which commands are
 * allowed or refused, with what error text, and how the fetch commands' URL scope treats
 * addresses. wildcard_match is tested directly, with and without letter case.
 */
#include "desktop/data/command_permission.h"

#include "desktop/data/app_context.h"
#include "desktop/data/url_scope.h"
#include "runtime/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace korvane::desktop {
namespace {

const AccessControlList& acl() {
  // Built once on first use and kept for the whole run, so every test reads the same list.
  static const AppContext CONTEXT = build_app_context();
  return CONTEXT.acl;
}

// A local caller whose two labels are both 'korvane'.
const CommandCaller MAIN_WINDOW{Origin::Local, "korvane", "korvane"};

std::string family_of(std::string_view command) {
  // For 'plugin:window|set_size' the colon is at 6 and '|' at 13, so the family is the 6
  // characters from index 7, 'window'.
  const size_t colon = command.find(':');
  return std::string(command.substr(colon + 1, command.find('|') - colon - 1));
}

TEST(Permissions, GrantOneHundredAndThreeCommandsWithTheFamilyCounts) {
  EXPECT_EQ(acl().commands.size(), 103u);
  std::map<std::string, int> per_family;
  for (const GrantedCommand& granted : acl().commands) ++per_family[family_of(granted.command)];
  // The family counts add up to the 103 above: 5+4+5+22+8+1+11+5+37+4+1.
  const std::map<std::string, int> expected = {{"app", 5},     {"event", 4},     {"image", 5}, {"menu", 22},
                                               {"path", 8},    {"resources", 1}, {"tray", 11}, {"webview", 5},
                                               {"window", 37}, {"http", 4},      {"shell", 1}};
  EXPECT_EQ(per_family, expected);
}

TEST(Permissions, TableIsSortedSoThatLookUpsFindEveryEntry) {
  // The list must be sorted by command text for lookups; each lookup must then return that very
  // entry, not an equal one elsewhere.
  EXPECT_TRUE(std::ranges::is_sorted(acl().commands, {}, &GrantedCommand::command));
  for (const GrantedCommand& granted : acl().commands) {
    EXPECT_EQ(find_granted_command(acl(), granted.command), &granted);
  }
}

TEST(Permissions, EveryGrantIsLocalForEveryWindowWithAScopeOnlyOnTheHttpCommands) {
  for (const GrantedCommand& granted : acl().commands) {
    ASSERT_EQ(granted.grants.size(), 1u) << granted.command;
    const CommandGrant& grant = granted.grants.front();
    EXPECT_TRUE(grant.local);
    ASSERT_EQ(grant.windows.size(), 1u);
    EXPECT_EQ(grant.windows.front(), "*");
    EXPECT_TRUE(grant.webviews.empty());
    // A scope is present exactly when the command's family is http.
    EXPECT_EQ(grant.scope != nullptr, family_of(granted.command) == "http") << granted.command;
  }
}

TEST(Permissions, TheCommandsThePagesUseAreGranted) {
  for (const char* command :
       {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten", "plugin:window|set_size",
        "plugin:window|center", "plugin:window|set_title", "plugin:window|minimize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:shell|open",
        "plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
        "plugin:app|default_window_icon", "plugin:webview|create_webview_window", "plugin:window|toggle_maximize"}) {
    EXPECT_TRUE(check_command(acl(), command, MAIN_WINDOW)) << command;
  }
}

TEST(Permissions, CommandsOutsideTheGrantAreRefusedWithTheAclText) {
  // Besides ungranted commands, near-misses are refused: an empty command name, a trailing space,
  // a capital letter in the family, a name without prefix, and the empty string.
  for (const char* command :
       {"plugin:window|maximize", "plugin:window|set_focus", "plugin:window|unmaximize", "plugin:window|unminimize",
        "plugin:window|set_position", "plugin:window|set_resizable", "plugin:window|set_decorations",
        "plugin:window|set_skip_taskbar", "plugin:window|create", "plugin:dialog|open", "plugin:window|",
        "plugin:window|set_size ", "plugin:Window|set_size", "set_size", ""}) {
    const auto result = check_command(acl(), command, MAIN_WINDOW);
    ASSERT_FALSE(result) << command;
    // The refusal text names the command exactly as given.
    EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
  }
}

TEST(Permissions, APageOfAnotherOriginIsRefusedEveryCommand) {
  // Only the origin differs from the main window, and that alone refuses every granted command.
  const CommandCaller remote{Origin::Remote, "korvane", "korvane"};
  for (const GrantedCommand& granted : acl().commands) {
    const auto result = check_command(acl(), granted.command, remote);
    ASSERT_FALSE(result) << granted.command;
    EXPECT_EQ(result.error(), "Command " + std::string(granted.command) + " not allowed by ACL");
  }
}

TEST(Permissions, AnyWindowLabelMatchesTheStarPattern) {
  // The window pattern is '*', which matches any label, the empty one included.
  for (const char* label : {"korvane", "other", ""}) {
    EXPECT_TRUE(check_command(acl(), "plugin:window|set_size", {Origin::Local, label, label})) << label;
  }
}

TEST(Permissions, TheFetchCommandsHandOnTheirUrlScope) {
  // An allowed check yields the command's URL scope, or null when the command has none.
  const auto scope = check_command(acl(), "plugin:http|fetch", MAIN_WINDOW);
  ASSERT_TRUE(scope);
  ASSERT_NE(*scope, nullptr);
  EXPECT_EQ(*check_command(acl(), "plugin:window|set_size", MAIN_WINDOW), nullptr);
}

TEST(UrlScope, AnyHttpOrHttpsAddressIsAllowedAndOtherSchemesAreRefusedWithTheScopeText) {
  const UrlScope* scope = *check_command(acl(), "plugin:http|fetch", MAIN_WINDOW);
  // Any http or https address passes, in any letter case and with IPv6 hosts, ports and queries.
  for (const char* url : {"http://127.0.0.1:30080/api/user/login", "https://api.korvane.example/v1?x=1",
                          "http://[::1]:8080/", "HTTPS://WWW.KORVANE.EXAMPLE/", "https://example.invalid.other/"}) {
    EXPECT_TRUE(check_url_scope(scope, url)) << url;
  }
  // Other schemes, a scheme that only begins with http, and the empty string are refused. So is
  // one https address, although a longer host beginning the same way passes.
  for (const char* url : {"ftp://files.korvane.example/core.zip", "file:///etc/passwd", "javascript:alert(1)",
                          "ws://127.0.0.1:1/", "httpx://host/", "", "https://example.invalid/anything"}) {
    const auto result = check_url_scope(scope, url);
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error(), std::string("url not allowed on the configured scope: ") + url);
  }
}

TEST(UrlScope, ACommandWithoutAScopeAllowsNoAddress) {
  // With no scope, every address is refused with the same text.
  EXPECT_EQ(check_url_scope(nullptr, "https://a.example/").error(),
            "url not allowed on the configured scope: https://a.example/");
}

TEST(Wildcard, StarsMatchAnyRunAndEverythingElseMatchesItself) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // The empty pattern matches only the empty text, and '**' acts as one star.
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"korvane", "korvane", true},
      {"korvane", "korvanex", false},
      {"kor*", "korvane", true},
      {"*ane", "korvane", true},
      {"k*v*e", "korvane", true},
      {"k*v*x", "korvane", false},
      {"a*b*c", "aXbYbZc", true},
      {"http://*", "https://x", false},
      {"**", "x", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

TEST(Wildcard, LettersOfAnotherCaseMatchOnlyWhenCaseIsIgnored) {
  struct Case {
    const char* pattern;
    const char* text;
    bool exact;
    bool ignored;
  };
  // The last case's bytes above 0x7F differ and match under neither setting.
  const Case cases[] = {
      {"FILES.Example.*", "files.example.com", false, true},
      {"*.EXAMPLE", "a.example", false, true},
      {"files.example.*", "files.example.com", true, true},
      {"files.*", "FILES.x", false, true},
      {"a*c", "AbC", false, true},
      {"a*c", "abd", false, false},
      {"\xC4*", "\xE4x", false, false},
  };
  for (const Case& c : cases) {
    // Each case is run under both settings, with the exact-case expectation first.
    EXPECT_EQ(wildcard_match(c.pattern, c.text, LetterCase::Exact), c.exact) << c.pattern << " " << c.text;
    EXPECT_EQ(wildcard_match(c.pattern, c.text, LetterCase::Ignored), c.ignored) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace korvane::desktop
