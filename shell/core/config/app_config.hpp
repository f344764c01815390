#pragma once
// The application's fixed configuration: names, version, window and package
// facts. Built into the program; never changes while it runs.

#include <array>
#include <string_view>

namespace tillora::shell::config {

inline constexpr std::string_view kProductName = "Tillora POS";
inline constexpr std::string_view kVersion = "3.11.423";
inline constexpr std::string_view kIdentifier = "cloud.tillora.pos";
inline constexpr std::string_view kPackageAuthors = "Tillora";
inline constexpr std::string_view kPackageDescription = "Tillora POS Desktop";
inline constexpr std::string_view kPackageName = "tillora-pos-desktop";
inline constexpr std::string_view kBinaryName = "tillora_pos_desktop";
// Development builds only: the front-end dev server instead of the store.
inline constexpr std::string_view kDevPageAddress = "http://localhost:3000/";
inline constexpr std::array<std::string_view, 5> kIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

// Pages of the asset store are served under this scheme and host.
inline constexpr std::string_view kAppScheme = "tillora";
inline constexpr std::string_view kAppOrigin = "tillora://localhost";

// Host name of the product web origin (https); a build setting.
inline constexpr std::string_view kProductWebOrigin = TILLORA_PRODUCT_WEB_ORIGIN;

// The one window.
struct WindowConfig {
  std::string_view label;
  std::string_view start_page;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
};
inline constexpr WindowConfig kMainWindow{"main", "index.html", "Tillora POS", 1280, 900, 1024, 768};

}  // namespace tillora::shell::config
