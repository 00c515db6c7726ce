// Decoding of Windows icon files (ICO) into RGBA images: the build decodes the default window
// icon with it, the tray its in-use icon at run time. Images stored as PNG and as uncompressed
// device-independent bitmaps (1, 4, 8, 24 and 32 bits per pixel, with their AND mask) are read.
#pragma once

#include "op_result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace korvane::desktop {

// 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The number of images the file's directory lists.
OpResult<size_t> ico_image_count(std::span<const uint8_t> file);

// Image `index` of the file (0: the first, the one Windows lists first).
OpResult<RgbaImage> decode_ico(std::span<const uint8_t> file, size_t index = 0);

// The first image of the ICO file at `path`; a read failure carries the system's error text.
OpResult<RgbaImage> load_ico_file(const std::filesystem::path& path);

}  // namespace korvane::desktop
