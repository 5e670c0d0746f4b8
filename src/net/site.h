// What every request to the site or to an outside service shares: the site's base address, the
// program's HTTP clients, an answer's body read under a cap, and the one sentence a failed request
// reaches the pilot as. The sentence names the service ("the site", "NOAA", "SimBrief" ...) and
// ends with a hint; the technical detail goes to the log alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "net/http.h"

namespace tbn::net {

// The site's base address with every trailing "/" removed: the build setting, unless the test
// harness moved it to a fake.
std::string site_url();
void set_site_url(std::string base);

// "tailbeacon/<version> (+<base address>)".
std::string user_agent();

// A client with the program's user agent and this total time-out for each request.
http::Client http_client(std::chrono::seconds timeout);
// The same for the site's requests, which carry the pilot's token, the link's or a key: a redirect
// is followed only on the site's own scheme, host and port.
http::Client site_client(std::chrono::seconds timeout);

// The client of the signed-in pilot's profile, procedures, banner, leaderboards, group and
// friends requests.
struct Profiles {
  http::Client client;
};
// Builds the 30-second client and registers it as the managed state Profiles.
void manage_http_client(app::App& app);

// How a request failed, as the pilot is told.
struct RequestFailure {
  http::Error::Kind kind = http::Error::Kind::unreachable;
  std::uint16_t status = 0;  // for Kind::status
};

// Logs the failure (warn, "<service>: <error>") and classes it.
RequestFailure request_failure_kind(std::string_view service, const http::Error& error);
// The sentence without its hint: "The site took too long to answer".
std::string request_failure_text(const RequestFailure& failure, std::string_view service);
// The whole sentence: "The site took too long to answer: check your connection". Logs as above.
std::string request_error_message(std::string_view service, const http::Error& error);

// "the site" -> "The site"; any text not starting with exactly "the " is given back unchanged.
std::string capitalise_the(std::string_view text);
// The first character in its upper-case form (by Unicode's full mapping), the rest unchanged.
std::string capitalise_first(std::string_view text);

// The answer's whole body, or the sentence: "<Service>'s answer was too long" when it is announced
// or turns out longer than `cap` bytes (inclusive), the request's failure when reading it failed.
// Send the request with `body_cap` set to the same cap so that nothing beyond it is downloaded.
app::Result<std::string> read_body_limited(const http::Response& response, std::uint64_t cap,
                                           std::string_view service);

}  // namespace tbn::net
