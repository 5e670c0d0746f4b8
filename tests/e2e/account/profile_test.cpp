// The profile, people and banner commands through the harness against the fake site, and the
// flight monitor's relay of a banner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/account/signed_in.h"
#include "support/loopback.h"

namespace {

using namespace tbn::testing;

class ProfileThroughTheHarness : public SignedInHarness {
 protected:
  // The picture travels as hex inside a line of JSON, with the code and type beside it as headers.
  // If no answer comes the result is an empty object, on which value() gives its default while
  // at() throws.
  Json raw(Process& process, const std::string& command, const std::string& hex, const Json& headers) {
    process.send(
        Json{{"window", "main"}, {"invoke", command}, {"bodyHex", hex}, {"headers", headers}}.dump());
    return process.answer_to(command).value_or(Json::object());
  }
};

TEST_F(ProfileThroughTheHarness, BannersGoOutAsTheBytesGiven) {
  site.otherwise("/api/airports/EGLL/banner",
                 FakeSite::Answer::json(200, R"({"banner":null,"canChange":true})"));
  Process process = signed_in();
  // The hex "ffd8ff" has to arrive as three bytes in the PUT's body, with picture-type as its
  // Content-Type.
  const Json up =
      raw(process, "set_airport_banner", "ffd8ff", {{"code", "egll"}, {"picture-type", "image/jpeg"}});
  EXPECT_EQ(up.at("answer"), Json::parse(R"({"banner":null,"canChange":true})")) << up.dump();
  auto sent = site.requests_to("/api/airports/EGLL/banner");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].header("Content-Type"), "image/jpeg");
  EXPECT_EQ(sent[0].body, std::string("\xff\xd8\xff", 3));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer abc");

  // The body decides the method: no bytes means DELETE. The next call has bytes but no
  // picture-type and is still a PUT.
  raw(process, "set_airport_banner", "", {{"code", "egll"}, {"picture-type", ""}});
  raw(process, "set_airport_banner", "ffd8ff", {{"code", "egll"}});
  sent = site.requests_to("/api/airports/EGLL/banner");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].method, "DELETE");
  // nullopt is a header that wasn't sent, "" one sent with no value; the DELETE has the first and
  // the untyped PUT the second.
  EXPECT_EQ(sent[1].header("Content-Type"), std::nullopt);
  EXPECT_EQ(sent[1].body, "");
  EXPECT_EQ(sent[2].method, "PUT");
  EXPECT_EQ(sent[2].header("Content-Type"), "");

  const Json refused =
      raw(process, "set_airport_banner", "ffd8ff", {{"code", "EG"}, {"picture-type", "image/jpeg"}});
  EXPECT_EQ(refused.value("error", ""), "That isn't an airport's code");
  // Neither the refused code's path nor EGLL's gained a request, so the refusal came before
  // sending.
  EXPECT_EQ(site.requests_to("/api/airports/EG/banner").size(), 0u);
  EXPECT_EQ(site.requests_to("/api/airports/EGLL/banner").size(), 3u);

  // The monitor's relay offers no change.
  const MonitorAddress monitor = monitor_on(process);
  const std::string relayed =
      loopback_get(monitor.port, monitor.base + "ask/airport_banner?args=%7B%22code%22%3A%22egll%22%7D");
  EXPECT_TRUE(relayed.starts_with("HTTP/1.1 200")) << relayed;
  EXPECT_TRUE(relayed.ends_with(R"({"banner":null,"canChange":false})")) << relayed;
  quit(process);
}

TEST_F(ProfileThroughTheHarness, ProfilesPeopleAndAnEditRefusedWithItsFields) {
  // Both asks use the same path, so the order here sets which case each one meets: first the 403,
  // then the 404.
  site.queue("/api/profile/Kea", FakeSite::Answer::json(403, R"({"blocked":true})"));
  site.queue("/api/profile/Kea", FakeSite::Answer::json(404, "{}"));
  // The account sync's GET has answers of its own; the edits take these in turn.
  const std::vector<FakeSite::Answer> edits = {
      FakeSite::Answer::json(422, R"({"errors":{"handle":"taken"}})"), FakeSite::Answer::json(500, "{}")};
  // The handler counts PATCHes alone: another method gets a 404 without using up an edit's answer.
  // mutable lets next advance between calls, and the bounds check comes before the indexing, so a
  // third PATCH would get a 404 too.
  site.respond("/api/account", [edits, next = std::size_t{0}](const FakeSite::Request& request) mutable {
    if (request.method != "PATCH" || next == edits.size()) return FakeSite::Answer::json(404, "{}");
    return edits[next++];
  });
  site.otherwise("/api/friends/kea", FakeSite::Answer::json(200, R"({"friendship":"asked"})"));
  site.otherwise("/api/blocks/kiwi", FakeSite::Answer::json(200, R"({"ok":true})"));
  Process process = signed_in();

  // This 403 comes back as an answer with its body, while the 404 below turns into an error naming
  // the handle as it was given.
  EXPECT_EQ(ask(process, "profile", {{"handle", "Kea"}}).at("answer"), Json::parse(R"({"blocked":true})"));
  EXPECT_EQ(ask(process, "profile", {{"handle", "Kea"}}).value("error", ""), "No one's called @Kea");

  // An edit's error is an object rather than a sentence: the site's own errors by field for the
  // 422, and a general sentence under "error" for the 500.
  EXPECT_EQ(ask(process, "edit_profile", {{"changes", {{"handle", "kiwi"}}}}).at("error"),
            Json::parse(R"({"errors":{"handle":"taken"}})"));
  EXPECT_EQ(ask(process, "edit_profile", {{"changes", Json::object()}}).at("error"),
            Json::parse(R"({"error":"Something went wrong on the site: try again"})"));

  EXPECT_EQ(ask(process, "befriend", {{"handle", "kea"}, {"askThem", true}}).at("answer"),
            Json::parse(R"({"friendship":"asked"})"));
  const auto friended = site.requests_to("/api/friends/kea");
  ASSERT_EQ(friended.size(), 1u);
  EXPECT_EQ(friended[0].method, "POST");
  EXPECT_EQ(friended[0].body, "{}");
  EXPECT_EQ(friended[0].header("Authorization"), "Bearer abc");

  EXPECT_EQ(ask(process, "befriend", {{"handle", "@kea"}, {"askThem", true}}).value("error", ""),
            "That isn't a handle");
  EXPECT_EQ(ask(process, "sign_out_session", {{"id", "0123456789abcde"}}).value("error", ""),
            "That isn't one of them");
  // The error sentences alone don't show that nothing was sent, so the log is searched for both
  // refused paths.
  for (const auto& request : site.requests()) {
    EXPECT_FALSE(request.path().starts_with("/api/friends/@") ||
                 request.path().starts_with("/api/account/sessions"))
        << request.target;
  }

  // "on" false sends a DELETE. The site replies {"ok":true}, but the caller gets null: the body
  // isn't passed on.
  const Json unblocked = ask(process, "block", {{"handle", "kiwi"}, {"on", false}});
  EXPECT_TRUE(unblocked.contains("answer") && unblocked.at("answer").is_null()) << unblocked.dump();
  const auto blocks = site.requests_to("/api/blocks/kiwi");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].method, "DELETE");
  EXPECT_EQ(blocks[0].body, "");
  EXPECT_EQ(blocks[0].header("Content-Type"), std::nullopt);
  quit(process);
}

}  // namespace
