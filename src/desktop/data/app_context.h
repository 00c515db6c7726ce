// The application context: everything the desktop framework is built from. build_app_context()
// is generated at build time from app.conf.json, capabilities/, tools/permissions/, the web build
// output and icons/icon.ico; every text, list and byte it hands out is read-only static data of
// the executable, valid for the life of the process. No Qt in here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace korvane::desktop {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
};

// Name and version of the package; the version is what the application reports ("3.0.6").
struct PackageInfo {
  std::string_view name;
  std::string_view version_text;
  SemanticVersion version;
};

// One window definition, as the manifest sets it. An empty optional is a field the manifest leaves
// unset: the framework or the system decides. Sizes and positions are logical pixels. Fields whose
// value is a structure (prevent_overflow, traffic_light_position, window_effects) hold its JSON
// text when set. Fields marked macOS have no effect elsewhere.
struct WindowConfig {
  std::string_view label;                      // every window look-up uses it
  bool create = true;                          // created while the application is built
  std::string_view url;                        // application path of the first page
  std::optional<std::string_view> user_agent;  // unset: the web view's own
  bool drag_drop_enabled = true;
  bool center = false;  // centre at creation
  std::optional<double> x;
  std::optional<double> y;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<std::string_view> prevent_overflow;
  bool resizable = true;  // false: the user cannot drag its border
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string_view title;
  bool fullscreen = false;
  bool focus = true;  // takes focus when shown
  bool transparent = false;
  bool maximized = false;
  bool visible = true;      // shown at creation
  bool decorations = true;  // false: frameless, pages draw their title bar
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;  // false: the window has a taskbar button
  std::optional<std::string_view> window_classname;
  std::optional<std::string_view> theme;                   // unset: follows the system
  std::string_view title_bar_style;                        // macOS
  std::optional<std::string_view> traffic_light_position;  // macOS
  bool hidden_title = false;                               // macOS
  bool accept_first_mouse = false;                         // macOS
  std::optional<std::string_view> tabbing_identifier;      // macOS
  std::optional<std::string_view> additional_browser_args;
  bool shadow = true;  // a frameless window keeps its system shadow
  std::optional<std::string_view> window_effects;
  bool incognito = false;                     // false: the web view keeps its data between runs
  std::optional<std::string_view> parent;     // unset: a top-level window
  std::optional<std::string_view> proxy_url;  // unset: no proxy of the web view's own
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;  // false: the app's scheme in its plain-http form
  std::optional<bool> devtools;   // unset: the framework's release default
  std::optional<std::string_view> background_color;
  std::optional<std::string_view> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
};

// The pages run under no content security policy and talk to the native side directly
// ("brownfield": no isolation frame).
struct SecurityConfig {
  std::optional<std::string_view> csp;
  std::optional<std::string_view> dev_csp;
  bool freeze_prototype = false;
  std::string_view pattern;                                                // "brownfield"
  bool asset_protocol_enabled = false;                                     // pages may not read local files
  std::span<const std::pair<std::string_view, std::string_view>> headers;  // extra response headers
  std::span<const std::string_view> capabilities;  // empty: every capability of the project applies
};

// Installer settings; the desktop framework itself does not use them.
struct BundleConfig {
  std::span<const std::string_view> icons;
  std::span<const std::string_view> external_binaries;  // "./resources/kvn", the proxy core
  std::span<const std::string_view> resources;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view identifier;
  std::string_view version;
  std::string_view frontend_dist;         // the web build output the assets came from
  std::span<const WindowConfig> windows;  // created in this order; here just "korvane"
  SecurityConfig security;
  bool with_global_script = false;  // no framework global object in the pages
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
  BundleConfig bundle;
  std::string_view plugins;  // plugin settings as JSON text: "{}"
};

// --- Permissions --------------------------------------------------------------------------------

// Where a page calling a framework command comes from.
enum class Origin {
  Local,   // the application's own origin, served from the asset store
  Remote,  // anything else
};

// URL scope of the HTTP-client commands: an address is allowed when it matches an allow pattern
// and no deny pattern ("*" matches any run of characters).
struct UrlScope {
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

// One way a command is granted: to local pages of windows (and webviews) whose labels match.
struct CommandGrant {
  bool local = true;                           // granted to the application's own pages
  std::span<const std::string_view> windows;   // label patterns, "*" for every window
  std::span<const std::string_view> webviews;  // label patterns
  const UrlScope* scope = nullptr;             // handed to the command; null: no scope
};

// A granted framework command, keyed "plugin:<family>|<command>" ("plugin:window|set_size").
struct GrantedCommand {
  std::string_view command;
  std::span<const CommandGrant> grants;
};

// The resolved permission data: granted commands sorted by command text. A framework command
// not listed here is refused.
struct AccessControlList {
  std::span<const GrantedCommand> commands;
};

// --- Embedded web assets ------------------------------------------------------------------------

// One file of the web build: its path ("/assets/app-x.js") and its Brotli-compressed bytes.
struct Asset {
  std::string_view path;
  std::span<const uint8_t> compressed;
  uint64_t size = 0;  // bytes when expanded
};

// The perfect-hash map over the asset paths (see perfect_hash.h): one hash, one probe, one
// comparison per look-up.
struct AssetTable {
  uint64_t key = 0;
  std::span<const std::pair<uint32_t, uint32_t>> displacements;
  std::span<const Asset> entries;
};

// A content-security-policy hash source, e.g. kind "script", text "'sha256-...'".
struct CspHash {
  std::string_view kind;
  std::string_view text;
};

struct PageCspHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

struct AssetStore {
  AssetTable table;
  std::span<const CspHash> global_hashes;      // one per JavaScript asset; unused without a policy
  std::span<const PageCspHashes> page_hashes;  // hashes of one HTML page only: none
};

// 8-bit RGBA, rows top to bottom.
struct IconImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rgba;
};

// --- The context --------------------------------------------------------------------------------

struct AppContext {
  AppConfig config;
  AssetStore assets;              // served at the application's own origin
  IconImage default_window_icon;  // 32 x 32 from icons/icon.ico; also the tray's default
  PackageInfo package;
  std::string_view pattern;  // "brownfield"
  AccessControlList acl;     // checks every framework command a page invokes
};

// Generated. Builds every value from literals: no input, no decision, no side effect.
AppContext build_app_context();

}  // namespace korvane::desktop
