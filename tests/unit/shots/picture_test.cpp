/*
 * Exercises the picture code on small images made in memory: telling formats apart, decoding PNG,
 * WebP, JPEG and BMP, encoding PNG and JPEG, and resizing. Most tests build bytes, decode them to
 * an Image of packed 8-bit samples and compare the samples. PNG kinds that the project's own
 * encoder does not write are made directly with libpng. Failures are expected as Error with a
 * reason, and Limits is checked on both sides of its bounds.
 */
#include "shots/picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "unit/shots/pictures.h"

namespace tbn::picture {
namespace {

using testing::bmp;
using testing::filled;

TEST(PictureFormat, TellsTheFormatBySignatureAndByExtension) {
  EXPECT_EQ(format_of_bytes("\x89PNG\r\n\x1a\n...."), Format::png);
  EXPECT_EQ(format_of_bytes("\xff\xd8\xff\xe0"), Format::jpeg);
  // The length is given because the text has NUL bytes; without it the view would end after five
  // characters. 4 bytes of RIFF, 4 of size and 8 of type make 16.
  EXPECT_EQ(format_of_bytes(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), Format::webp);
  EXPECT_EQ(format_of_bytes("BM...."), Format::bmp);
  // RIFF alone isn't enough: the type after the size field has to be WEBP as well.
  EXPECT_EQ(format_of_bytes(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), std::nullopt);
  EXPECT_EQ(format_of_bytes("GIF89a"), std::nullopt);
  EXPECT_EQ(format_of_extension("JPEG"), Format::jpeg);
  EXPECT_EQ(format_of_extension("Jpg"), Format::jpeg);
  EXPECT_EQ(format_of_extension("WebP"), Format::webp);
  EXPECT_EQ(format_of_extension("gif"), std::nullopt);
}

TEST(PictureCodecs, PngAndLosslessWebpGiveBackTheExactPixels) {
  for (unsigned channels : {3u, 4u}) {
    Image image = filled(7, 5, channels, 0);
    // Multiplying by 37 and keeping the low byte gives neighbouring samples different values, so
    // swapped channels or shifted rows would show.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37);
    SCOPED_TRACE(channels);
    const Image png = decode(encode_png(image), Format::png, {});
    EXPECT_EQ(png.channels, channels);
    EXPECT_EQ(png.pixels, image.pixels);

    std::uint8_t* out = nullptr;
    // Counted in bytes, not pixels: 21 for RGB and 28 for RGBA.
    const int stride = static_cast<int>(7 * channels);
    const std::size_t size = channels == 4 ? WebPEncodeLosslessRGBA(image.pixels.data(), 7, 5, stride, &out)
                                           : WebPEncodeLosslessRGB(image.pixels.data(), 7, 5, stride, &out);
    // libwebp answers 0 on failure, and then there is no output to copy.
    ASSERT_GT(size, 0u);
    const std::string webp(reinterpret_cast<const char*>(out), size);
    // The buffer belongs to libwebp and goes back through its own function, after the bytes have
    // been copied.
    WebPFree(out);
    const Image back = decode(webp, Format::webp, {});
    EXPECT_EQ(back.width, 7u);
    EXPECT_EQ(back.height, 5u);
    if (channels == 3) {
      EXPECT_EQ(back.pixels, image.pixels);
    }
  }
}

TEST(PictureCodecs, JpegDropsAlphaWithoutBlendingAndScalesWhileDecoding) {
  Image red = filled(16, 16, 4, 0);
  // Red under an alpha of 0: blending would pull it towards the background, while dropping alpha
  // keeps it at 250.
  for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = 250;
  const Image back = decode(encode_jpeg(red, 82), Format::jpeg, {});
  ASSERT_EQ(back.channels, 3u);
  EXPECT_NEAR(back.pixels[0], 250, 4);
  EXPECT_NEAR(back.pixels[1], 0, 4);

  const std::string wide = encode_jpeg(filled(4000, 1000, 3, 90), 82);
  struct Case {
    std::uint32_t w, h, got_w, got_h;
  };
  // The decoder picks the smallest scale that still covers the wanted size on both sides. For
  // 480x120 one eighth is enough, 500x125. A width of 600 needs one quarter, 1000x250. For 480x500
  // the height decides: one half, 2000x500.
  for (const Case& c : {Case{480, 120, 500, 125}, Case{600, 120, 1000, 250}, Case{480, 500, 2000, 500},
                        Case{4000, 1000, 4000, 1000}}) {
    // Called with the full size from the header, and answers the size wanted, so the scale can be
    // chosen before the pixels are decoded.
    const auto wanted = [&](std::uint32_t w, std::uint32_t h) {
      EXPECT_EQ(w, 4000u);
      EXPECT_EQ(h, 1000u);
      return std::pair{c.w, c.h};
    };
    const Scaled scaled = decode_jpeg_scaled(wide, wanted, {});
    EXPECT_EQ(scaled.image.width, c.got_w) << c.w << "x" << c.h;
    EXPECT_EQ(scaled.image.height, c.got_h) << c.w << "x" << c.h;
    EXPECT_EQ(scaled.full_width, 4000u);
    EXPECT_EQ(scaled.full_height, 1000u);
  }
}

// 16-bit samples, which the encoder under test never writes.
std::string deep_png(std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  // Taking the alpha flag away leaves 16-bit linear RGB, which matches the three samples a pixel
  // allocated below.
  image.format = PNG_FORMAT_LINEAR_RGB_ALPHA & ~PNG_FORMAT_FLAG_ALPHA;
  std::vector<std::uint16_t> samples(std::size_t{width} * height * 3, 1000);
  png_alloc_size_t size = 0;
  // With no buffer, libpng just works out the size needed; the second call does the writing.
  png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0, nullptr);
  // The second call sets size to the bytes really written, so any surplus is cut off.
  out.resize(size);
  return out;
}

// With one row filter throughout, or interlaced, as the encoder under test never writes.
std::string png_with(const Image& image, int filter, int interlace) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  // libpng passes its output to the first callback piece by piece, and the callback finds the
  // string again through the io pointer. There is nothing to flush.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, image.width, image.height, 8,
               image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A single filter flag leaves libpng no choice, so each row is written with that filter.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
  // Small chunks, so that the data comes in several.
  png_set_compression_buffer_size(png, 64);
  // libpng keeps pointers to these rows and not copies, so this vector and the image must both
  // outlive png_write_png. The const_cast is there because the row type isn't const; writing
  // leaves the pixels as they are.
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data()) + std::size_t{y} * image.width * image.channels;
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PictureCodecs, EveryRowFilterAndInterlacingReadAsTheSamePixels) {
  for (unsigned channels : {3u, 4u}) {
    Image image = filled(13, 11, channels, 0);
    // The second term changes from row to row in RGB, where a row is 39 bytes, so rows aren't
    // plain shifts of each other. Sample 40 is 40 * 53 + 1 * 5 = 2125, stored as 77.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = static_cast<std::uint8_t>(i * 53 + (i / 39) * (i % 7));
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH}) {
      // Adam7 stores the picture in seven passes, which the decoder has to put back in place.
      for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        SCOPED_TRACE(::testing::Message()
                     << channels << " channels, filter " << filter << ", interlace " << interlace);
        const Image back = decode(png_with(image, filter, interlace), Format::png, {});
        EXPECT_EQ(back.width, 13u);
        EXPECT_EQ(back.height, 11u);
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.pixels, image.pixels);
      }
    }
  }
}

TEST(PictureLimits, EachDecoderRefusesAPictureBeyondTheLimitsByItsHeader) {
  // The byte limit is 12288, exactly a 64x64 picture with three 8-bit channels, so one column or
  // one channel more is too much.
  const Limits small{.max_side = 64, .max_bytes = 64 * 64 * 3};
  struct Case {
    std::string name;
    std::string bytes;
    Format format;
  };
  const std::vector<Case> cases = {
      {"wide png", encode_png(filled(65, 1, 3, 0)), Format::png},
      {"wide jpeg", encode_jpeg(filled(1, 65, 3, 0), 82), Format::jpeg},
      {"wide bmp", bmp(65, 1, 24, 0, {}), Format::bmp},
      {"rgba png over the bytes", encode_png(filled(64, 64, 4, 0)), Format::png},
      // Twice the bytes of the 8-bit picture that fits.
      {"16-bit png", deep_png(64, 64), Format::png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decode(c.bytes, c.format, small), Error);
  }
  EXPECT_NO_THROW(decode(encode_png(filled(64, 64, 3, 0)), Format::png, small));
  // 64 * 32 pixels at 6 bytes each is 12288 again: a picture exactly at the limit is read.
  EXPECT_NO_THROW(decode(deep_png(64, 32), Format::png, small));
  // The same width is read once the limit allows it, so the refusal below comes from the default
  // limit and not from the encoder or decoder.
  const Image wide = decode(encode_png(filled(20000, 1, 3, 0)), Format::png, {.max_side = 20000});
  EXPECT_EQ(wide.width, 20000u);
  try {
    decode(encode_png(filled(20000, 1, 3, 0)), Format::png, {});
    // Reached when nothing was thrown, which would otherwise let the test pass.
    ADD_FAILURE() << "a picture 20000 pixels wide was read";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "20000×1 is larger than 16384 pixels a side");
  }
}

TEST(PictureCodecs, BrokenPicturesAreRefusedWithAReason) {
  const std::string png = encode_png(filled(30, 30, 3, 7));
  const std::string jpeg = encode_jpeg(filled(30, 30, 3, 7), 82);
  std::string damaged = png;
  // Flips one bit and keeps the length, so the damage has to be found by PNG's checks and not by
  // running out of data.
  damaged[damaged.size() / 2] ^= 0x10;
  // Covers files cut in half, damaged, ending just after the signature or within the headers, and
  // empty. The wording is free, but it must not be empty.
  const std::vector<std::pair<std::string, Format>> cases = {
      {png.substr(0, png.size() / 2), Format::png},
      {damaged, Format::png},
      {png.substr(0, 8), Format::png},
      {jpeg.substr(0, 20), Format::jpeg},
      {std::string("RIFF\x10\0\0\0WEBPVP8 junk", 20), Format::webp},
      {"BM", Format::bmp},
      {"", Format::png},
  };
  for (const auto& [bytes, format] : cases) {
    try {
      decode(bytes, format, {});
      ADD_FAILURE() << "read " << bytes.size() << " bytes";
    } catch (const Error& e) {
      EXPECT_STRNE(e.what(), "");
    }
  }
}

TEST(PictureBmp, ReadsEachKindItKnowsAndRefusesTheRest) {
  // Two pixels across, two down: red, green on the top row; blue, white below.
  const std::vector<std::uint8_t> want = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  struct Case {
    std::string name;
    std::string bytes;
    unsigned channels;
  };
  // The plain 32-bit kind gives three channels because its fourth byte has no meaning without an
  // alpha mask. With the mask 0xff000000 it becomes a real alpha channel and gives four.
  const std::vector<Case> readable = {
      {"24 bits bottom-up", bmp(2, 2, 24, 0, {}), 3},
      {"24 bits top-down", bmp(2, -2, 24, 0, {}), 3},
      {"32 bits", bmp(2, 2, 32, 0, {}), 3},
      {"8 bits", bmp(2, 2, 8, 0, {}), 3},
      {"4 bits", bmp(2, 2, 4, 0, {}), 3},
      {"1 bit", bmp(2, 2, 1, 0, {}), 3},
      {"16-bit fields 565", bmp(2, 2, 16, 3, {0xf800, 0x07e0, 0x001f, 0}), 3},
      {"32-bit fields with alpha", bmp(2, 2, 32, 3, {0xff0000, 0xff00, 0xff, 0xff000000}), 4},
  };
  for (const Case& c : readable) {
    SCOPED_TRACE(c.name);
    Image image;
    ASSERT_NO_THROW(image = decode(c.bytes, Format::bmp, {}));
    ASSERT_EQ(image.channels, c.channels);
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 2u);
    // Alpha is taken out so that three- and four-channel results can be compared with the same
    // colours.
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < image.pixels.size(); i += c.channels)
      rgb.insert(rgb.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
    if (c.name == "1 bit") {
      // Two colours only: the palette's first two of the four.
      EXPECT_EQ(rgb, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0}));
    } else {
      EXPECT_EQ(rgb, want);
    }
    if (c.channels == 4) {
      EXPECT_EQ(image.pixels[3], 255);
    }
  }
  const std::string whole = bmp(2, 2, 24, 0, {});
  // The channel count isn't used for these, as decoding must throw before there is an image.
  const std::vector<Case> refused = {
      {"run-length", bmp(2, 2, 8, 1, {}), 0}, {"16 bits without fields", bmp(2, 2, 16, 0, {}), 0},
      {"PNG inside", bmp(2, 2, 0, 5, {}), 0}, {"cut short", whole.substr(0, whole.size() - 1), 0},
      {"no width", bmp(0, 2, 24, 0, {}), 0},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decode(c.bytes, Format::bmp, {}), Error);
  }
}

TEST(BoxResize, AveragesWhatFallsUnderEachPixelAndEnlargesBySampling) {
  struct Case {
    std::string name;
    std::uint32_t w, h;
    std::vector<std::uint8_t> gray;
    std::uint32_t to_w, to_h;
    std::vector<std::uint8_t> want;
  };
  // Each new pixel is the average of the old ones under it, weighted by the share covered. Three
  // into two covers 1.5 pixels each: (0 + 90 * 0.5) / 1.5 = 30 and (90 * 0.5 + 180) / 1.5 = 150.
  // Enlarging by a third covers 0.75 each, so the second is (0 * 0.25 + 30 * 0.5) / 0.75 = 20.
  const std::vector<Case> cases = {
      {"halves, rounding up", 2, 1, {0, 255}, 1, 1, {128}},
      {"four into one", 2, 2, {0, 100, 200, 100}, 1, 1, {100}},
      {"three into two, by the share under each", 3, 1, {0, 90, 180}, 2, 1, {30, 150}},
      {"tall into short", 1, 4, {0, 0, 40, 40}, 1, 2, {0, 40}},
      {"same size", 2, 1, {5, 6}, 2, 1, {5, 6}},
      {"enlarged", 2, 1, {10, 20}, 4, 2, {10, 10, 20, 20, 10, 10, 20, 20}},
      {"enlarged by a third", 3, 1, {0, 30, 60}, 4, 1, {0, 20, 40, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image{c.w, c.h, 3, {}};
    // Each grey is written to all three channels, so reading back just the first one below is
    // enough.
    for (std::uint8_t v : c.gray) image.pixels.insert(image.pixels.end(), {v, v, v});
    const Image out = box_resize(image, c.to_w, c.to_h);
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < out.pixels.size(); i += 3) got.push_back(out.pixels[i]);
    EXPECT_EQ(got, c.want);
  }
  // Alpha is resized like the colours: 2 * 2 pixels with 4 channels give 16 samples, all still
  // 200.
  const Image rgba = box_resize(filled(8, 8, 4, 200), 2, 2);
  EXPECT_EQ(rgba.channels, 4u);
  EXPECT_EQ(rgba.pixels, std::vector<std::uint8_t>(16, 200));
}

}  // namespace
}  // namespace tbn::picture
