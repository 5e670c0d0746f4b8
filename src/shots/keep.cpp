/*
 * Turns a picture given as decoded pixels, a file or raw bytes into a stored screenshot. One pass
 * over the rows goes through Taking, which feeds the SipHash fingerprint, the thumbnail resizer,
 * or both. keep_picture then takes the Shots mutex to refuse repeats and reserve an id, lets it go
 * for the encoding and disk writes, and takes it again only to forget the fingerprint if those
 * fail. take_new_shot supplies the time, flight and position, then lists, saves and announces the
 * result.
 */
#include "shots/keep.h"

#include <algorithm>
#include <array>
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

// A streaming SipHash: bytes may come in pieces of any length and hash as if they came in one run,
// because up to seven leftover bytes wait in tail_ between calls. finish changes the state, so it
// is called once, after the last update.
class Sip {
 public:
  Sip(int c, int d, std::uint64_t k0, std::uint64_t k1)
      : c_(c),
        d_(d),
        v_{0x736f6d6570736575ull ^ k0, 0x646f72616e646f6dull ^ k1, 0x6c7967656e657261ull ^ k0,
           0x7465646279746573ull ^ k1} {}

  void update(const std::uint8_t* data, std::size_t size) {
    length_ += size;
    // Tops up the word the last call left unfinished. After 10 bytes, 2 wait here; 7 more put 6
    // into that word, which is then compressed, and leave 1 for the loop at the end.
    while (size > 0 && filled_ != 0) {
      tail_ |= std::uint64_t{*data++} << (8 * filled_++);
      --size;
      if (filled_ == 8) {
        compress(v_, tail_, c_);
        tail_ = 0;
        filled_ = 0;
      }
    }
    // On a copy: the state can't then alias the bytes, so it stays in registers.
    State v = v_;
    const int rounds = c_;
    for (; size >= 8; size -= 8, data += 8) compress(v, load(data), rounds);
    v_ = v;
    while (size-- > 0) tail_ |= std::uint64_t{*data++} << (8 * filled_++);
  }

  std::uint64_t finish() {
    // The last word holds the leftover bytes, at most seven, with the total length modulo 256 in
    // its top byte: 10 bytes in all give 2 low bytes and a top byte of 10.
    compress(v_, tail_ | (length_ & 0xff) << 56, c_);
    v_[2] ^= 0xff;
    for (int i = 0; i < d_; ++i) round(v_);
    return v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
  }

 private:
  using State = std::array<std::uint64_t, 4>;

  // Little-endian, as SipHash reads its words.
  static std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, since the bytes may start at any alignment.
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
  static void round(State& v) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13) ^ v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17) ^ v[2];
    v[2] = std::rotl(v[2], 32);
  }
  static void compress(State& v, std::uint64_t m, int rounds) {
    v[3] ^= m;
    for (int i = 0; i < rounds; ++i) round(v);
    v[0] ^= m;
  }

  int c_;
  int d_;
  State v_;
  std::uint64_t tail_ = 0;
  unsigned filled_ = 0;
  std::uint64_t length_ = 0;
};

// A picture file's bytes, read once: a regular file only, and no more than the limit.
std::string read_picture_file(const fs::path& path) {
  PickedFile file = read_picked_file(path, kMostFileBytes);
  if (file.too_big)
    throw picture::Error("it is larger than " + std::to_string(kMostFileBytes >> 20) + " MiB");
  if (file.error == std::errc::invalid_argument) throw picture::Error("it isn't a regular file");
  // Thrown like the refusals above, so keep_picture has one place that logs why a file won't read.
  if (file.error) throw std::system_error(file.error);
  return std::move(file.bytes);
}

// SipHash-1-3 over the RGB samples of the rows as they come.
class Printing final : public picture::RowSink {
 public:
  void start(std::uint32_t width, std::uint32_t height, unsigned channels) override {
    width_ = width;
    height_ = height;
    channels_ = channels;
    // The packing buffer is needed only when rows aren't plain RGB; three-channel rows are hashed
    // in place.
    if (channels != 3) rgb_.resize(std::size_t{width} * 3);
  }
  void row(const std::uint8_t* pixels) override {
    if (channels_ == 3) {
      sip_.update(pixels, std::size_t{width_} * 3);
      return;
    }
    // Takes the first three samples of each pixel, so an RGBA row hashes the same as an RGB row of
    // the same colours.
    for (std::uint32_t x = 0; x < width_; ++x, pixels += channels_) std::memcpy(&rgb_[x * 3], pixels, 3);
    sip_.update(rgb_.data(), rgb_.size());
  }
  // The size goes beside the hash because the hash sees one unbroken run of samples: a 2×6 and a
  // 3×4 picture of a single colour hash alike.
  Fingerprint finish() { return Fingerprint{sip_.finish(), width_, height_}; }

 private:
  Sip sip_{1, 3, 0, 0};
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  unsigned channels_ = 3;
  std::vector<std::uint8_t> rgb_;
};

// One pass over a picture's rows: its fingerprint where one is taken, and its thumbnail where one is
// made. The size is the whole picture's, also when the rows are of a JPEG read smaller.
class Taking final : public picture::RowSink {
 public:
  Taking(bool print, bool thumbnail) : thumbnail_(thumbnail) {
    if (print) printing_.emplace();
  }
  // For a JPEG read smaller: the thumbnail it needs, from the whole picture's size.
  std::pair<std::uint32_t, std::uint32_t> wanted(std::uint32_t width, std::uint32_t height) {
    // Noted before start runs, which would otherwise take the reduced rows' size for the
    // picture's.
    this->width = width;
    this->height = height;
    return thumbnail_size(width, height);
  }
  void start(std::uint32_t width, std::uint32_t height, unsigned channels) override {
    if (this->width == 0) {
      this->width = width;
      this->height = height;
    }
    if (thumbnail_) {
      // The target size comes from the whole picture, the input size from the rows as read: a
      // 3840×2160 JPEG read at 960×540 still ends at 480×270.
      const auto [w, h] = thumbnail_size(this->width, this->height);
      resizer_.emplace(w, h);
      resizer_->start(width, height, channels);
    }
    if (printing_) printing_->start(width, height, channels);
  }
  void row(const std::uint8_t* pixels) override {
    if (printing_) printing_->row(pixels);
    if (resizer_) resizer_->row(pixels);
  }
  std::optional<Fingerprint> fingerprint() {
    return printing_ ? std::optional(printing_->finish()) : std::nullopt;
  }
  // Needs a Taking made with a thumbnail and its rows already sent; without them there is no
  // resizer to take from.
  picture::Image thumbnail() { return resizer_->take(); }

  std::uint32_t width = 0;
  std::uint32_t height = 0;

 private:
  bool thumbnail_;
  std::optional<Printing> printing_;
  std::optional<picture::BoxResizer> resizer_;
};

// Reads the picture's bytes through `taking`; a JPEG not fingerprinted is read at the smallest
// scale its thumbnail allows.
void take_bytes(std::string_view bytes, picture::Format format, bool full_pixels, Taking& taking) {
  // A fingerprint needs the pixels at full size: reduced rows would give another hash and another
  // size for the same picture.
  if (format == picture::Format::jpeg && !full_pixels) {
    auto wanted = [&](std::uint32_t w, std::uint32_t h) { return taking.wanted(w, h); };
    picture::decode_jpeg_scaled_rows(bytes, wanted, kDecodingLimits, taking);
  } else {
    picture::decode_rows(bytes, format, kDecodingLimits, taking);
  }
}

// Pictures from these two sources are fingerprinted and looked up in shots.recent; the others skip
// both, which lets their JPEGs be decoded at a smaller scale.
bool remembered(Source source) {
  return source == Source::clipboard || source == Source::folder;
}

// Reads both lists, so the caller holds shots.mutex.
bool listed(const Shots& shots, std::string_view id) {
  auto has = [&](const std::vector<Shot>& list) {
    return std::any_of(list.begin(), list.end(), [&](const Shot& s) { return s.id == id; });
  };
  return has(shots.pending) || has(shots.library);
}

// Compares size and time alone, and only across sources. With a 1920×1080 shot from the folder at
// 100.0, one of that size from the clipboard is refused at 107.9 and passes at 108.0. The caller
// holds shots.mutex.
bool one_already_in(const Shots& shots, Source source, std::uint32_t width, std::uint32_t height, double t) {
  auto near = [&](const Shot& s) {
    return s.source != source && s.width == width && s.height == height && std::abs(s.t - t) < 8.0;
  };
  return std::any_of(shots.pending.begin(), shots.pending.end(), near) ||
         std::any_of(shots.library.begin(), shots.library.end(), near);
}

// The picture and its thumbnail on disk. On failure, what this wrote is gone again and the answer
// says why.
std::optional<std::string> store(const fs::path& picture_path, const fs::path& thumb_path,
                                 std::string_view bytes, const picture::Image& thumbnail) {
  std::error_code ec;
  for (const fs::path& folder : {picture_path.parent_path(), thumb_path.parent_path()}) {
    fs::create_directories(folder, ec);
    if (ec) return "can't make " + folder.string() + ": " + ec.message();
  }
  if (auto error = write_new(picture_path, bytes))
    return "can't write " + picture_path.string() + ": " + error.message();
  std::optional<std::string> failure;
  // Encoding may throw; it is caught here so that the removal below still runs.
  try {
    if (auto error = write_new(thumb_path, picture::encode_jpeg(thumbnail, kThumbnailQuality)))
      failure = "can't write " + thumb_path.string() + ": " + error.message();
  } catch (const std::exception& e) {
    failure = std::string("can't make its thumbnail: ") + e.what();
  }
  // Otherwise a picture would stay on disk with no thumbnail and no record. An error in the
  // removal itself is dropped, so the answer keeps the first cause.
  if (failure) fs::remove(picture_path, ec);
  return failure;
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
  Printing printing;
  picture::send_rows(image, printing);
  return printing.finish();
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // The tighter side sets the scale: 1920×1080 gives min(0.25, 0.444) = 0.25, so 480×270. A
  // picture smaller than the box is scaled up: 240×100 becomes 480×200.
  const double ratio = std::min(double{kThumbnailSide} / width, double{kThumbnailSide} / height);
  auto side = [&](std::uint32_t old) {
    // A very long picture would round to nothing: 10000×5 has a ratio of 0.048, and 5 × 0.048 =
    // 0.24 rounds to 0, so the side is raised to 1.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(old * ratio)));
  };
  return {side(width), side(height)};
}

std::string next_shot_id(std::uint64_t& last, const Clock& clock) {
  const double ms = std::floor(clock.now_unix_seconds() * 1000.0);
  std::uint64_t now = 0;
  // As a double this limit is 2^64, and converting that or more to a 64-bit integer is undefined,
  // so it is capped first. A time of zero or before 1970 leaves `now` at 0.
  if (ms >= 18446744073709551615.0) {
    now = UINT64_MAX;
  } else if (ms > 0) {
    now = static_cast<std::uint64_t>(ms);
  }
  // Ids keep rising even when two shots share a millisecond or the clock is set back: with `last`
  // at 1000, a clock at 1000 or at 400 gives 1001, and one at 1500 gives 1500.
  last = now > last ? now : last + 1;
  return std::to_string(last);
}

std::optional<Shot> keep_picture(Shots& shots, const ShotPicture& picture, Source source, double t,
                                 std::optional<std::string> flight, std::optional<Place> place,
                                 std::string_view folder) {
  const bool remember = remembered(source);
  // A picture in memory is thumbnailed and encoded only once it is to be kept.
  const auto* given = std::get_if<shot_picture::Decoded>(&picture);
  Taking taking(remember, given == nullptr);
  std::string extension = "png";
  std::optional<std::string> name;
  // What is stored: the bytes as they came, or a picture in memory as PNG.
  std::string read;
  // Only a view, into `read` for a file and into the caller's picture for bytes, so both must
  // outlive the call to store. It stays empty for decoded pixels.
  std::string_view stored;
  if (given) {
    picture::send_rows(given->image, taking);
  } else if (const auto* file = std::get_if<shot_picture::File>(&picture)) {
    const std::string own = file->path.extension().string();
    // Drops the dot and lowers the case, so "A.JPG" gives "jpg". A file with no extension, or one
    // that isn't UTF-8, goes on as "png".
    if (own.size() > 1 && text::is_utf8(own)) extension = picture::lower_ascii(own.substr(1));
    name = file_name_text(file->path);
    try {
      const auto format = picture::format_of_extension(extension);
      if (!format) throw picture::Error("its extension names no picture format");
      read = read_picture_file(file->path);
      stored = read;
      take_bytes(stored, *format, remember, taking);
    } catch (const std::exception& e) {
      log::warn(kLog, "screenshots: can't read {}: {}", file->path.string(), e.what());
      return std::nullopt;
    }
  } else {
    const auto& bytes = std::get<shot_picture::Bytes>(picture);
    extension = bytes.extension;
    stored = bytes.bytes;
    try {
      // Here the bytes choose the decoder, where a file's extension chooses it above; the
      // extension given with them only names the stored file.
      const auto format = picture::format_of_bytes(stored);
      if (!format) throw picture::Error("its bytes are in no picture format this reads");
      take_bytes(stored, *format, remember, taking);
    } catch (const std::exception& e) {
      log::warn(kLog, "screenshots: an imported picture won't read: {}", e.what());
      return std::nullopt;
    }
  }
  const std::optional<Fingerprint> print = taking.fingerprint();

  Shot shot;
  fs::path picture_path;
  fs::path thumb_path;
  {
    std::lock_guard lock(shots.mutex);
    if (print) {
      // An equal fingerprint is refused within 20 seconds, and after that for as long as its shot
      // is pending or in the library. If the shot has left both lists, the picture is kept anew 25
      // seconds later and its entry is replaced below.
      if (auto it = shots.recent.find(*print);
          it != shots.recent.end() && (std::abs(t - it->second.t) < 20.0 || listed(shots, it->second.id))) {
        log::info(kLog, "screenshots: {}×{} from the {} is the same picture again", taking.width,
                  taking.height, source_word(source));
        return std::nullopt;
      }
    }
    if (one_already_in(shots, source, taking.width, taking.height, t)) {
      log::info(kLog, "screenshots: {}×{} from the {} is one already in", taking.width, taking.height,
                source_word(source));
      return std::nullopt;
    }
    // With no folder to store in, the call ends before an id is used up or the fingerprint is
    // remembered.
    if (!shots.dir) return std::nullopt;
    shot.id = next_shot_id(shots.last_id, shots.clock);
    shot.t = t;
    shot.source = source;
    shot.file = shot.id + "." + extension;
    shot.name = std::move(name);
    shot.width = taking.width;
    shot.height = taking.height;
    shot.flight = std::move(flight);
    if (place) {
      shot.lat = place->lat;
      shot.lon = place->lon;
      shot.alt = std::round(place->alt);
    }
    auto where = shot_file_path(shots, folder, shot);
    auto thumb = shot_file_path(shots, "thumb", shot);
    // Entered before the files are written and while the mutex is still held, so the same picture
    // arriving during the disk work is refused.
    if (print) shots.recent[*print] = Taken{t, shot.id};
    if (where && thumb) {
      picture_path = std::move(*where);
      thumb_path = std::move(*thumb);
    }
  }
  auto keep = [&]() -> std::optional<std::string> {
    // The two paths are set together or not at all, so an empty one means shot_file_path gave none
    // for the picture or for its thumbnail.
    if (picture_path.empty()) return "the extension " + extension + " is no picture's";
    if (!given) return store(picture_path, thumb_path, stored, taking.thumbnail());
    try {
      const auto [w, h] = thumbnail_size(taking.width, taking.height);
      return store(picture_path, thumb_path, picture::encode_png(given->image),
                   picture::box_resize(given->image, w, h));
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  // Runs without the mutex, so encoding and disk writes don't hold up other users of the lists.
  const std::optional<std::string> failure = keep();
  if (failure) {
    log::warn(kLog, "screenshots: can't keep a picture: {}", *failure);
    if (print) {
      std::lock_guard lock(shots.mutex);
      // Without this, a new try at the picture within 20 seconds would be refused as a repeat of a
      // shot that was never stored.
      shots.recent.erase(*print);
    }
    return std::nullopt;
  }
  return shot;
}

std::optional<std::string> flight_of(const state::State& seen) {
  // The flight is loose JSON, so its shape is checked at each level: no object, no id or an id
  // that isn't a string all count as no flight.
  if (const auto& f = seen.logbook.flight; f.is_object()) {
    if (auto id = f.find("id"); id != f.end() && id->is_string()) return id->get<std::string>();
  }
  return std::nullopt;
}

void take_new_shot(app::App& app, const ShotPicture& picture, Source source, const state::State& seen) {
  std::optional<std::string> flight = flight_of(seen);
  std::optional<Place> place;
  // A latitude without a longitude, or the reverse, leaves the shot without a place; a missing
  // altitude is only taken as 0.
  if (const auto& aircraft = seen.aircraft; aircraft && aircraft->latitude && aircraft->longitude)
    place = Place{*aircraft->latitude, *aircraft->longitude, aircraft->altitudeFt.value_or(0)};
  const double t = std::max(0.0, app.clock().now_unix_seconds());
  Shots& shots = app.state<Shots>();
  std::optional<Shot> shot = keep_picture(shots, picture, source, t, std::move(flight), place, "pending");
  if (!shot) return;
  shot->counted = true;
  log::info(kLog, "screenshots: {} from the {}, for review", shot->id, source_word(source));
  {
    std::unique_lock lock(shots.mutex);
    // Listed and saved under one hold of the mutex, so the saved index includes this shot.
    shots.pending.push_back(*shot);
    save_shot_index(shots, lock);
  }
  // Published and announced after the block above has let the mutex go, and only once the shot is
  // listed.
  publish_shots(app);
  app.shell().emit_all("shot", rec::to_text(*shot));
}

}  // namespace tbn::shots
