/*
 * Answers what an aircraft is, from its type code, its title and its engine count. Two tables
 * supply the facts, the aircraft classes and the ICAO types, and the class table wins wherever
 * both know a designator. Lookups go from the exact to the loose: code, then a designator inside
 * the title, then the ICAO row, then word fragments, then the engine count. The merged list of
 * both tables is written as JSON for a command, and the state and logbook namespaces get thin
 * wrappers over the same lookups.
 */
#include "briefing/types.h"

#include <algorithm>

#include "app/commands.h"
#include "app/neighbours.h"
#include "briefing/routes.h"
#include "logbook/neighbours.h"

namespace tbn::types {

namespace {

// Fragments of lower-case titles and codes, tried in this order: the first found gives the kind.
struct Fragment {
  // Has to be lower case, as the text it is searched in has been lowered.
  std::string_view text;
  AircraftKind kind;
};
// The order matters where a title holds several fragments: "citation mustang" meets "citation"
// first and is a bizjet, though "mustang" alone is a single. The space in "bell " keeps it from
// matching "bellanca". A new fragment belongs ahead of any looser one it should beat.
constexpr Fragment kKindFragments[] = {
    {"a380", AircraftKind::quad},
    {"747", AircraftKind::quad},
    {"a340", AircraftKind::quad},
    {"concorde", AircraftKind::quad},
    {"hercules", AircraftKind::quad},
    {"c-130", AircraftKind::quad},
    {"an-124", AircraftKind::quad},
    {"an-225", AircraftKind::quad},
    {"bae 146", AircraftKind::quad},
    {"avro rj", AircraftKind::quad},
    {"c-17", AircraftKind::quad},
    {"dc-6", AircraftKind::quad},
    {"a350", AircraftKind::wide},
    {"a330", AircraftKind::wide},
    {"a300", AircraftKind::wide},
    {"a310", AircraftKind::wide},
    {"767", AircraftKind::wide},
    {"777", AircraftKind::wide},
    {"787", AircraftKind::wide},
    {"md-11", AircraftKind::wide},
    {"md11", AircraftKind::wide},
    {"dc-10", AircraftKind::wide},
    {"l-1011", AircraftKind::wide},
    {"tristar", AircraftKind::wide},
    {"beluga", AircraftKind::wide},
    {"helicopter", AircraftKind::heli},
    {"robinson", AircraftKind::heli},
    {"bell ", AircraftKind::heli},
    {"jetranger", AircraftKind::heli},
    {"cabri", AircraftKind::heli},
    {"as350", AircraftKind::heli},
    {"ec135", AircraftKind::heli},
    {"ec145", AircraftKind::heli},
    {"h125", AircraftKind::heli},
    {"h135", AircraftKind::heli},
    {"h145", AircraftKind::heli},
    {"aw139", AircraftKind::heli},
    {"dauphin", AircraftKind::heli},
    {"sikorsky", AircraftKind::heli},
    {"black hawk", AircraftKind::heli},
    {"huey", AircraftKind::heli},
    {"citation", AircraftKind::bizjet},
    {"learjet", AircraftKind::bizjet},
    {"phenom", AircraftKind::bizjet},
    {"gulfstream", AircraftKind::bizjet},
    {"challenger", AircraftKind::bizjet},
    {"global 7500", AircraftKind::bizjet},
    {"falcon", AircraftKind::bizjet},
    {"hondajet", AircraftKind::bizjet},
    {"vision jet", AircraftKind::bizjet},
    {"pc-24", AircraftKind::bizjet},
    {"eclipse", AircraftKind::bizjet},
    {"king air", AircraftKind::twinprop},
    {"twin otter", AircraftKind::twinprop},
    {"dash 8", AircraftKind::twinprop},
    {"dash8", AircraftKind::twinprop},
    {"q400", AircraftKind::twinprop},
    {"atr 42", AircraftKind::twinprop},
    {"atr 72", AircraftKind::twinprop},
    {"atr72", AircraftKind::twinprop},
    {"baron", AircraftKind::twinprop},
    {"seneca", AircraftKind::twinprop},
    {"seminole", AircraftKind::twinprop},
    {"duchess", AircraftKind::twinprop},
    {"navajo", AircraftKind::twinprop},
    {"saab 340", AircraftKind::twinprop},
    {"beech 1900", AircraftKind::twinprop},
    {"dc-3", AircraftKind::twinprop},
    {"islander", AircraftKind::twinprop},
    {"a318", AircraftKind::jet},
    {"a319", AircraftKind::jet},
    {"a320", AircraftKind::jet},
    {"a321", AircraftKind::jet},
    {"a220", AircraftKind::jet},
    {"737", AircraftKind::jet},
    {"757", AircraftKind::jet},
    {"727", AircraftKind::jet},
    {"717", AircraftKind::jet},
    {"crj", AircraftKind::jet},
    {"erj", AircraftKind::jet},
    {"e-jet", AircraftKind::jet},
    {"e170", AircraftKind::jet},
    {"e175", AircraftKind::jet},
    {"e190", AircraftKind::jet},
    {"e195", AircraftKind::jet},
    {"md-8", AircraftKind::jet},
    {"md-90", AircraftKind::jet},
    {"dc-9", AircraftKind::jet},
    {"fokker", AircraftKind::jet},
    {"superjet", AircraftKind::jet},
    {"c919", AircraftKind::jet},
    {"skyhawk", AircraftKind::single},
    {"skylane", AircraftKind::single},
    {"caravan", AircraftKind::single},
    {"cessna 1", AircraftKind::single},
    {"cub", AircraftKind::single},
    {"cherokee", AircraftKind::single},
    {"cirrus", AircraftKind::single},
    {"bonanza", AircraftKind::single},
    {"mooney", AircraftKind::single},
    {"tbm", AircraftKind::single},
    {"pc-12", AircraftKind::single},
    {"pc-6", AircraftKind::single},
    {"kodiak", AircraftKind::single},
    {"extra 3", AircraftKind::single},
    {"pitts", AircraftKind::single},
    {"icon a5", AircraftKind::single},
    {"spitfire", AircraftKind::single},
    {"mustang", AircraftKind::single},
    {"glider", AircraftKind::single},
    {"beaver", AircraftKind::single},
};

// Words in a jet's name or maker that mark a business jet.
constexpr std::string_view kBizjetFragments[] = {
    "gulfstream", "learjet",    "citation", "falcon",     "phenom",   "legacy",        "praetor",
    "lineage",    "challenger", "global",   "hawker",     "premier",  "beechjet",      "honda",
    "pc-24",      "eclipse",    "vision",   "sabreliner", "westwind", "astra",         "jetstar",
    "diamond",    "syberjet",   "nextant",  "stratos",    "corvette", "jet commander", "hansa",
};

// The byte length of a Unicode white-space character at the start (or the end) of the text; 0 if none.
std::size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  // Tab to carriage return, and the plain space.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  for (std::string_view space :
       {"\u0085", "\u00A0", "\u1680", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"}) {
    if (s.starts_with(space)) return space.size();
  }
  // The run U+2000 to U+200A, which in UTF-8 shares its first two bytes and ends in 80 to 8A.
  if (s.size() >= 3 && s.starts_with("\xE2\x80") && static_cast<unsigned char>(s[2]) >= 0x80 &&
      static_cast<unsigned char>(s[2]) <= 0x8A) {
    return 3;
  }
  return 0;
}

// Tries the last one, two and three bytes, the lengths a white-space character can have in UTF-8.
// The length found must equal the length tried: for " a" the character at the start is one byte
// long, not two, so nothing is cut.
std::size_t space_at_end(std::string_view s) {
  for (std::size_t n = 1; n <= std::min<std::size_t>(3, s.size()); ++n) {
    if (space_at_start(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

// Shortens the view without copying, so the result points into the caller's text and lives no
// longer than that. Text of white space alone ends up empty.
std::string_view trim(std::string_view s) {
  while (const std::size_t n = space_at_start(s)) s.remove_prefix(n);
  while (const std::size_t n = space_at_end(s)) s.remove_suffix(n);
  return s;
}

// Changes ASCII letters alone, whatever the locale, and leaves the bytes of other UTF-8 characters
// as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The engine count of an ICAO description: a digit 1 to 8, or C for coupled engines (two).
std::optional<std::uint32_t> described_engines(std::string_view description) {
  if (description.size() < 2) return std::nullopt;
  // The second character holds the count: "L2J" gives 2.
  const char c = description[1];
  if (c == 'C') return 2;
  if (c >= '1' && c <= '8') return static_cast<std::uint32_t>(c - '0');
  return std::nullopt;
}

// Reads the third character, so "L2J" is a jet. The views returned are of string literals and stay
// valid.
std::optional<std::string_view> described_engine(std::string_view description) {
  if (description.size() < 3) return std::nullopt;
  switch (description[2]) {
    case 'E':
      return "electric";
    case 'J':
      return "jet";
    case 'P':
      return "piston";
    case 'R':
      return "rocket";
    case 'T':
      return "turboprop";
    default:
      return std::nullopt;
  }
}

// Makes an empty table cell none, which the codec writes as null.
std::optional<std::string_view> unless_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

// The position in enum_names is cast straight to the kind, so the names have to stand in the
// enumerators' numeric order, counted from 0. The match is exact, letter case included.
std::optional<AircraftKind> kind_from_name(std::string_view name) {
  const auto names = enum_names(AircraftKind{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<AircraftKind>(i);
  }
  return std::nullopt;
}

// The tests run from the strongest sign to the weakest. "H2T" is a heli before its engines count,
// "L4J" is a quad before its wake is looked at, and "L2J" is wide with wake H. With wake M, "L2J"
// is a jet unless its name or maker holds a business-jet word. "L1P" ends as a single and "L2T" as
// a twinprop.
AircraftKind kind_from_icao_type(const IcaoType& row) {
  const std::string_view d = row.description;
  if (d.empty()) return AircraftKind::single;
  // An unreadable count is taken as one engine here, while icao_type_info reports it as none.
  const std::uint32_t engines = d.size() >= 2 ? described_engines(d).value_or(1) : 1;
  if (d[0] == 'H' || d[0] == 'T') return AircraftKind::heli;
  if (engines >= 4) return AircraftKind::quad;
  if (d.size() >= 3 && d[2] == 'J') {
    if (row.wake == "H" || row.wake == "J") return AircraftKind::wide;
    if (row.wake == "L" || row.wake == "L/M") return AircraftKind::bizjet;
    if (engines == 1) return AircraftKind::bizjet;
    // The space keeps the end of the name and the start of the maker from forming a word together.
    const std::string text = lower(std::string(row.name) + " " + std::string(row.maker));
    const bool business = std::any_of(std::begin(kBizjetFragments), std::end(kBizjetFragments),
                                      [&](std::string_view f) { return text.find(f) != std::string::npos; });
    return business ? AircraftKind::bizjet : AircraftKind::jet;
  }
  // Reached without a jet engine and with fewer than four engines, so three engines count as a
  // twinprop too.
  return engines == 1 ? AircraftKind::single : AircraftKind::twinprop;
}

// Name and kind come from the class table when it knows the designator; maker, engines and wake
// come from the ICAO row either way.
AircraftTypeInfo icao_type_info(const IcaoType& row) {
  const AircraftClass* known = routes::aircraft_class_table().find(row.designator);
  AircraftTypeInfo info;
  info.code = row.designator;
  info.name = known ? known->name : row.name;
  info.maker = unless_empty(row.maker);
  info.kind = known ? known->kind : kind_from_icao_type(row);
  info.engines = described_engines(row.description);
  info.engine = described_engine(row.description);
  info.wake = unless_empty(row.wake);
  return info;
}

std::vector<AircraftTypeInfo> collect_aircraft_types() {
  const auto& rows = routes::icao_type_table().rows;
  std::vector<AircraftTypeInfo> types;
  types.reserve(rows.size());
  for (const auto& [designator, row] : rows) types.push_back(icao_type_info(row));
  return types;
}

// The ICAO types joined with the classes that have no ICAO row, so each designator found in both
// tables is listed once.
std::vector<AircraftTypeInfo> aircraft_types() {
  std::vector<AircraftTypeInfo> types = collect_aircraft_types();
  const auto& icao = routes::icao_type_table();
  for (const auto& [designator, row] : routes::aircraft_class_table().rows) {
    // Already in the list, with the class's name and kind filled in by icao_type_info.
    if (icao.find(designator)) continue;
    // Maker, engines, engine and wake are left unset, as the class row isn't asked for them.
    AircraftTypeInfo info;
    info.code = designator;
    info.name = row.name;
    info.kind = row.kind;
    types.push_back(info);
  }
  // The classes were appended at the end, so the joined list has to be sorted again to be in order
  // of code.
  std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  return types;
}

std::string aircraft_types_json() {
  return rec::to_text(aircraft_types());
}

// Tries the code as an exact designator, then looks for designators inside code and title
// together. Null when nothing fits; otherwise the pointer leads into the class table.
const AircraftClass* aircraft_type_by_code(std::optional<std::string_view> code,
                                           std::optional<std::string_view> title) {
  const auto& table = routes::aircraft_class_table();
  std::optional<std::string> wanted;
  if (code) {
    // Trimmed and in upper case, so " a20n " is looked up as "A20N".
    wanted = upper(trim(*code));
    if (const AircraftClass* row = table.find(*wanted)) return row;
  }
  std::string text = wanted.value_or("");
  if (title) {
    if (wanted) text += ' ';
    text += upper(*title);
  }
  // Neither a code nor a title with any text was given, so there is nothing to search.
  if (text.empty()) return nullptr;
  // A designator named inside a title: the longest wins, the first in the table among equals.
  const AircraftClass* best = nullptr;
  for (const auto& [designator, row] : table.rows) {
    // Shorter designators are passed over, since two or three characters turn up by chance inside
    // other words. Requiring a strictly longer one keeps the earlier row among equals.
    if (designator.size() < 4 || (best && designator.size() <= best->designator.size())) continue;
    if (text.find(designator) != std::string::npos) best = &row;
  }
  return best;
}

// Goes by the code alone, unlike aircraft_type_by_code, which also searches the title.
const IcaoType* aircraft_family_by_code(std::optional<std::string_view> code) {
  if (!code) return nullptr;
  return routes::icao_type_table().find(upper(trim(*code)));
}

std::optional<std::string_view> aircraft_name_by_code(std::optional<std::string_view> code,
                                                      std::optional<std::string_view> title) {
  if (const AircraftClass* row = aircraft_type_by_code(code, title)) return row->name;
  if (const IcaoType* row = aircraft_family_by_code(code)) return row->name;
  return std::nullopt;
}

// Each step runs just when the one before found nothing. The result is none when the tables, the
// fragments and the engine count all leave the kind open.
std::optional<AircraftKind> aircraft_kind(std::optional<std::string_view> code,
                                          std::optional<std::string_view> title,
                                          std::optional<std::int64_t> engines) {
  if (const AircraftClass* row = aircraft_type_by_code(code, title)) return row->kind;
  if (const IcaoType* row = aircraft_family_by_code(code)) return kind_from_icao_type(*row);
  // Code and title are searched as one text with a space between them. With neither given it stays
  // empty and no fragment matches.
  std::string text;
  if (code) text = lower(*code);
  if (title) {
    if (code) text += ' ';
    text += lower(*title);
  }
  for (const Fragment& fragment : kKindFragments) {
    if (text.find(fragment.text) != std::string::npos) return fragment.kind;
  }
  // An absent count equals neither number. Two or three engines fit several kinds, so they don't
  // settle it.
  if (engines == 1) return AircraftKind::single;
  if (engines == 4) return AircraftKind::quad;
  return std::nullopt;
}

void register_type_commands(app::Commands& commands) {
  // The list is merged, sorted and written afresh at each call.
  commands.sync("aircraft_types", [] { return app::JsonText{aircraft_types_json()}; });
}

}  // namespace tbn::types

namespace tbn::state {

// Bundles the lookups as functions, so that the state's code can call them without knowing the
// tables. They are filled in by position and have to keep the order of the AircraftLookups
// members.
AircraftLookups aircraft_lookups() {
  // Copies both texts into strings, so the result doesn't depend on the table's storage.
  auto named = [](std::string_view designator, std::string_view name) {
    return AircraftTypeName{std::string(designator), std::string(name)};
  };
  return {
      [named](std::optional<std::string_view> code,
              std::optional<std::string_view> title) -> std::optional<AircraftTypeName> {
        if (const auto* row = types::aircraft_type_by_code(code, title))
          return named(row->designator, row->name);
        return std::nullopt;
      },
      [named](std::optional<std::string_view> code) -> std::optional<AircraftTypeName> {
        if (const auto* row = types::aircraft_family_by_code(code)) return named(row->designator, row->name);
        return std::nullopt;
      },
      [](std::optional<std::string_view> code, std::optional<std::string_view> title,
         std::optional<std::uint32_t> engines) { return types::aircraft_kind(code, title, engines); },
  };
}

}  // namespace tbn::state

namespace tbn::logbook {

// Widens the engine count to 64 bits, where each value fits and none stays none.
std::optional<types::AircraftKind> aircraft_kind(std::optional<std::string_view> code,
                                                 std::optional<std::string_view> title,
                                                 std::optional<std::uint32_t> engines) {
  return types::aircraft_kind(code, title, engines);
}

// The approach speed comes from the class table alone; an aircraft known just by its ICAO row
// gives none.
std::optional<double> class_approach_kt(std::optional<std::string_view> code,
                                        std::optional<std::string_view> title) {
  if (const auto* row = types::aircraft_type_by_code(code, title)) return row->approachKt;
  return std::nullopt;
}

}  // namespace tbn::logbook

namespace tbn::rec {

// Writes all seven keys in a fixed order, with null for an absent value, so a reader can count on
// each key being there. A field added to the type has to be added here by hand.
void Codec<types::AircraftTypeInfo>::write(Writer& w, const types::AircraftTypeInfo& v) {
  const auto text = [&](const std::optional<std::string_view>& s) {
    if (s) {
      w.string(*s);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.plain_key("code");
  w.string(v.code);
  w.plain_key("name");
  w.string(v.name);
  w.plain_key("maker");
  text(v.maker);
  w.plain_key("kind");
  // The reverse of kind_from_name, resting on the same order of the names.
  w.string(enum_names(v.kind)[static_cast<std::size_t>(v.kind)]);
  w.plain_key("engines");
  if (v.engines) {
    w.unsigned_integer(*v.engines);
  } else {
    w.null();
  }
  w.plain_key("engine");
  text(v.engine);
  w.plain_key("wake");
  text(v.wake);
  w.end_object();
}

}  // namespace tbn::rec
