// How a picture's own metadata says it should be turned: the EXIF orientation from a JPEG's APP1, a
// PNG's eXIf chunk or a WebP's EXIF chunk, read by our own small TIFF reader, and the turn itself.
#pragma once

#include <optional>
#include <string_view>

#include "shots/picture.h"

namespace tbn::picture {

// 1 to 8 as the orientation tag says; none when there is no tag or it doesn't read.
std::optional<int> exif_orientation(std::string_view bytes, Format format);
// The orientation tag of the first directory of a TIFF structure (an EXIF block without its
// "Exif\0\0" header).
std::optional<int> tiff_orientation(std::string_view tiff);

// The picture turned and mirrored so that it stands upright; 5 to 8 swap its sides.
Image orient(const Image& image, int orientation);

}  // namespace tbn::picture
