// The PNGs screenshots come as, read with libdeflate, which inflates several times faster than
// zlib; libpng reads every other kind.
#pragma once

#include <string_view>

#include "shots/picture.h"

namespace tbn::picture {

// An 8-bit RGB or RGBA picture, not interlaced, whole and with every checksum right: its rows to
// `sink`, and true. False, with nothing sent, for anything else. Throws only for a picture beyond
// the limits.
bool decode_plain_png(std::string_view bytes, const Limits& limits, RowSink& sink);

}  // namespace tbn::picture
