/*
 * Turns PNG bytes into tightly packed RGBA pixels with a gdk-pixbuf loader. The bytes are written
 * in one go and the loader is closed before its pixbuf is checked and copied out row by row. A
 * failed step gives back text instead of a picture.
 */
#include "platform/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace tbn::platform {
namespace {

// Takes ownership of the error and frees it, so the caller must not use it afterwards; null gives
// the fallback sentence.
std::string taken_message(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "the picture can't be read";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::variant<Picture, std::string> decode_png(std::string_view bytes) {
  // Only PNG: the loader would take any format it knows from the bytes.
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) return taken_message(error);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &error) != FALSE;
  // Closing is asked even after a failed write, so the loader lets go of its partial picture.
  GError* close_error = nullptr;
  // After a failed write the close error isn't collected, since the write's own error is the one
  // returned.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &close_error : nullptr) != FALSE;
  if (!written || !closed) {
    g_object_unref(loader);
    return taken_message(written ? close_error : error);
  }
  // The loader owns this pixbuf, so it is released only after the pixels are copied.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(loader);
    return std::string("the picture can't be read");
  }
  Picture picture;
  picture.width = gdk_pixbuf_get_width(pixbuf);
  picture.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
  for (int y = 0; y < picture.height; ++y) {
    // Rows may be padded: 5 RGB pixels take 15 bytes, but with a stride of 16 row 2 starts at byte
    // 32.
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < picture.width; ++x) {
      std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
      std::memcpy(out, row + static_cast<std::ptrdiff_t>(x) * channels, 3);
      // Without alpha the source has no fourth byte per pixel, so the pixel is made opaque.
      out[3] = alpha ? row[static_cast<std::ptrdiff_t>(x) * channels + 3] : 255;
    }
  }
  g_object_unref(loader);
  return picture;
}

}  // namespace tbn::platform
