// Keeping a picture as a screenshot: read it, refuse one already taken, give it the next id, store
// it with its thumbnail. The watcher, the import of screenshot files and the flight import all come
// through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/app.h"
#include "app/state.h"
#include "shots/picture.h"
#include "shots/shots.h"

namespace tbn::shots {

namespace shot_picture {
struct Decoded {
  picture::Image image;
};
struct File {
  std::filesystem::path path;
};
struct Bytes {
  std::string bytes;
  std::string extension;
};
}  // namespace shot_picture
using ShotPicture = std::variant<shot_picture::Decoded, shot_picture::File, shot_picture::Bytes>;

struct Place {
  double lat = 0;
  double lon = 0;
  double alt = 0;
};

inline constexpr picture::Limits kDecodingLimits{};
// A picture file is read once, whole, up to this much: room for an 8K BMP.
inline constexpr std::uint64_t kMostFileBytes = 256ull << 20;
inline constexpr std::uint32_t kThumbnailSide = 480;
inline constexpr int kThumbnailQuality = 82;

// SipHash-1-3 with a key of zeros over the picture's 8-bit RGB samples, any alpha left out.
Fingerprint fingerprint(const picture::Image& image);
std::uint64_t siphash13(std::string_view bytes);
// The same family with other round counts, for checking against the published vectors.
std::uint64_t siphash(int compression_rounds, int final_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::string_view bytes);

// Fits inside 480 × 480 keeping the aspect ratio; each side at least 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// The current time in whole milliseconds, or one more than `last` when the clock hasn't passed it.
std::string next_shot_id(std::uint64_t& last, const Clock& clock);

// Locks `shots` itself, only to decide; answers the new record, which it adds to no list.
std::optional<Shot> keep_picture(Shots& shots, const ShotPicture& picture, Source source, double t,
                                 std::optional<std::string> flight, std::optional<Place> place,
                                 std::string_view folder);

// The id of the flight under way in the State, none between flights.
std::optional<std::string> flight_of(const state::State& seen);

// A picture the watcher saw during a flight: kept as pending, counted, published and announced.
void take_new_shot(app::App& app, const ShotPicture& picture, Source source, const state::State& seen);

}  // namespace tbn::shots
