/*
 * Checks the ICO decoder on the program's own icon files and on one-image bitmap ICOs built in
 * memory. `bitmap_ico` lays out a 40-byte bitmap header, the palette, bottom-up colour rows and
 * the AND mask, then puts the 6-byte directory and one 16-byte entry in front, so the image always
 * starts at byte 22. The tests compare the decoder's output, top-down and four bytes per pixel in
 * R, G, B, A order, with what `rgba` packs. The damaged cases patch single bytes of a valid file
 * at those fixed offsets.
 */
#include "desktop/formats/ico_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace korvane::desktop {
namespace {

// A file that cannot be opened reads as an empty vector, not an error.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Low byte first, as ICO and bitmap fields are stored; only the low 16 bits of `value` are
// written, so 0x1234 gives 0x34, 0x12.
void put_u16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so 40 becomes 28 00 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  put_u16(out, value & 0xffff);
  put_u16(out, value >> 16);
}

// A one-image ICO holding an uncompressed bitmap, written as Windows writes one: rows bottom-up,
// padded to four bytes, then the AND mask. `pixels` are top-down palette indices (up to 8 bits)
// or 0xAARRGGBB values; `transparent` is the top-down mask.
std::vector<uint8_t> bitmap_ico(uint32_t width, uint32_t height, uint16_t bits, const std::vector<uint32_t>& palette,
                                const std::vector<uint32_t>& pixels, const std::vector<bool>& transparent) {
  std::vector<uint8_t> image;
  put_u32(image, 40);
  put_u32(image, width);
  // The header height counts the colour rows and the mask rows together, so a 2 by 2 icon declares
  // 4.
  put_u32(image, height * 2);
  put_u16(image, 1);
  put_u16(image, bits);
  // Compression, image size, resolution x and y, colours used, colours important.
  for (int i = 0; i < 6; ++i) put_u32(image, i == 4 ? static_cast<uint32_t>(palette.size()) : 0);
  // Each palette entry is stored as blue, green, red and a zero byte; the top byte of `rgb` is
  // dropped.
  for (const uint32_t rgb : palette) put_u32(image, rgb & 0xffffff);
  const auto append_rows = [&](uint32_t row_bits, auto value_of) {
    // Each row is padded to whole 32-bit words: width 3 at 24 bits is 72 bits, so 3 words or 12
    // bytes; its 1-bit mask row takes 4 bytes.
    const size_t stride = (width * row_bits + 31) / 32 * 4;
    // Counts from height - 1 down to 0 so rows come out bottom-up; testing before decrementing
    // keeps the unsigned y from wrapping.
    for (uint32_t y = height; y-- > 0;) {
      std::vector<uint8_t> row(stride);
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t value = value_of(y * width + x);
        if (row_bits >= 24) {
          std::memcpy(&row[x * (row_bits / 8)], &value, row_bits / 8);  // little-endian B, G, R, A
        } else {
          const size_t bit = static_cast<size_t>(x) * row_bits;
          // Packs pixels from the high bits down: at 4 bits x = 0 shifts by 4 into the high nibble
          // and x = 1 by 0 into the low one; at 1 bit x = 0 shifts by 7.
          row[bit / 8] |= static_cast<uint8_t>(value << (8 - row_bits - bit % 8));
        }
      }
      image.insert(image.end(), row.begin(), row.end());
    }
  };
  append_rows(bits, [&](size_t i) { return pixels[i]; });
  // The mask follows the colour rows, with a set bit for a transparent pixel.
  append_rows(1, [&](size_t i) { return transparent[i] ? 1u : 0u; });

  std::vector<uint8_t> file;
  put_u16(file, 0);
  put_u16(file, 1);
  put_u16(file, 1);
  // Width and height are single bytes here, so only sides below 256 are stored as themselves.
  file.push_back(static_cast<uint8_t>(width));
  file.push_back(static_cast<uint8_t>(height));
  file.push_back(0);
  file.push_back(0);
  put_u16(file, 1);
  put_u16(file, bits);
  // Size of the bitmap data and its offset, 22, which is the directory plus the single entry.
  put_u32(file, static_cast<uint32_t>(image.size()));
  put_u32(file, 22);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

// Takes 0xRRGGBBAA values and gives their bytes in R, G, B, A order, the decoder's pixel layout.
std::vector<uint8_t> rgba(std::initializer_list<uint32_t> pixels) {
  std::vector<uint8_t> out;
  for (const uint32_t p : pixels) {
    out.insert(out.end(), {static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                           static_cast<uint8_t>(p)});
  }
  return out;
}

TEST(IcoDecoder, ProgramIconHoldsSixPngImagesInTheWindowsOrder) {
  const auto file = read_file(KORVANE_SOURCE_DIR "/icons/icon.ico");
  ASSERT_EQ(ico_image_count(file).value_or(0), 6u);
  const uint32_t sides[] = {32, 16, 24, 48, 64, 256};
  for (size_t i = 0; i < 6; ++i) {
    // Entry i starts at 6 + 16 * i and its data offset at byte 12 of it; the low three bytes are
    // read here.
    const size_t offset = file[6 + 16 * i + 12] | file[6 + 16 * i + 13] << 8 | file[6 + 16 * i + 14] << 16;
    EXPECT_EQ(std::memcmp(&file[offset], "\x89PNG", 4), 0) << "image " << i << " is PNG-compressed";
    const auto image = decode_ico(file, i);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, sides[i]);
    EXPECT_EQ(image->height, sides[i]);
    EXPECT_EQ(image->rgba.size(), sides[i] * sides[i] * 4u);
  }
}

TEST(IcoDecoder, TrayInUseIconLoadsFromItsFile) {
  const auto image = load_ico_file(KORVANE_SOURCE_DIR "/icons/tray-use.ico");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
}

TEST(IcoDecoder, ThirtyTwoBitBitmapsKeepTheirAlphaAndComeOutTopDown) {
  const auto file =
      bitmap_ico(2, 2, 32, {}, {0xff112233, 0x80445566, 0x00778899, 0xffaabbcc}, {false, false, true, false});
  const auto image = decode_ico(file);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->rgba, rgba({0x112233ff, 0x44556680, 0x77889900, 0xaabbccff}));
}

// With every alpha byte zero the decoder takes transparency from the mask instead: the first pixel
// becomes alpha 0, the second 0xff.
TEST(IcoDecoder, ThirtyTwoBitBitmapsWithoutAlphaTakeTheMask) {
  const auto file = bitmap_ico(2, 1, 32, {}, {0x00112233, 0x00445566}, {true, false});
  EXPECT_EQ(decode_ico(file)->rgba, rgba({0x11223300, 0x445566ff}));
}

TEST(IcoDecoder, TwentyFourBitBitmapsWithPaddedRowsTakeTheMask) {
  const auto file = bitmap_ico(3, 2, 24, {}, {0x010203, 0x040506, 0x070809, 0x0a0b0c, 0x0d0e0f, 0x101112},
                               {false, true, false, false, false, true});
  EXPECT_EQ(decode_ico(file)->rgba, rgba({0x010203ff, 0x04050600, 0x070809ff, 0x0a0b0cff, 0x0d0e0fff, 0x10111200}));
}

TEST(IcoDecoder, PaletteBitmapsOfOneFourAndEightBits) {
  const std::vector<uint32_t> palette = {0x000000, 0xff0000, 0x00ff00, 0x0000ff};
  for (const uint16_t bits : {1, 4, 8}) {
    // One bit can only address palette entries 0 and 1, so the top-left pixel uses red there and
    // green for 4 and 8 bits.
    const uint32_t top = bits == 1 ? 1 : 2;
    const auto file =
        bitmap_ico(3, 2, bits, palette, {top, 0, top, 1, 1, 0}, {false, false, true, false, false, false});
    const auto image = decode_ico(file);
    ASSERT_TRUE(image) << bits << ": " << image.error();
    const uint32_t top_rgba = bits == 1 ? 0xff0000ff : 0x00ff00ff;
    EXPECT_EQ(image->rgba, rgba({top_rgba, 0x000000ff, top_rgba & 0xffffff00, 0xff0000ff, 0xff0000ff, 0x000000ff}))
        << bits;
  }
}

TEST(IcoDecoder, DamagedOrForeignFilesAreErrors) {
  auto valid = bitmap_ico(2, 2, 8, {0, 0xffffff}, {0, 1, 1, 0}, {false, false, false, false});
  const auto past_palette = bitmap_ico(2, 1, 8, {0, 0xffffff}, {0, 7}, {false, false});
  auto sixteen_bits = valid;
  // Byte 14 of the bitmap header, which begins at 22, is the bits-per-pixel field; byte 16 is the
  // compression field.
  sixteen_bits[22 + 14] = 16;
  auto compressed = valid;
  compressed[22 + 16] = 1;
  auto truncated = valid;
  truncated.resize(30);
  const std::vector<uint8_t> png_header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
  auto bad_png = valid;
  bad_png.resize(22);
  bad_png.insert(bad_png.end(), png_header.begin(), png_header.end());
  // Byte 14 of the file is the low byte of the entry's size field, which now covers only the 10
  // PNG-header bytes.
  bad_png[14] = static_cast<uint8_t>(png_header.size());

  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {{}, "not an ICO file"},
      {{'G', 'I', 'F', '8', '9', 'a'}, "not an ICO file"},
      {{0, 0, 1, 0, 0, 0}, "the ICO file has no image 0"},
      {{0, 0, 1, 0, 2, 0}, "the ICO file is truncated"},
      {truncated, "the ICO file is truncated"},
      {past_palette, "icon bitmap refers past its palette"},
      {sixteen_bits, "unsupported icon bitmap: 16 bits per pixel"},
      {compressed, "unsupported compressed bitmap in icon"},
  };
  for (const auto& [file, text] : cases) {
    const auto image = decode_ico(file);
    ASSERT_FALSE(image) << text;
    EXPECT_EQ(image.error(), text);
  }
  const auto png = decode_ico(bad_png);
  ASSERT_FALSE(png);
  EXPECT_TRUE(png.error().starts_with("bad PNG image in icon: ")) << png.error();
}

TEST(IcoDecoder, AMissingFileCarriesTheSystemsText) {
  const auto image = load_ico_file("/nonexistent/korvane/icons/tray-use.ico");
  ASSERT_FALSE(image);
  // The error is the system's own text for a missing file.
  EXPECT_EQ(image.error(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace korvane::desktop
