/*
 * Checks how an account is read from JSON and how the account records are written back. Reading is
 * strict about the types of the members it knows and ignores the others; writing always uses the
 * records' own order of members. Most reading cases are therefore compared as text after a round
 * trip, which tests both directions at once.
 */
#include "records/account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state.h"

namespace tbn::account {
namespace {

using Json = nlohmann::ordered_json;

TEST(AccountFromJson, ReadsTheFourMembersAndALevelUpToU32) {
  struct Case {
    std::string json;
    std::string written;  // what the account reads as, written back; empty when it is refused
    std::string fault = {};
  };
  // The four required members without their braces, so that a case can add more behind them.
  const std::string kea = R"("handle":"kea","name":"Kea","avatar":"a.png","private":false)";
  // The level is optional: null reads as absent and is left out when written, while 0 is a real
  // level and stays. It must be an integer from 0 to 4294967295, so 7.0 is refused for being a
  // floating-point number although its value is whole, and 4294967296 for being one too large.
  const std::vector<Case> cases = {
      {"{" + kea + "}", "{" + kea + "}"},
      {"{" + kea + R"(,"level":null})", "{" + kea + "}"},
      {"{" + kea + R"(,"level":0})", "{" + kea + R"(,"level":0})"},
      {"{" + kea + R"(,"level":4294967295})", "{" + kea + R"(,"level":4294967295})"},
      {"{" + kea + R"(,"created":1700000000.5,"bio":{"x":[1]}})", "{" + kea + "}"},
      {R"({"private":true,"avatar":"","name":"","handle":"k"})",
       R"({"handle":"k","name":"","avatar":"","private":true})"},
      {"{" + kea + R"(,"level":7.0})", "", ""},
      {"{" + kea + R"(,"level":-1})", "", ""},
      {"{" + kea + R"(,"level":4294967296})", "", ""},
      {"{" + kea + R"(,"level":"7"})", "", ""},
      {R"({"handle":"kea","name":"Kea","avatar":"a.png","private":"false"})", "", ""},
      {R"({"handle":"kea","name":"Kea","avatar":null,"private":false})", "", ""},
      {R"({"handle":"kea","name":"Kea","avatar":"a.png"})", "", "missing field `private`"},
      {R"({"name":"Kea","avatar":"a.png","private":false})", "", "missing field `handle`"},
      {R"(["kea","Kea","a.png",false])", "", ""},
      {"null", "", ""},
      {R"("kea")", "", ""},
  };
  for (const Case& c : cases) {
    const Json value = Json::parse(c.json);
    if (c.written.empty()) {
      // Caught by hand so that the message can be checked for the missing field's name. An
      // exception of another type isn't caught here and fails the test.
      try {
        const Account read = Account::from_json(value);
        ADD_FAILURE() << c.json << " read as " << rec::to_text(read);
      } catch (const rec::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.json << ": " << e.what();
      }
    } else {
      EXPECT_EQ(rec::to_text(Account::from_json(value)), c.written) << c.json;
    }
  }
}

TEST(AccountRecords, WrittenInTheirOrderWithNullForNone) {
  // Unlike an account's level, members without a value are written as null here, so a reader finds
  // all seven keys.
  EXPECT_EQ(
      rec::to_text(state::AccountView{}),
      R"({"account":null,"pendingDeletion":null,"code":null,"syncing":false,"synced":null,"error":null,"others":null})");
  EXPECT_EQ(rec::to_text(OtherFlights{1, {"kea"}}), R"({"flights":1,"handles":["kea"]})");
  // Times are floating-point, so a whole one is written with ".0", and a fraction such as .25
  // below is kept.
  EXPECT_EQ(rec::to_text(PendingDeletion{1700000000, 1702592000, "kea", "Kea", ""}),
            R"({"at":1700000000.0,"purge":1702592000.0,"handle":"kea","name":"Kea","avatar":""})");
  state::AccountView view;
  view.account = Account{"kea", "Kea", "", true, 12};
  view.syncing = true;
  view.synced = 1700000000.25;
  view.others = OtherFlights{2, {"ruru", "tui"}};
  EXPECT_EQ(
      rec::to_text(view),
      R"({"account":{"handle":"kea","name":"Kea","avatar":"","private":true,"level":12},"pendingDeletion":null,)"
      R"("code":null,"syncing":true,"synced":1700000000.25,"error":null,"others":{"flights":2,"handles":["ruru","tui"]}})");
}

}  // namespace
}  // namespace tbn::account
