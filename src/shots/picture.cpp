/*
 * Decodes PNG, JPEG and WebP bytes, encodes PNG and JPEG, and resizes pictures by averaging.
 * decode_rows chooses a decoder by format: PNG and JPEG push rows into a RowSink as they read,
 * while WebP and BMP are decoded whole and replayed through send_rows. decode gathers such rows
 * into an Image with ImageSink, and BoxResizer is another sink, so a decoder can feed it directly.
 * The libpng and libjpeg calls run in a lambda under survives; their error handlers store a text
 * and jump out, and the caller then throws it as an Error. Library handles sit in small structs
 * whose destructors free them when that Error unwinds.
 */
#include "shots/picture.h"

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shots/picture_png.h"

namespace tbn::picture {
namespace {

// Runs `body` with `jump` set, so that a C library's error handler can jump back here: false when
// it did. The body must own nothing that needs destroying while the library may jump.
template <class Body>
bool survives(std::jmp_buf& jump, Body& body) {
  // setjmp gives 0 when first called and non-zero when a handler jumps back. This frame is still
  // live while the body runs, which is what makes it a valid target for the jump.
  if (setjmp(jump)) return false;
  body();
  return true;
}

// A progressive JPEG with this many scans is an attack, not a photo.
constexpr int kMostJpegScans = 500;

// ---------------------------------------------------------------------------------------------
// PNG

struct PngFault {
  char text[256] = "";
};

// The error pointer is the PngFault given when the png struct was created. libpng's error handler
// must not return, so the message is copied first, cut to 255 characters, and then control leaves
// by the jump.
void png_fault(png_structp png, png_const_charp message) {
  auto* fault = static_cast<PngFault*>(png_get_error_ptr(png));
  std::snprintf(fault->text, sizeof fault->text, "%s", message);
  png_longjmp(png, 1);
}

// libpng would print warnings to stderr by default; here they are dropped and the reading goes on.
void png_quiet(png_structp, png_const_charp) {}

struct PngSource {
  const unsigned char* data;
  std::size_t left;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // png_error doesn't return, so the copy below never runs for more bytes than are left.
  if (length > source->left) png_error(png, "the picture ends early");
  std::memcpy(out, source->data, length);
  source->data += length;
  source->left -= length;
}

// libpng delivers the encoded file in pieces; the io pointer is the string that encode_png returns
// in the end.
void png_write_memory(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Passing null instead would make libpng fall back to its own flush, which treats the io pointer
// as a FILE.
void png_flush_nothing(png_structp) {}

struct PngReading {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The info struct may be missing when creating it failed, and then null is passed in its place.
  ~PngReading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// decode_plain_png has the first try, and libpng is used only when it answers false. Everything
// with a destructor is declared out here and captured by the lambda, because a jump out of the
// lambda would skip the destructors of its own locals.
void decode_png(std::string_view bytes, const Limits& limits, RowSink& sink) {
  if (decode_plain_png(bytes, limits, sink)) return;
  PngFault fault;
  PngReading reading;
  reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &fault, png_fault, png_quiet);
  if (reading.png == nullptr) throw Error("out of memory");
  reading.info = png_create_info_struct(reading.png);
  if (reading.info == nullptr) throw Error("out of memory");
  PngSource source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  // An interlaced picture's rows are only whole after the last pass.
  Image whole;
  // Filled only for an interlaced picture. Otherwise it stays empty, and the loop after the jump
  // check sends nothing a second time.
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> row;
  std::string refusal;
  auto body = [&] {
    png_structp png = reading.png;
    png_infop info = reading.info;
    png_set_read_fn(png, &source, png_read_memory);
    // Broken data still fails to inflate; the checksum over it costs a tenth of the reading.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    // Reads every chunk ahead of the pixel data, so a tRNS chunk is already known when alpha is
    // worked out below.
    png_read_info(png, info);
    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    // A tRNS chunk has no alpha channel of its own, but png_set_expand turns it into one.
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
    const unsigned sample = png_get_bit_depth(png, info) == 16 ? 2 : 1;
    // Counted as the file stores it, not as it comes out: 16-bit RGBA counts (3 + 1) * 2 = 8 bytes
    // a pixel, though the sink gets 4.
    refusal = limit_refusal(width, height, ((colour ? 3 : 1) + (alpha ? 1 : 0)) * sample, limits);
    // png_fault copies this text, so the Error thrown keeps the wording that beyond_limits looks
    // for.
    if (!refusal.empty()) png_error(png, refusal.c_str());
    // Together these three bring palettes, low bit depths, 16-bit samples and grey to 8-bit RGB or
    // RGBA, the only layouts a RowSink is promised.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // The answer is the number of passes, 7 for an interlaced picture and 1 otherwise. It has to
    // be asked for before png_read_update_info settles the transformations.
    const bool interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    // Read after the update, so it counts the channels that come out, not those in the file.
    const unsigned channels = png_get_channels(png, info);
    const std::size_t stride = std::size_t{width} * channels;
    sink.start(width, height, channels);
    if (!interlaced) {
      row.resize(stride);
      for (std::uint32_t y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        sink.row(row.data());
      }
      return;
    }
    whole = Image{width, height, channels, {}};
    whole.pixels.resize(stride * height);
    rows.resize(height);
    // The pointers are taken after the resize, since a later one could move the pixels.
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = whole.pixels.data() + y * stride;
    png_read_image(png, rows.data());
  };
  // png_set_longjmp_fn answers the jump buffer inside the png struct, the same one png_longjmp
  // uses in png_fault.
  if (!survives(*png_set_longjmp_fn(reading.png, std::longjmp, sizeof(std::jmp_buf)), body))
    throw Error(fault.text);
  for (const std::uint8_t* at : rows) sink.row(at);
}

struct PngWriting {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriting() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// ---------------------------------------------------------------------------------------------
// JPEG

struct JpegFault {
  // Must stay the first member: the handlers get only `info->err` and cast that pointer to the
  // whole JpegFault.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// libjpeg expects error_exit not to return. The text is formatted before the jump, while the
// library's message state is still as the error left it.
void jpeg_fault(j_common_ptr info) {
  auto* fault = reinterpret_cast<JpegFault*>(info->err);
  (*info->err->format_message)(info, fault->text);
  std::longjmp(fault->jump, 1);
}

// Takes the place of printing to stderr. Warnings, such as data that ends early, go through here
// and don't stop the decoding.
void jpeg_quiet(j_common_ptr) {}

// libjpeg calls this as progress monitor while it works, including the stretch in which it absorbs
// all scans of a progressive file. Scan 500 still passes and scan 501 jumps out. Compressors share
// the callback type, so the cast waits for the is_decompressor check.
void jpeg_count_scans(j_common_ptr info) {
  if (info->is_decompressor == 0) return;
  auto* reading = reinterpret_cast<j_decompress_ptr>(info);
  if (reading->input_scan_number > kMostJpegScans) {
    auto* fault = reinterpret_cast<JpegFault*>(info->err);
    std::snprintf(fault->text, sizeof fault->text, "the JPEG picture has more than %d scans", kMostJpegScans);
    std::longjmp(fault->jump, 1);
  }
}

// jpeg_std_error fills in every handler, so the replacements have to come after it. The library
// keeps a pointer to the fault, which is why callers declare it before the struct that uses it: it
// is then destroyed last.
JpegFault* quiet_fault(JpegFault& fault) {
  jpeg_std_error(&fault.manager);
  fault.manager.error_exit = jpeg_fault;
  fault.manager.output_message = jpeg_quiet;
  fault.text[0] = '\0';
  return &fault;
}

struct JpegReading {
  jpeg_decompress_struct info{};
  // Set once jpeg_create_decompress has returned, so the destructor leaves a struct that was never
  // set up alone.
  bool made = false;
  ~JpegReading() {
    if (made) jpeg_destroy_decompress(&info);
  }
};

// Adobe's CMYK, stored inverted, as RGB.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t pixels) {
  // Stored inverted, 255 means no ink, so a channel is its own value scaled by k, with 127 added
  // to round. For 200 with k at 128 that is (25600 + 127) / 255 = 100, and k at 0 gives black.
  for (std::uint32_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((cmyk[c] * k + 127) / 255);
  }
}

// The largest 1/N (N of 8, 4, 2, 1) that keeps both sides at least as large as asked.
unsigned jpeg_scale(std::uint32_t width, std::uint32_t height, std::uint32_t at_least_width,
                    std::uint32_t at_least_height) {
  // Tries the strongest reduction first and rounds sides up as libjpeg does. For 1000×600 with
  // 300×150 asked, 1/8 gives 125×75 and 1/4 gives 250×150, both too narrow, so 1/2 with 500×300 is
  // taken.
  for (unsigned denom : {8u, 4u, 2u}) {
    const std::uint32_t w = (width + denom - 1) / denom;
    const std::uint32_t h = (height + denom - 1) / denom;
    if (w >= at_least_width && h >= at_least_height) return denom;
  }
  return 1;
}

// Answers the full picture's size; the rows are the scaled picture's.
std::pair<std::uint32_t, std::uint32_t> decode_jpeg_at(std::string_view bytes, const SizeWanted* wanted,
                                                       const Limits& limits, RowSink& sink) {
  JpegFault fault;
  JpegReading reading;
  reading.info.err = &quiet_fault(fault)->manager;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpeg_count_scans;
  std::string refusal;
  std::vector<std::uint8_t> samples;
  std::vector<std::uint8_t> rgb;
  auto body = [&] {
    j_decompress_ptr info = &reading.info;
    jpeg_create_decompress(info);
    reading.made = true;
    // jpeg_create_decompress clears the struct apart from its error manager and client data, so
    // this can't be set any earlier.
    info->progress = &progress;
    // Room for a progressive picture's coefficients beside its pixels.
    info->mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limits.max_bytes * 3, LONG_MAX));
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(info, TRUE);
    refusal = limit_refusal(info->image_width, info->image_height,
                            static_cast<unsigned>(info->num_components), limits);
    // No libjpeg call has failed here, so the text is stored and the jump made by hand, ending in
    // the same throw as a library error.
    if (!refusal.empty()) {
      std::snprintf(fault.text, sizeof fault.text, "%s", refusal.c_str());
      std::longjmp(fault.jump, 1);
    }
    // libjpeg turns YCCK into CMYK but not into RGB, so both inked kinds come out as CMYK and
    // cmyk_to_rgb finishes the work.
    const bool inked = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = inked ? JCS_CMYK : JCS_RGB;
    info->scale_num = 1;
    // Without a wish the denominator stays at the 1 that jpeg_read_header set, which gives the
    // full size.
    if (wanted != nullptr) {
      const auto [at_least_width, at_least_height] = (*wanted)(info->image_width, info->image_height);
      info->scale_denom = jpeg_scale(info->image_width, info->image_height, at_least_width, at_least_height);
    }
    jpeg_start_decompress(info);
    // The output size is known only once decompression has started, since it depends on the scale
    // chosen above.
    const std::uint32_t width = info->output_width;
    sink.start(width, info->output_height, 3);
    samples.resize(std::size_t{width} * (inked ? 4 : 3));
    if (inked) rgb.resize(std::size_t{width} * 3);
    // jpeg_read_scanlines moves output_scanline on, so nothing in the loop counts rows itself.
    while (info->output_scanline < info->output_height) {
      JSAMPROW target = samples.data();
      jpeg_read_scanlines(info, &target, 1);
      if (inked) cmyk_to_rgb(samples.data(), rgb.data(), width);
      sink.row(inked ? rgb.data() : samples.data());
    }
  };
  if (!survives(fault.jump, body)) throw Error(fault.text);
  // image_width and image_height still hold the size from the header; scaling changes only the
  // output fields.
  return {reading.info.image_width, reading.info.image_height};
}

struct JpegWriting {
  jpeg_compress_struct info{};
  bool made = false;
  unsigned char* buffer = nullptr;
  ~JpegWriting() {
    if (made) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

// ---------------------------------------------------------------------------------------------
// WebP

struct AnimationDecoder {
  WebPAnimDecoder* decoder = nullptr;
  ~AnimationDecoder() { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, on the whole canvas.
Image decode_webp_animation(std::string_view bytes, const Limits& limits) {
  WebPAnimDecoderOptions options;
  // Must run before the fields are set, since it fills the whole struct with defaults.
  if (!WebPAnimDecoderOptionsInit(&options)) throw Error("the WebP decoder won't start");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimInfo info;
  // The demuxer reads the canvas size before the decoder allocates its canvas.
  {
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) throw Error("the WebP animation won't read");
    const std::uint32_t w = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t h = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    // Released before the limit check, because the throw there would otherwise leak this raw
    // pointer.
    WebPDemuxDelete(demux);
    if (auto refusal = limit_refusal(w, h, 4, limits); !refusal.empty()) throw Error(refusal);
  }
  AnimationDecoder animation;
  animation.decoder = WebPAnimDecoderNew(&data, &options);
  if (animation.decoder == nullptr || !WebPAnimDecoderGetInfo(animation.decoder, &info))
    throw Error("the WebP animation won't read");
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // The decoder composes each frame onto the full canvas, so a first frame smaller than the canvas
  // still yields canvas-sized pixels.
  if (!WebPAnimDecoderGetNext(animation.decoder, &frame, &timestamp))
    throw Error("the WebP animation's first frame won't read");
  Image image;
  image.width = info.canvas_width;
  image.height = info.canvas_height;
  image.channels = 4;
  // The frame buffer belongs to the decoder and goes away with it on return, hence the copy.
  image.pixels.assign(frame, frame + std::size_t{image.width} * image.height * 4);
  return image;
}

Image decode_webp(std::string_view bytes, const Limits& limits) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
    throw Error("the WebP picture's header won't read");
  // The one-shot decoding calls below don't take animations. The other path makes its own limit
  // check on the canvas size.
  if (features.has_animation) return decode_webp_animation(bytes, limits);
  const unsigned channels = features.has_alpha ? 4 : 3;
  if (auto refusal = limit_refusal(static_cast<std::uint32_t>(features.width),
                                   static_cast<std::uint32_t>(features.height), channels, limits);
      !refusal.empty())
    throw Error(refusal);
  Image image;
  image.width = static_cast<std::uint32_t>(features.width);
  image.height = static_cast<std::uint32_t>(features.height);
  image.channels = channels;
  image.pixels.resize(std::size_t{image.width} * image.height * channels);
  // A WebP side is at most 16383 pixels, so four bytes a pixel fit an int easily.
  const int stride = static_cast<int>(image.width * channels);
  const std::uint8_t* done =
      channels == 4 ? WebPDecodeRGBAInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), stride)
                    : WebPDecodeRGBInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), stride);
  if (done == nullptr) throw Error("the WebP picture's data is bad");
  return image;
}

// ---------------------------------------------------------------------------------------------
// Whole pictures from rows

class ImageSink final : public RowSink {
 public:
  // Sizes the whole picture up front and drops anything gathered before, so row only has to copy.
  void start(std::uint32_t width, std::uint32_t height, unsigned channels) override {
    image_ = Image{width, height, channels, {}};
    image_.pixels.resize(std::size_t{width} * height * channels);
    at_ = image_.pixels.data();
  }
  // The write position moves on by one row at each call and isn't checked, so no more rows may
  // come than the height given to start.
  void row(const std::uint8_t* pixels) override {
    const std::size_t stride = std::size_t{image_.width} * image_.channels;
    std::memcpy(at_, pixels, stride);
    at_ += stride;
  }
  Image take() { return std::move(image_); }

 private:
  Image image_;
  std::uint8_t* at_ = nullptr;
};

}  // namespace

std::string limit_refusal(std::uint32_t width, std::uint32_t height, unsigned bytes_per_pixel,
                          const Limits& limits) {
  // The texts made here are matched by beyond_limits, so a change to the wording must be made in
  // both.
  if (width == 0 || height == 0) return fmt::format("a picture of {}×{} has no pixels", width, height);
  if (width > limits.max_side || height > limits.max_side)
    return fmt::format("{}×{} is larger than {} pixels a side", width, height, limits.max_side);
  // Dividing the limit keeps the product with bytes_per_pixel from overflowing. With the default
  // limits 16384×16384 has 268435456 pixels, exactly what 3 bytes a pixel allow, while at 4 bytes
  // only 201326592 fit and it is refused.
  if (std::uint64_t{width} * height > limits.max_bytes / bytes_per_pixel)
    return fmt::format("{}×{} needs more than {} MiB decoded", width, height, limits.max_bytes >> 20);
  return {};
}

bool beyond_limits(std::string_view error_text) {
  return error_text.find(" pixels a side") != std::string_view::npos ||
         error_text.find(" MiB decoded") != std::string_view::npos;
}

std::optional<Format> format_of_bytes(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return Format::png;
  if (bytes.starts_with("\xff\xd8\xff")) return Format::jpeg;
  // Bytes 4 to 7 hold the RIFF chunk's length and are passed over.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return Format::webp;
  if (bytes.starts_with("BM")) return Format::bmp;
  return std::nullopt;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The extension comes without its dot; ".png" matches nothing.
std::optional<Format> format_of_extension(std::string_view extension) {
  const std::string lower = lower_ascii(std::string(extension));
  if (lower == "png") return Format::png;
  if (lower == "jpg" || lower == "jpeg") return Format::jpeg;
  if (lower == "webp") return Format::webp;
  if (lower == "bmp") return Format::bmp;
  return std::nullopt;
}

void decode_rows(std::string_view bytes, Format format, const Limits& limits, RowSink& sink) {
  switch (format) {
    case Format::png:
      return decode_png(bytes, limits, sink);
    case Format::jpeg:
      // The size answered is dropped: with no size wanted, the sink was told the same one.
      decode_jpeg_at(bytes, nullptr, limits, sink);
      return;
    case Format::webp:
      return send_rows(decode_webp(bytes, limits), sink);
    case Format::bmp:
      return send_rows(decode_bmp(bytes, limits), sink);
  }
  // Reached only by a value that is none of the enumerators.
  throw Error("not a picture format");
}

// WebP and BMP decoders already answer a whole Image, so going through the sink would only copy it
// again.
Image decode(std::string_view bytes, Format format, const Limits& limits) {
  if (format == Format::webp) return decode_webp(bytes, limits);
  if (format == Format::bmp) return decode_bmp(bytes, limits);
  ImageSink sink;
  decode_rows(bytes, format, limits, sink);
  return sink.take();
}

void send_rows(const Image& image, RowSink& sink) {
  sink.start(image.width, image.height, image.channels);
  const std::size_t stride = std::size_t{image.width} * image.channels;
  // The pointers lead into the image itself, so a sink that keeps a row beyond the call has to
  // copy it.
  for (std::uint32_t y = 0; y < image.height; ++y) sink.row(image.pixels.data() + y * stride);
}

Scaled decode_jpeg_scaled(std::string_view bytes, const SizeWanted& wanted, const Limits& limits) {
  ImageSink sink;
  // The decoding has to finish before the sink's image is moved out on the next line.
  const auto [width, height] = decode_jpeg_at(bytes, &wanted, limits, sink);
  return Scaled{sink.take(), width, height};
}

std::pair<std::uint32_t, std::uint32_t> decode_jpeg_scaled_rows(std::string_view bytes,
                                                                const SizeWanted& wanted,
                                                                const Limits& limits, RowSink& sink) {
  return decode_jpeg_at(bytes, &wanted, limits, sink);
}

std::string encode_png(const Image& image) {
  PngFault fault;
  PngWriting writing;
  writing.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, png_fault, png_quiet);
  if (writing.png == nullptr) throw Error("out of memory");
  writing.info = png_create_info_struct(writing.png);
  if (writing.info == nullptr) throw Error("out of memory");
  std::string out;
  // libpng wants an array of row pointers, declared non-const although writing leaves the pixels
  // alone. They assume that the pixels hold width × height × channels samples.
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data()) + std::size_t{y} * image.width * image.channels;
  auto body = [&] {
    png_structp png = writing.png;
    png_set_write_fn(png, &out, png_write_memory, png_flush_nothing);
    // Any channel count but 4 is written as RGB, so an image must have 3 or 4 for the row length
    // to agree.
    png_set_IHDR(png, writing.info, image.width, image.height, 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // These settings have to be in place before the first row is written. Letting libpng choose
    // among all filters row by row makes up for some of what the lowest compression level gives
    // away.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, writing.info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  };
  if (!survives(*png_set_longjmp_fn(writing.png, std::longjmp, sizeof(std::jmp_buf)), body))
    throw Error(fault.text);
  return out;
}

std::string encode_jpeg(const Image& image, int quality) {
  JpegFault fault;
  JpegWriting writing;
  writing.info.err = &quiet_fault(fault)->manager;
  unsigned long size = 0;
  auto body = [&] {
    j_compress_ptr info = &writing.info;
    jpeg_create_compress(info);
    writing.made = true;
    // The buffer starts null, so the library allocates it and makes it larger as needed. Pointer
    // and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(info, &writing.buffer, &size);
    info->image_width = image.width;
    info->image_height = image.height;
    info->input_components = static_cast<int>(image.channels);
    // RGBX reads four bytes a pixel and leaves the fourth out.
    info->in_color_space = image.channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
    // Picks its defaults from in_color_space, so that is set first; the quality comes after, or
    // its tables would be overwritten.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    const std::size_t stride = std::size_t{image.width} * image.channels;
    while (info->next_scanline < info->image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + info->next_scanline * stride);
      jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
  };
  if (!survives(fault.jump, body)) throw Error(fault.text);
  return std::string(reinterpret_cast<const char*>(writing.buffer), size);
}

Image box_resize(const Image& image, std::uint32_t width, std::uint32_t height) {
  BoxResizer resizer(width, height);
  send_rows(image, resizer);
  return resizer.take();
}

// A new pixel spans `from` units and a source pixel `to`, so the weights of one add up to `from`.
BoxResizer::Taps BoxResizer::taps(std::uint32_t from, std::uint32_t to) {
  // Going from 5 pixels to 2, new pixel 0 spans units 0 to 5 and takes weights 2, 2, 1 from source
  // pixels 0 to 2; new pixel 1 takes 1, 2, 2 from pixels 2 to 4. That gives first {0, 2} and start
  // {0, 3, 6}.
  Taps t;
  t.first.reserve(to);
  t.start.reserve(std::size_t{to} + 1);
  for (std::uint64_t k = 0; k < to; ++k) {
    const std::uint64_t lo = k * from;
    const std::uint64_t hi = lo + from;
    const std::uint64_t first = lo / to;
    // The last unit covered is hi - 1. Using hi would add a source pixel of weight 0 whenever a
    // span ends on a boundary, as from 4 to 2.
    const std::uint64_t last = (hi - 1) / to;
    t.first.push_back(static_cast<std::uint32_t>(first));
    t.start.push_back(static_cast<std::uint32_t>(t.weights.size()));
    for (std::uint64_t i = first; i <= last; ++i) {
      const std::uint64_t begin = std::max(lo, i * to);
      const std::uint64_t end = std::min(hi, (i + 1) * to);
      t.weights.push_back(static_cast<std::uint32_t>(end - begin));
    }
  }
  // The closing entry lets start[k + 1] bound the last pixel's weights too.
  t.start.push_back(static_cast<std::uint32_t>(t.weights.size()));
  return t;
}

BoxResizer::BoxResizer(std::uint32_t width, std::uint32_t height) {
  out_.width = width;
  out_.height = height;
}

void BoxResizer::start(std::uint32_t width, std::uint32_t height, unsigned channels) {
  // A column's weighted sums are held in 32 bits.
  if (height > UINT32_MAX / 255) throw Error("the picture is too tall to resize");
  out_.channels = channels;
  out_.pixels.assign(std::size_t{out_.width} * out_.height * channels, 0);
  // Weights down add up to the old height and weights across to the old width, so this product is
  // the divisor for every new sample.
  total_ = std::uint64_t{width} * height;
  across_ = taps(width, out_.width);
  down_ = taps(height, out_.height);
  source_row_ = 0;
  next_row_ = 0;
  // One sum for each source sample across, since rows are added down before anything is narrowed.
  column_sums_.assign(std::size_t{width} * channels, 0);
}

void BoxResizer::row(const std::uint8_t* pixels) {
  // The channel count becomes a compile-time constant for the inner loops; anything but 4 is read
  // as 3.
  if (out_.channels == 4) {
    add_row<4>(pixels);
  } else {
    add_row<3>(pixels);
  }
}

// Each source row is added down into the new row over it, and a new row is summed across once,
// when its last source row came. New rows overlap only at their edges, so one is open at a time.
template <unsigned C>
void BoxResizer::add_row(const std::uint8_t* pixels) {
  const std::uint32_t r = source_row_++;
  std::uint32_t* sums = column_sums_.data();
  const std::size_t samples = column_sums_.size();
  // A source row on an edge counts in two new rows. From 5 rows to 2, row 2 closes new row 0 with
  // weight 1, then the loop goes round and opens new row 1 with weight 1. When enlarging, one
  // source row can close several.
  while (next_row_ < out_.height && down_.first[next_row_] <= r) {
    // The weight is found by the row's distance from the first one needed, so rows must come in
    // order with none left out.
    const std::uint32_t tap = down_.start[next_row_] + (r - down_.first[next_row_]);
    const std::uint32_t weight = down_.weights[tap];
    for (std::size_t i = 0; i < samples; ++i) sums[i] += weight * pixels[i];
    // More source rows are still due for this new row, so the sums stay open until the next call.
    if (tap + 1 < down_.start[next_row_ + 1]) break;
    std::uint8_t* target = out_.pixels.data() + std::size_t{next_row_} * out_.width * C;
    for (std::uint32_t x = 0; x < out_.width; ++x) {
      const std::uint32_t* p = sums + std::size_t{across_.first[x]} * C;
      // These reach 255 × width × height, which at 5000×5000 is already over 6 billion and beyond
      // 32 bits.
      std::uint64_t s[C] = {};
      for (std::uint32_t t = across_.start[x]; t < across_.start[x + 1]; ++t, p += C) {
        const std::uint64_t w = across_.weights[t];
        for (unsigned c = 0; c < C; ++c) s[c] += w * p[c];
      }
      // Half the divisor is added to round to nearest: 2×2 samples of 10, 20, 30 and 41 made into
      // one give (101 + 2) / 4 = 25.
      for (unsigned c = 0; c < C; ++c)
        target[x * C + c] = static_cast<std::uint8_t>((s[c] + total_ / 2) / total_);
    }
    // Cleared before the loop goes round, as the same source row may start the next new row.
    std::fill(column_sums_.begin(), column_sums_.end(), 0);
    ++next_row_;
  }
}

// Moves the picture out, so it can be taken once for each start.
Image BoxResizer::take() {
  return std::move(out_);
}

}  // namespace tbn::picture
