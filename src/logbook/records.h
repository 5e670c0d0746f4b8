// The logbook's stored flight and the records inside it, as kept in flights/<id>.json, unsaved.json and
// the recorder's state, sent to the pages and brought down from the account. Each record declares its
// members with their writing rule; the record encoding does the rest, in both the object and the array
// form. No member of a stored flight is required, so an older file with members missing still reads.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airports.h"
#include "core/record.h"

namespace tbn::logbook {

using airports::Place;

// One sample of the flight's track. Every member is required, in both forms.
struct Point {
  double t = 0;
  double lat = 0;
  double lon = 0;
  double alt = 0;
  double gnd = 0;
  double gs = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("Point", member("t", &Point::t), member("lat", &Point::lat), member("lon", &Point::lon),
                  member("alt", &Point::alt), member("gnd", &Point::gnd), member("gs", &Point::gs));
  }
};

// Weight units of the plan comparison; also read from the one-member object form {"lb":null}.
enum class Units { kg, lb };

// The SimBrief plan's figures the flight was flown against. `units` stays the text SimBrief gave.
struct Planned {
  std::optional<std::string> ofp;
  std::string units;
  std::optional<double> enrouteS;
  std::optional<double> blockS;
  std::optional<double> out;
  std::optional<double> in;
  std::optional<double> fuelLanding;
  static constexpr auto describe() {
    using namespace rec;
    return record(
        "Planned", member("ofp", &Planned::ofp, defaulted | skip),
        member("units", &Planned::units, defaulted), member("enrouteS", &Planned::enrouteS, defaulted | skip),
        member("blockS", &Planned::blockS, defaulted | skip), member("out", &Planned::out, defaulted | skip),
        member("in", &Planned::in, defaulted | skip),
        member("fuelLanding", &Planned::fuelLanding, defaulted | skip));
  }
};

struct GroupRef {
  std::string id;
  std::string letter;
  std::string mode;  // "joint" or "separate", not checked
  static constexpr auto describe() {
    using namespace rec;
    return record("GroupRef", member("id", &GroupRef::id, defaulted),
                  member("letter", &GroupRef::letter, defaulted), member("mode", &GroupRef::mode, defaulted));
  }
};

struct FlightXp {
  std::uint32_t xp = 0;
  // Kept and written back as the site sent them; only the pages read them.
  std::vector<nlohmann::ordered_json> parts;
  std::optional<std::uint32_t> levelUp;
  static constexpr auto describe() {
    using namespace rec;
    return record("FlightXp", member("xp", &FlightXp::xp, defaulted),
                  member("parts", &FlightXp::parts, defaulted),
                  member("levelUp", &FlightXp::levelUp, defaulted | skip));
  }
};

// The pilot's status line for a flight.
struct Note {
  std::string text;
  bool friends = false;  // only the pilot's friends may see it
  static constexpr auto describe() {
    using namespace rec;
    return record("Note", member("text", &Note::text, defaulted),
                  member("friends", &Note::friends, defaulted | skip));
  }
};

// Where an imported flight came from.
struct Imported {
  std::string from;  // "volanta", "littlenavmap" or "csv"
  double at = 0;
  std::string batch;
  std::string file;
  std::optional<std::string> key;
  std::optional<double> airS;
  std::optional<double> fuelKg;
  static constexpr auto describe() {
    using namespace rec;
    return record("Imported", member("from", &Imported::from, defaulted),
                  member("at", &Imported::at, defaulted), member("batch", &Imported::batch, defaulted),
                  member("file", &Imported::file, defaulted), member("key", &Imported::key, defaulted | skip),
                  member("airS", &Imported::airS, defaulted | skip),
                  member("fuelKg", &Imported::fuelKg, defaulted | skip));
  }
};

struct Crashed {
  double t = 0;
  double lat = 0;
  double lon = 0;
  std::string why;
  static constexpr auto describe() {
    using namespace rec;
    return record("Crashed", member("t", &Crashed::t, defaulted), member("lat", &Crashed::lat, defaulted),
                  member("lon", &Crashed::lon, defaulted), member("why", &Crashed::why, defaulted));
  }
};

// Where and when the aircraft left the ground.
struct Fix {
  double t = 0;
  double lat = 0;
  double lon = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("Fix", member("t", &Fix::t), member("lat", &Fix::lat), member("lon", &Fix::lon));
  }
};

// One height of the approach (1000 or 500 ft above the touchdown).
struct Gate {
  double ft = 0;
  double s = 0;
  std::optional<double> iasKt;
  std::optional<double> slowedKt;
  std::optional<double> sinkFpm;
  std::optional<double> bankDeg;
  std::optional<bool> gearDown;
  static constexpr auto describe() {
    using namespace rec;
    return record("Gate", member("ft", &Gate::ft, defaulted), member("s", &Gate::s, defaulted),
                  member("iasKt", &Gate::iasKt, defaulted | skip),
                  member("slowedKt", &Gate::slowedKt, defaulted | skip),
                  member("sinkFpm", &Gate::sinkFpm, defaulted | skip),
                  member("bankDeg", &Gate::bankDeg, defaulted | skip),
                  member("gearDown", &Gate::gearDown, defaulted | skip));
  }
};

struct Approach {
  std::optional<double> glideDeg;
  std::optional<double> glideFromFt;
  std::optional<double> thresholdFt;
  std::vector<Gate> gates;
  static constexpr auto describe() {
    using namespace rec;
    return record("Approach", member("glideDeg", &Approach::glideDeg, defaulted | skip),
                  member("glideFromFt", &Approach::glideFromFt, defaulted | skip),
                  member("thresholdFt", &Approach::thresholdFt, defaulted | skip),
                  member("gates", &Approach::gates, defaulted | skip));
  }
};

// Where on a runway end the touchdown was. `lengthFt` and `widthFt` may be missing from the object form
// but not from the array form.
struct OnRunway {
  std::string airport;
  std::string end;
  double heading = 0;
  double lat = 0;
  double lon = 0;
  std::optional<double> lengthFt;
  std::optional<double> widthFt;
  double alongFt = 0;
  double acrossFt = 0;
  std::optional<double> rolloutAcrossFt;
  static constexpr auto describe() {
    using namespace rec;
    return record("OnRunway", member("airport", &OnRunway::airport), member("end", &OnRunway::end),
                  member("heading", &OnRunway::heading), member("lat", &OnRunway::lat),
                  member("lon", &OnRunway::lon), member("lengthFt", &OnRunway::lengthFt),
                  member("widthFt", &OnRunway::widthFt), member("alongFt", &OnRunway::alongFt),
                  member("acrossFt", &OnRunway::acrossFt),
                  member("rolloutAcrossFt", &OnRunway::rolloutAcrossFt, defaulted | skip));
  }
};

// The landing. Its first seven members are required, `rateFpm` and `g` only in the array form.
struct Touchdown {
  double t = 0;
  double lat = 0;
  double lon = 0;
  std::optional<double> rateFpm;
  std::optional<double> g;
  double speedKt = 0;
  std::uint32_t bounces = 0;
  std::optional<double> heading;
  std::optional<double> iasKt;
  std::optional<double> pitch;
  std::optional<double> bank;
  std::optional<double> windFrom;
  std::optional<double> windKt;
  std::optional<double> descentFpm;
  std::optional<OnRunway> runway;
  std::optional<double> oatC;
  std::optional<Approach> approach;
  static constexpr auto describe() {
    using namespace rec;
    return record("Touchdown", member("t", &Touchdown::t), member("lat", &Touchdown::lat),
                  member("lon", &Touchdown::lon), member("rateFpm", &Touchdown::rateFpm),
                  member("g", &Touchdown::g), member("speedKt", &Touchdown::speedKt),
                  member("bounces", &Touchdown::bounces),
                  member("heading", &Touchdown::heading, defaulted | skip),
                  member("iasKt", &Touchdown::iasKt, defaulted | skip),
                  member("pitch", &Touchdown::pitch, defaulted | skip),
                  member("bank", &Touchdown::bank, defaulted | skip),
                  member("windFrom", &Touchdown::windFrom, defaulted | skip),
                  member("windKt", &Touchdown::windKt, defaulted | skip),
                  member("descentFpm", &Touchdown::descentFpm, defaulted | skip),
                  member("runway", &Touchdown::runway, defaulted | skip),
                  member("oatC", &Touchdown::oatC, defaulted | skip),
                  member("approach", &Touchdown::approach, defaulted | skip));
  }
};

// A pause of the recording, written [from, to].
struct PauseSpan {
  double from = 0;
  double to = 0;
};

// From real time t on, the simulator's clock stood offsetS seconds ahead of UTC; written [t, offsetS].
struct ClockMark {
  double t = 0;
  double offsetS = 0;
};

// One flight of the logbook in its stored form.
struct Logged {
  std::string id;
  std::optional<std::string> sim;
  std::optional<std::string> aircraft;
  std::optional<std::string> model;
  std::optional<std::string> registration;
  std::optional<std::uint32_t> engines;
  std::optional<std::string> callsign;
  std::optional<std::string> airline;
  std::optional<std::string> flightNumber;
  std::optional<std::string> route;
  std::optional<std::string> plan;
  std::optional<Planned> planned;
  std::optional<Place> origin;
  std::optional<Place> destination;
  std::optional<Place> plannedOrigin;
  std::optional<Place> plannedDestination;
  bool volanta = false;
  double started = 0;
  double ended = 0;
  std::optional<double> parked;
  std::optional<Fix> takeoff;
  std::optional<Touchdown> touchdown;
  std::uint32_t touchAndGoes = 0;
  double distanceNm = 0;
  std::optional<double> maxAltitudeFt;
  std::optional<double> maxSpeedKt;
  std::optional<double> fuelStartKg;
  std::optional<double> fuelEndKg;
  std::vector<Point> points;
  std::vector<PauseSpan> pauses;
  std::optional<std::string> app;
  std::optional<double> maxRate;
  std::optional<double> unknownRateS;
  bool rateUnknown = false;
  bool slewed = false;
  std::optional<std::uint32_t> landingScore;
  std::optional<std::int32_t> utcOffsetMin;
  std::optional<GroupRef> group;
  std::optional<FlightXp> xp;
  std::vector<ClockMark> clock;
  std::optional<double> nightS;
  std::optional<std::uint32_t> nightLandings;
  std::optional<Imported> imported;
  std::optional<Crashed> crashed;
  std::optional<Note> note;

  // Appends the flight as one compact object.
  void serialize(std::string& out) const;
  // The same members as a value, keyed in byte order (the `flight` command's answer).
  nlohmann::json to_value() const;

  static constexpr auto describe() {
    using namespace rec;
    constexpr unsigned or_null = defaulted;        // always written, null when none
    constexpr unsigned if_any = defaulted | skip;  // written only when present, not empty or true
    return record(
        "Logged", member("id", &Logged::id, defaulted), member("sim", &Logged::sim, or_null),
        member("aircraft", &Logged::aircraft, or_null), member("model", &Logged::model, or_null),
        member("registration", &Logged::registration, or_null), member("engines", &Logged::engines, if_any),
        member("callsign", &Logged::callsign, or_null), member("airline", &Logged::airline, or_null),
        member("flightNumber", &Logged::flightNumber, if_any), member("route", &Logged::route, or_null),
        member("plan", &Logged::plan, if_any), member("planned", &Logged::planned, if_any),
        member("origin", &Logged::origin, or_null), member("destination", &Logged::destination, or_null),
        member("plannedOrigin", &Logged::plannedOrigin, if_any),
        member("plannedDestination", &Logged::plannedDestination, if_any),
        member("volanta", &Logged::volanta, defaulted), member("started", &Logged::started, defaulted),
        member("ended", &Logged::ended, defaulted), member("parked", &Logged::parked, or_null),
        member("takeoff", &Logged::takeoff, or_null), member("touchdown", &Logged::touchdown, or_null),
        member("touchAndGoes", &Logged::touchAndGoes, defaulted),
        member("distanceNm", &Logged::distanceNm, defaulted),
        member("maxAltitudeFt", &Logged::maxAltitudeFt, or_null),
        member("maxSpeedKt", &Logged::maxSpeedKt, or_null),
        member("fuelStartKg", &Logged::fuelStartKg, or_null),
        member("fuelEndKg", &Logged::fuelEndKg, or_null), member("points", &Logged::points, defaulted),
        member("pauses", &Logged::pauses, if_any), member("app", &Logged::app, if_any),
        member("maxRate", &Logged::maxRate, if_any), member("unknownRateS", &Logged::unknownRateS, if_any),
        member("rateUnknown", &Logged::rateUnknown, if_any), member("slewed", &Logged::slewed, if_any),
        member("landingScore", &Logged::landingScore, if_any),
        member("utcOffsetMin", &Logged::utcOffsetMin, if_any), member("group", &Logged::group, if_any),
        member("xp", &Logged::xp, if_any), member("clock", &Logged::clock, if_any),
        member("nightS", &Logged::nightS, if_any), member("nightLandings", &Logged::nightLandings, if_any),
        member("imported", &Logged::imported, if_any), member("crashed", &Logged::crashed, if_any),
        member("note", &Logged::note, if_any));
  }
};

// A flight from the program's own files. Throws rec::Error naming the first fault and where it lies.
Logged deserialize_logged(std::string_view text);

// A flight in the raw bytes of the site's answer. The reader holds every string of the document to
// UTF-8, skipped members' included, so the same reader serves: a flight that would not read back from
// our own files is refused as it arrives.
inline Logged deserialize_logged_synced(std::string_view bytes) {
  return deserialize_logged(bytes);
}

// unsaved.json: the flights whose own files are not written yet.
std::vector<Logged> read_logged_list(std::string_view text);

}  // namespace tbn::logbook

namespace tbn::rec {

template <>
struct Codec<logbook::Units> {
  static std::string expecting() { return "variant identifier"; }
  static void write(Writer& w, logbook::Units v);
  static void read(Reader& r, logbook::Units& v);
};

namespace detail {
// A pair of reals with named halves, written as a two-element array.
template <class P, double P::*First, double P::*Second>
struct RealPairCodec {
  using Array = std::array<double, 2>;
  static std::string expecting() { return Codec<Array>::expecting(); }
  static void write(Writer& w, const P& p) {
    w.begin_array();
    w.real(p.*First);
    w.real(p.*Second);
    w.end_array();
  }
  static void read(Reader& r, P& p) {
    Array a{};
    Codec<Array>::read(r, a);
    p.*First = a[0];
    p.*Second = a[1];
  }
};
}  // namespace detail

template <>
struct Codec<logbook::PauseSpan>
    : detail::RealPairCodec<logbook::PauseSpan, &logbook::PauseSpan::from, &logbook::PauseSpan::to> {};

template <>
struct Codec<logbook::ClockMark>
    : detail::RealPairCodec<logbook::ClockMark, &logbook::ClockMark::t, &logbook::ClockMark::offsetS> {};

}  // namespace tbn::rec
