#include "shots/keep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>

#include "core/files.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/text.h"

namespace tbn::shots {
namespace fs = std::filesystem;

namespace {

class Sip {
 public:
  Sip(int c, int d, std::uint64_t k0, std::uint64_t k1)
      : c_(c),
        d_(d),
        v0_(0x736f6d6570736575ull ^ k0),
        v1_(0x646f72616e646f6dull ^ k1),
        v2_(0x6c7967656e657261ull ^ k0),
        v3_(0x7465646279746573ull ^ k1) {}

  void update(const std::uint8_t* data, std::size_t size) {
    length_ += size;
    while (size > 0 && filled_ != 0) {
      tail_ |= std::uint64_t{*data++} << (8 * filled_++);
      --size;
      if (filled_ == 8) {
        compress(tail_);
        tail_ = 0;
        filled_ = 0;
      }
    }
    for (; size >= 8; size -= 8, data += 8) compress(load(data));
    while (size-- > 0) tail_ |= std::uint64_t{*data++} << (8 * filled_++);
  }

  std::uint64_t finish() {
    compress(tail_ | (length_ & 0xff) << 56);
    v2_ ^= 0xff;
    for (int i = 0; i < d_; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    return word;
  }
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13) ^ v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17) ^ v2_;
    v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < c_; ++i) round();
    v0_ ^= m;
  }

  int c_;
  int d_;
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned filled_ = 0;
  std::uint64_t length_ = 0;
};

// A picture file's bytes, read once: a regular file only, and no more than the limit.
std::string read_picture_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category());
  if (!S_ISREG(st.st_mode)) throw picture::Error("it isn't a regular file");
  const std::string too_large = "it is larger than " + std::to_string(kMostFileBytes >> 20) + " MiB";
  if (static_cast<std::uint64_t>(st.st_size) > kMostFileBytes) throw picture::Error(too_large);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // The file may have grown since: read on, up to the limit.
      if (bytes.size() > kMostFileBytes) throw picture::Error(too_large);
      bytes.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 2, 65536), kMostFileBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMostFileBytes) throw picture::Error(too_large);
  bytes.resize(got);
  return bytes;
}

// What step 1 gives: the picture to thumbnail (scaled already, for a JPEG read only for its
// thumbnail), the size of the whole picture, and the bytes to store as they came.
struct Read {
  picture::Image image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string stored;
};

Read decode_for_keeping(std::string bytes, picture::Format format, bool full_pixels) {
  Read read;
  if (format == picture::Format::jpeg && !full_pixels) {
    picture::Scaled scaled = picture::decode_jpeg_scaled(bytes, thumbnail_size, kDecodingLimits);
    read.image = std::move(scaled.image);
    read.width = scaled.full_width;
    read.height = scaled.full_height;
  } else {
    read.image = picture::decode(bytes, format, kDecodingLimits);
    read.width = read.image.width;
    read.height = read.image.height;
  }
  read.stored = std::move(bytes);
  return read;
}

bool remembered(Source source) {
  return source == Source::clipboard || source == Source::folder;
}

bool listed(const Shots& shots, std::string_view id) {
  auto has = [&](const std::vector<Shot>& list) {
    return std::any_of(list.begin(), list.end(), [&](const Shot& s) { return s.id == id; });
  };
  return has(shots.pending) || has(shots.library);
}

bool one_already_in(const Shots& shots, Source source, std::uint32_t width, std::uint32_t height, double t) {
  auto near = [&](const Shot& s) {
    return s.source != source && s.width == width && s.height == height && std::abs(s.t - t) < 8.0;
  };
  return std::any_of(shots.pending.begin(), shots.pending.end(), near) ||
         std::any_of(shots.library.begin(), shots.library.end(), near);
}

// Steps 9 to 11: the picture and its thumbnail on disk. On failure, what this wrote is gone again
// and the answer says why.
std::optional<std::string> store(const fs::path& picture_path, const fs::path& thumb_path,
                                 const ShotPicture& picture, const Read& read) {
  std::error_code ec;
  for (const fs::path& folder : {picture_path.parent_path(), thumb_path.parent_path()}) {
    fs::create_directories(folder, ec);
    if (ec) return "can't make " + folder.string() + ": " + ec.message();
  }
  try {
    const picture::Image* decoded = &read.image;
    std::string encoded;
    if (const auto* given = std::get_if<shot_picture::Decoded>(&picture)) {
      decoded = &given->image;
      encoded = picture::encode_png(given->image);
    }
    if (auto error = write_new(picture_path, encoded.empty() ? read.stored : encoded))
      return "can't write " + picture_path.string() + ": " + error.message();
    std::optional<std::string> failure;
    try {
      const auto [w, h] = thumbnail_size(read.width, read.height);
      const std::string thumb = picture::encode_jpeg(picture::box_resize(*decoded, w, h), kThumbnailQuality);
      if (auto error = write_new(thumb_path, thumb))
        failure = "can't write " + thumb_path.string() + ": " + error.message();
    } catch (const std::exception& e) {
      failure = std::string("can't make its thumbnail: ") + e.what();
    }
    if (failure) fs::remove(picture_path, ec);
    return failure;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace

std::uint64_t siphash(int compression_rounds, int final_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::string_view bytes) {
  Sip sip(compression_rounds, final_rounds, k0, k1);
  sip.update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return sip.finish();
}

std::uint64_t siphash13(std::string_view bytes) {
  return siphash(1, 3, 0, 0, bytes);
}

Fingerprint fingerprint(const picture::Image& image) {
  Sip sip(1, 3, 0, 0);
  if (image.channels == 3) {
    sip.update(image.pixels.data(), image.pixels.size());
  } else {
    std::vector<std::uint8_t> row(std::size_t{image.width} * 3);
    const std::uint8_t* in = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x, in += image.channels) std::memcpy(&row[x * 3], in, 3);
      sip.update(row.data(), row.size());
    }
  }
  return Fingerprint{sip.finish(), image.width, image.height};
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const double ratio = std::min(double{kThumbnailSide} / width, double{kThumbnailSide} / height);
  auto side = [&](std::uint32_t old) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(old * ratio)));
  };
  return {side(width), side(height)};
}

std::string next_shot_id(std::uint64_t& last, const Clock& clock) {
  const double ms = std::floor(clock.now_unix_seconds() * 1000.0);
  std::uint64_t now = 0;
  if (ms >= 18446744073709551615.0) {
    now = UINT64_MAX;
  } else if (ms > 0) {
    now = static_cast<std::uint64_t>(ms);
  }
  last = now > last ? now : last + 1;
  return std::to_string(last);
}

std::optional<Shot> keep_picture(Shots& shots, const ShotPicture& picture, Source source, double t,
                                 std::optional<std::string> flight, std::optional<Place> place,
                                 std::string_view folder) {
  const bool remember = remembered(source);
  Read read;
  std::string extension = "png";
  std::optional<std::string> name;
  if (const auto* given = std::get_if<shot_picture::Decoded>(&picture)) {
    read.width = given->image.width;
    read.height = given->image.height;
  } else if (const auto* file = std::get_if<shot_picture::File>(&picture)) {
    const std::string own = file->path.extension().string();
    if (own.size() > 1 && text::is_utf8(own)) extension = picture::lower_ascii(own.substr(1));
    name = file_name_text(file->path);
    try {
      const auto format = picture::format_of_extension(extension);
      if (!format) throw picture::Error("its extension names no picture format");
      read = decode_for_keeping(read_picture_file(file->path), *format, remember);
    } catch (const std::exception& e) {
      log::warn(kLog, "screenshots: can't read {}: {}", file->path.string(), e.what());
      return std::nullopt;
    }
  } else {
    const auto& bytes = std::get<shot_picture::Bytes>(picture);
    extension = bytes.extension;
    try {
      const auto format = picture::format_of_bytes(bytes.bytes);
      if (!format) throw picture::Error("its bytes are in no picture format this reads");
      read = decode_for_keeping(bytes.bytes, *format, remember);
    } catch (const std::exception& e) {
      log::warn(kLog, "screenshots: an imported picture won't read: {}", e.what());
      return std::nullopt;
    }
  }
  const auto* given = std::get_if<shot_picture::Decoded>(&picture);
  std::optional<Fingerprint> print;
  if (remember) print = fingerprint(given ? given->image : read.image);

  Shot shot;
  fs::path picture_path;
  fs::path thumb_path;
  {
    std::lock_guard lock(shots.mutex);
    if (print) {
      if (auto it = shots.recent.find(*print);
          it != shots.recent.end() && (std::abs(t - it->second.t) < 20.0 || listed(shots, it->second.id))) {
        log::info(kLog, "screenshots: {}×{} from the {} is the same picture again", read.width, read.height,
                  source_word(source));
        return std::nullopt;
      }
    }
    if (one_already_in(shots, source, read.width, read.height, t)) {
      log::info(kLog, "screenshots: {}×{} from the {} is one already in", read.width, read.height,
                source_word(source));
      return std::nullopt;
    }
    if (!shots.dir) return std::nullopt;
    shot.id = next_shot_id(shots.last_id, shots.clock);
    shot.t = t;
    shot.source = source;
    shot.file = shot.id + "." + extension;
    shot.name = std::move(name);
    shot.width = read.width;
    shot.height = read.height;
    shot.flight = std::move(flight);
    if (place) {
      shot.lat = place->lat;
      shot.lon = place->lon;
      shot.alt = std::round(place->alt);
    }
    auto where = shot_file_path(shots, folder, shot);
    auto thumb = shot_file_path(shots, "thumb", shot);
    if (print) shots.recent[*print] = Taken{t, shot.id};
    if (where && thumb) {
      picture_path = std::move(*where);
      thumb_path = std::move(*thumb);
    }
  }
  std::optional<std::string> failure =
      picture_path.empty() ? std::optional<std::string>("the extension " + extension + " is no picture's")
                           : store(picture_path, thumb_path, picture, read);
  if (failure) {
    log::warn(kLog, "screenshots: can't keep a picture: {}", *failure);
    if (print) {
      std::lock_guard lock(shots.mutex);
      shots.recent.erase(*print);
    }
    return std::nullopt;
  }
  return shot;
}

void take_new_shot(app::App& app, const ShotPicture& picture, Source source, const state::State& seen) {
  std::optional<std::string> flight;
  if (const auto& f = seen.logbook.flight; f.is_object()) {
    if (auto id = f.find("id"); id != f.end() && id->is_string()) flight = id->get<std::string>();
  }
  std::optional<Place> place;
  if (const auto& aircraft = seen.aircraft; aircraft && aircraft->latitude && aircraft->longitude)
    place = Place{*aircraft->latitude, *aircraft->longitude, aircraft->altitudeFt.value_or(0)};
  const double t = std::max(0.0, app.clock().now_unix_seconds());
  Shots& shots = app.state<Shots>();
  std::optional<Shot> shot = keep_picture(shots, picture, source, t, std::move(flight), place, "pending");
  if (!shot) return;
  shot->counted = true;
  log::info(kLog, "screenshots: {} from the {}, for review", shot->id, source_word(source));
  {
    std::lock_guard lock(shots.mutex);
    shots.pending.push_back(*shot);
    save_shot_index(shots);
  }
  publish_shots(app);
  app.shell().emit_all("shot", rec::to_text(*shot));
}

}  // namespace tbn::shots
