/*
 * Checks which flight codes, search texts and page paths may reach the site, and what becomes of
 * its answers. The fixture runs each lookup task to its end against a fake site that gives out
 * answers queued by path and records the requests made, so an answer has to be queued before the
 * call that uses it. Page opening needs no fixture: an opener passed in takes the place of the
 * browser, and the address comes from net::set_site_url.
 */
#include "social/site_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "social/pilots.h"
#include "support/run_task.h"
#include "unit/account/site_fixture.h"

namespace tbn::pilots {
namespace {

using tbn::testing::FakeSite;
using tbn::testing::run_task;
using Json = state::Json;

class SitePagesTest : public account::AccountSiteTest {
 protected:
  // The base set-up goes first, so that manage_pilots gets an app whose fixture is ready.
  void SetUp() override {
    AccountSiteTest::SetUp();
    manage_pilots(app, std::nullopt);
  }
  app::Result<Json> flight(std::string code) { return run_task(runtime, pilot_flight(app, std::move(code))); }
  Json search(std::string query) { return run_task(runtime, find_on_site(app, std::move(query))); }
};

TEST_F(SitePagesTest, AFlightIsAskedForOnlyBySixCapitals) {
  // Besides wrong lengths, lower case and a digit, two codes are subtle. "ABCDE " is six bytes
  // long, so it shows that the code isn't trimmed into shape, and Ä is a capital but not one of A
  // to Z.
  for (const std::string code : {"ABCDE", "ABCDEFG", "abcdef", "ABC1EF", "", "ÄBCDEF", "ABCDE "}) {
    SCOPED_TRACE(code);
    auto answer = flight(code);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.sentence(), "not a code");
  }
  // The refusal comes before the network: a bad code costs no request.
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(SitePagesTest, AFlightsAnswerIsPassedOnOrTurnedIntoTheSitesSentence) {
  site.queue("/api/flight/QWERTY",
             FakeSite::Answer::json(200, R"({"flight":{"origin":null},"track":[1,2,3]})"));
  auto answer = flight("QWERTY");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().dump(), R"({"flight":{"origin":null},"track":[1,2,3]})");
  EXPECT_EQ(site.requests_to("/api/flight/QWERTY").size(), 1u);

  // The site's own error text is used with its first letter raised, "no such flight" becoming "No
  // such flight". A 500 without such a text gets a general sentence, and a 200 whose body isn't
  // JSON counts as a failure too.
  const std::pair<FakeSite::Answer, std::string> refusals[] = {
      {FakeSite::Answer::json(404, R"({"error":"no such flight"})"), "No such flight"},
      {FakeSite::Answer::json(500, "{}"), "Something went wrong on the site: try again"},
      {FakeSite::Answer::json(200, "<html>"), "The site's answer made no sense: try again later"},
  };
  for (const auto& [refusal, sentence] : refusals) {
    SCOPED_TRACE(sentence);
    site.queue("/api/flight/ABCDEF", refusal);
    auto refused = flight("ABCDEF");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.sentence(), sentence);
  }
}

TEST_F(SitePagesTest, TheSearchSendsTheTrimmedCutQueryEncodedByteByByte) {
  // Spaces at the ends go, the Unicode ones U+3000 and U+00A0 included, and the rest is cut to 40
  // characters, not bytes. In the last case 39 q's and two é's make 41 characters: one é stays,
  // and its two bytes become %C3%A9. Cutting at 40 bytes would split it.
  const std::pair<std::string, std::string> cases[] = {
      {"  é b  ", "%C3%A9%20b"},
      {"a+b&c=d/e?", "a%2Bb%26c%3Dd%2Fe%3F"},
      {"Az09-._~", "Az09-._~"},
      {"", ""},
      {"\u3000 x\u00a0", "x"},
      {std::string(50, 'q'), std::string(40, 'q')},
      {std::string(39, 'q') + "éé", std::string(39, 'q') + "%C3%A9"},
  };
  for (const auto& [query, encoded] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(search_query(query), encoded);
  }
  site.queue("/api/search", FakeSite::Answer::json(200, R"({"pilots":[{"handle":"kea"}],"flights":[]})"));
  EXPECT_EQ(search("  é b  ").dump(), R"({"pilots":[{"handle":"kea"}],"flights":[]})");
  ASSERT_EQ(site.requests_to("/api/search").size(), 1u);
  // The fake site matches on the path alone, while target keeps the query string as it was sent.
  EXPECT_EQ(site.requests_to("/api/search")[0].target, "/api/search?q=%C3%A9%20b");
}

TEST_F(SitePagesTest, TheSearchFallsBackToNothingFoundWhateverGoesWrong) {
  FakeSite::Answer not_json;
  not_json.body = "<html>";
  FakeSite::Answer hang_up;
  hang_up.hang_up = true;
  // The 500 carries a list of pilots to show that the body of an error answer isn't used as a
  // result.
  for (const auto& answer : {FakeSite::Answer::json(500, R"({"pilots":[1]})"), not_json, hang_up}) {
    site.queue("/api/search", answer);
    EXPECT_EQ(search("kea").dump(), R"({"pilots":[],"flights":[]})");
  }
  // The query did go out, so the empty result is a fallback and not a refusal to ask.
  EXPECT_EQ(site.requests_to("/api/search").back().target, "/api/search?q=kea");
}

TEST(SitePages, OnlyTheListedPagesOpenAndNoPathClimbsOutOfItsPrefix) {
  // Fixed pages match exactly, with their case, query and closing slash: period=7d is listed,
  // period=90d isn't. After a prefix such as /code/ or /@ the rest may be empty or hold dots, as
  // in "a..b", but a whole segment of "." or ".." is refused. Blog names are stricter: lower case,
  // single hyphens between words, and no further segment.
  const std::pair<std::string, bool> cases[] = {
      {"/leaderboards?period=30d&scope=friends", true},
      {"/leaderboards?period=7d", true},
      {"/leaderboards?period=90d", false},
      {"/Leaderboards", false},
      {"/bugs", true},
      {"/bugs/", false},
      {"/admin", true},
      {"/admin/", false},
      {"/privacy/diagnostics", true},
      {"/@ab_1/debrief/2026", true},
      {"/@ab_1", true},
      {"/@", true},
      {"/code/", true},
      {"/group/", true},
      {"/debrief/2026", true},
      {"/code/QWERTY", true},
      {"/group/AbC-12_x", true},
      {"/@ab 1", false},
      {"/@ab%201", false},
      {"/@ab?x=1", false},
      {"/code/../admin", false},
      {"/code/../account", false},
      {"/group/..", false},
      {"/group/.", false},
      {"/@/../x", false},
      {"/@ab/./debrief", false},
      {"/@a.b", true},
      {"/code/a..b", true},
      {"/blog/hello-world", true},
      {"/blog/a--b", false},
      {"/blog/-a", false},
      {"/blog/Hello", false},
      {"/blog/", false},
      {"/blog/a/b", false},
      {"/blog", true},
      {"/wiki", true},
      {"/", false},
      {"", false},
      {"https://elsewhere.example/", false},
  };
  for (const auto& [path, listed] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(on_site_list(path), listed);
  }
}

TEST(SitePages, AListedPageOpensOnTheSiteAndAFailureToOpenIsDropped) {
  net::set_site_url("https://site.example");
  std::vector<std::string> opened;
  // This opener fails each time, yet the calls below carry on to the next page, since its error
  // goes no further.
  const Opener open = [&opened](const std::string& url) -> std::optional<std::string> {
    opened.push_back(url);
    return "no browser";
  };
  open_on_site("/blog/hello-world", open);
  open_on_site("/code/../admin", open);
  open_on_site("/@ab_1", open);
  // The path with ".." never reached the opener; the other two arrive in order with the site's
  // address in front.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://site.example/blog/hello-world",
                                              "https://site.example/@ab_1"}));
}

}  // namespace
}  // namespace tbn::pilots
