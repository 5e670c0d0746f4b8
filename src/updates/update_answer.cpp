/*
 * Turns one reply of the update endpoint into a release to offer, nothing, or the sentence why it
 * can't be used. `read_update_answer` judges the status first, then the version, the optional
 * fields and the layout, and only then whether the version beats the running one, so a bad date is
 * refused even when the release isn't newer. The address and signature are taken last, from this
 * platform's entry or from the answer itself.
 */
#include "updates/update_answer.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "net/http.h"
#include "updates/update_version.h"

namespace tbn::updates {
namespace {

using Json = nlohmann::json;

// Reads exactly `count` decimal digits from `at`, with no sign or space let through; none when the
// text ends sooner. `is_rfc3339` leans on that length test before it indexes the text.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

app::Failure unusable(std::string why) {
  return app::Failure("the update endpoint's answer can't be used: " + std::move(why));
}

}  // namespace

bool is_rfc3339(std::string_view t) {
  // The seconds end at index 19, so once all six fields are read the separators at 4 to 16 are
  // sure to exist.
  const auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  const auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return false;
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':') return false;
  // A second of 60 passes, as RFC 3339 writes a leap second that way.
  if (!checked_days_from_civil(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 60) return false;
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    const std::size_t first = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == first) return false;
  }
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) return at + 1 == t.size();
  if (at >= t.size() || (t[at] != '+' && t[at] != '-')) return false;
  // In "+02:00" the hours start one past the sign, the colon is at 3 and the minutes at 4. Minutes
  // that could be read prove the colon's index is in range, and the last test refuses text after
  // the offset.
  const auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
  return oh && om && t[at + 3] == ':' && *oh <= 23 && *om <= 59 && at + 6 == t.size();
}

app::Result<std::optional<Release>> read_update_answer(std::uint16_t status, std::string_view body,
                                                       const app::Version& running) {
  // A 204 has no body, so it must leave here: the range test below would let it through to the
  // JSON parser.
  if (status == 204) return std::optional<Release>();
  if (status < 200 || status > 299)
    return app::Failure("no valid release came from the update endpoint (" + http::status_line(status) + ")");
  // With exceptions off a parse failure gives a discarded value, which isn't an object, so one
  // test covers both.
  const Json answer = Json::parse(body, nullptr, false);
  if (!answer.is_object()) return unusable("it isn't a JSON object");

  // `name` counts only when `version` is absent: a null or numeric `version` refuses the answer
  // even beside a good `name`.
  auto version_member = answer.contains("version") ? text_member(answer, "version") : text_member(answer, "name");
  if (!version_member) return unusable("it names no version");
  const auto version = parse_release_version(*version_member);
  if (!version) return unusable("\"" + *version_member + "\" isn't a version");

  Release release;
  release.version = version_text(*version);
  if (auto notes = answer.find("notes"); notes != answer.end() && !notes->is_null()) {
    if (!notes->is_string()) return unusable("its notes aren't text");
    release.notes = notes->get<std::string>();
  }
  if (auto date = answer.find("pub_date"); date != answer.end() && !date->is_null()) {
    if (!date->is_string() || !is_rfc3339(date->get_ref<const std::string&>()))
      return unusable("its publication date isn't a date");
  }

  const auto platforms = answer.find("platforms");
  const bool by_platform = platforms != answer.end() && !platforms->is_null();
  if (by_platform && !platforms->is_object()) return unusable("its platforms aren't an object");
  if (!by_platform && (!text_member(answer, "url") || !text_member(answer, "signature")))
    return unusable("it has neither platforms nor a download address with its signature");

  if (compare_versions(*version, running) != std::strong_ordering::greater) return std::optional<Release>();

  const Json* entry = &answer;
  if (by_platform) {
    entry = nullptr;
    // The first target present decides: an archive entry without a signature refuses the answer
    // and doesn't fall back to the plain target.
    for (std::string_view target : {archive_target, plain_target}) {
      if (auto it = platforms->find(std::string(target)); it != platforms->end()) {
        entry = &*it;
        break;
      }
    }
    if (entry == nullptr) return unusable("it has no download for this platform");
  }
  auto url = entry->is_object() ? text_member(*entry, "url") : std::nullopt;
  auto signature = entry->is_object() ? text_member(*entry, "signature") : std::nullopt;
  if (!url || !signature) return unusable("its download lacks an address or a signature");
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return std::optional<Release>(std::move(release));
}

}  // namespace tbn::updates
