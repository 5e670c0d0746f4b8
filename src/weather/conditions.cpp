/*
 * Rates flying conditions by turning a weather report or model weather into one common input, then
 * scoring that input for each type of flying. Each sign of trouble becomes a severity from 0 to 3
 * with a reason, the highest severity picks the rating, and the reasons at that level are kept.
 * The warning factors are worked out once per airport, before the scoring, because the icing
 * factor feeds into it. The overall rating is the one for general aviation. No state is kept
 * between calls.
 */
#include "weather/conditions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/text.h"

namespace tbn::weather {
namespace {

// Indexed by severity, so the order matters and a severity above 3 would run past the end.
constexpr std::array<std::string_view, 4> kRatings = {"great", "okay", "bad", "horrible"};
constexpr std::string_view kNoWeather = "No weather from here";

// The four severities are picked by FlyingType::column: 0 for ultralights, 1 for general aviation
// and helicopters, 2 for regional, 3 for airliners and heavies. The reason is a view, so it must
// point at text that outlives it, such as a literal.
struct Phenomenon {
  std::string_view reason;
  std::array<int, 4> severities;
};

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool has_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [text](std::string_view part) { return has(text, part); });
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Matches codes anywhere in a group and returns at the first hit, so the order of the tests ranks
// them: TSRA is a thunderstorm, not rain, and RASN is snow. Moving a test changes what mixed
// groups give. A group with none of these codes, such as BR or FZFG, gives none.
std::optional<Phenomenon> group_phenomenon(std::string_view group) {
  const bool heavy = group.starts_with('+');
  const bool light = group.starts_with('-');
  const bool vicinity = group.starts_with("VC");
  if (has_any(group, {"FC", "SQ"}))
    return Phenomenon{has(group, "FC") ? "Funnel cloud" : "Squalls", {3, 3, 3, 3}};
  if (has(group, "TS")) {
    if (vicinity) return Phenomenon{"Thunderstorms nearby", {3, 3, 2, 2}};
    return Phenomenon{"Thunderstorms", {3, 3, 3, 3}};
  }
  // Tested ahead of plain rain, whose RA and DZ these groups also contain.
  if (has_any(group, {"FZRA", "FZDZ"})) return Phenomenon{"Freezing rain", {3, 3, 3, 3}};
  if (has(group, "GR")) return Phenomenon{"Hail", {3, 3, 3, 3}};
  if (has(group, "PL")) return Phenomenon{"Ice pellets", {3, 3, 2, 1}};
  if (has_any(group, {"SN", "SG"})) {
    if (heavy) return Phenomenon{"Heavy snow", {3, 3, 2, 2}};
    return Phenomenon{"Snow", {3, 2, 1, 1}};
  }
  if (has_any(group, {"DS", "SS"})) {
    if (heavy) return Phenomenon{"Dust or sand storm", {3, 3, 3, 2}};
    return Phenomenon{"Dust or sand storm", {3, 2, 2, 1}};
  }
  if (has(group, "GS")) return Phenomenon{"Small hail", {3, 2, 1, 1}};
  // SHSN and SHGS have already been taken as snow and small hail, so this is left with groups such
  // as SHRA. VCSH falls through to the rain test, which it doesn't match, and gives none.
  if (has(group, "SH") && !vicinity) {
    if (heavy) return Phenomenon{"Showers", {3, 2, 1, 1}};
    return Phenomenon{"Showers", {2, 1, 1, 0}};
  }
  if (has_any(group, {"RA", "DZ"})) {
    if (heavy) return Phenomenon{"Heavy rain", {3, 2, 1, 1}};
    if (light) return Phenomenon{"Rain", {1, 0, 0, 0}};
    return Phenomenon{"Rain", {2, 1, 0, 0}};
  }
  return std::nullopt;
}

// The model's counterpart of group_phenomenon. Its severities match those for the same reasons
// there, so a change to one table belongs in the other too, or the rating would depend on where
// the weather came from.
std::optional<Phenomenon> code_phenomenon(int code) {
  if (code >= 95 && code <= 99) return Phenomenon{"Thunderstorms", {3, 3, 3, 3}};
  switch (code) {
    case 56:
    case 57:
    case 66:
    case 67:
      return Phenomenon{"Freezing rain", {3, 3, 3, 3}};
    case 65:
    case 82:
      return Phenomenon{"Heavy rain", {3, 2, 1, 1}};
    case 63:
      return Phenomenon{"Rain", {2, 1, 0, 0}};
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 61:
      return Phenomenon{"Rain", {1, 0, 0, 0}};
    case 75:
    case 86:
      return Phenomenon{"Heavy snow", {3, 3, 2, 2}};
    case 71:
    case 72:
    case 73:
    case 74:
    case 77:
    case 85:
      return Phenomenon{"Snow", {3, 2, 1, 1}};
    case 80:
    case 81:
      return Phenomenon{"Showers", {2, 1, 1, 0}};
    default:
      return std::nullopt;
  }
}

// The number of thresholds reached is the severity, and reaching one exactly counts: 22 kt against
// 15, 22 and 30 gives 2.
int count(double value, const std::array<double, 3>& thresholds) {
  return static_cast<int>(std::count_if(thresholds.begin(), thresholds.end(),
                                        [value](double threshold) { return value >= threshold; }));
}

// For display only: comparisons use the unrounded value, so 24.6 kt shows as 25 without reaching a
// threshold of 25.
std::string whole(double value) {
  return fmt::format("{:.0f}", value);
}

bool any_group(const ConditionsInput& input, auto test) {
  return std::any_of(input.weather.begin(), input.weather.end(),
                     [&test](const std::string& group) { return test(std::string_view(group)); });
}

bool code_in(const std::optional<int>& code, std::initializer_list<int> codes) {
  return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
}

// Gives one reason, the first that applies, with outright reports ahead of signs such as storms,
// gusts and strong wind.
std::optional<std::string> windshear_why(const ConditionsInput& input, bool atis_warns) {
  if (input.windshearReported) return "Windshear reported";
  if (atis_warns) return "The ATIS warns of windshear";
  const bool storm_group = any_group(input, [](std::string_view group) { return has(group, "TS"); });
  if (storm_group || (input.code && *input.code >= 95)) return "Thunderstorms about";
  if (input.cumulonimbus) return "Cumulonimbus about";
  // A wind of 12 kt gusting 27 gives 15, which is just enough.
  if (input.windKt && input.gustKt && *input.gustKt - *input.windKt >= 15)
    return "Gusts " + whole(*input.gustKt - *input.windKt) + " kt above the wind";
  if (input.windKt && *input.windKt >= 25) return "Strong wind, " + whole(*input.windKt) + " kt";
  return std::nullopt;
}

std::optional<std::string> visibility_why(const ConditionsInput& input) {
  // Shown to the nearest 100 m: half a mile is 804.5 m and reads 800. The test uses the exact
  // value, so 1460 m counts as low yet reads 1500.
  if (input.visibilityM && *input.visibilityM < 1500)
    return fmt::format("Visibility {} m",
                       static_cast<std::int64_t>(std::round(*input.visibilityM / 100) * 100));
  if (input.ceilingFt && *input.ceilingFt < 500) return "Cloud base " + whole(*input.ceilingFt) + " ft";
  // Patches (BC), shallow fog (MI) and fog nearby (VC) don't count, as the field itself may be
  // clear. FZFG does.
  const bool fog_group = any_group(input, [](std::string_view group) {
    return has(group, "FG") && !group.starts_with("BC") && !group.starts_with("MI") &&
           !group.starts_with("VC");
  });
  if (fog_group || code_in(input.code, {45, 48})) return "Fog";
  return std::nullopt;
}

std::optional<std::string> ice_why(const ConditionsInput& input) {
  // Freezing groups come first, so FZFG is named as freezing fog even when snow is reported beside
  // it.
  const auto freezing = std::find_if(input.weather.begin(), input.weather.end(),
                                     [](const std::string& group) { return has(group, "FZ"); });
  if (freezing != input.weather.end())
    return std::string("Freezing ") + (has(*freezing, "FG") ? "fog" : "precipitation");
  if (code_in(input.code, {56, 57, 66, 67})) return "Freezing rain";
  if (code_in(input.code, {48})) return "Freezing fog";
  const bool icy_group = any_group(input, [](std::string_view group) {
    return has_any(group, {"SN", "SG", "PL", "GS"});
  });
  if (icy_group || code_in(input.code, {71, 72, 73, 74, 75, 76, 77, 85, 86})) return "Snow or ice falling";
  // Cold alone isn't enough. Moisture is shown by any weather group, a model code from fog (45)
  // up, or a temperature within 2 degrees of the dew point: 3°C with a dew point of 1°C counts,
  // 3°C with 0°C and no weather doesn't.
  const bool moist = !input.weather.empty() || (input.code && *input.code > 44) ||
                     (input.tempC && input.dewC && *input.tempC - *input.dewC <= 2);
  if (input.tempC && *input.tempC <= 3 && moist) return whole(*input.tempC) + "°C and moist";
  return std::nullopt;
}

// The strongest crosswind on an end in use; ends with none given don't count.
std::optional<Crosswind> worst_crosswind(std::span<const airports::Runway> runways) {
  // The starting value has an empty name, so a name still empty afterwards means no end had a
  // crosswind given.
  auto [kt, name] = airports::strongest_crosswind(runways, {0.0, std::string()});
  if (name.empty()) return std::nullopt;
  return Crosswind{kt, std::move(name)};
}

// Few and scattered layers are no ceiling, and a layer without a base is passed over. FEW at 800,
// BKN at 2500 and OVC at 1800 give 1800.
std::optional<double> lowest_ceiling(const std::vector<CloudLayer>& clouds) {
  std::optional<double> lowest;
  for (const CloudLayer& layer : clouds) {
    const bool ceiling =
        layer.cover == "BKN" || layer.cover == "OVC" || layer.cover == "OVX" || layer.cover == "VV";
    if (ceiling && layer.baseFt && (!lowest || *layer.baseFt < *lowest)) lowest = layer.baseFt;
  }
  return lowest;
}

// The report's groups up to its trend or remarks: what follows TEMPO, BECMG, FMhhmm or PROBnn is
// forecast, not seen, and remarks may speak of distant weather.
std::span<const std::string> observed_groups(std::span<const std::string> groups) {
  const auto numbered = [](std::string_view group, std::string_view head) {
    // At least one digit must follow the head, since all_of accepts an empty range and a bare FM
    // would otherwise end the report.
    return group.size() > head.size() && group.starts_with(head) &&
           std::all_of(group.begin() + static_cast<std::ptrdiff_t>(head.size()), group.end(), ascii_digit);
  };
  const auto end = std::find_if(groups.begin(), groups.end(), [&](const std::string& group) {
    return group == "TEMPO" || group == "BECMG" || group == "RMK" || numbered(group, "FM") ||
           numbered(group, "PROB");
  });
  // With no marker found, this is the whole report.
  return groups.first(static_cast<std::size_t>(end - groups.begin()));
}

// An empty part passes, which cumulonimbus_group relies on for groups without a base.
bool digits_or_unknown(std::string_view part) {
  return std::all_of(part.begin(), part.end(), [](char c) { return ascii_digit(c) || c == '/'; });
}

// A cloud group of cumulonimbus: a cover ("///" from an automatic station that can't tell), maybe a
// base of three digits (or "///"), then CB. A station code such as YSCB is no cloud group.
bool cumulonimbus_group(std::string_view group) {
  // Comes first because the substr calls below need at least 5 characters. Five is a cover and CB,
  // as in ///CB; eight has a base between them, as in BKN025CB.
  if (group.size() != 5 && group.size() != 8) return false;
  if (!group.ends_with("CB") || !digits_or_unknown(group.substr(3, group.size() - 5))) return false;
  const std::string_view cover = group.substr(0, 3);
  return cover == "FEW" || cover == "SCT" || cover == "BKN" || cover == "OVC" || cover == "///";
}

bool shows_cumulonimbus(std::span<const std::string> groups) {
  const auto observed = observed_groups(groups);
  return std::any_of(observed.begin(), observed.end(),
                     [](const std::string& group) { return cumulonimbus_group(group); });
}

// Unlike cumulonimbus, this is looked for in the whole report, trend and remarks included.
bool shows_windshear(std::span<const std::string> groups) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const std::string& group = groups[i];
    // A lone WS needs a group after it, as in WS ALL RWY.
    if (group == "WS" && i + 1 < groups.size() && groups[i + 1] != "WSHFT") return true;
    // Accepts joined forms such as WSR24 or WS020, but not WSHFT, a wind shift, whose third letter
    // is H.
    if (group.size() > 2 && group.starts_with("WS") && (group[2] == 'R' || ascii_digit(group[2])))
      return true;
  }
  return false;
}

void push(std::vector<std::pair<int, std::string>>& list, int severity, std::string reason) {
  list.emplace_back(severity, std::move(reason));
}

}  // namespace

ConditionsInput metar_input(const Metar& metar, const std::optional<LocalWeather>& local) {
  ConditionsInput input;
  // Wind and gust come from the same source: a report with wind but no gust must not borrow the
  // model's gust. Nothing else is filled in from the model.
  if (metar.windKt) {
    input.windKt = metar.windKt;
    input.gustKt = metar.gustKt;
  } else if (local) {
    input.windKt = local->windKt;
    input.gustKt = local->gustKt;
  }
  // A visibility given as "more than" becomes 10 km whatever its number. Otherwise miles are
  // turned into metres, with the same factor that flight_category uses to turn them back.
  if (metar.visibilitySm) input.visibilityM = metar.visibilityMore ? 10'000 : *metar.visibilitySm * 1609;
  input.ceilingFt = lowest_ceiling(metar.clouds);
  input.tempC = metar.tempC;
  input.dewC = metar.dewC;
  input.category = metar.category;
  if (metar.weather) input.weather = text::white_space_words(*metar.weather);
  const std::vector<std::string> groups = text::white_space_words(metar.raw);
  input.cumulonimbus = shows_cumulonimbus(groups);
  input.windshearReported = shows_windshear(groups);
  return input;
}

// The model fills in no ceiling, category, weather groups or windshear flags, so its weather is
// judged by code and its category by visibility alone.
ConditionsInput local_input(const LocalWeather& local) {
  ConditionsInput input;
  input.windKt = local.windKt;
  input.gustKt = local.gustKt;
  input.visibilityM = local.visibilityM;
  input.tempC = local.tempC;
  input.dewC = local.dewC;
  // Clamped before the cast, because converting a double outside int's range is undefined.
  if (local.code) input.code = static_cast<int>(std::clamp(*local.code, 0.0, 255.0));
  return input;
}

std::vector<Factor> condition_factors(const ConditionsInput& input, bool atis_warns) {
  std::vector<Factor> factors;
  if (auto why = windshear_why(input, atis_warns))
    factors.push_back({"windshear", "Possible windshear", *why});
  if (auto why = visibility_why(input)) factors.push_back({"visibility", "Low visibility", *why});
  // assess_conditions looks for the key "ice" by name, so it must stay the same in both places.
  if (auto why = ice_why(input)) factors.push_back({"ice", "Icy conditions", *why});
  return factors;
}

// The worse of the two decides, and one that is missing counts as good: 10 miles, or no ceiling at
// all. The lower limits are exclusive and the upper ones inclusive, so 4827 m is 3 miles and MVFR,
// not IFR, and a ceiling of 3000 ft is still MVFR.
std::optional<std::string> flight_category(std::optional<double> visibility_m,
                                           std::optional<double> ceiling_ft) {
  if (!visibility_m && !ceiling_ft) return std::nullopt;
  const double miles = visibility_m ? *visibility_m / 1609 : 10;
  const double ceiling = ceiling_ft.value_or(std::numeric_limits<double>::max());
  if (miles < 1 || ceiling < 500) return "LIFR";
  if (miles < 3 || ceiling < 1000) return "IFR";
  if (miles <= 5 || ceiling <= 3000) return "MVFR";
  return "VFR";
}

bool atis_warns_windshear(const std::optional<Atis>& atis) {
  if (!atis) return false;
  // Upper-cased first because the phrases are matched as written, anywhere in the text.
  const std::string text = text::upper_text(atis->text);
  return has_any(text, {"WIND SHEAR", "WINDSHEAR", "LLWS"});
}

// Collects severities with their reasons, then keeps the worst. For general aviation, a wind of 22
// kt (2) with MVFR (1) gives "bad" with the wind as its one reason.
TypeConditions assess_conditions(const FlyingType& type, const ConditionsInput& input,
                                 const std::optional<std::string>& category,
                                 const std::optional<Crosswind>& crosswind, std::span<const Factor> factors,
                                 bool windshear) {
  std::vector<std::pair<int, std::string>> list;
  const auto& wind = input.windKt;
  const auto& gust = input.gustKt;
  if (wind) push(list, count(*wind, type.windKt), "Wind " + whole(*wind) + " kt");
  // A gust no stronger than the wind adds nothing, but a gust without a wind still counts.
  if (gust && (!wind || *gust > *wind))
    push(list, count(*gust, type.gustKt), "Gusting " + whole(*gust) + " kt");
  if (crosswind && type.crosswindKt) {
    const double x = crosswind->crosswindKt;
    // The crosswind is scaled up by gust over wind and held against thresholds 5 kt higher, and
    // the worse count wins. For general aviation, 14 kt across in a wind of 20 gusting 30 gives 1
    // as it stands, but 21 kt against 15, 20 and 25 gives 2. The reason still names 14 kt. A wind
    // of zero is excluded because it is the divisor.
    const double g = wind && gust && *wind > 0 && *gust > *wind ? x * *gust / *wind : x;
    std::array<double, 3> gusty = *type.crosswindKt;
    for (double& threshold : gusty) threshold += 5;
    push(list, std::max(count(x, *type.crosswindKt), count(g, gusty)),
         whole(x) + " kt crosswind on " + crosswind->runway);
  }
  if (category) {
    // Any text other than the first three is treated as LIFR, the worst.
    const std::size_t index = *category == "VFR" ? 0 : *category == "MVFR" ? 1 : *category == "IFR" ? 2 : 3;
    push(list, type.categorySeverity[index], *category);
  }
  // The lowest visibilities are tested first, since they also meet the second test. Types with 0
  // for these severities get no entry, so the reason never appears for them.
  int minimums = 0;
  if (input.visibilityM && *input.visibilityM < 75) {
    minimums = type.veryLowVisibilitySeverity;
  } else if ((input.visibilityM && *input.visibilityM < 550) || (input.ceilingFt && *input.ceilingFt < 200)) {
    minimums = type.belowMinimumsSeverity;
  }
  if (minimums > 0) push(list, minimums, "Below ordinary approach minimums");
  std::optional<std::pair<int, std::string_view>> held;
  auto weigh = [&](const std::optional<Phenomenon>& found) {
    if (!found) return;
    const int severity = found->severities[static_cast<std::size_t>(type.column)];
    // Keeps one phenomenon, the most severe for this type. The comparison is strict, so the first
    // of equals stays and a severity of 0 is never held: light rain leaves an airliner with none.
    if (severity > (held ? held->first : 0)) held.emplace(severity, found->reason);
  };
  for (const std::string& group : input.weather) weigh(group_phenomenon(group));
  if (input.code) weigh(code_phenomenon(*input.code));
  if (held) push(list, held->first, std::string(held->second));
  const bool icy =
      std::any_of(factors.begin(), factors.end(), [](const Factor& f) { return f.key == "ice"; });
  if (icy) push(list, type.iceSeverity, "Icy conditions");
  // The same severity for every type, unlike the icing above it.
  if (windshear) push(list, 2, "Windshear warned of");

  int top = 0;
  for (const auto& [severity, reason] : list) top = std::max(top, severity);
  TypeConditions rated{std::string(type.key),
                       std::string(type.label),
                       std::string(kRatings[static_cast<std::size_t>(top)]),
                       {}};
  // A rating of "great" carries no reasons, even though entries of severity 0 were collected.
  if (top > 0) {
    for (const auto& [severity, reason] : list) {
      const bool seen = std::find(rated.reasons.begin(), rated.reasons.end(), reason) != rated.reasons.end();
      if (severity == top && !seen) rated.reasons.push_back(reason);
    }
  }
  return rated;
}

Conditions airport_conditions(const std::optional<Metar>& metar, const std::optional<LocalWeather>& local,
                              const std::optional<Atis>& atis, std::span<const airports::Runway> runways) {
  Conditions conditions;
  if (!metar && !local) {
    conditions.rating = "unknown";
    conditions.reasons = {std::string(kNoWeather)};
    for (const FlyingType& type : FLYING_TYPES)
      conditions.byType.push_back(
          {std::string(type.key), std::string(type.label), "unknown", conditions.reasons});
    return conditions;
  }
  // With no report, the early return above guarantees that the model's weather is there.
  const ConditionsInput input = metar ? metar_input(*metar, local) : local_input(*local);
  // A category given in the report wins over one worked out here.
  const std::optional<std::string> category =
      input.category ? input.category : flight_category(input.visibilityM, input.ceilingFt);
  const std::optional<Crosswind> crosswind = worst_crosswind(runways);
  const bool atis_warns = atis_warns_windshear(atis);
  conditions.factors = condition_factors(input, atis_warns);
  // Narrower than the windshear factor: storms, cumulonimbus or gusts can list that factor, but
  // only a report or the ATIS adds the fixed severity.
  const bool windshear = input.windshearReported || atis_warns;
  for (const FlyingType& type : FLYING_TYPES) {
    conditions.byType.push_back(
        assess_conditions(type, input, category, crosswind, conditions.factors, windshear));
    // Without a type of this key in FLYING_TYPES, the overall rating would stay empty.
    if (type.key == "general") {
      conditions.rating = conditions.byType.back().rating;
      conditions.reasons = conditions.byType.back().reasons;
    }
  }
  return conditions;
}

}  // namespace tbn::weather
