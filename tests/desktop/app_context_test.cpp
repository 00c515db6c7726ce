/*
 * Checks the application context the desktop build assembles. This covers its product identity and
 * version, the single main window's settings, the security settings, the bundle's external binary
 * and icon list, and the default window icon. The icon is compared against decode_ico run on the
 * same icon file.
 */
#include "desktop/data/app_context.h"

#include "desktop/formats/ico_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvane::desktop {
namespace {

TEST(AppContext, CarriesTheIdentityAndTheVersionTheApplicationReports) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.config.product_name, "korvane");
  EXPECT_EQ(context.config.identifier, "com.korvane.app");
  EXPECT_EQ(context.config.version, "3.0.6");
  EXPECT_EQ(context.package.name, "korvane");
  EXPECT_EQ(context.package.version_text, "3.0.6");
  EXPECT_EQ(context.package.version.major, 3u);
  EXPECT_EQ(context.package.version.minor, 0u);
  EXPECT_EQ(context.package.version.patch, 6u);
}

TEST(AppContext, HasTheOneFramelessMainWindow) {
  const AppContext context = build_app_context();
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& window = context.config.windows.front();
  EXPECT_EQ(window.label, "korvane");
  EXPECT_EQ(window.title, "岚舟代理ip");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.width, 336);
  EXPECT_EQ(window.height, 680);
  // Each of these four is unset; any one set would make the disjunction true.
  EXPECT_FALSE(window.x || window.y || window.min_width || window.max_height);
  EXPECT_TRUE(window.create);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focus);
  EXPECT_TRUE(window.shadow);
  EXPECT_FALSE(window.decorations);
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.center);
  EXPECT_FALSE(window.skip_taskbar);
  EXPECT_FALSE(window.always_on_top);
  EXPECT_FALSE(window.incognito);
  EXPECT_FALSE(window.use_https_scheme);
  EXPECT_TRUE(window.maximizable && window.minimizable && window.closable);
  EXPECT_EQ(window.title_bar_style, "Visible");
  EXPECT_FALSE(window.devtools);
  // The window has no custom user agent and no proxy.
  EXPECT_FALSE(window.user_agent);
  EXPECT_FALSE(window.proxy_url);
}

TEST(AppContext, PagesRunWithoutAPolicyInTheBrownfieldPattern) {
  const AppContext context = build_app_context();
  const SecurityConfig& security = context.config.security;
  EXPECT_FALSE(security.csp);
  EXPECT_FALSE(security.dev_csp);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_FALSE(security.asset_protocol_enabled);
  EXPECT_TRUE(security.headers.empty());
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_EQ(security.pattern, "brownfield");
  EXPECT_EQ(context.pattern, "brownfield");
  EXPECT_FALSE(context.config.with_global_script);
  EXPECT_EQ(context.config.plugins, "{}");
}

TEST(AppContext, BundleShipsTheCoreAsTheOneExternalBinaryAndIconFilesThatExist) {
  const BundleConfig& bundle = build_app_context().config.bundle;
  ASSERT_EQ(bundle.external_binaries.size(), 1u);
  EXPECT_EQ(bundle.external_binaries.front(), "./resources/kvn");
  EXPECT_TRUE(bundle.resources.empty());
  ASSERT_EQ(bundle.icons.size(), 5u);
  EXPECT_EQ(bundle.icons.back(), "icons/icon.ico");
  for (const std::string_view icon : bundle.icons) {
    // Each listed icon is resolved against the source tree, so a renamed or removed icon file
    // fails here.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(KORVANE_SOURCE_DIR) / icon)) << icon;
  }
}

TEST(AppContext, DefaultWindowIconIsTheFirstImageOfTheIconFileAsRgba) {
  const IconImage icon = build_app_context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes RGBA = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  std::ifstream in(KORVANE_SOURCE_DIR "/icons/icon.ico", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto decoded = decode_ico(file);
  ASSERT_TRUE(decoded);
  // The stored icon must equal the decoder's output byte for byte, not just have the right size.
  EXPECT_TRUE(std::ranges::equal(icon.rgba, decoded->rgba));
  // Byte 3 is the alpha of the first pixel.
  EXPECT_EQ(icon.rgba[3], 0) << "the corner is transparent";
  // (16 × 32 + 4) × 4 + 3 = 2067, the alpha byte of the pixel at row 16, column 4 in rows of 32
  // pixels.
  EXPECT_EQ(icon.rgba[(16 * 32 + 4) * 4 + 3], 255) << "the tile is opaque";
}

}  // namespace
}  // namespace korvane::desktop
