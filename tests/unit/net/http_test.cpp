/*
 * Tests the HTTP client against a fake site that answers by path and records what it received, so
 * a test can check both ends: the Outcome the caller gets and the request that went out. An
 * Outcome holds either a Response, even for a status such as 302, or an Error whose kind says why
 * no answer came; a body that fails after the head is reported inside the Response. The site's
 * answers are set up before the requests are sent. The last two tests stand apart: loading libcurl
 * by name at run time, and the text of a status line.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_site.h"
#include "net/curl_library.h"

namespace tbn::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeSite;

Client client(std::chrono::milliseconds timeout = 5000ms, Redirects redirects = {}) {
  return Client(ClientOptions{"tailbeacon/test (+http://fake)", timeout, std::nullopt, std::move(redirects)});
}

Request get(const FakeSite& site, const std::string& path) {
  Request request;
  request.url = site.base() + path;
  return request;
}

TEST(HttpClient, SendsItsUserAgentHeadersAndBodyAndKeepsTheConnection) {
  FakeSite site;
  ASSERT_TRUE(site.listening());
  FakeSite::Answer created = FakeSite::Answer::json(201, R"({"ok":true})");
  created.headers.emplace_back("X-Answer", "yes");
  site.otherwise("/api/thing", created);

  const Client c = client();
  Request request = Request::post_json(site.base() + "/api/thing", R"({"a":1})");
  request.headers.push_back({"Authorization", "Bearer abc"});
  // The same Client sends the same request twice: the second round shows that sending doesn't use
  // the request up, and gives the connection numbers compared at the end.
  for (int i = 0; i < 2; ++i) {
    Outcome outcome = c.send(request);
    ASSERT_TRUE(outcome.ok()) << outcome.error().text();
    const Response& response = outcome.response();
    EXPECT_EQ(response.status, 201);
    EXPECT_TRUE(response.success());
    EXPECT_EQ(response.body, R"({"ok":true})");
    // Set as X-Answer, found as x-answer: header names are looked up without regard to case.
    EXPECT_EQ(response.header("x-answer"), "yes");
    EXPECT_EQ(response.content_length, 11u);
  }

  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/thing");
    EXPECT_EQ(r.body, R"({"a":1})");
    EXPECT_EQ(r.header("User-Agent"), "tailbeacon/test (+http://fake)");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Authorization"), "Bearer abc");
    EXPECT_FALSE(r.header("Expect").has_value());
  }
  EXPECT_EQ(requests[0].connection, requests[1].connection) << "the second request reuses the connection";
}

TEST(HttpClient, SendsEachMethodWithItsBody) {
  FakeSite site;
  site.otherwise("/thing", FakeSite::Answer::json(200, "body"));
  const Client c = client();
  struct Case {
    Method method;
    std::string body;
    std::string name;
  };
  const std::vector<Case> cases = {{Method::get, "", "GET"},       {Method::head, "", "HEAD"},
                                   {Method::post, "{}", "POST"},   {Method::put, "{\"a\":1}", "PUT"},
                                   {Method::patch, "[]", "PATCH"}, {Method::del, "", "DELETE"}};
  // One Client runs through the methods in turn, so a setting left over from one request, such as
  // HEAD's lack of a body, would show in the next.
  for (const auto& test : cases) {
    Request request = get(site, "/thing");
    request.method = test.method;
    request.body = test.body;
    Outcome outcome = c.send(request);
    ASSERT_TRUE(outcome.ok()) << test.name << ": " << outcome.error().text();
    // A HEAD answer carries no body, though the site is set to give one.
    EXPECT_EQ(outcome.response().body, test.method == Method::head ? "" : "body") << test.name;
    const auto sent = site.requests().back();
    EXPECT_EQ(sent.method, test.name);
    EXPECT_EQ(sent.body, test.body) << test.name;
  }
}

TEST(HttpClient, SendsEmptyHeadersEmptyAndNoTypeOfItsOwn) {
  FakeSite site;
  site.otherwise("/thing", FakeSite::Answer::json(200, "{}"));
  const Client c = client();
  struct Case {
    Method method;
    std::string body;
    std::vector<Header> headers;
    std::optional<std::string> type;   // the Content-Type the site hears
    std::optional<std::string> empty;  // the X-Empty header the site hears
  };
  // For type and empty, an empty string means the header arrived without a value, and nullopt
  // means it did not arrive. libcurl by itself drops a header given as a name and colon with
  // nothing after, and adds a form type to a POST body, so the client has to prevent both.
  const std::vector<Case> cases = {
      {Method::put, "\xff\xd8", {{"Content-Type", ""}, {"X-Empty", ""}}, "", ""},
      {Method::put, "bytes", {}, std::nullopt, std::nullopt},
      {Method::post, "a=b", {}, std::nullopt, std::nullopt},
      {Method::del, "", {}, std::nullopt, std::nullopt},
      {Method::put, "x", {{"content-type", "image/jpeg"}}, "image/jpeg", std::nullopt},
  };
  for (const auto& test : cases) {
    Request request = get(site, "/thing");
    request.method = test.method;
    request.body = test.body;
    request.headers = test.headers;
    ASSERT_TRUE(c.send(request).ok());
    const auto sent = site.requests().back();
    EXPECT_EQ(sent.body, test.body);
    EXPECT_EQ(sent.header("Content-Type"), test.type) << sent.method << " " << test.body;
    EXPECT_EQ(sent.header("X-Empty"), test.empty) << sent.method << " " << test.body;
  }
}

TEST(HttpClient, ClassesEachWayOfGettingNoAnswer) {
  FakeSite site;
  FakeSite::Answer silent;
  silent.hang_up = true;
  site.otherwise("/hang-up", silent);
  FakeSite::Answer late = FakeSite::Answer::json(200, "{}");
  late.delay = 5s;
  site.otherwise("/late", late);
  FakeSite::Answer cut = FakeSite::Answer::json(200, "partial");
  // The head announces 100 bytes, but only the 7 of "partial" follow.
  cut.announced = 100;
  site.otherwise("/cut", cut);

  // Only the late answer is waited for less than it takes; the others have all the time they need.
  const Client c = client(60s);
  Outcome hung_up = c.send(get(site, "/hang-up"));
  ASSERT_FALSE(hung_up.ok());
  EXPECT_EQ(hung_up.error().kind(), Error::Kind::unreachable);

  // The answer takes 5 seconds and the limit is 300 milliseconds. The error's text must not repeat
  // the query of the address, which can hold a key.
  Outcome timed_out = client(300ms).send(get(site, "/late?key=secret-in-the-address"));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind(), Error::Kind::timed_out);
  EXPECT_EQ(timed_out.error().text().find("secret-in-the-address"), std::string::npos);

  // The head came, the body didn't: an answer whose body is unreadable.
  Outcome partial = c.send(get(site, "/cut"));
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(partial.response().status, 200);
  ASSERT_TRUE(partial.response().body_error.has_value());
  EXPECT_EQ(partial.response().body_error->kind(), Error::Kind::unreadable);

  // This relies on nothing listening on local port 9, so that the connection is refused.
  Request nowhere;
  nowhere.url = "http://127.0.0.1:9/?token=secret-in-the-address";
  Outcome refused = c.send(nowhere);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::unreachable);
  EXPECT_EQ(refused.error().text().find("secret-in-the-address"), std::string::npos)
      << refused.error().text();

  Request other_scheme;
  other_scheme.url = "file:///etc/passwd";
  // libcurl can be built with support for file addresses, so the client has to limit the schemes
  // itself; the refusal has the same kind as a failed connection.
  EXPECT_EQ(c.send(other_scheme).error().kind(), Error::Kind::unreachable);
}

TEST(HttpClient, ARequestsOwnTimeOutWinsOverTheClients) {
  FakeSite site;
  FakeSite::Answer late = FakeSite::Answer::json(200, "{}");
  late.delay = 5s;
  site.otherwise("/late", late);
  site.otherwise("/soon", FakeSite::Answer::json(200, "{}"));

  Request shorter = get(site, "/late");
  shorter.timeout = 300ms;
  Outcome timed_out = client(60s).send(shorter);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind(), Error::Kind::timed_out);

  // Longer than the client's own, too.
  Request longer = get(site, "/soon");
  longer.timeout = 60s;
  // With the client's 1 millisecond in force this would most likely time out; the answer shows
  // that the request's 60 seconds replace it, rather than the smaller of the two being taken.
  Outcome answered = client(1ms).send(longer);
  ASSERT_TRUE(answered.ok()) << answered.error().text();
  EXPECT_EQ(answered.response().status, 200);
}

TEST(HttpClient, KeepsNoMoreOfABodyThanTheCap) {
  FakeSite site;
  site.otherwise("/sixteen", FakeSite::Answer::json(200, std::string(16, 'x')));
  FakeSite::Answer unannounced = FakeSite::Answer::json(200, std::string(17, 'x'));
  // Without a Content-Length the client can't know the size ahead and finds out only when the 17th
  // byte passes the cap of 16.
  unannounced.length = false;
  site.otherwise("/seventeen", unannounced);
  FakeSite::Answer announced = FakeSite::Answer::json(206, "short");
  announced.announced = 17;
  site.otherwise("/announced", announced);

  const Client c = client();
  auto capped = [&](const std::string& path) {
    Request request = get(site, path);
    request.body_cap = 16;
    return c.send(request);
  };
  // The cap is inclusive: 16 bytes against a cap of 16 are kept whole.
  Outcome exact = capped("/sixteen");
  ASSERT_TRUE(exact.ok());
  EXPECT_FALSE(exact.response().too_long);
  EXPECT_EQ(exact.response().body.size(), 16u);

  Outcome over = capped("/seventeen");
  ASSERT_TRUE(over.ok());
  EXPECT_TRUE(over.response().too_long);
  EXPECT_FALSE(over.response().content_length.has_value());

  // The announced 17 exceeds 16, so the answer is marked too long from its head; even the 5 bytes
  // of "short" aren't kept, but the status is.
  Outcome too_long_ahead = capped("/announced");
  ASSERT_TRUE(too_long_ahead.ok());
  EXPECT_EQ(too_long_ahead.response().status, 206);
  EXPECT_TRUE(too_long_ahead.response().too_long);
  EXPECT_TRUE(too_long_ahead.response().body.empty()) << "nothing is read past an announced length";
}

TEST(HttpClient, FollowsRedirectsByItsRule) {
  FakeSite site;
  FakeSite::Answer moved = FakeSite::Answer::json(302, "");
  moved.headers.emplace_back("Location", "/two");
  site.otherwise("/one", moved);
  FakeSite::Answer again = FakeSite::Answer::json(307, "");
  again.headers.emplace_back("Location", "/three");
  site.otherwise("/two", again);
  site.otherwise("/three", FakeSite::Answer::json(200, "here"));

  Outcome followed = client().send(get(site, "/one"));
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.response().status, 200);
  EXPECT_EQ(followed.response().body, "here");

  // With a limit of 0 the redirect itself is the answer, not an error.
  Outcome not_followed = client(5000ms, Redirects{0, {}}).send(get(site, "/one"));
  ASSERT_TRUE(not_followed.ok());
  EXPECT_EQ(not_followed.response().status, 302);

  std::vector<std::pair<std::string, std::size_t>> asked;
  // Called before a redirect is followed, with the target made absolute and the number of
  // addresses visited so far. A returned text stops the request and becomes the error's text;
  // nullopt lets it go on. The view is copied since it need not outlive the call.
  Redirects checked{10, [&](std::string_view target, std::size_t visited) -> std::optional<std::string> {
                      asked.emplace_back(std::string(target), visited);
                      if (target.ends_with("/three")) return "only the first redirect is followed";
                      return std::nullopt;
                    }};
  Outcome refused = client(5000ms, checked).send(get(site, "/one"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::unreachable);
  EXPECT_EQ(refused.error().text(), "only the first redirect is followed");
  // Going from /one to /two gives 1, from /two to /three gives 2; the refused target is recorded
  // too.
  const std::vector<std::pair<std::string, std::size_t>> expected = {{site.base() + "/two", 1},
                                                                     {site.base() + "/three", 2}};
  EXPECT_EQ(asked, expected);
}

// libcurl, left to itself, sends a request again on a fresh connection when the reused one closes
// before any answer; the peer may have acted on it, so one with a body goes once.
TEST(HttpClient, ARequestWithABodyGoesOnceWhenItsReusedConnectionClosesUnanswered) {
  struct Case {
    Method method;
    std::string body;
    std::size_t sent;
  };
  // A sent of 2 means the request was tried again and answered. PUT and DELETE, which HTTP counts
  // as repeatable, still go once here because they carry a body.
  const std::vector<Case> cases = {{Method::post, "{}", 1},
                                   {Method::patch, R"({"a":1})", 1},
                                   {Method::put, "[]", 1},
                                   {Method::del, "{}", 1},
                                   {Method::get, "", 2}};
  for (const Case& test : cases) {
    FakeSite site;
    site.otherwise("/warm", FakeSite::Answer::json(200, "{}"));
    FakeSite::Answer gone;
    gone.hang_up = true;
    // The queued answer is used once and hangs up; a second attempt gets the 200 set below.
    site.queue("/api/groups/g/decline", gone);
    site.otherwise("/api/groups/g/decline", FakeSite::Answer::json(200, "{}"));
    const Client c = client();
    // Opens the connection that the next request then reuses; on a fresh connection the case would
    // not arise.
    ASSERT_TRUE(c.send(get(site, "/warm")).ok());

    Request request = get(site, "/api/groups/g/decline");
    request.method = test.method;
    request.body = test.body;
    const Outcome outcome = c.send(request);
    const auto asked = site.requests_to("/api/groups/g/decline");
    ASSERT_EQ(asked.size(), test.sent) << test.body;
    EXPECT_EQ(asked.front().connection, 1u) << "on the reused connection";
    EXPECT_EQ(asked.front().body, test.body);
    EXPECT_EQ(outcome.ok(), test.sent == 2) << test.body;
  }
}

TEST(CurlLibrary, BindsEveryCallOrSaysWhyItCant) {
  struct Case {
    const char* soname;
    std::string error;  // empty: loads
  };
  // The last library opens but has no curl calls, so it fails at the symbol lookup instead of at
  // the opening. The first case needs libcurl installed where the test runs.
  const Case cases[] = {
      {"libcurl.so.4", ""},
      {"libtailbeacon-absent.so.1", "libtailbeacon-absent.so.1: cannot open shared object file"},
      {"libz.so.1", "undefined symbol: curl_global_init"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto loaded = load_curl(c.soname, error);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.has_value()) << error;
      EXPECT_STREQ(loaded->calls.easy_strerror(CURLE_OK), "No error");
    } else {
      EXPECT_FALSE(loaded.has_value()) << c.soname;
      EXPECT_TRUE(error.starts_with("couldn't load libcurl: ")) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(StatusLine, GivesTheStandardReasonPhrase) {
  EXPECT_EQ(status_line(503), "503 Service Unavailable");
  EXPECT_EQ(status_line(404), "404 Not Found");
  EXPECT_EQ(status_line(500), "500 Internal Server Error");
  // 599 has no standard phrase, so the fixed text for unknown codes is given.
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace tbn::http
