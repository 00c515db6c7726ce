/*
 * Converts between RgbaImage and Qt images. RgbaImage holds 4 bytes per pixel, rows packed one
 * after another. to_icon wraps the pixels for Qt. load_image reads a file, passes ICO data to
 * decode_ico and anything else to Qt's decoders, and repacks the result.
 */
#include "desktop/qt/rgba_image.h"

#include <QImage>
#include <QPixmap>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace korvane::desktop {

OpResult<QIcon> to_icon(const RgbaImage& image) {
  // The buffer must hold exactly width × height × 4 bytes: a 2×3 image needs 24.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t{image.width} * image.height * 4) {
    return op_error("the image's size does not match its pixels");
  }
  const QImage picture(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                       static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
  // The QImage only borrows image.rgba's memory, so the copy lets the icon outlive it.
  return QIcon(QPixmap::fromImage(picture.copy()));
}

OpResult<RgbaImage> load_image(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return op_error(std::strerror(errno) + std::string(" (") + file.string() + ")");
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // ICO files start with a zero reserved word and a type word of 1, both little-endian.
  if (bytes.starts_with(std::string_view("\0\0\1\0", 4))) {
    return decode_ico(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

  QImage picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
    return op_error("not a readable image: " + file.string());
  }
  // After conversion, every pixel is 4 bytes in R, G, B, A order, as RgbaImage expects.
  picture = picture.convertToFormat(QImage::Format_RGBA8888);
  RgbaImage image{static_cast<uint32_t>(picture.width()), static_cast<uint32_t>(picture.height()), {}};
  image.rgba.reserve(size_t{image.width} * image.height * 4);
  for (int row = 0; row < picture.height(); ++row) {
    const uchar* line = picture.constScanLine(row);
    // Only width × 4 bytes are taken from each scan line, which can be longer than the pixels it
    // holds.
    image.rgba.insert(image.rgba.end(), line, line + size_t{image.width} * 4);
  }
  return image;
}

}  // namespace korvane::desktop
