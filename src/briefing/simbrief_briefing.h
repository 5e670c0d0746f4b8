// The briefing the OFP tab shows, made once per OFP from the same parse as the plan summary. In
// JSON every key is written in its order, null when absent.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/record.h"
#include "logbook/records.h"

namespace tbn::briefing {

// What the OFP says of the flight as a whole. Each field is read on its own, so one can be null
// while its neighbours are filled.
struct BriefingFlight {
  std::optional<std::string> callsign;
  std::optional<std::string> aircraftType;
  std::optional<std::string> aircraftName;
  std::optional<std::string> registration;
  std::optional<std::string> route;
  std::optional<double> cruiseFt;
  // Text, since flight_from reads it with text_at and does no arithmetic on it.
  std::optional<std::string> costIndex;
  std::optional<double> routeDistanceNm;
  std::optional<double> windComponentKt;  // a tailwind above 0
  std::optional<double> enrouteS;
  std::optional<double> blockS;
  // The scheduled times, out and in, stay the plain numbers the OFP carries, without any
  // conversion.
  std::optional<double> out;
  std::optional<double> in;
  std::optional<std::string> sid;
  std::optional<std::string> star;

  // The quoted names are the JSON keys and their sequence is the output order, so a new field
  // stays out of the JSON until it is listed here too.
  static constexpr auto describe() {
    using namespace rec;
    using F = BriefingFlight;
    return record(
        "BriefingFlight", member("callsign", &F::callsign), member("aircraftType", &F::aircraftType),
        member("aircraftName", &F::aircraftName), member("registration", &F::registration),
        member("route", &F::route), member("cruiseFt", &F::cruiseFt), member("costIndex", &F::costIndex),
        member("routeDistanceNm", &F::routeDistanceNm), member("windComponentKt", &F::windComponentKt),
        member("enrouteS", &F::enrouteS), member("blockS", &F::blockS), member("out", &F::out),
        member("in", &F::in), member("sid", &F::sid), member("star", &F::star));
  }
};

struct BriefingAirport {
  // Not optional like the rest: briefing_airport_from_ofp returns no airport rather than one
  // without a code.
  std::string icao;
  std::optional<std::string> iata;
  std::optional<std::string> name;
  std::optional<std::string> runway;
  std::optional<double> elevationFt;
  std::optional<std::string> metar;
  std::optional<double> transAltFt;
  std::optional<double> transLevelFt;

  static constexpr auto describe() {
    using namespace rec;
    using A = BriefingAirport;
    return record("BriefingAirport", member("icao", &A::icao), member("iata", &A::iata),
                  member("name", &A::name), member("runway", &A::runway),
                  member("elevationFt", &A::elevationFt), member("metar", &A::metar),
                  member("transAltFt", &A::transAltFt), member("transLevelFt", &A::transLevelFt));
  }
};

// In the briefing's units, but for the passengers.
struct BriefingWeights {
  std::optional<double> pax;
  std::optional<double> cargo;
  std::optional<double> payload;
  std::optional<double> zfw;
  std::optional<double> maxZfw;
  std::optional<double> tow;
  // Taken from max_tow_struct, or from max_tow when the first can't be read.
  std::optional<double> maxTow;
  std::optional<double> ldw;
  std::optional<double> maxLdw;

  static constexpr auto describe() {
    using namespace rec;
    using W = BriefingWeights;
    return record("BriefingWeights", member("pax", &W::pax), member("cargo", &W::cargo),
                  member("payload", &W::payload), member("zfw", &W::zfw), member("maxZfw", &W::maxZfw),
                  member("tow", &W::tow), member("maxTow", &W::maxTow), member("ldw", &W::ldw),
                  member("maxLdw", &W::maxLdw));
  }
};

// In the briefing's units like the weights, so a bare 5000 means nothing without Briefing::units.
// The plan's fixes differ: their plannedKg is already converted to kilograms.
struct BriefingFuel {
  std::optional<double> block;
  std::optional<double> taxi;
  std::optional<double> trip;
  std::optional<double> contingency;
  std::optional<double> alternate;
  std::optional<double> reserve;
  std::optional<double> extra;
  std::optional<double> takeoff;
  std::optional<double> landing;

  static constexpr auto describe() {
    using namespace rec;
    using F = BriefingFuel;
    return record("BriefingFuel", member("block", &F::block), member("taxi", &F::taxi),
                  member("trip", &F::trip), member("contingency", &F::contingency),
                  member("alternate", &F::alternate), member("reserve", &F::reserve),
                  member("extra", &F::extra), member("takeoff", &F::takeoff), member("landing", &F::landing));
  }
};

// Owns copies of its texts and keeps no reference into the parsed JSON, so it can outlive the
// document it was read from.
struct Briefing {
  std::string id;  // the id of the plan made from the same OFP
  std::optional<double> made;
  std::optional<std::string> airac;
  // Applies to weights and fuel together; kilograms unless the OFP's units begin with "lb".
  logbook::Units units = logbook::Units::kg;
  BriefingFlight flight;
  // Null when the OFP gives the airport no code, and likewise for the two below.
  std::optional<BriefingAirport> departure;
  std::optional<BriefingAirport> arrival;
  // The first alternate alone, even when the OFP lists several.
  std::optional<BriefingAirport> alternate;
  BriefingWeights weights;
  BriefingFuel fuel;
  // Null when the OFP has no layout, or has one above kOfpHtmlMost.
  std::optional<std::string> ofpHtml;

  static constexpr auto describe() {
    using namespace rec;
    using B = Briefing;
    return record("Briefing", member("id", &B::id), member("made", &B::made), member("airac", &B::airac),
                  member("units", &B::units), member("flight", &B::flight),
                  member("departure", &B::departure), member("arrival", &B::arrival),
                  member("alternate", &B::alternate), member("weights", &B::weights),
                  member("fuel", &B::fuel), member("ofpHtml", &B::ofpHtml));
  }
};

// The OFP's own layout is kept up to this many bytes, so that each copy handed out stays bounded.
inline constexpr std::size_t kOfpHtmlMost = 2'000'000;

// Takes one airport's object, not the whole OFP. Null or any other non-object gives none, so the
// result of ofp_member can be passed in unchecked.
std::optional<BriefingAirport> briefing_airport_from_ofp(const nlohmann::ordered_json& airport);
// Has no failure result: an OFP with nothing readable still gives a briefing, holding the id and
// kilograms. The id is passed in rather than read, because plan_from_ofp may have had to compose
// one from the airports and the time.
Briefing briefing_from_ofp(const nlohmann::ordered_json& ofp, std::string id);

}  // namespace tbn::briefing
