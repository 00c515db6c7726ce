/*
 * Reads a Windows icon file held in memory and returns one of its images as top-down 8-bit RGBA.
 * The directory header is checked first, then the requested image's directory entry gives that
 * image's size and offset. The slice it points to is decoded by libpng when it starts with the PNG
 * signature, and otherwise as a headerless device-independent bitmap followed by its AND mask.
 * Both paths refuse any side over 4096 pixels, and every failure comes back as an error text.
 * load_ico_file reads a whole file from disk and decodes its first image.
 */
#include "desktop/formats/ico_decoder.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace korvane::desktop {
namespace {

// The header is a zero word, a type word that must be 1, and the image count, two bytes each, as
// has_icon_directory and ico_image_count read them.
constexpr size_t DIRECTORY_HEADER = 6;
// Of each entry only bytes 8..11 (image size) and 12..15 (image offset) are read.
constexpr size_t DIRECTORY_ENTRY = 16;
// The smallest info header accepted; a larger header_size is allowed, and the palette then starts
// after it.
constexpr size_t BITMAP_INFO_HEADER = 40;
// Applied to PNG and bitmap images alike, so one RGBA buffer is at most 4096 * 4096 * 4 bytes,
// which is 64 MiB.
constexpr uint32_t LARGEST_SIDE = 4096;
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Little-endian, as ICO and bitmap fields are stored; the caller must keep at + 1 inside the span.
uint16_t read_u16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Uses libpng's simplified API: begin_read parses only the header, so the size is checked before
// the buffer is allocated, and finish_read with row stride 0 writes rows of the natural length
// that PNG_IMAGE_SIZE assumes.
OpResult<RgbaImage> decode_png(std::span<const uint8_t> data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    return op_error(std::string("bad PNG image in icon: ") + image.message);
  }
  // The image is freed here because begin_read succeeded and allocated libpng state.
  if (image.width == 0 || image.height == 0 || image.width > LARGEST_SIDE || image.height > LARGEST_SIDE) {
    png_image_free(&image);
    return op_error("icon image size out of range");
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    return op_error(std::string("bad PNG image in icon: ") + image.message);
  }
  return out;
}

// Rows of a bitmap are stored bottom-up, each padded to a multiple of four bytes.
size_t row_stride(uint32_t width, uint32_t bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

// Reads pixel x of a packed row of 1, 4 or 8 bits per pixel, most significant bits first; for bits
// 4 and x 3, bit is 12, the byte is row[1], the shift is 8 - 4 - 4 = 0, giving its low nibble.
uint32_t pixel_bits(std::span<const uint8_t> row, uint32_t x, uint32_t bits) {
  const size_t bit = static_cast<size_t>(x) * bits;
  const uint32_t byte = row[bit / 8];
  return (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The slice has no file header: the info header comes first, then the palette, the bottom-up
// colour rows and the bottom-up 1-bit AND mask.
OpResult<RgbaImage> decode_bitmap(std::span<const uint8_t> data) {
  if (data.size() < BITMAP_INFO_HEADER) return op_error("icon image is truncated");
  const uint32_t header_size = read_u32(data, 0);
  const auto width = static_cast<int32_t>(read_u32(data, 4));
  // The stored height counts the colour rows and the mask rows together, which is why it must be
  // even and the image is half as tall.
  const auto stored_height = static_cast<int32_t>(read_u32(data, 8));
  const uint16_t bits = read_u16(data, 14);
  const uint32_t compression = read_u32(data, 16);
  const uint32_t colours_used = read_u32(data, 32);
  if (header_size < BITMAP_INFO_HEADER || header_size > data.size()) return op_error("icon image is truncated");
  if (width <= 0 || stored_height <= 0 || stored_height % 2 != 0 || static_cast<uint32_t>(width) > LARGEST_SIDE ||
      static_cast<uint32_t>(stored_height / 2) > LARGEST_SIDE) {
    return op_error("icon image size out of range");
  }
  if (compression != 0) return op_error("unsupported compressed bitmap in icon");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return op_error("unsupported icon bitmap: " + std::to_string(bits) + " bits per pixel");
  }
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(stored_height / 2);
  // Up to 8 bits there is a palette of colours_used entries, or of 2^bits when that field is zero
  // (16 for 4 bits); wider formats have none.
  const size_t palette_size = bits <= 8 ? (colours_used ? colours_used : 1u << bits) : 0;
  const size_t palette_at = header_size;
  const size_t pixels_at = palette_at + palette_size * 4;
  const size_t colour_stride = row_stride(w, bits);
  // For a 32 x 32 image at 4 bits with 16 colours: pixels_at is 40 + 64 = 104, colour_stride is
  // 16, so mask_at is 104 + 16 * 32 = 616, and the mask takes 32 rows of 4 bytes.
  const size_t mask_at = pixels_at + colour_stride * h;
  const size_t mask_stride = row_stride(w, 1);
  // A mask that does not fit wholly is skipped rather than refused; only the colour rows must fit,
  // which the next line checks through mask_at.
  const bool has_mask = mask_at + mask_stride * h <= data.size();
  if (palette_size > 256 || mask_at > data.size()) return op_error("icon image is truncated");

  RgbaImage out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  bool any_alpha = false;
  for (uint32_t y = 0; y < h; ++y) {
    // Output row y comes from stored row h - 1 - y, turning bottom-up storage into top-down rows.
    const auto row = data.subspan(pixels_at + colour_stride * (h - 1 - y), colour_stride);
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &out.rgba[(static_cast<size_t>(y) * w + x) * 4];
      if (bits >= 24) {
        const size_t at = static_cast<size_t>(x) * (bits / 8);
        // Pixels are stored blue, green, red, then alpha at 32 bits.
        px[0] = row[at + 2], px[1] = row[at + 1], px[2] = row[at];
        px[3] = bits == 32 ? row[at + 3] : 255;
      } else {
        const uint32_t colour = pixel_bits(row, x, bits);
        // With colours_used below 2^bits an index can point beyond the palette, so it is refused
        // before the palette is read.
        if (colour >= palette_size) return op_error("icon bitmap refers past its palette");
        const size_t at = palette_at + colour * 4;
        // Palette entries are four bytes, blue, green, red and one ignored byte; palette colours
        // are opaque until the mask is applied.
        px[0] = data[at + 2], px[1] = data[at + 1], px[2] = data[at], px[3] = 255;
      }
      any_alpha = any_alpha || (bits == 32 && px[3] != 0);
    }
  }
  // A 32-bit image carries its own alpha; the others (and 32-bit ones whose alpha is all zero,
  // written by old tools) take transparency from the AND mask.
  if (has_mask && !(bits == 32 && any_alpha)) {
    for (uint32_t y = 0; y < h; ++y) {
      const auto row = data.subspan(mask_at + mask_stride * (h - 1 - y), mask_stride);
      for (uint32_t x = 0; x < w; ++x) {
        // A set mask bit makes the pixel transparent and a clear one opaque.
        out.rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] = pixel_bits(row, x, 1) ? 0 : 255;
      }
    }
  }
  return out;
}

bool has_icon_directory(std::span<const uint8_t> file) {
  return file.size() >= DIRECTORY_HEADER && read_u16(file, 0) == 0 && read_u16(file, 2) == 1;
}

// Bounds are checked by subtraction, so offset + size cannot wrap around.
OpResult<std::span<const uint8_t>> directory_image(std::span<const uint8_t> file, size_t index) {
  if (!has_icon_directory(file)) return op_error("not an ICO file");
  if (index >= read_u16(file, 4)) return op_error("the ICO file has no image " + std::to_string(index));
  const size_t entry = DIRECTORY_HEADER + DIRECTORY_ENTRY * index;
  // The count in the header can claim more entries than the file holds.
  if (entry + DIRECTORY_ENTRY > file.size()) return op_error("the ICO file is truncated");
  const size_t size = read_u32(file, entry + 8);
  const size_t offset = read_u32(file, entry + 12);
  if (offset > file.size() || size > file.size() - offset) return op_error("the ICO file is truncated");
  return file.subspan(offset, size);
}

}  // namespace

// Only the header is checked, so entries past the end of the file are counted here and fail later
// in decode_ico.
OpResult<size_t> ico_image_count(std::span<const uint8_t> file) {
  if (!has_icon_directory(file)) return op_error("not an ICO file");
  return read_u16(file, 4);
}

OpResult<RgbaImage> decode_ico(std::span<const uint8_t> file, size_t index) {
  const auto image = directory_image(file, index);
  if (!image) return std::unexpected(image.error());
  // The format is chosen by the image bytes themselves, not by any field of the directory entry.
  const bool is_png =
      image->size() >= sizeof PNG_SIGNATURE && std::memcmp(image->data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
  return is_png ? decode_png(*image) : decode_bitmap(*image);
}

OpResult<RgbaImage> load_ico_file(const std::filesystem::path& path) {
  std::error_code error;
  // The size is taken first so the file is read in one call into a buffer of exactly that length.
  const auto size = std::filesystem::file_size(path, error);
  if (error) return op_error(error.message());
  std::vector<uint8_t> bytes(size);
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return op_error(std::strerror(errno));
  }
  // Decodes image 0.
  return decode_ico(bytes);
}

}  // namespace korvane::desktop
