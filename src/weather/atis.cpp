/*
 * Looks up an airport's ATIS at the digital-ATIS service when the code qualifies, and in the
 * VATSIM feed when that gives nothing. Either answer becomes a list of broadcasts, which
 * build_atis merges into one ATIS by running parse_atis over the texts. The feed's station list
 * covers all airports and is kept in an AtisFeedCache, so lookups share one download while it is
 * fresh. The address override and the cache slot each have their own mutex, and neither is held
 * while a request is awaited.
 */
#include "weather/atis.h"

#include <algorithm>

#include "build_settings.h"
#include "net/http.h"
#include "net/site.h"
#include "weather/answer_json.h"

namespace tbn::weather {
namespace {

std::mutex urls_mutex;
std::optional<std::pair<std::string, std::string>> urls_override;

const http::Client& atis_client() {
  // Built on the first call, which the language makes thread-safe for a local static, then shared
  // by the requests to both services.
  static const http::Client client = net::http_client(std::chrono::seconds(15));
  return client;
}

// The feed as a record that declares only its "atis" member: the reader skips the pilots, the
// controllers and the rest without keeping them.
struct VatsimFeed {
  nlohmann::json atis;
  static constexpr auto describe() {
    using namespace rec;
    return record("VatsimFeed", member("atis", &VatsimFeed::atis, defaulted));
  }
};

// Only a code of ASCII letters and digits goes into the service's path.
bool datis_code(std::string_view code) {
  // The empty test comes first because front() needs a character. EGLL and a code with a small
  // first letter are refused here and go straight to the feed.
  if (code.empty() || (code.front() != 'K' && code.front() != 'P')) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The body of an answer that came whole and within the cap.
std::optional<std::string> body_of(http::Outcome& outcome, std::string_view service) {
  if (!outcome.ok()) return std::nullopt;
  auto body = net::read_body_limited(outcome.response(), http::default_body_cap, service);
  if (!body.ok()) return std::nullopt;
  return std::move(body.value());
}

boost::asio::awaitable<std::optional<Atis>> ask_datis(Runtime& runtime, std::string code) {
  http::Request request;
  request.url = datis_url() + "/api/" + code;
  auto outcome = co_await atis_client().request(runtime, std::move(request));
  const auto body = body_of(outcome, "the digital-ATIS service");
  std::optional<Atis> atis;
  if (body) atis = datis_atis(code, *body);
  co_return atis;
}

boost::asio::awaitable<std::optional<nlohmann::json>> feed_atis(Runtime& runtime, AtisFeedCache& cache) {
  std::optional<nlohmann::json> atis = cache.fresh();
  if (!atis) {
    http::Request request;
    request.url = vatsim_feed_url();
    auto outcome = co_await atis_client().request(runtime, std::move(request));
    if (const auto body = body_of(outcome, "the VATSIM feed")) atis = read_feed_atis(*body);
    // A feed without the member gives JSON null, which is still a value and is kept. A failed
    // download gives nothing and is not kept, so the next lookup asks again. Lookups that find the
    // slot stale at the same time each download, and the later one's list stays.
    if (atis) cache.keep(*atis);
  }
  co_return atis;
}

std::string without_trailing_slashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

std::string datis_url() {
  std::lock_guard lock(urls_mutex);
  // ask_datis appends a path that begins with a slash, so a base ending in one would give a double
  // slash.
  return without_trailing_slashes(urls_override ? urls_override->first : build::datis_url);
}

std::string vatsim_feed_url() {
  std::lock_guard lock(urls_mutex);
  return urls_override ? urls_override->second : build::vatsim_feed_url;
}

void set_atis_urls(std::string datis_base, std::string vatsim_feed) {
  std::lock_guard lock(urls_mutex);
  urls_override.emplace(std::move(datis_base), std::move(vatsim_feed));
}

std::optional<nlohmann::json> AtisFeedCache::fresh() const {
  std::lock_guard lock(mutex_);
  if (!slot_) return std::nullopt;
  // The cast drops the fraction: 59.9 seconds count as 59 and are fresh, 60.0 are not. The list is
  // returned as a copy, usable after the lock is released.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_.mono_now() - slot_->first);
  if (age.count() > 59) return std::nullopt;
  return slot_->second;
}

void AtisFeedCache::keep(nlohmann::json atis) {
  const auto now = clock_.mono_now();
  std::lock_guard lock(mutex_);
  slot_.emplace(now, std::move(atis));
}

AtisFeedCache& atis_feed_cache() {
  static AtisFeedCache cache(real_clock());
  return cache;
}

boost::asio::awaitable<std::optional<Atis>> fetch_atis(Runtime& runtime, std::string code) {
  return fetch_atis(runtime, std::move(code), atis_feed_cache());
}

// The runtime and the cache are held by reference across suspensions, so both must outlive the
// awaitable. The code is taken by value and lives in the coroutine itself.
boost::asio::awaitable<std::optional<Atis>> fetch_atis(Runtime& runtime, std::string code,
                                                       AtisFeedCache& cache) {
  std::optional<Atis> atis;
  // The code is copied rather than moved because the fallback still needs it.
  if (datis_code(code)) atis = co_await ask_datis(runtime, code);
  // Reached with nothing not just after a failed request but also when the broadcast named no
  // runway in use, so the feed gets its turn then too.
  if (!atis) {
    const auto stations = co_await feed_atis(runtime, cache);
    if (stations) atis = vatsim_atis(*stations, code);
  }
  co_return atis;
}

std::optional<AtisEntry> read_datis_entry(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto text = element.find("datis");
  if (text == element.end() || !text->is_string()) return std::nullopt;
  AtisEntry entry{text->get<std::string>(), AtisKind::Combined};
  const auto type = element.find("type");
  if (type != element.end() && type->is_string()) {
    // A missing type, or one other than these two, leaves the entry combined; the element is still
    // used.
    if (*type == "arr") entry.kind = AtisKind::Arrival;
    if (*type == "dep") entry.kind = AtisKind::Departure;
  }
  return entry;
}

std::optional<Atis> datis_atis(std::string_view code, std::string_view body) {
  const auto answer = parse_answer(body, false);
  // Text that isn't JSON comes back as a discarded value, which is no array, so this one test
  // covers both cases.
  if (!answer.is_array()) return std::nullopt;
  std::vector<AtisEntry> entries;
  for (const auto& element : answer) {
    if (auto entry = read_datis_entry(element)) entries.push_back(std::move(*entry));
  }
  auto atis = build_atis("faa", std::string(code), entries);
  if (atis && atis->arrivals.empty() && atis->departures.empty()) atis.reset();
  return atis;
}

// Calls itself at most once: the text passed on has no overflowing number left, so a second
// refusal finds nothing to replace and gives up.
std::optional<nlohmann::json> read_feed_atis(std::string_view feed) {
  try {
    rec::Reader reader(feed);
    // A feed that is JSON but no object, such as [], has no members. It is still read through, so
    // that malformed text ends in the handler below rather than as null.
    if (reader.peek() != '{') {
      reader.skip_value();
      reader.finish();
      return nlohmann::json();
    }
    VatsimFeed read;
    rec::Codec<VatsimFeed>::read(reader, read);
    reader.finish();
    return std::move(read.atis);
  } catch (const rec::Error&) {
    // A number too large for a double is refused by the reader; read the feed with it as null.
    if (const auto tamed = overflow_as_null(feed)) return read_feed_atis(*tamed);
    return std::nullopt;
  }
}

std::vector<nlohmann::json> atis_stations(const nlohmann::json& atis, std::string_view code) {
  std::vector<nlohmann::json> stations;
  if (!atis.is_array()) return stations;
  for (const auto& element : atis) {
    if (!element.is_object()) continue;
    const auto callsign = element.find("callsign");
    if (callsign == element.end() || !callsign->is_string()) continue;
    const auto& text = callsign->get_ref<const std::string&>();
    // The size test guards the index after it. For EGLL this takes EGLL_ATIS and EGLL_A_ATIS but
    // neither EGLL alone nor EGLLX_ATIS.
    if (text.size() > code.size() && text.starts_with(code) && text[code.size()] == '_') {
      stations.push_back(element);
    }
  }
  return stations;
}

std::optional<AtisEntry> read_vatsim_station(const nlohmann::json& station) {
  if (!station.is_object()) return std::nullopt;
  const auto callsign = station.find("callsign");
  const auto lines = station.find("text_atis");
  if (callsign == station.end() || !callsign->is_string() || lines == station.end() || !lines->is_array()) {
    return std::nullopt;
  }
  AtisEntry entry;
  bool first = true;
  for (const auto& line : *lines) {
    if (!line.is_string()) continue;
    // Lines are joined with a space so that a sentence broken across them reads as one. The flag,
    // unlike a test for empty text, also counts an empty first line; a skipped non-string leaves
    // no extra space.
    if (!first) entry.text += ' ';
    entry.text += line.get_ref<const std::string&>();
    first = false;
  }
  const auto& name = callsign->get_ref<const std::string&>();
  if (name.find("_A_") != std::string::npos) {
    entry.kind = AtisKind::Arrival;
  } else if (name.find("_D_") != std::string::npos) {
    entry.kind = AtisKind::Departure;
  }
  return entry;
}

// Both arguments need a string callsign, or the accessors throw; atis_stations lets through just
// such elements.
bool by_callsign(const nlohmann::json& a, const nlohmann::json& b) {
  return a.at("callsign").get_ref<const std::string&>() < b.at("callsign").get_ref<const std::string&>();
}

std::optional<Atis> vatsim_atis(const nlohmann::json& atis, std::string_view code) {
  if (!atis.is_array()) return std::nullopt;
  auto stations = atis_stations(atis, code);
  std::stable_sort(stations.begin(), stations.end(), by_callsign);
  std::vector<AtisEntry> entries;
  for (const auto& station : stations) {
    if (auto entry = read_vatsim_station(station)) entries.push_back(std::move(*entry));
  }
  // The merged ATIS bears the first callsign in sorted order. Without stations the code is a mere
  // placeholder, as build_atis then gives nothing.
  std::string name =
      stations.empty() ? std::string(code) : stations.front().at("callsign").get<std::string>();
  auto found = build_atis("vatsim", std::move(name), entries);
  if (found && found->arrivals.empty() && found->departures.empty()) found.reset();
  return found;
}

std::optional<Atis> build_atis(std::string source, std::string station,
                               const std::vector<AtisEntry>& entries) {
  if (entries.empty()) return std::nullopt;
  Atis atis;
  atis.source = std::move(source);
  atis.station = std::move(station);
  const auto merge = [](std::vector<std::string>& list, const std::vector<std::string>& read) {
    // Only runways of earlier broadcasts are compared, since parse_atis gives lists without
    // repeats: 27L followed by 27L and 27R gives 27L, 27R. A count is kept instead of an iterator
    // because push_back may move the elements.
    const std::size_t before = list.size();
    for (const auto& runway : read) {
      if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(before), runway) ==
          list.begin() + static_cast<std::ptrdiff_t>(before)) {
        list.push_back(runway);
      }
    }
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto read = parse_atis(entries[i].text, entries[i].kind);
    merge(atis.arrivals, read.arrivals);
    merge(atis.departures, read.departures);
    if (i > 0) atis.text += "\n\n";
    atis.text += entries[i].text;
  }
  // The letter comes from the first broadcast alone, even when a later one has another.
  atis.letter = information_letter(entries.front().text);
  return atis;
}

}  // namespace tbn::weather
