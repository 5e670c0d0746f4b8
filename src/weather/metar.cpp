/*
 * Reads two kinds of weather answer into records and picks the nearest station's report for a
 * place. A METAR answer has two ways in: `read_metar_answer` builds full reports at once, while
 * `read_box_items` keeps each item's text with just its station and position.
 * `weather_from_report` measures those light items and parses the chosen one in full through
 * `nearby_report` and `read_metar`, so the light reading must accept a station by the same rules
 * as the full one. A malformed optional member is left empty instead of failing its report. No
 * state is kept between calls.
 */
#include "weather/metar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "airports/airports.h"
#include "core/helpers.h"
#include "core/record.h"
#include "core/text.h"
#include "weather/answer_json.h"

namespace tbn::weather {
namespace {

// Sets both the size of the boxes asked for and the limit on the chosen report. Raising the limit
// without the boxes would miss stations that were not asked for.
constexpr double kReachNm = 100;
constexpr double kMetresPerMile = 1609.344;

// The pointer looks into `object`, so it holds just as long as that value lives unchanged.
const nlohmann::json* member_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<double> number_member(const nlohmann::json& object, const char* key) {
  return read_number(member_of(object, key));
}

// Blank text counts as missing, so a station or report of spaces is refused like an absent one.
std::optional<std::string> nonblank(std::string_view value) {
  std::string trimmed = text::trim_text(value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A text member that isn't empty once trimmed, trimmed.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const auto* value = member_of(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return nonblank(value->get_ref<const std::string&>());
}

// The whole text must be a number: "12kt" gives nothing, "+5" gives 5. A plus before a second sign
// is left in place, so "+-5" is refused instead of reading as -5.
std::optional<double> decimal(std::string_view text) {
  // from_chars takes no leading "+".
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` also accepts "inf" and "nan", so the finite check is what keeps those out.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Trimming comes first so that the plus is at the very end when it is looked for: " 6+ " becomes
// "6+", then "6". A lone "+" ends up empty and gives nothing.
std::optional<double> number_text(std::string_view value) {
  std::string text = text::trim_text(value);
  while (text.ends_with('+')) text.pop_back();
  return decimal(text);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<double> read_number(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) {
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
  }
  if (!value->is_string()) return std::nullopt;
  return number_text(value->get_ref<const std::string&>());
}

// A layer needs its cover. One without a readable base is kept, with the base empty.
std::optional<CloudLayer> read_cloud_layer(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto cover = text_member(element, "cover");
  if (!cover) return std::nullopt;
  return CloudLayer{std::move(*cover), number_member(element, "base")};
}

// Station and raw text are the two members a report can't do without; the rest stay empty when
// missing or unreadable. An unreadable cloud layer is passed over without losing the report.
std::optional<Metar> read_metar(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  auto station = text_member(item, "icaoId");
  if (!station) return std::nullopt;
  auto raw = text_member(item, "rawOb");
  if (!raw) return std::nullopt;
  Metar metar;
  metar.station = std::move(*station);
  metar.raw = std::move(*raw);
  metar.observed = number_member(item, "obsTime");
  metar.category = text_member(item, "fltCat");
  metar.windFrom = number_member(item, "wdir");
  metar.windKt = number_member(item, "wspd");
  metar.gustKt = number_member(item, "wgst");
  // `read_number` drops the plus of "10+", so the "or more" is kept as a flag of its own. A plain
  // JSON number 10 leaves the flag false.
  const auto* visib = member_of(item, "visib");
  metar.visibilitySm = read_number(visib);
  metar.visibilityMore =
      visib != nullptr && visib->is_string() && visib->get_ref<const std::string&>().ends_with('+');
  metar.tempC = number_member(item, "temp");
  metar.dewC = number_member(item, "dewp");
  metar.qnhHpa = number_member(item, "altim");
  metar.weather = text_member(item, "wxString");
  if (const auto* clouds = member_of(item, "clouds"); clouds != nullptr && clouds->is_array()) {
    for (const auto& element : *clouds) {
      if (auto layer = read_cloud_layer(element)) metar.clouds.push_back(std::move(*layer));
    }
  }
  return metar;
}

MetarAnswer read_metar_answer(std::string_view body) {
  MetarAnswer answer;
  const std::string text = text::lossy_utf8(body);
  const bool blank = std::all_of(text.begin(), text.end(),
                                 [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  // Returned before parsing, since an empty text is an error to the JSON reader but here means no
  // reports.
  if (blank) return answer;
  try {
    const auto items = parse_answer(text);
    if (!items.is_array()) return answer;
    for (const auto& item : items) {
      // One unreadable item costs just itself; the reports around it are kept.
      if (auto metar = read_metar(item)) answer.reports.push_back(std::move(*metar));
    }
  } catch (const nlohmann::json::exception& e) {
    answer.error = e.what();
  }
  return answer;
}

namespace {

// A value at hand read as `read_number` and `text_member` read a member, passing over the rest.
std::optional<double> scanned_number(rec::Reader& reader) {
  // Each branch consumes exactly one value, whatever its kind, because the caller's loop goes
  // straight on to the next key.
  const char next = reader.peek();
  if (next == '"') return number_text(reader.read_string("a text"));
  if (next == '-' || (next >= '0' && next <= '9')) return reader.read_real("a number");
  reader.skip_value();
  return std::nullopt;
}

std::optional<std::string> scanned_text(rec::Reader& reader) {
  if (reader.peek() != '"') {
    reader.skip_value();
    return std::nullopt;
  }
  return nonblank(reader.read_string("a text"));
}

// One pass over the answer's bytes without building its items. A refusal leaves the answer to the
// JSON reader, which takes a little more (a byte order mark) and so has the last word.
std::vector<BoxItem> scanned_items(std::string_view text) {
  rec::Reader reader(text, rec::Source::text, {.null_real_is_nan = false, .deep_skip = true});
  std::vector<BoxItem> items;
  if (reader.peek() != '[') {
    reader.skip_value();
    reader.finish();
    return items;
  }
  reader.begin_array();
  while (reader.next_element()) {
    // The offsets on both sides of the item cut out its own text, which is parsed again if this
    // item is chosen.
    const std::size_t start = reader.offset();
    BoxItem item;
    if (reader.peek() == '{') {
      std::optional<std::string> station;
      std::optional<std::string> raw;
      reader.begin_object();
      // A member given twice counts as given last, as in the JSON reader.
      while (const auto key = reader.next_key()) {
        if (*key == "icaoId") {
          station = scanned_text(reader);
        } else if (*key == "rawOb") {
          raw = scanned_text(reader);
        } else if (*key == "lat") {
          item.latitude = scanned_number(reader);
        } else if (*key == "lon") {
          item.longitude = scanned_number(reader);
        } else {
          reader.skip_value();
        }
      }
      // Members come in any order, so the station is settled at the end of the object. Without a
      // raw text `read_metar` would refuse the item; were its station kept, it could win as
      // nearest and then give nothing, hiding a readable report farther away.
      if (raw) item.station = std::move(station);
    } else {
      reader.skip_value();
    }
    // The text is copied into the item, so the items outlive both the body and its repaired copy.
    item.text = text.substr(start, reader.offset() - start);
    items.push_back(std::move(item));
  }
  reader.finish();
  return items;
}

// Applies the rules of the one-pass reader to an item already parsed. The text is written anew
// from the value, so its spacing may differ from the body's.
BoxItem box_item(const nlohmann::json& element) {
  BoxItem item{element.dump(), std::nullopt, std::nullopt, std::nullopt};
  if (!element.is_object()) return item;
  if (text_member(element, "rawOb")) item.station = text_member(element, "icaoId");
  item.latitude = number_member(element, "lat");
  item.longitude = number_member(element, "lon");
  return item;
}

}  // namespace

// `text` views either the body or `repaired`, which is why `repaired` is declared outside the
// branch. Bytes that are valid UTF-8 are read in place without a copy.
std::vector<BoxItem> read_box_items(std::string_view body) {
  std::string repaired;
  std::string_view text = body;
  if (!text::is_utf8(body)) {
    repaired = text::lossy_utf8(body);
    text = repaired;
  }
  try {
    return scanned_items(text);
  } catch (const rec::Error&) {
    // The one-pass reader refuses a number too large for a double; read with it as null instead.
    if (const auto tamed = overflow_as_null(text)) return read_box_items(*tamed);
    std::vector<BoxItem> items;
    // With exceptions off, broken JSON gives a discarded value, which is no array and so leaves
    // the list empty.
    const auto answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_array()) std::transform(answer.begin(), answer.end(), std::back_inserter(items), box_item);
    return items;
  }
}

// An unknown code gives nothing instead of 0, so it isn't mistaken for a clear sky: "BKN" is 75,
// "bkn" nothing.
std::optional<double> cover_percent(std::string_view cover) {
  struct Share {
    std::string_view cover;
    double percent;
  };
  static constexpr std::array<Share, 11> kShares = {{{"FEW", 19},
                                                     {"SCT", 44},
                                                     {"BKN", 75},
                                                     {"OVC", 100},
                                                     {"OVX", 100},
                                                     {"VV", 100},
                                                     {"CLR", 0},
                                                     {"SKC", 0},
                                                     {"NSC", 0},
                                                     {"NCD", 0},
                                                     {"CAVOK", 0}}};
  for (const auto& share : kShares) {
    if (share.cover == cover) return share.percent;
  }
  return std::nullopt;
}

// The order of the tests decides mixed weather: thunder, snow, rain, drizzle, fog. "+TSRA" gives
// 95, "-RASN" 71 as snow, "-SHRA" 80, "FZRA" 66. A text matching none of them, such as "BR", falls
// through to the cloud cover.
std::optional<double> weather_code(const std::optional<std::string>& weather,
                                   std::optional<double> cloud_pct) {
  if (weather) {
    const std::string_view text = *weather;
    const bool heavy = contains(text, "+");
    const bool light = contains(text, "-");
    const bool showers = contains(text, "SH");
    if (contains(text, "TS")) return 95;
    if (contains(text, "SN") || contains(text, "SG")) return showers ? 85 : heavy ? 75 : light ? 71 : 73;
    if (contains(text, "RA")) {
      if (showers) return heavy ? 82 : 80;
      return contains(text, "FZ") ? 66 : heavy ? 65 : light ? 61 : 63;
    }
    if (contains(text, "DZ")) {
      if (contains(text, "FZ")) return light ? 56 : 57;
      return light ? 51 : 53;
    }
    if (contains(text, "FG")) return 45;
  }
  if (!cloud_pct) return std::nullopt;
  // With the shares of `cover_percent`, OVC (100) gives 3, BKN (75) 2, SCT (44) and FEW (19) 1,
  // and a clear sky 0.
  return *cloud_pct >= 90 ? 3 : *cloud_pct >= 50 ? 2 : *cloud_pct >= 15 ? 1 : 0;
}

// A degree of latitude is 60 nm, so the box reaches 1.67 degrees north and south, cut off at the
// poles. At latitude 60 a degree of longitude is half as long and the half width doubles to 3.33.
// Around longitude 179 there, that gives 175.67 to 180 and -180 to -177.67.
std::vector<Box> boxes_around(double latitude, double longitude) {
  constexpr double kHalfHeight = kReachNm / 60;
  const double south = std::max(latitude - kHalfHeight, -90.0);
  const double north = std::min(latitude + kHalfHeight, 90.0);
  // The floor of 0.05 keeps the division finite near the poles and the half width at 33.3 degrees
  // or less, so a box crosses the antimeridian once at most.
  const double across = std::max(std::cos(latitude * 0.017453292519943295), 0.05);
  const double half_width = kReachNm / (across * 60);
  // Brings a longitude into -180 up to but not including 180: 190 becomes 730, then 10, then -170.
  // `fmod` keeps the sign of its first argument, hence the extra turn for negative results.
  double turn = std::fmod(longitude + 540, 360);
  if (turn < 0) turn += 360;
  const double centre = turn - 180;
  const double west = centre - half_width;
  const double east = centre + half_width;
  if (west < -180) return {{south, west + 360, north, 180}, {south, -180, north, east}};
  if (east > 180) return {{south, west, north, 180}, {south, -180, north, east - 360}};
  return {{south, west, north, east}};
}

std::optional<NearbyReport> nearby_report(const nlohmann::json& item, std::string_view code, double latitude,
                                          double longitude) {
  auto metar = read_metar(item);
  if (!metar) return std::nullopt;
  const auto lat = number_member(item, "lat");
  const auto lon = number_member(item, "lon");
  if (!lat || !lon || metar->station == code) return std::nullopt;
  constexpr double kRadians = 0.017453292519943295;
  const double phi1 = latitude * kRadians;
  const double phi2 = *lat * kRadians;
  const double dlambda = (*lon - longitude) * kRadians;
  // The initial great-circle bearing from the place to the station, eastward part first, so 0 is
  // north and 90 east. `atan2` gives -180 to 180; the sum with 360 below turns -90 into 270.
  const double bearing =
      std::atan2(std::sin(dlambda) * std::cos(phi2),
                 std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda)) *
      57.29577951308232;
  return NearbyReport{std::move(*metar), distance_nm(latitude, longitude, *lat, *lon),
                      std::fmod(bearing + 360, 360)};
}

std::optional<LocalWeather> weather_from_report(const std::vector<BoxItem>& items, double latitude,
                                                double longitude, std::string_view code) {
  const BoxItem* chosen = nullptr;
  double chosen_nm = 0;
  for (const auto& item : items) {
    // These are the conditions `nearby_report` tests again on the full report, so an item that
    // would be refused there isn't chosen here.
    if (!item.station || !item.latitude || !item.longitude || *item.station == code) continue;
    const double nm = distance_nm(latitude, longitude, *item.latitude, *item.longitude);
    // A box's corners lie beyond the reach, up to about 141 nm away near the equator, so the
    // distance is checked too. The negated comparisons also turn away a distance that is NaN.
    if (!(nm <= kReachNm) || (chosen != nullptr && !(nm < chosen_nm))) continue;
    chosen = &item;
    chosen_nm = nm;
  }
  if (chosen == nullptr) return std::nullopt;
  // The one full parse of the search. It throws on text that isn't JSON, so the items should come
  // from `read_box_items`.
  const auto nearest = nearby_report(nlohmann::json::parse(chosen->text), code, latitude, longitude);
  if (!nearest) return std::nullopt;
  const Metar& metar = nearest->metar;
  LocalWeather weather;
  weather.observed = metar.observed;
  weather.windFrom = metar.windFrom;
  weather.windKt = metar.windKt;
  weather.gustKt = metar.gustKt;
  weather.tempC = metar.tempC;
  weather.dewC = metar.dewC;
  if (metar.visibilitySm) {
    // A plain 6 miles is 9656 m and stays so, while "6+" is raised to 10000 m. "10+" is already
    // 16093 m and isn't changed.
    weather.visibilityM = *metar.visibilitySm * kMetresPerMile;
    if (metar.visibilityMore) weather.visibilityM = std::max(*weather.visibilityM, 10000.0);
  }
  weather.pressureHpa = metar.qnhHpa;
  for (const auto& layer : metar.clouds) {
    const auto percent = cover_percent(layer.cover);
    // The greatest layer counts, not the sum: FEW with BKN gives 75. If no cover is known, the
    // cloud share stays empty.
    if (percent && (!weather.cloudPct || *percent > *weather.cloudPct)) weather.cloudPct = percent;
  }
  weather.code = weather_code(metar.weather, weather.cloudPct);
  std::optional<std::string> name;
  if (auto airport = airports::airport_with_runways(metar.station)) name = airport->place.name;
  // Distance is rounded to a tenth of a mile and bearing to a whole degree: 12.34 becomes 12.3,
  // and 359.6 becomes 360.
  weather.from = NearestReport{
      metar.station, std::move(name), std::round(nearest->nm * 10) / 10, std::round(nearest->bearing),
      metar.raw,     metar.category};
  return weather;
}

std::optional<LocalWeather> read_local_weather(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto* current = member_of(answer, "current");
  if (current == nullptr) return std::nullopt;
  LocalWeather weather;
  // A "current" that isn't an object still counts as an answer, with every field empty, unlike a
  // missing one.
  if (!current->is_object()) return weather;
  // Values are taken over without conversion, so their units are those `model_request` asks for,
  // such as knots and Unix time. `from` isn't set, as no station stands behind them.
  weather.observed = number_member(*current, "time");
  weather.windFrom = number_member(*current, "wind_direction_10m");
  weather.windKt = number_member(*current, "wind_speed_10m");
  weather.gustKt = number_member(*current, "wind_gusts_10m");
  weather.visibilityM = number_member(*current, "visibility");
  weather.tempC = number_member(*current, "temperature_2m");
  weather.dewC = number_member(*current, "dew_point_2m");
  weather.pressureHpa = number_member(*current, "pressure_msl");
  weather.cloudPct = number_member(*current, "cloud_cover");
  weather.code = number_member(*current, "weather_code");
  return weather;
}

}  // namespace tbn::weather
