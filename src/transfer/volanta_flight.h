// The flight Volanta tracks, read from the three values its overlay sends (the flight, its rich
// status and the latest position): names capped, airports, the diversion, distances, the time to go
// and the status in words. Pure: nothing is kept, fetched or logged.
#pragma once

#include <optional>
#include <string>

#include "app/state.h"
#include "core/record.h"

namespace tbn::volanta {

using Json = state::Json;

struct VolantaAirport {
  std::string icao;
  std::optional<std::string> iata;
  std::optional<std::string> name;
  std::optional<double> latitude;
  std::optional<double> longitude;
  static constexpr auto describe() {
    using namespace rec;
    using A = VolantaAirport;
    return record("VolantaAirport", member("icao", &A::icao), member("iata", &A::iata),
                  member("name", &A::name), member("latitude", &A::latitude),
                  member("longitude", &A::longitude));
  }
};

// Every member is written, an absent one as null.
struct VolantaFlight {
  std::optional<std::string> callsign;
  std::optional<std::string> flightNumber;
  std::optional<std::string> airline;
  std::optional<std::string> aircraft;
  std::optional<std::string> registration;
  std::optional<VolantaAirport> origin;
  std::optional<VolantaAirport> arrival;
  bool diverted = false;
  std::optional<VolantaAirport> alternate;
  std::optional<std::string> route;
  std::optional<std::string> status;
  bool live = false;
  std::optional<double> progress;
  std::optional<double> flownNm;
  std::optional<double> remainingNm;
  std::optional<double> totalNm;
  std::optional<double> eteMin;
  std::optional<std::string> departed;
  std::optional<std::string> scheduledArrival;
  static constexpr auto describe() {
    using namespace rec;
    using F = VolantaFlight;
    return record("VolantaFlight", member("callsign", &F::callsign), member("flightNumber", &F::flightNumber),
                  member("airline", &F::airline), member("aircraft", &F::aircraft),
                  member("registration", &F::registration), member("origin", &F::origin),
                  member("arrival", &F::arrival), member("diverted", &F::diverted),
                  member("alternate", &F::alternate), member("route", &F::route),
                  member("status", &F::status), member("live", &F::live), member("progress", &F::progress),
                  member("flownNm", &F::flownNm), member("remainingNm", &F::remainingNm),
                  member("totalNm", &F::totalNm), member("eteMin", &F::eteMin),
                  member("departed", &F::departed), member("scheduledArrival", &F::scheduledArrival));
  }
};

// A string trimmed of Unicode white space and cut to 120 characters; none when nothing is left.
std::optional<std::string> volanta_text(const Json& value);
// The airport object's codes, name and place, its ICAO code falling back on `icao`; only `icao`
// when the airport isn't an object. None without an ICAO code.
std::optional<VolantaAirport> read_volanta_airport(const Json& airport, const Json& icao);
// "YYYY-MM-DDTHH:MM:SS" from the text's first 19 characters, with "Z" after it.
std::optional<std::string> volanta_time(const Json& value);
// The rich status in words: "TaxiToRunway" with "27L" gives "Taxi to 27L".
std::optional<std::string> volanta_status(const Json& rich_status);
// None when `flight` isn't an object.
std::optional<VolantaFlight> read_volanta_flight(const Json& flight, const Json& rich_status,
                                                 const Json& latest_position);
// The record in the State's form (null for none).
Json flight_value(const std::optional<VolantaFlight>& flight);

}  // namespace tbn::volanta
