// The weather records the State, the airport panel and the conditions rating carry: a METAR as
// the aviation weather service gives it, the weather at a place (the forecast model's, or the
// nearest report's standing in for it) and an airport's ATIS with the runways it names in use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tbn::weather {

struct CloudLayer {
  std::string cover;
  std::optional<double> baseFt;

  static constexpr auto describe() {
    using namespace rec;
    return record("CloudLayer", member("cover", &CloudLayer::cover), member("baseFt", &CloudLayer::baseFt));
  }
};

// The service's values, units unchanged: visibility in statute miles, QNH in hectopascals.
struct Metar {
  std::string station;
  std::optional<double> observed;
  std::string raw;
  std::optional<std::string> category;
  std::optional<double> windFrom;
  std::optional<double> windKt;
  std::optional<double> gustKt;
  std::optional<double> visibilitySm;
  bool visibilityMore = false;
  std::optional<double> tempC;
  std::optional<double> dewC;
  std::optional<double> qnhHpa;
  std::optional<std::string> weather;
  std::vector<CloudLayer> clouds;

  static constexpr auto describe() {
    using namespace rec;
    using M = Metar;
    return record("Metar", member("station", &M::station), member("observed", &M::observed),
                  member("raw", &M::raw), member("category", &M::category), member("windFrom", &M::windFrom),
                  member("windKt", &M::windKt), member("gustKt", &M::gustKt),
                  member("visibilitySm", &M::visibilitySm), member("visibilityMore", &M::visibilityMore),
                  member("tempC", &M::tempC), member("dewC", &M::dewC), member("qnhHpa", &M::qnhHpa),
                  member("weather", &M::weather), member("clouds", &M::clouds));
  }
};

// Another station's report standing in for a place that has none.
struct NearestReport {
  std::string station;
  std::optional<std::string> name;
  double nm = 0;
  double bearing = 0;
  std::string raw;
  std::optional<std::string> category;

  static constexpr auto describe() {
    using namespace rec;
    using N = NearestReport;
    return record("NearestReport", member("station", &N::station), member("name", &N::name),
                  member("nm", &N::nm), member("bearing", &N::bearing), member("raw", &N::raw),
                  member("category", &N::category));
  }
};

// Metres, feet, knots and degrees Celsius; `code` is a WMO weather interpretation code.
struct LocalWeather {
  std::optional<double> observed;
  std::optional<double> windFrom;
  std::optional<double> windKt;
  std::optional<double> gustKt;
  std::optional<double> visibilityM;
  std::optional<double> tempC;
  std::optional<double> dewC;
  std::optional<double> pressureHpa;
  std::optional<double> cloudPct;
  std::optional<double> code;
  std::optional<NearestReport> from;

  static constexpr auto describe() {
    using namespace rec;
    using L = LocalWeather;
    return record("LocalWeather", member("observed", &L::observed), member("windFrom", &L::windFrom),
                  member("windKt", &L::windKt), member("gustKt", &L::gustKt),
                  member("visibilityM", &L::visibilityM), member("tempC", &L::tempC),
                  member("dewC", &L::dewC), member("pressureHpa", &L::pressureHpa),
                  member("cloudPct", &L::cloudPct), member("code", &L::code), member("from", &L::from, skip));
  }
};

struct Atis {
  std::string source;   // "faa" or "vatsim"
  std::string station;  // the code as asked ("faa"), the first station's callsign ("vatsim")
  std::optional<std::string> letter;
  std::string text;
  std::vector<std::string> arrivals;
  std::vector<std::string> departures;

  static constexpr auto describe() {
    using namespace rec;
    return record("Atis", member("source", &Atis::source), member("station", &Atis::station),
                  member("letter", &Atis::letter), member("text", &Atis::text),
                  member("arrivals", &Atis::arrivals), member("departures", &Atis::departures));
  }
};

}  // namespace tbn::weather
