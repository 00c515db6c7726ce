// RGBA images as the framework hands them around, to and from Qt's icons and image files.
#pragma once

#include "desktop/formats/ico_decoder.h"
#include "op_result.h"

#include <QIcon>

#include <filesystem>

namespace korvane::desktop {

OpResult<QIcon> to_icon(const RgbaImage& image);

// An icon file (ICO) or any image format Qt reads; the error carries the system's text for a
// file that cannot be read.
OpResult<RgbaImage> load_image(const std::filesystem::path& file);

}  // namespace korvane::desktop
