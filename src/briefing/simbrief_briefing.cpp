/*
 * Turns SimBrief's parsed OFP into the briefing for the OFP tab. briefing_from_ofp fills the
 * sections one after the other, reading each value through trimmed_text or ofp_number, so an
 * absent, blank or malformed member leaves its own field empty instead of failing the whole
 * briefing. Weights and fuel keep the OFP's numbers unconverted, and the units field says how to
 * read them. No state is shared between the functions.
 */
#include "briefing/simbrief_briefing.h"

#include "briefing/simbrief_ofp.h"

namespace tbn::briefing {

namespace {

// A broken path, a blank string and a JSON number all come out as none: ofp_member answers null
// for the first, and trimmed_text takes nothing but strings with some text in them.
std::optional<std::string> text_at(const Json& ofp, const char* object, const char* key) {
  return trimmed_text(ofp_member(ofp, {object, key}));
}

// Accepts 36000 and "36000" alike. A zero is a value here, not an absence.
std::optional<double> number_at(const Json& ofp, const char* object, const char* key) {
  return ofp_number(ofp_member(ofp, {object, key}));
}

BriefingFlight flight_from(const Json& ofp) {
  BriefingFlight f;
  f.callsign = text_at(ofp, "atc", "callsign");
  f.aircraftType = text_at(ofp, "aircraft", "icaocode");
  f.aircraftName = text_at(ofp, "aircraft", "name");
  f.registration = text_at(ofp, "aircraft", "reg");
  f.route = text_at(ofp, "general", "route");
  f.cruiseFt = number_at(ofp, "general", "initial_altitude");
  f.costIndex = text_at(ofp, "general", "costindex");
  f.routeDistanceNm = number_at(ofp, "general", "route_distance");
  f.windComponentKt = number_at(ofp, "general", "avg_wind_comp");
  f.enrouteS = number_at(ofp, "times", "est_time_enroute");
  f.blockS = number_at(ofp, "times", "est_block");
  f.out = number_at(ofp, "times", "sched_out");
  f.in = number_at(ofp, "times", "sched_in");
  f.sid = text_at(ofp, "general", "sid_ident");
  f.star = text_at(ofp, "general", "star_ident");
  return f;
}

BriefingWeights weights_from(const Json& ofp) {
  BriefingWeights w;
  w.pax = number_at(ofp, "weights", "pax_count");
  w.cargo = number_at(ofp, "weights", "cargo");
  w.payload = number_at(ofp, "weights", "payload");
  w.zfw = number_at(ofp, "weights", "est_zfw");
  w.maxZfw = number_at(ofp, "weights", "max_zfw");
  w.tow = number_at(ofp, "weights", "est_tow");
  w.maxTow = number_at(ofp, "weights", "max_tow_struct");
  // The structural limit goes first; max_tow steps in just when that one is absent or unreadable.
  if (!w.maxTow) w.maxTow = number_at(ofp, "weights", "max_tow");
  w.ldw = number_at(ofp, "weights", "est_ldw");
  w.maxLdw = number_at(ofp, "weights", "max_ldw");
  return w;
}

BriefingFuel fuel_from(const Json& ofp) {
  BriefingFuel f;
  f.block = number_at(ofp, "fuel", "plan_ramp");
  f.taxi = number_at(ofp, "fuel", "taxi");
  f.trip = number_at(ofp, "fuel", "enroute_burn");
  f.contingency = number_at(ofp, "fuel", "contingency");
  f.alternate = number_at(ofp, "fuel", "alternate_burn");
  f.reserve = number_at(ofp, "fuel", "reserve");
  f.extra = number_at(ofp, "fuel", "extra");
  f.takeoff = number_at(ofp, "fuel", "plan_takeoff");
  f.landing = number_at(ofp, "fuel", "plan_landing");
  return f;
}

}  // namespace

// The code is the one member required. ofp_airport_fix also wants a position, so an airport it
// turns down can still appear in a briefing.
std::optional<BriefingAirport> briefing_airport_from_ofp(const Json& airport) {
  auto icao = trimmed_text(ofp_member(airport, {"icao_code"}));
  if (!icao) return std::nullopt;
  BriefingAirport a;
  a.icao = std::move(*icao);
  a.iata = trimmed_text(ofp_member(airport, {"iata_code"}));
  a.name = trimmed_text(ofp_member(airport, {"name"}));
  a.runway = trimmed_text(ofp_member(airport, {"plan_rwy"}));
  a.metar = trimmed_text(ofp_member(airport, {"metar"}));
  a.elevationFt = ofp_number(ofp_member(airport, {"elevation"}));
  a.transAltFt = ofp_number(ofp_member(airport, {"trans_alt"}));
  a.transLevelFt = ofp_number(ofp_member(airport, {"trans_level"}));
  return a;
}

Briefing briefing_from_ofp(const Json& ofp, std::string id) {
  Briefing b;
  b.id = std::move(id);
  b.made = number_at(ofp, "params", "time_generated");
  b.airac = text_at(ofp, "params", "airac");
  const auto units = text_at(ofp, "params", "units");
  // Text such as "lbs" gives pounds; other text or a missing member gives kilograms. plan_from_ofp
  // makes the same test for its conversion factor, so the two have to change together.
  b.units = units && units->starts_with("lb") ? logbook::Units::lb : logbook::Units::kg;
  b.flight = flight_from(ofp);
  b.departure = briefing_airport_from_ofp(ofp_member(ofp, {"origin"}));
  b.arrival = briefing_airport_from_ofp(ofp_member(ofp, {"destination"}));
  b.alternate = briefing_airport_from_ofp(ofp_alternate(ofp));
  b.weights = weights_from(ofp);
  b.fuel = fuel_from(ofp);
  b.ofpHtml = text_at(ofp, "text", "plan_html");
  // An oversized layout is dropped whole rather than cut, so the tab gets complete HTML or null.
  if (b.ofpHtml && b.ofpHtml->size() > kOfpHtmlMost) b.ofpHtml.reset();
  return b;
}

}  // namespace tbn::briefing
