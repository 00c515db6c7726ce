// korvane_context_gen: writes the C++ source of build_app_context() from the manifest
// (app.conf.json), the capability files, the permission families and the icon file. The output
// holds nothing but literals; every check happens here, so a bad manifest fails the build.
#include "acl_resolver.h"
#include "cpp_literals.h"
#include "desktop/formats/ico_decoder.h"
#include "generator_main.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::tools {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr uint32_t DEFAULT_ICON_SIDE = 32;

enum class Kind { Text, Bool, Number, OptionalText, OptionalBool, OptionalNumber, OptionalJson };

struct WindowField {
  const char* key;     // the manifest's key
  const char* member;  // WindowConfig's member
  Kind kind;
};

// In WindowConfig's declaration order.
constexpr WindowField WINDOW_FIELDS[] = {
    {"label", "label", Kind::Text},
    {"create", "create", Kind::Bool},
    {"url", "url", Kind::Text},
    {"userAgent", "user_agent", Kind::OptionalText},
    {"dragDropEnabled", "drag_drop_enabled", Kind::Bool},
    {"center", "center", Kind::Bool},
    {"x", "x", Kind::OptionalNumber},
    {"y", "y", Kind::OptionalNumber},
    {"width", "width", Kind::Number},
    {"height", "height", Kind::Number},
    {"minWidth", "min_width", Kind::OptionalNumber},
    {"minHeight", "min_height", Kind::OptionalNumber},
    {"maxWidth", "max_width", Kind::OptionalNumber},
    {"maxHeight", "max_height", Kind::OptionalNumber},
    {"preventOverflow", "prevent_overflow", Kind::OptionalJson},
    {"resizable", "resizable", Kind::Bool},
    {"maximizable", "maximizable", Kind::Bool},
    {"minimizable", "minimizable", Kind::Bool},
    {"closable", "closable", Kind::Bool},
    {"title", "title", Kind::Text},
    {"fullscreen", "fullscreen", Kind::Bool},
    {"focus", "focus", Kind::Bool},
    {"transparent", "transparent", Kind::Bool},
    {"maximized", "maximized", Kind::Bool},
    {"visible", "visible", Kind::Bool},
    {"decorations", "decorations", Kind::Bool},
    {"alwaysOnBottom", "always_on_bottom", Kind::Bool},
    {"alwaysOnTop", "always_on_top", Kind::Bool},
    {"visibleOnAllWorkspaces", "visible_on_all_workspaces", Kind::Bool},
    {"contentProtected", "content_protected", Kind::Bool},
    {"skipTaskbar", "skip_taskbar", Kind::Bool},
    {"windowClassname", "window_classname", Kind::OptionalText},
    {"theme", "theme", Kind::OptionalText},
    {"titleBarStyle", "title_bar_style", Kind::Text},
    {"trafficLightPosition", "traffic_light_position", Kind::OptionalJson},
    {"hiddenTitle", "hidden_title", Kind::Bool},
    {"acceptFirstMouse", "accept_first_mouse", Kind::Bool},
    {"tabbingIdentifier", "tabbing_identifier", Kind::OptionalText},
    {"additionalBrowserArgs", "additional_browser_args", Kind::OptionalText},
    {"shadow", "shadow", Kind::Bool},
    {"windowEffects", "window_effects", Kind::OptionalJson},
    {"incognito", "incognito", Kind::Bool},
    {"parent", "parent", Kind::OptionalText},
    {"proxyUrl", "proxy_url", Kind::OptionalText},
    {"zoomHotkeysEnabled", "zoom_hotkeys_enabled", Kind::Bool},
    {"browserExtensionsEnabled", "browser_extensions_enabled", Kind::Bool},
    {"useHttpsScheme", "use_https_scheme", Kind::Bool},
    {"devtools", "devtools", Kind::OptionalBool},
    {"backgroundColor", "background_color", Kind::OptionalText},
    {"backgroundThrottling", "background_throttling", Kind::OptionalText},
    {"javascriptDisabled", "javascript_disabled", Kind::Bool},
    {"allowLinkPreview", "allow_link_preview", Kind::Bool},
    {"disableInputAccessoryView", "disable_input_accessory_view", Kind::Bool},
};

std::string number_literal(const json& value) {
  if (!value.is_number()) throw std::runtime_error("expected a number, got " + value.dump());
  std::string text = value.dump();
  return text.find_first_of(".eE") == std::string::npos ? text + ".0" : text;
}

std::string bool_literal(const json& value) {
  if (!value.is_boolean()) throw std::runtime_error("expected true or false, got " + value.dump());
  return value.get<bool>() ? "true" : "false";
}

std::string text_literal(const json& value) {
  if (!value.is_string()) throw std::runtime_error("expected a text, got " + value.dump());
  return cpp_string(value.get<std::string>());
}

std::string optional_text_literal(const json& object, const char* key) {
  return object.contains(key) && !object.at(key).is_null() ? text_literal(object.at(key)) : "std::nullopt";
}

std::string field_literal(const WindowField& field, const json& window) {
  const bool present = window.contains(field.key) && !window.at(field.key).is_null();
  switch (field.kind) {
    case Kind::Text:
    case Kind::Bool:
    case Kind::Number:
      if (!present) throw std::runtime_error(std::string("window field \"") + field.key + "\" must be set");
      break;
    default:
      if (!present) return "std::nullopt";
  }
  const json& value = window.at(field.key);
  switch (field.kind) {
    case Kind::Text:
    case Kind::OptionalText: return text_literal(value);
    case Kind::Bool:
    case Kind::OptionalBool: return bool_literal(value);
    case Kind::Number:
    case Kind::OptionalNumber: return number_literal(value);
    case Kind::OptionalJson: return cpp_string(value.dump());
  }
  return {};
}

std::string window_literal(const json& window) {
  for (const auto& [key, value] : window.items()) {
    const bool known =
        std::ranges::any_of(WINDOW_FIELDS, [&key](const WindowField& field) { return key == field.key; });
    if (!known) throw std::runtime_error("unknown window field \"" + key + "\"");
  }
  std::string out = "    {\n";
  for (const WindowField& field : WINDOW_FIELDS) {
    out += std::string("        .") + field.member + " = " + field_literal(field, window) + ",\n";
  }
  return out + "    },\n";
}

// "3.0.6" -> {3, 0, 6}; anything else fails the build.
std::string semantic_version_literal(const std::string& text) {
  uint64_t parts[3] = {};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i && (at == end || *at++ != '.')) throw std::runtime_error("version is not major.minor.patch: " + text);
    const auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc{} || (next - at > 1 && *at == '0'))
      throw std::runtime_error("version is not major.minor.patch: " + text);
    at = next;
  }
  if (at != end) throw std::runtime_error("version is not major.minor.patch: " + text);
  return "{" + std::to_string(parts[0]) + ", " + std::to_string(parts[1]) + ", " + std::to_string(parts[2]) + "}";
}

// A static array of texts named `name`, or nothing for an empty list; returns the span's literal.
std::string text_list(std::string& declarations, const std::string& name, const std::vector<std::string>& texts) {
  if (texts.empty()) return "{}";
  declarations += "constexpr std::string_view " + name + "[] = {";
  for (const std::string& text : texts) declarations += cpp_string(text) + ", ";
  declarations += "};\n";
  return name;
}

std::vector<std::string> texts_at(const json& object, const char* key) {
  return object.value(key, json::array()).get<std::vector<std::string>>();
}

std::vector<json> json_files_in(const fs::path& folder) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") paths.push_back(entry.path());
  }
  std::ranges::sort(paths);
  std::vector<json> documents;
  for (const fs::path& path : paths) {
    try {
      documents.push_back(json::parse(read_file(path)));
    } catch (const json::exception& error) {
      throw std::runtime_error(path.string() + ": " + error.what());
    }
  }
  return documents;
}

// Grants and scopes are emitted once each and shared by the commands that have them.
std::string acl_declarations(const ResolvedAcl& acl) {
  std::string out;
  std::map<ResolvedScope, std::string> scopes;
  std::map<ResolvedGrant, std::string> grant_names;
  std::map<std::vector<ResolvedGrant>, std::string> grant_lists;
  for (const auto& [command, grants] : acl) {
    if (grant_lists.contains(grants)) continue;
    for (const ResolvedGrant& grant : grants) {
      if (grant_names.contains(grant)) continue;
      const std::string name = "GRANT_" + std::to_string(grant_names.size());
      std::string scope = "nullptr";
      if (grant.scope) {
        auto [it, added] = scopes.emplace(*grant.scope, "SCOPE_" + std::to_string(scopes.size()));
        if (added) {
          const std::string allow = text_list(out, it->second + "_ALLOW", grant.scope->allow);
          const std::string deny = text_list(out, it->second + "_DENY", grant.scope->deny);
          out += "constexpr UrlScope " + it->second + "{" + allow + ", " + deny + "};\n";
        }
        scope = "&" + it->second;
      }
      const std::string windows = text_list(out, name + "_WINDOWS", grant.windows);
      const std::string webviews = text_list(out, name + "_WEBVIEWS", grant.webviews);
      out += "constexpr CommandGrant " + name + "{" + (grant.local ? "true" : "false") + ", " + windows + ", " +
             webviews + ", " + scope + "};\n";
      grant_names.emplace(grant, name);
    }
    const std::string list = "GRANTS_" + std::to_string(grant_lists.size());
    out += "constexpr CommandGrant " + list + "[] = {";
    for (const ResolvedGrant& grant : grants) out += grant_names.at(grant) + ", ";
    out += "};\n";
    grant_lists.emplace(grants, list);
  }
  out += "constexpr GrantedCommand GRANTED_COMMANDS[] = {\n";
  for (const auto& [command, grants] : acl)
    out += "    {" + cpp_string(command) + ", " + grant_lists.at(grants) + "},\n";
  return out + "};\n";
}

std::string icon_declaration(const fs::path& icon_file) {
  const std::string bytes = read_file(icon_file);
  auto image = desktop::decode_ico({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!image) throw std::runtime_error(icon_file.string() + ": " + image.error());
  if (image->width != DEFAULT_ICON_SIDE || image->height != DEFAULT_ICON_SIDE) {
    throw std::runtime_error(icon_file.string() + ": the first image must be 32 x 32");
  }
  return "constexpr unsigned char DEFAULT_ICON_RGBA[] =\n" + cpp_string_lines(image->rgba, "    ") + ";\n";
}

std::string generate(const json& manifest, const ResolvedAcl& acl, const fs::path& icon_file) {
  const json& app = manifest.at("app");
  const json& security = app.at("security");
  const json& bundle = manifest.at("bundle");
  const std::string version = manifest.at("version").get<std::string>();
  const std::string pattern = security.at("pattern").at("use").get<std::string>();

  std::string declarations;
  const std::string icons = text_list(declarations, "BUNDLE_ICONS", texts_at(bundle, "icon"));
  const std::string binaries = text_list(declarations, "EXTERNAL_BINARIES", texts_at(bundle, "externalBin"));
  const std::string resources = text_list(declarations, "BUNDLE_RESOURCES", texts_at(bundle, "resources"));
  const std::string capabilities = text_list(declarations, "LISTED_CAPABILITIES", texts_at(security, "capabilities"));
  std::string headers = "{}";
  if (!security.value("headers", json::object()).empty()) {
    headers = "RESPONSE_HEADERS";
    declarations += "constexpr std::pair<std::string_view, std::string_view> RESPONSE_HEADERS[] = {";
    for (const auto& [name, value] : security.at("headers").items()) {
      declarations += "{" + cpp_string(name) + ", " + text_literal(value) + "}, ";
    }
    declarations += "};\n";
  }
  declarations += "constexpr WindowConfig WINDOWS[] = {\n";
  for (const json& window : app.at("windows")) declarations += window_literal(window);
  declarations += "};\n";
  declarations += acl_declarations(acl);
  declarations += icon_declaration(icon_file);

  // The generated file's layout reads best as it comes out, one line of it per line here.
  // clang-format off
  std::string out =
      "// Generated by korvane_context_gen from app.conf.json, capabilities/, tools/permissions/ and\n"
      "// icons/icon.ico. Do not edit.\n"
      "#include \"desktop/data/app_context.h\"\n\n"
      "namespace korvane::desktop {\n"
      "namespace generated {\n"
      "extern const AssetStore EMBEDDED_ASSETS;\n"
      "}  // namespace generated\n\n"
      "namespace {\n\n" +
      declarations +
      "\n}  // namespace\n\n"
      "AppContext build_app_context() {\n"
      "  return AppContext{\n"
      "      .config =\n"
      "          {\n"
      "              .product_name = " + text_literal(manifest.at("productName")) + ",\n"
      "              .identifier = " + text_literal(manifest.at("identifier")) + ",\n"
      "              .version = " + cpp_string(version) + ",\n"
      "              .frontend_dist = " + text_literal(manifest.at("build").at("frontendDist")) + ",\n"
      "              .windows = WINDOWS,\n"
      "              .security =\n"
      "                  {\n"
      "                      .csp = " + optional_text_literal(security, "csp") + ",\n"
      "                      .dev_csp = " + optional_text_literal(security, "devCsp") + ",\n"
      "                      .freeze_prototype = " + bool_literal(security.at("freezePrototype")) + ",\n"
      "                      .pattern = " + cpp_string(pattern) + ",\n"
      "                      .asset_protocol_enabled = " + bool_literal(security.at("assetProtocol").at("enable")) + ",\n"
      "                      .headers = " + headers + ",\n"
      "                      .capabilities = " + capabilities + ",\n"
      "                  },\n"
      "              .with_global_script = " + bool_literal(app.at("withGlobalScript")) + ",\n"
      "              .macos_private_api = " + bool_literal(app.at("macOSPrivateApi")) + ",\n"
      "              .enable_gtk_app_id = " + bool_literal(app.at("enableGTKAppId")) + ",\n"
      "              .bundle = {.icons = " + icons + ", .external_binaries = " + binaries + ", .resources = " + resources + "},\n"
      "              .plugins = " + cpp_string(manifest.value("plugins", json::object()).dump()) + ",\n"
      "          },\n"
      "      .assets = generated::EMBEDDED_ASSETS,\n"
      "      .default_window_icon = {" + std::to_string(DEFAULT_ICON_SIDE) + ", " + std::to_string(DEFAULT_ICON_SIDE) +
      ", {DEFAULT_ICON_RGBA, sizeof DEFAULT_ICON_RGBA - 1}},\n"
      "      .package = {.name = " + text_literal(manifest.at("productName")) + ", .version_text = " + cpp_string(version) +
      ", .version = " + semantic_version_literal(version) + "},\n"
      "      .pattern = " + cpp_string(pattern) + ",\n"
      "      .acl = {GRANTED_COMMANDS},\n"
      "  };\n"
      "}\n\n"
      "}  // namespace korvane::desktop\n";
  // clang-format on
  return out;
}

struct Arguments {
  fs::path manifest, capabilities, permissions, icon, out;
};

Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  const std::map<std::string, fs::path*> options = {{"--manifest", &arguments.manifest},
                                                    {"--capabilities", &arguments.capabilities},
                                                    {"--permissions", &arguments.permissions},
                                                    {"--icon", &arguments.icon},
                                                    {"--out", &arguments.out}};
  for (int i = 1; i + 1 < argc; i += 2) {
    const auto option = options.find(argv[i]);
    if (option == options.end()) throw std::runtime_error(std::string("unknown option ") + argv[i]);
    *option->second = argv[i + 1];
  }
  for (const auto& [name, value] : options) {
    if (value->empty()) throw std::runtime_error("missing " + name);
  }
  return arguments;
}

}  // namespace
}  // namespace korvane::tools

int main(int argc, char** argv) {
  using namespace korvane::tools;
  return run_generator("korvane_context_gen", [&] {
    const Arguments arguments = parse_arguments(argc, argv);
    const auto manifest = nlohmann::json::parse(read_file(arguments.manifest));
    const ResolvedAcl acl = resolve_acl(json_files_in(arguments.permissions), json_files_in(arguments.capabilities));
    write_if_changed(arguments.out, generate(manifest, acl, arguments.icon));
  });
}
