// The account sync through the harness against the fake site, with a throwaway keyring (the test's
// CTest wrapper sets it up): a first sync that sends three flights up and takes in their experience,
// and a site that no longer knows the token.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_site.h"
#include "support/build_paths.h"
#include "support/keyring.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Raw JSON text that SetUp() pastes into account.json without quoting, so it has to stay a
// complete JSON object. Its handle and the created time beside it come back in the exact text
// expected of logbook-accounts.json.
constexpr std::string_view kKea = R"({"handle":"kea","name":"Kea","avatar":"","private":false})";
// These ids serve as file names, as the records' own ids and as the last part of the upload paths.
// Their order matters: the first test matches request 3 with entry 0, request 4 with entry 1 and
// request 5 with entry 2.
const std::vector<std::string> kFlights = {"20240101-100000", "20240102-100000", "20240103-100000"};
// The site's answer to a flight upload. The inner "flight" object is what the flight's own file
// must later hold under "xp", while "level" must turn up in the account's state and in
// account.json.
constexpr std::string_view kAward =
    R"({"xp":{"total":30,"level":2,"flight":{"xp":10,"parts":[],"levelUp":2}},)"
    R"("achievements":[{"name":"First","key":"first"}]})";

// Gives a test a listening site and a home that is already signed in with the token "abc". The
// harness is started by the test itself, because the flights and the site's answers have to be in
// place before it runs.
class SyncThroughTheHarness : public ::testing::Test {
 protected:
  // The flights folder is made here because an output stream doesn't create missing folders, so
  // logged() would write nothing without it. The unnamed stream closes at the end of its
  // statement, so account.json is whole before a harness can read it.
  void SetUp() override {
    ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
    ASSERT_TRUE(site.listening());
    fs::create_directories(flights());
    std::ofstream(account_json()) << R"({"token":"abc","created":1700000000,"account":)" << kKea << "}";
  }

  fs::path flights() const { return folders.data() / "flights"; }
  fs::path account_json() const { return folders.data() / "account.json"; }
  fs::path owners_json() const { return folders.data() / "logbook-accounts.json"; }

  // A flight with a plan and a note, which stay here; the logbook finds it by its file alone, so the
  // record's own id must be the file's.
  void logged(const std::string& id, double started) {
    // One stored flight serves as the template for every record. The id and the times are replaced
    // and the rest is kept, including the plan that the first test looks for again at its end.
    const fs::path fixture = source_dir() / "tests/fixtures/logbook/older-index/flights/20251214-081500.json";
    Json record = Json::parse(read_file(fixture));
    record["id"] = id;
    record["started"] = started;
    // Times are in seconds, so the flight lasts one hour.
    record["ended"] = started + 3600;
    std::ofstream(flights() / (id + ".json")) << record.dump();
  }

  // The account's requests alone: the harness's other modules ask the same site.
  std::vector<FakeSite::Request> account_requests() const {
    std::vector<FakeSite::Request> found;
    for (auto& request : site.requests()) {
      // The prefix takes in "/api/account" itself as well as the paths below it. The order of
      // arrival is kept, and the tests rely on that when they index the result.
      if (request.path().starts_with("/api/account")) found.push_back(std::move(request));
    }
    return found;
  }

  // The lines left until the harness ends.
  std::vector<Json> quit(Process& process) {
    // The output is read to its end before wait(), so the harness can still write its last lines
    // while it shuts down. A line that isn't JSON becomes a discarded value instead of an
    // exception, so callers check is_object() before they look inside.
    process.send(R"({"quit":true})");
    std::vector<Json> lines;
    while (auto text = process.line()) lines.push_back(Json::parse(*text, nullptr, false));
    EXPECT_EQ(process.wait(), 0);
    return lines;
  }

  // The site and the folders belong to the fixture and each Process is local to its test, so the
  // process object goes first and never outlives the site it talks to or the folders it writes in.
  FakeSite site;
  Folders folders;
};

// Follows one sync from the requests through the event, the state and the saved files to the award
// in the flight's record. The checks on files come after the state says the sync is done.
TEST_F(SyncThroughTheHarness, TheFirstSyncSendsTheFlightsUpAndKeepsTheirExperience) {
  // 1704103200 is 10:00 UTC on 1 January 2024, which agrees with the first id. Adding 86400
  // seconds for each step gives the same hour on 2 and 3 January.
  for (std::size_t i = 0; i < kFlights.size(); ++i) logged(kFlights[i], 1704103200.0 + 86400.0 * i);
  site.respond_with([](const FakeSite::Request& request) {
    const std::string key = request.method + " " + request.path();
    // Neither this answer nor account.json names a level, so the level of 2 checked further down
    // can only have come from the answers to the uploads.
    if (key == "GET /api/account") {
      return FakeSite::Answer::json(200, std::string(R"({"account":{"handle":"kea","name":"Kea","avatar":"",)"
                                                     R"("private":false,"created":1700000000}})"));
    }
    if (key == "PUT /api/account/screenshots") return FakeSite::Answer::json(200, "{}");
    // The site holds no flights and has none marked as deleted, so all three local flights are due
    // to be sent.
    if (key == "GET /api/account/flights")
      return FakeSite::Answer::json(200, R"({"flights":[],"deleted":[]})");
    if (request.method == "PUT" && request.path().starts_with("/api/account/flights/"))
      return FakeSite::Answer::json(200, std::string(kAward));
    // The hangar request lands here too, as no branch above matches it. The sync is still expected
    // to finish with a null error, so a 404 for the hangar must not count as a failed sync.
    return FakeSite::Answer::json(404, R"({"error":"not found"})");
  });

  Process harness({harness_path(), "--site=" + site.base()}, folders);
  // The achievements from the three uploads come in one event. Each answer carries the same one,
  // so the payload lists it three times: repeats are not merged.
  const auto event =
      harness.json_line([](const Json& line) { return line.value("event", "") == "achievements"; });
  ASSERT_TRUE(event);
  EXPECT_EQ(event->at("payload"),
            Json::parse(R"([{"name":"First","key":"first"},{"name":"First","key":"first"},)"
                        R"({"name":"First","key":"first"}])"));
  // "synced" is null while no sync has finished, as the signed-out state in the next test shows,
  // so waiting for a number waits for the end of the sync.
  const auto state =
      state_when(harness, [](const Json& s) { return s.at("account").at("synced").is_number(); });
  ASSERT_TRUE(state);
  EXPECT_EQ(state->at("account").at("syncing"), false);
  EXPECT_EQ(state->at("account").at("error"), nullptr);
  EXPECT_EQ(state->at("account").at("account").at("level"), 2);

  const std::vector<FakeSite::Request> requests = account_requests();
  std::vector<std::string> sent;
  for (const auto& request : requests) sent.push_back(request.method + " " + request.target);
  // The whole sequence is compared, so an extra, missing or reordered request fails. The first two
  // uploads carry "more=1" because another flight follows, and the third leaves it out.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "GET /api/account", "PUT /api/account/screenshots", "GET /api/account/flights",
                      "PUT /api/account/flights/20240101-100000?more=1",
                      "PUT /api/account/flights/20240102-100000?more=1",
                      "PUT /api/account/flights/20240103-100000", "PUT /api/account/hangar"}));
  // This has to stop the test on failure, since the lines below index the requests up to 6.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(Json::parse(requests[1].body), Json::parse(R"({"count":0})"));
  // Requests 0 to 2 are the account, the screenshots and the flight list, so the uploads are 3 to
  // 5 and i - 3 gives the matching id.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
    const Json record = Json::parse(requests[i].body);
    EXPECT_EQ(record.at("id"), kFlights[i - 3]);
    // The plan and the note must be left out of what is sent, though the flight's file on disk
    // keeps its plan.
    EXPECT_FALSE(record.contains("planned"));
    EXPECT_FALSE(record.contains("note"));
  }
  // The three flights are copies of one record, and they yield a single entry here, not three.
  EXPECT_EQ(Json::parse(requests[6].body), Json::parse(R"({"have":["HB-JDA"]})"));
  for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "Bearer abc");

  // In this file "synced" is the list of flight ids already sent, whereas in the state the same
  // name holds a number.
  const Json saved = Json::parse(read_file(account_json()));
  EXPECT_EQ(saved.at("shotsTold"), 0);
  EXPECT_EQ(saved.at("synced"), Json(kFlights));
  EXPECT_EQ(saved.at("account").at("level"), 2);
  // Compared as text, so the two-space indent and the key order are fixed as well. The created
  // time went in as a whole number and is written back as 1700000000.0.
  EXPECT_EQ(read_file(owners_json()),
            "{\n  \"accounts\": [\n    {\n      \"created\": 1700000000.0,\n"
            "      \"handle\": \"kea\",\n      \"flights\": [\n"
            "        \"20240101-100000\",\n        \"20240102-100000\",\n"
            "        \"20240103-100000\"\n      ]\n    }\n  ]\n}");
  // The flights keep their plan and note here, and their award, which the logbook's writer stores
  // after the sync has ended.
  const Json award = Json::parse(R"({"xp":10,"parts":[],"levelUp":2})");
  // The file may be read while it is being replaced, so a failed parse gives an empty object.
  // Without that, value() would throw on something that isn't an object and end the polling.
  const auto kept = [&] {
    Json flight = Json::parse(read_file(flights() / (kFlights[0] + ".json")), nullptr, false);
    return flight.is_object() ? flight : Json::object();
  };
  // A flight without an award yields null here, which never equals the award, so polling goes on
  // until the writer has stored it.
  EXPECT_TRUE(FakeSite::wait_until([&] { return kept().value("xp", Json()) == award; })) << kept().dump();
  EXPECT_TRUE(kept().contains("planned"));

  std::size_t more_events = 0;
  // Reading the remaining output to its end shows that no second event follows the combined one.
  for (const Json& line : quit(harness)) {
    if (line.is_object() && line.value("event", "") == "achievements") ++more_events;
  }
  EXPECT_EQ(more_events, 0u);
}

// A 401 on the first request must end the sync, remove the saved account and leave a reason in the
// state for the pilot to read.
TEST_F(SyncThroughTheHarness, ASiteThatNoLongerKnowsTheTokenSignsThePilotOut) {
  site.respond("/api/account", [](const FakeSite::Request&) { return FakeSite::Answer::json(401, "{}"); });
  Process harness({harness_path(), "--site=" + site.base()}, folders);
  const auto state =
      state_when(harness, [](const Json& s) { return s.at("account").at("error").is_string(); });
  ASSERT_TRUE(state);
  // Comparing the dumped text checks that the other members are back to null or false, and fixes
  // their order too.
  EXPECT_EQ(state->at("account").dump(),
            R"({"account":null,"pendingDeletion":null,"code":null,"syncing":false,"synced":null,)"
            R"("error":"Signed out: from the site, or the account's been deleted","others":null})");
  EXPECT_FALSE(fs::exists(account_json()));
  EXPECT_EQ(keyring_secret("account-token"), "");
  // The harness is ended before the requests and the log are read, so neither can still grow while
  // it is being checked.
  quit(harness);

  const std::vector<FakeSite::Request> requests = account_requests();
  // Exactly one request: after the 401 neither the screenshots nor the flights are asked about.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /api/account");
  EXPECT_NE(read_file(folders.log_file()).find("account: signed out on the site"), std::string::npos);
}

}  // namespace
