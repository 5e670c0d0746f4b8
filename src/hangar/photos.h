// Photos of the pilot's aircraft from the photo service (Planespotters): the photo of a
// registration with its credit, the dark colour the Flight card lays behind it, and its page opened
// in the browser. Answers are kept in memory: a photo a day per registration, a tint per picture.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/commands.h"
#include "core/clock.h"
#include "core/record.h"
#include "core/runtime.h"
#include "net/http.h"

namespace tbn::hangar {

inline constexpr std::uint64_t kPictureBodyCap = 5'242'880;
inline constexpr std::size_t kMostTints = 200;
inline constexpr std::chrono::seconds kPhotoKept{86'400};

struct Photo {
  std::string url;
  std::optional<std::string> photographer;
  std::string provider;
  std::optional<std::string> link;

  static constexpr auto describe() {
    using namespace rec;
    return record("Photo", member("url", &Photo::url), member("photographer", &Photo::photographer),
                  member("provider", &Photo::provider), member("link", &Photo::link));
  }
};

// The service's hosts and the credit's name: the build settings, unless the test harness moved
// them to its fakes.
struct PhotoHosts {
  std::string api;           // the API's host
  std::string main_domain;   // the site's domain
  std::string image_domain;  // where the pictures are served
  std::string web_host;      // where the photo pages are
  std::string provider;
};
PhotoHosts photo_hosts();
void set_photo_hosts(PhotoHosts hosts);

// An https address whose host is one of `hosts` or a subdomain of one, at any depth.
bool https_url_on_hosts(std::string_view text, const std::vector<std::string>& hosts);
// The texts to ask for, in order: the registration, then, without a hyphen and longer than 3
// characters, with a hyphen after its second character and after its first.
std::vector<std::string> registration_variants(std::string_view registration);
// The first photo of the API's answer with a picture on the image domain; none otherwise.
std::optional<Photo> read_photo(const nlohmann::ordered_json& answer, const PhotoHosts& hosts);
// "hsl(H S% 17%)" from the mean colour of the picture's lower 45%; none when it won't decode
// within 4096 × 4096 pixels and 64 MiB, or has no such rows.
std::optional<std::string> picture_tint(std::string_view bytes);
// The picture client's redirect rule: at most 4 in a row, each to the service's own domains.
http::Redirects photo_redirects(const PhotoHosts& hosts);
// A client with the program's user agent, 8 s per request, and this redirect rule.
http::Client photo_client(http::Redirects redirects);

// The clients, made on first use, and the two caches. The program has one (`photo_service`);
// a test makes its own.
class PhotoService {
 public:
  PhotoService(PhotoHosts hosts, const Clock& clock);

  // A photo, none, or the sentence when the service couldn't be asked.
  boost::asio::awaitable<app::Result<std::optional<Photo>>> aircraft_photo(Runtime& runtime,
                                                                           std::string registration);
  // Never fails: a picture off the service's domains, refused, too large or unreadable has none.
  boost::asio::awaitable<std::optional<std::string>> photo_tint(Runtime& runtime, std::string url);

 private:
  struct Looked {
    std::chrono::steady_clock::time_point at;
    std::optional<Photo> photo;
  };

  const http::Client& api_client();
  const http::Client& picture_client();
  boost::asio::awaitable<app::Result<std::optional<Photo>>> ask_variants(Runtime& runtime,
                                                                         std::vector<std::string> variants);
  boost::asio::awaitable<std::optional<std::optional<std::string>>> fetch_tint(Runtime& runtime,
                                                                               std::string url);

  const PhotoHosts hosts_;
  const Clock& clock_;
  std::once_flag api_made_;
  std::once_flag picture_made_;
  std::optional<http::Client> api_;
  std::optional<http::Client> picture_;
  std::mutex photos_mutex_;
  std::map<std::string, Looked> photos_;
  std::mutex tints_mutex_;
  std::unordered_map<std::string, std::optional<std::string>> tints_;
};

PhotoService& photo_service();

using Opener = std::function<std::optional<std::string>(const std::string& url)>;
// Opens the address when it is an https page on exactly the web host; anything else does nothing.
void open_photo_page(std::string_view url, const PhotoHosts& hosts, const Opener& open);

void register_photo_commands(app::Commands& commands);

}  // namespace tbn::hangar
