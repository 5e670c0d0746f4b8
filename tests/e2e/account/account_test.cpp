// The account's state through the harness, against a real Secret Service (a throwaway GNOME keyring
// on a private session bus, set up by the test's CTest wrapper) and without one: the token found in
// account.json moves to the keyring, the State shows the account, a deleted flight is queued for the
// site; with no Secret Service nothing is touched and nobody is signed in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/build_paths.h"
#include "support/keyring.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// What the desktop's own tool finds in the keyring under the account's key.
std::string keyring_token() {
  return keyring_secret("account-token");
}

const std::string kAccountJson =
    R"({"token":"abc","account":{"handle":"kea","name":"Kea","avatar":"","private":true}})";
const std::vector<std::string> kFlights = {"20251212-090000", "20251213-101500", "20251214-081500"};

class AccountThroughTheHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path flights = folders.data() / "flights";
    fs::create_directories(flights);
    const fs::path fixture = source_dir() / "tests/fixtures/logbook/older-index/flights";
    for (const auto& id : kFlights) fs::copy_file(fixture / (id + ".json"), flights / (id + ".json"));
    fs::copy_file(fixture / "index.json", flights / "index.json");
    std::ofstream(account_json()) << kAccountJson;
  }
  fs::path account_json() const { return folders.data() / "account.json"; }

  Folders folders;
};

TEST_F(AccountThroughTheHarness, TheTokenMovesToTheKeyringAndADeletedFlightIsQueued) {
  ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
  Process harness({harness_path()}, folders);
  // The sync finds no site where the harness points it.
  const auto state = state_when(harness, [](const Json& s) {
    return s.at("account").at("account").is_object() && s.at("logbook").at("flights") == 3 &&
           s.at("account").at("error").is_string();
  });
  ASSERT_TRUE(state);
  EXPECT_EQ(state->at("account").dump(),
            R"({"account":{"handle":"kea","name":"Kea","avatar":"","private":true},"pendingDeletion":null,)"
            R"("code":null,"syncing":false,"synced":null,"error":"Can't reach the site: trying again later",)"
            R"("others":null})");
  EXPECT_EQ(read_file(account_json()),
            "{\n  \"account\": {\n    \"handle\": \"kea\",\n    \"name\": \"Kea\",\n    \"avatar\": \"\",\n"
            "    \"private\": true\n  },\n  \"deleting\": [],\n  \"synced\": []\n}");
  EXPECT_EQ(keyring_token(), "abc");

  const Json answer = ask(harness, "delete_flight", {{"id", kFlights[1]}});
  EXPECT_TRUE(answer.contains("answer")) << answer.dump();
  EXPECT_EQ(Json::parse(read_file(account_json())).at("deleting"), Json::array({kFlights[1]}));
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);

  // The next run signs in with the keyring's token and keeps the queue.
  Process again({harness_path()}, folders);
  ASSERT_TRUE(state_when(again, [](const Json& s) { return s.at("account").at("account").is_object(); }));
  EXPECT_EQ(Json::parse(read_file(account_json())).at("deleting"), Json::array({kFlights[1]}));
  again.send(R"({"quit":true})");
  EXPECT_EQ(again.wait(), 0);
  const std::string logs = read_file(folders.log_file()) + read_file(folders.errors());
  EXPECT_EQ(logs.find("\"abc\""), std::string::npos);
}

TEST_F(AccountThroughTheHarness, WithoutASecretServiceTheFileIsUntouchedAndNobodySignedIn) {
  folders.more_environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                     (folders.run() / "no-bus").string());
  Process harness({harness_path()}, folders);
  const auto state = state_when(harness, [](const Json& s) { return s.at("logbook").at("flights") == 3; });
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->at("account").at("account").is_null());
  const Json answer = ask(harness, "delete_flight", {{"id", kFlights[0]}});
  EXPECT_TRUE(answer.contains("answer")) << answer.dump();
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  EXPECT_EQ(read_file(account_json()), kAccountJson);
  EXPECT_NE(read_file(folders.log_file())
                .find("account: can't save " + account_json().string() +
                      ": the credential store didn't take the token: "),
            std::string::npos);
}

}  // namespace
