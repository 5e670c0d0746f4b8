/*
 * Finds a photo of an aircraft at Planespotters, works out a dark tint from a picture's lower
 * part, and opens a photo's page in the browser. aircraft_photo tidies the registration, looks in
 * its store, then asks the API for one spelling after another; read_photo picks the photo out of
 * the answer. photo_tint has its own store and lock, fetches the picture and has picture_tint
 * decode it on the blocking pool. The commands share the one PhotoService, and neither lock is
 * held across a co_await. Picture and page addresses are tested against PhotoHosts before use.
 */
#include "hangar/photos.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>

#include "build_settings.h"
#include "core/log.h"
#include "core/record_members.h"
#include "hangar/hangar.h"
#include "net/site.h"
#include "net/web_url.h"
#include "platform/browser.h"
#include "shots/picture.h"

namespace tbn::hangar {
namespace {

using boost::asio::awaitable;
using Json = nlohmann::ordered_json;

constexpr std::string_view kService = "Planespotters";
constexpr std::string_view kNoPhotos = "Planespotters' answer had no photos in it";
constexpr std::string_view kOnlyFromService = "a photo's only fetched from Planespotters";
constexpr std::size_t kMostRedirects = 4;
constexpr picture::Limits kTintLimits{.max_side = 4096, .max_bytes = 67'108'864};

std::mutex hosts_mutex;
std::optional<PhotoHosts> hosts_override;

// Null for a value that isn't an object as well as for a missing key, so one test covers both.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Sums the colour of the rows from floor(height × 55 / 100) down, as they are decoded.
class LowerRows final : public picture::RowSink {
 public:
  void start(std::uint32_t width, std::uint32_t height, unsigned channels) override {
    width_ = width;
    channels_ = channels;
    // For 100 rows first_ is 55 and 45 rows count; a picture of one row has first_ 0, so that row
    // counts.
    first_ = height * 55 / 100;
    rows_ = height - first_;
  }
  void row(const std::uint8_t* pixels) override {
    // at_ counts the skipped rows too, so rows have to come from the top down, once each.
    if (at_++ < first_) return;
    // channels_ is the step from pixel to pixel; a fourth channel is stepped over and doesn't
    // change the sums.
    for (std::uint32_t x = 0; x < width_; ++x, pixels += channels_) {
      sums_[0] += pixels[0];
      sums_[1] += pixels[1];
      sums_[2] += pixels[2];
    }
  }
  // The means of red, green and blue; none without a pixel to take them from.
  std::optional<std::array<double, 3>> means() const {
    const double count = static_cast<double>(width_) * rows_;
    if (count == 0) return std::nullopt;
    return std::array<double, 3>{static_cast<double>(sums_[0]) / count, static_cast<double>(sums_[1]) / count,
                                 static_cast<double>(sums_[2]) / count};
  }

 private:
  std::uint32_t width_ = 0;
  unsigned channels_ = 3;
  std::uint32_t first_ = 0;
  std::uint32_t rows_ = 0;
  std::uint32_t at_ = 0;
  std::array<std::uint64_t, 3> sums_{};
};

// Takes hue and saturation from the HSL model, caps saturation at 45% and fixes lightness at 17%.
// For red 200, green 100 and blue 50 the difference is 150, the hue 50 / 150 × 60 = 20 and the
// saturation 60%, cut to 45%, so the answer is "hsl(20 45% 17%)".
std::string tint_of(double r, double g, double b) {
  const double most = std::max({r, g, b});
  const double least = std::min({r, g, b});
  double hue = 0;
  double saturation = 0;
  // Equal channels are a grey, with hue and saturation 0. Skipping them also keeps both divisors
  // off zero: d is 0 for any grey, and the other one for black and white.
  if (most != least) {
    const double d = most - least;
    const double lightness = (most + least) / 510;
    saturation = std::min((d / 255) / (1 - std::abs(2 * lightness - 1)), 0.45) * 100;
    if (most == r) {
      hue = std::fmod((g - b) / d, 6);
      // With red highest and blue above green the quotient is negative: 200, 50, 100 gives -1/3,
      // raised to 5 2/3, or 340 degrees.
      if (hue < 0) hue += 6;
    } else if (most == g) {
      hue = (b - r) / d + 2;
    } else {
      hue = (r - g) / d + 4;
    }
    hue *= 60;
  }
  // nearbyint rounds a half to the even neighbour.
  return fmt::format("hsl({} {}% 17%)", static_cast<long>(std::nearbyint(hue)),
                     static_cast<long>(std::nearbyint(saturation)));
}

// One variant's answer: a photo, the failure, or nothing when the next variant is to be tried.
std::optional<app::Result<std::optional<Photo>>> variant_answer(const http::Outcome& outcome,
                                                                const PhotoHosts& hosts) {
  if (!outcome.ok()) return app::Failure(net::request_error_message(kService, outcome.error()));
  const http::Response& response = outcome.response();
  if (response.status >= 400 && response.status <= 599)
    return app::Failure(net::request_error_message(kService, http::Error::refused(response.status)));
  app::Result<std::string> body = net::read_body_limited(response, http::default_body_cap, kService);
  if (!body.ok()) return app::Failure(body.sentence());
  std::optional<Json> read;
  try {
    read = rec::parse(body.value());
  } catch (const std::exception& e) {
    const http::Error unreadable = http::Error::unreadable(std::string("the answer isn't JSON: ") + e.what());
    return app::Failure(net::request_error_message(kService, unreadable));
  }
  // Tested here as well as in read_photo, whose none doesn't tell a missing list from an empty
  // one.
  const Json* photos = member(*read, "photos");
  if (photos == nullptr || !photos->is_array()) return app::Failure(std::string(kNoPhotos));
  if (std::optional<Photo> photo = read_photo(*read, hosts))
    return app::Result<std::optional<Photo>>(std::move(photo));
  // An empty list, or a first photo that read_photo turns down, isn't a failure: another spelling
  // may still have one.
  return std::nullopt;
}

}  // namespace

PhotoHosts photo_hosts() {
  std::lock_guard lock(hosts_mutex);
  if (hosts_override) return *hosts_override;
  return PhotoHosts{build::photo_api_host, build::photo_main_domain, build::photo_image_domain,
                    build::photo_web_host, build::photo_provider};
}

// Has to be called before the first photo_service() to reach its lookups, since that service is
// built once from the hosts of the moment; the open_photo_page command asks for them on each call.
void set_photo_hosts(PhotoHosts hosts) {
  std::lock_guard lock(hosts_mutex);
  hosts_override = std::move(hosts);
}

bool https_url_on_hosts(std::string_view text, const std::vector<std::string>& hosts) {
  const std::optional<net::WebAddress> address = net::parse_web_address(text);
  if (!address || address->scheme != "https") return false;
  const std::string& host = address->host;
  // The dot before the name matters: for "x.test", "a.x.test" passes and "ax.test" doesn't.
  return std::any_of(hosts.begin(), hosts.end(), [&host](const std::string& name) {
    return host == name || (host.size() > name.size() && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
  });
}

std::vector<std::string> registration_variants(std::string_view registration) {
  std::vector<std::string> variants{std::string(registration)};
  // "GABCD" gives "GABCD", "GA-BCD" and "G-ABCD", in the order they are asked for. One with a
  // hyphen, or of three characters or fewer, is asked for only as it stands.
  if (registration.find('-') == std::string_view::npos && registration.size() > 3) {
    variants.push_back(std::string(registration.substr(0, 2)) + "-" + std::string(registration.substr(2)));
    variants.push_back(std::string(registration.substr(0, 1)) + "-" + std::string(registration.substr(1)));
  }
  return variants;
}

std::optional<Photo> read_photo(const Json& answer, const PhotoHosts& hosts) {
  const Json* photos = member(answer, "photos");
  if (photos == nullptr || !photos->is_array() || photos->empty()) return std::nullopt;
  const Json& first = photos->front();
  const Json* picture = member(first, "thumbnail_large");
  // thumbnail counts only when thumbnail_large is missing altogether.
  if (picture == nullptr) picture = member(first, "thumbnail");
  std::optional<std::string> src = picture ? rec::member_of<std::string>(*picture, "src") : std::nullopt;
  // A picture off the image domain means no photo at all, while a link to elsewhere is only
  // dropped, below.
  if (!src || !https_url_on_hosts(*src, {hosts.image_domain})) return std::nullopt;
  std::optional<std::string> link = rec::member_of<std::string>(first, "link");
  // The slash after the host makes the match exact; without it a longer host that begins the same
  // way would pass.
  if (link && !link->starts_with("https://" + hosts.web_host + "/")) link.reset();
  return Photo{std::move(*src), rec::member_of<std::string>(first, "photographer"), hosts.provider, std::move(link)};
}

std::optional<std::string> picture_tint(std::string_view bytes) {
  const std::optional<picture::Format> format = picture::format_of_bytes(bytes);
  if (!format) return std::nullopt;
  LowerRows lower;
  try {
    // A decoding failure drops the rows summed so far: the tint comes from the whole lower part or
    // not at all.
    picture::decode_rows(bytes, *format, kTintLimits, lower);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto means = lower.means();
  if (!means) return std::nullopt;
  return tint_of((*means)[0], (*means)[1], (*means)[2]);
}

http::Redirects photo_redirects(const PhotoHosts& hosts) {
  http::Redirects rule;
  // The check holds them to four, with the same sentence as a redirect elsewhere.
  rule.most = kMostRedirects + 1;
  // The rule keeps its own copy of the domains, as it lives on in the client. Each target meets
  // the same test as the first address in photo_tint; without it a redirect could lead the fetch
  // to another site.
  rule.check = [domains = std::vector<std::string>{hosts.main_domain, hosts.image_domain}](
                   std::string_view target, std::size_t visited) -> std::optional<std::string> {
    if (visited <= kMostRedirects && https_url_on_hosts(target, domains)) return std::nullopt;
    return std::string(kOnlyFromService);
  };
  return rule;
}

http::Client photo_client(http::Redirects redirects) {
  http::ClientOptions options;
  options.user_agent = net::user_agent();
  options.timeout = std::chrono::seconds(8);
  options.redirects = std::move(redirects);
  return http::Client(std::move(options));
}

PhotoService::PhotoService(PhotoHosts hosts, const Clock& clock) : hosts_(std::move(hosts)), clock_(clock) {}

const http::Client& PhotoService::api_client() {
  // Made at the first request, and once even if several threads ask together, so the reference
  // returned stays good as long as the service.
  std::call_once(api_made_, [this] { api_.emplace(photo_client(http::Redirects{})); });
  return *api_;
}

const http::Client& PhotoService::picture_client() {
  std::call_once(picture_made_, [this] { picture_.emplace(photo_client(photo_redirects(hosts_))); });
  return *picture_;
}

awaitable<app::Result<std::optional<Photo>>> PhotoService::aircraft_photo(Runtime& runtime,
                                                                          std::string registration) {
  std::optional<app::Result<std::optional<Photo>>> answer;
  const std::optional<std::string> tidied = tidy_registration(registration);
  // Text that can't be a registration is answered with no photo, not a failure, and no request is
  // sent.
  if (!tidied) answer.emplace(std::nullopt);
  if (!answer) {
    std::lock_guard lock(photos_mutex_);
    const auto kept = photos_.find(*tidied);
    // An entry older than kPhotoKept is passed over but stays until a new answer replaces it.
    if (kept != photos_.end() && clock_.mono_now() - kept->second.at < kPhotoKept)
      answer.emplace(kept->second.photo);
  }
  if (!answer) {
    auto asking = ask_variants(runtime, registration_variants(*tidied));
    answer.emplace(co_await std::move(asking));
    // An answer of no photo is kept as well; a failure isn't, so the next call asks again.
    if (answer->ok()) {
      std::lock_guard lock(photos_mutex_);
      photos_.insert_or_assign(*tidied, Looked{clock_.mono_now(), answer->value()});
    }
  }
  co_return std::move(*answer);
}

awaitable<app::Result<std::optional<Photo>>> PhotoService::ask_variants(Runtime& runtime,
                                                                        std::vector<std::string> variants) {
  std::optional<app::Result<std::optional<Photo>>> answer;
  for (const std::string& variant : variants) {
    http::Request request;
    // The variant needs no escaping, since tidy_registration leaves only A-Z, 0-9 and hyphens.
    request.url = "https://" + hosts_.api + "/pub/photos/reg/" + variant;
    const http::Outcome outcome = co_await api_client().request(runtime, std::move(request));
    answer = variant_answer(outcome, hosts_);
    if (answer) break;
  }
  if (!answer) answer.emplace(std::nullopt);
  co_return std::move(*answer);
}

awaitable<std::optional<std::string>> PhotoService::photo_tint(Runtime& runtime, std::string url) {
  // The outer optional says whether the question is settled, the inner one whether there is a
  // tint.
  std::optional<std::optional<std::string>> tint;
  if (!https_url_on_hosts(url, {hosts_.main_domain, hosts_.image_domain})) tint.emplace(std::nullopt);
  if (!tint) {
    std::lock_guard lock(tints_mutex_);
    if (const auto kept = tints_.find(url); kept != tints_.end()) tint.emplace(kept->second);
  }
  if (!tint) {
    auto fetching = fetch_tint(runtime, url);
    std::optional<std::optional<std::string>> fetched = co_await std::move(fetching);
    if (fetched) {
      std::lock_guard lock(tints_mutex_);
      // A full store is emptied whole; the tints lost are fetched again when asked for.
      if (tints_.size() >= kMostTints) tints_.clear();
      tints_.insert_or_assign(url, *fetched);
    }
    tint.emplace(fetched.value_or(std::nullopt));
  }
  co_return std::move(*tint);
}

// The tint or none, or nothing at all when the picture couldn't be had (which isn't kept).
awaitable<std::optional<std::optional<std::string>>> PhotoService::fetch_tint(Runtime& runtime, std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.body_cap = kPictureBodyCap;
  const http::Outcome outcome = co_await picture_client().request(runtime, std::move(request));
  std::optional<std::string> bytes;
  if (!outcome.ok()) {
    log::warn(kLog, "hangar: a photo's tint: {}", outcome.error().text());
  } else if (const std::uint16_t status = outcome.response().status; status >= 400 && status <= 599) {
    log::warn(kLog, "hangar: a photo's tint: {}", http::status_line(status));
  } else if (app::Result<std::string> body = net::read_body_limited(outcome.response(), kPictureBodyCap, kService);
             !body.ok()) {
    log::warn(kLog, "hangar: a photo's tint: {}", body.sentence());
  } else {
    bytes = std::move(body.value());
  }
  std::optional<std::optional<std::string>> tint;
  if (bytes) {
    // Decoding is heavy work, so it leaves the coroutine's thread; the work owns the bytes.
    auto work = [bytes = std::move(*bytes)] { return picture_tint(bytes); };
    tint.emplace(co_await runtime.blocking(std::move(work)));
  }
  co_return tint;
}

PhotoService& photo_service() {
  static PhotoService service(photo_hosts(), real_clock());
  return service;
}

void open_photo_page(std::string_view url, const PhotoHosts& hosts, const Opener& open) {
  const std::optional<std::string> checked = net::checked_web_url(url);
  if (!checked) return;
  const std::optional<net::WebAddress> address = net::parse_web_address(*checked);
  // Only the exact host will do here, not its subdomains, and it's the checked form that is
  // opened, not the text passed in.
  if (!address || address->scheme != "https" || address->host != hosts.web_host) return;
  if (auto failure = open(*checked)) log::warn(kLog, "hangar: the photo's page didn't open: {}", *failure);
}

void register_photo_commands(app::Commands& commands) {
  commands.async("aircraft_photo", {"registration"}, [](app::App& app, std::string registration) {
    return photo_service().aircraft_photo(app.runtime(), std::move(registration));
  });
  commands.async("photo_tint", {"url"}, [](app::App& app, std::string url) {
    return photo_service().photo_tint(app.runtime(), std::move(url));
  });
  commands.sync_blocking("open_photo_page", {"url"},
                         [](app::App&, std::string url) { open_photo_page(url, photo_hosts(), platform::open_in_browser); });
}

}  // namespace tbn::hangar
