#include "net/site.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "core/log.h"
#include "fakes/fake_site.h"

namespace tbn::net {
namespace {

using Kind = http::Error::Kind;

// A token or a key follows no redirect away from the address it was meant for, by any method.
TEST(SiteClient, ASecretFollowsNoRedirectAwayFromItsAddress) {
  testing::FakeSite site;
  testing::FakeSite elsewhere;
  ASSERT_TRUE(site.listening() && elsewhere.listening());
  elsewhere.otherwise("/take", testing::FakeSite::Answer::json(200, "taken"));
  site.otherwise("/here", testing::FakeSite::Answer::json(200, "here"));
  for (const auto& [path, status, target] : {std::tuple("/away", 307, elsewhere.base() + "/take"),
                                             std::tuple("/moved", 302, elsewhere.base() + "/take"),
                                             std::tuple("/home", 307, std::string("/here"))}) {
    testing::FakeSite::Answer redirect = testing::FakeSite::Answer::json(status, "");
    redirect.headers.emplace_back("Location", target);
    site.otherwise(path, redirect);
  }
  const http::Client on_the_site = site_client(std::chrono::seconds(5));
  const http::Client any = http_client(std::chrono::seconds(5));

  struct Case {
    const http::Client* client;
    http::Request request;
    std::string body;  // of the answer; empty when the redirect is refused
  };
  http::Request key = http::Request::post_json(site.base() + "/away", R"({"key":"the-key"})");
  http::Request token;
  token.url = site.base() + "/moved";
  token.headers.push_back({"Authorization", "Bearer the-token"});
  http::Request home = key;
  home.url = site.base() + "/home";
  http::Request plain;
  plain.url = site.base() + "/moved";
  const std::vector<Case> cases = {
      {&on_the_site, key, ""},      {&on_the_site, token, ""}, {&any, token, ""},
      {&on_the_site, home, "here"}, {&any, plain, "taken"},
  };
  for (const Case& c : cases) {
    const http::Outcome outcome = c.client->send(c.request);
    if (c.body.empty()) {
      ASSERT_FALSE(outcome.ok()) << c.request.url;
      EXPECT_EQ(outcome.error().kind(), Kind::unreachable);
      EXPECT_EQ(outcome.error().text(), "a redirect to another address was refused");
    } else {
      ASSERT_TRUE(outcome.ok()) << outcome.error().text();
      EXPECT_EQ(outcome.response().body, c.body);
    }
  }
  // Only the request without a secret went there, and without one.
  const auto taken = elsewhere.requests();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_FALSE(taken[0].header("Authorization"));
  EXPECT_EQ(taken[0].body, "");
  EXPECT_EQ(site.requests_to("/here").at(0).body, R"({"key":"the-key"})");
}

TEST(RequestErrorMessage, NamesTheServiceAndEndsWithTheHint) {
  struct Case {
    std::string service;
    http::Error error;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"the site",
       {Kind::unreachable, "Couldn't connect to server"},
       "Can't reach the site: check your connection"},
      {"the site",
       {Kind::timed_out, "Timeout was reached"},
       "The site took too long to answer: check your connection"},
      {"the site", http::Error::refused(499), "The site turned it down (499): try again later"},
      {"the site", http::Error::refused(500), "The site couldn't answer just now: try again later"},
      {"the site", http::Error::refused(404), "The site turned it down (404): try again later"},
      {"NOAA", http::Error::unreadable("expected value at line 1"),
       "NOAA's answer made no sense: try again later"},
      {"openAIP", {Kind::timed_out, "t"}, "openAIP took too long to answer: check your connection"},
      {"Planespotters", {Kind::unreachable, "u"}, "Can't reach Planespotters: check your connection"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(request_error_message(c.service, c.error), c.sentence) << c.error.text();
}

TEST(RequestFailureKind, LogsTheServiceAndTheErrorOnceAtWarn) {
  log::Capture capture;
  const RequestFailure failure = request_failure_kind("SimBrief", http::Error::refused(503));
  EXPECT_EQ(failure.kind, Kind::status);
  EXPECT_EQ(failure.status, 503);
  EXPECT_EQ(request_failure_text(failure, "SimBrief"), "SimBrief couldn't answer just now");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].target, "tailbeacon::link");
  EXPECT_EQ(records[0].text, "SimBrief: the answer was 503 Service Unavailable");
}

TEST(Capitalise, TheOnlyBeforeABlankAndFirstByUnicode) {
  const std::vector<std::pair<std::string, std::string>> the = {
      {"the site", "The site"}, {"the ", "The "},          {"the", "the"}, {"theatre", "theatre"},
      {"The site", "The site"}, {"THE site", "THE site"},  {"", ""},       {"the  two", "The  two"},
      {"NOAA", "NOAA"},         {" the site", " the site"}};
  for (const auto& [in, out] : the) EXPECT_EQ(capitalise_the(in), out) << in;

  const std::vector<std::pair<std::string, std::string>> first = {
      {"code taken", "Code taken"}, {"élan", "Élan"}, {"ßtraße", "SStraße"}, {"1st", "1st"},
      {"Already", "Already"},       {"ǆ", "Ǆ"},       {"ﬁne", "FIne"}};
  for (const auto& [in, out] : first) EXPECT_EQ(capitalise_first(in), out) << in;
}

TEST(SiteUrl, NeverEndsInASlash) {
  for (const char* base : {"https://example.test", "https://example.test/", "https://example.test///"}) {
    set_site_url(base);
    EXPECT_EQ(site_url(), "https://example.test") << base;
  }
  EXPECT_EQ(user_agent(), "tailbeacon/0.5.1 (+https://example.test)");
}

TEST(ReadBodyLimited, TheCapIsInclusiveAndAnAnnouncedLengthIsEnough) {
  http::Response exact;
  exact.status = 200;
  exact.body = std::string(16, 'x');
  exact.content_length = 16;
  auto read = read_body_limited(exact, 16, "NOAA");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), exact.body);

  http::Response longer = exact;
  longer.body += "x";
  longer.content_length.reset();
  EXPECT_EQ(read_body_limited(longer, 16, "NOAA").sentence(), "NOAA's answer was too long");

  http::Response announced = exact;
  announced.body = "short";
  announced.content_length = 17;
  EXPECT_EQ(read_body_limited(announced, 16, "the site").sentence(), "The site's answer was too long");

  http::Response dropped;
  dropped.status = 200;
  dropped.too_long = true;
  EXPECT_EQ(read_body_limited(dropped, 16, "openAIP").sentence(), "openAIP's answer was too long");
}

TEST(ReadBodyLimited, AFailedReadIsUnreadableUnlessItTimedOut) {
  http::Response cut;
  cut.status = 200;
  cut.body_error = http::Error(Kind::unreadable, "Transferred a partial file");
  EXPECT_EQ(read_body_limited(cut, 100, "NOAA").sentence(), "NOAA's answer made no sense: try again later");
  cut.body_error = http::Error(Kind::timed_out, "Operation timed out");
  EXPECT_EQ(read_body_limited(cut, 100, "NOAA").sentence(),
            "NOAA took too long to answer: check your connection");
}

}  // namespace
}  // namespace tbn::net
