/*
 * Normalises what the pilot types, merges flown and kept aircraft into one fleet, and takes in
 * aircraft added on the site. Two forms of a registration are in use: the trimmed, upper-cased
 * one, hyphens included, is the key in the hangar and in merge_fleet, and match_key's letters and
 * digits compare the site's additions with what is there. The shared Hangar is guarded by the
 * mutex of Hangars; after a change comes save, which gives up the lock, and only then
 * send_changed. Until manage_hangars has run, fleet answers from the logbook alone and SiteHangar
 * takes nothing.
 */
#include "hangar/hangar.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <set>

#include "account/neighbours.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/text.h"
#include "logbook/logbook.h"
#include "platform/paths.h"

namespace tbn::hangar {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTypeChars = 32;
constexpr std::size_t kAirlineChars = 64;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_white(char c) {
  // The ASCII characters with the White_Space property.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Trimmed and upper-cased by the Unicode rules; most registrations are ASCII, which skips ICU.
std::string trimmed_upper(std::string_view text) {
  if (!is_ascii(text)) return text::upper_text(text::trim_text(text));
  while (!text.empty() && is_ascii_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool registration_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// "G-ABCD" and "gabcd" both give "GABCD", so the two compare as equal with or without the hyphen.
std::string match_key(std::string_view registration) {
  std::string key = alphanumerics_only(registration);
  for (char& c : key) c = ascii_upper(c);
  return key;
}

// The latest removal among the entries that match by letters and digits; none when none does.
std::optional<double> latest_removal(const Hangar& hangar, std::string_view key) {
  std::optional<double> latest;
  for (const auto& [registration, at] : hangar.removed) {
    if (match_key(registration) != key) continue;
    if (!latest || at > *latest) latest = at;
  }
  return latest;
}

// The account sync's view of the hangar, registered in its seat.
class SiteHangar final : public account::SyncHangar {
 public:
  std::vector<std::string> fleet(app::App& app) override { return Hangars::fleet(app); }
  // None means nothing was taken in, because the additions didn't read as records or no hangar is
  // managed yet; an empty list means the step ran but the site may forget nothing.
  std::optional<std::vector<std::string>> take_site_adds(app::App& app, const nlohmann::ordered_json& adds,
                                                         const std::vector<Flown>& registrations) override {
    std::vector<Waiting> read;
    try {
      read = rec::read_value<std::vector<Waiting>>(adds);
    } catch (const rec::Error&) {
      return std::nullopt;
    }
    auto* hangars = app.try_state<Hangars>();
    if (!hangars) return std::nullopt;
    return hangars->take_site_adds(app, registrations, read);
  }
};

}  // namespace

std::optional<std::string> tidy_registration(std::string_view text) {
  std::string tidied = trimmed_upper(text);
  // Bytes can be counted as characters here, since registration_byte lets only ASCII through.
  const bool fits = tidied.size() >= 2 && tidied.size() <= 10 &&
                    std::all_of(tidied.begin(), tidied.end(), registration_byte);
  if (!fits) return std::nullopt;
  return tidied;
}

std::optional<std::string> tidy_text(const std::optional<std::string>& text, std::size_t count, bool upper) {
  if (!text) return std::nullopt;
  // White space first, so that a tab or line break parts words; then the other control characters go,
  // and the spaces they stood between close up, so that a text of nothing else is none.
  const std::string words = text::squeeze_white_space(*text);
  std::string tidied = take_chars(text::squeeze_white_space(printable_prefix(words, words.size())), count);
  if (upper) tidied = text::upper_text(tidied);
  if (tidied.empty()) return std::nullopt;
  return tidied;
}

std::string alphanumerics_only(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

app::Result<> Hangar::keep(std::string_view registration, const std::optional<std::string>& aircraft_type,
                           const std::optional<std::string>& airline_text, double now) {
  const std::optional<std::string> tidied = tidy_registration(registration);
  if (!tidied) return app::Failure(std::string(kNotRegistration));
  // merge_fleet leaves out an aircraft whose removal is no older than its last flight, so without
  // this an aircraft kept again by hand would stay out of the fleet.
  removed.erase(*tidied);
  std::optional<std::string> type = tidy_text(aircraft_type, kTypeChars, true);
  std::optional<std::string> airline = tidy_text(airline_text, kAirlineChars, false);
  const auto kept = std::find_if(aircraft.begin(), aircraft.end(),
                                 [&](const Kept& k) { return k.registration == *tidied; });
  if (kept != aircraft.end()) {
    // Home and added stay as they were; a type or airline that's missing clears the old one.
    kept->aircraftType = std::move(type);
    kept->airline = std::move(airline);
    return {};
  }
  // Tested after the search, so a full hangar still takes changes to aircraft it has.
  if (aircraft.size() >= kMostAircraft) return app::Failure(std::string(kFull));
  aircraft.push_back(Kept{*tidied, std::move(type), std::move(airline), std::nullopt, now});
  return {};
}

std::vector<std::string> merge_fleet(const Hangar& hangar, const std::vector<Flown>& registrations) {
  std::map<std::string, double> latest;
  for (const auto& [registration, stopped] : registrations) {
    std::string key = trimmed_upper(registration);
    if (key.empty()) continue;
    auto [at, fresh] = latest.try_emplace(std::move(key), 0.0);
    // A NaN time counts as no known time: the aircraft stays in the list with 0.
    if (!std::isnan(stopped)) at->second = std::max(at->second, stopped);
  }
  for (const Kept& kept : hangar.aircraft) latest.try_emplace(kept.registration, 0.0);
  std::vector<std::string> fleet;
  fleet.reserve(latest.size());
  for (auto& [registration, at] : latest) {
    const auto out = hangar.removed.find(registration);
    // Taken out at 500, an aircraft last flown at 400 or 500 is left out and one flown at 600 is
    // back. One kept but never flown has 0, so any removal from 0 up hides it.
    if (out != hangar.removed.end() && out->second >= at) continue;
    fleet.push_back(registration);
  }
  return fleet;
}

Hangar Hangars::copy() const {
  std::lock_guard lock(mutex_);
  return hangar_;
}

bool Hangars::save(std::unique_lock<std::mutex>& lock) {
  if (!path_) {
    lock.unlock();
    return true;
  }
  // The text is made while the lock is held, so it shows one whole state; the write comes after
  // the unlock, and readers needn't wait for the disk.
  const FileWrites::Snapshot snapshot = writes_.take(*path_, rec::to_text(hangar_, rec::Style::compact));
  lock.unlock();
  if (const std::error_code error = writes_.land(snapshot)) {
    log::warn(kLog, "hangar: can't keep {}: {}", path_->string(), error.message());
    return false;
  }
  return true;
}

std::vector<std::string> Hangars::fleet(app::App& app) {
  const std::vector<Flown> registrations = logbook::Logbook::registrations(app);
  auto* hangars = app.try_state<Hangars>();
  if (!hangars) return merge_fleet(Hangar{}, registrations);
  std::lock_guard lock(hangars->mutex_);
  return merge_fleet(hangars->hangar_, registrations);
}

std::vector<std::string> Hangars::take_site_adds(app::App& app, const std::vector<Flown>& registrations,
                                                 const std::vector<Waiting>& adds) {
  std::unique_lock lock(mutex_);
  std::set<std::string> known;
  for (const std::string& registration : merge_fleet(hangar_, registrations))
    known.insert(match_key(registration));
  const double now = app.clock().now_unix_seconds();
  std::vector<std::string> done;
  // Kept out of done so that the site offers them again: an aircraft the full hangar refused.
  std::set<std::string> refused;
  for (const Waiting& add : adds) {
    const std::optional<std::string> registration = tidy_registration(add.registration);
    // Text that can't be a registration is passed over and isn't reported as done; for a
    // registration sent twice the first entry counts.
    if (!registration || std::find(done.begin(), done.end(), *registration) != done.end()) continue;
    done.push_back(*registration);
    const std::string key = match_key(*registration);
    if (known.contains(key)) continue;
    const std::optional<double> out = latest_removal(hangar_, key);
    // A removal later than the addition wins: added at 100 and taken out at 150, the aircraft
    // stays out yet is reported as done. At equal times the addition wins.
    if (out && *out > add.at) continue;
    // The new record's added is the time of this sync, not add.at.
    const app::Result<> kept = hangar_.keep(*registration, add.type, add.airline, now);
    if (!kept.ok()) {
      log::info(kLog, "hangar: {} from the site not kept: {}", *registration, kept.sentence());
      refused.insert(*registration);
    }
  }
  const bool saved = save(lock);
  // Sent even when the write failed, since the hangar in memory may have changed all the same.
  send_changed(app);
  // Nothing reached the file: the site keeps every one for the next sync.
  if (!saved) return {};
  std::erase_if(done, [&](const std::string& r) { return refused.contains(r); });
  return done;
}

void send_changed(app::App& app) {
  // The event carries no data; a listener that wants the new hangar has to ask for it.
  app.shell().emit_all("hangar", "null");
}

Hangars& manage_hangars(app::App& app, const std::optional<fs::path>& folder) {
  std::optional<fs::path> path;
  Hangar hangar;
  if (folder) {
    path = *folder / "hangar.json";
    if (auto stored = load_json<Hangar>(*path)) hangar = std::move(*stored);
  }
  // Hangars goes in before the seat, whose calls look it up.
  Hangars& hangars = app.manage<Hangars>(std::move(hangar), std::move(path));
  app.manage<account::HangarSeat>(account::HangarSeat{std::make_shared<SiteHangar>()});
  return hangars;
}

void start_hangar(app::App& app) {
  manage_hangars(app, platform::data_dir());
}

Hangar hangar_answer(app::App& app) {
  const auto* hangars = app.try_state<Hangars>();
  return hangars ? hangars->copy() : Hangar{};
}

}  // namespace tbn::hangar
