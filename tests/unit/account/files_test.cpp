/*
 * Checks the JSON form of the saved account record and of the list of logbook owners, and the
 * rules that decide which entries belong to an account. Text goes through the strict reader into a
 * struct and back out through the writer, so one table row covers both what is accepted and the
 * exact text written. The owner tests need no files: they compare the result of each rule with a
 * whole expected list or set. The test that loads owners from disk also looks for the copy put
 * aside when a file can't be read.
 */
#include "account/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "support/temp_dir.h"

namespace tbn::account {
namespace {

namespace fs = std::filesystem;

// Turns the reader's exception into an empty optional, so a table row can expect a refusal as a
// plain value. Another kind of exception isn't caught and still fails the test.
std::optional<Saved> read_saved(const std::string& text) {
  try {
    return rec::read_text<Saved>(text, kStrict);
  } catch (const rec::Error&) {
    return std::nullopt;
  }
}

TEST(AccountJson, ReadByTheFileRules) {
  const std::string kea = R"({"handle":"kea","name":"Kea","avatar":"","private":true})";
  struct Case {
    std::string text;
    std::optional<std::string> written;  // the record written back (token left out); none: unreadable
  };
  // What a record with nothing set looks like: unset optional fields are left out, but account is
  // written as null and both lists as [].
  const std::string empty = "{\n  \"account\": null,\n  \"deleting\": [],\n  \"synced\": []\n}";
  // Missing keys, unknown keys and trailing white space are accepted; repeated keys, trailing
  // text, a null token or list, and a negative or fractional shotsTold are not. Times are written
  // as doubles, so created 1700000000 comes back as 1700000000.0 while shotsTold stays 3.
  const std::vector<Case> cases = {
      {"{}", empty},
      {R"({"token":"abc"})", empty},
      {R"({"token":"abc","shotsTold":null,"created":null,"pendingDeletion":null,"account":null})", empty},
      {R"({"token":"abc","surprise":[1,{"a":null}]})", empty},
      {R"({"token":"abc"}  )"
       "\n",
       empty},
      {R"({"created":1700000000,"shotsTold":3,"account":)" + kea +
           R"(,"deleting":["20250101-100000"],"synced":["20240101-100000"],"pendingDeletion":{"at":1,"purge":2.5,"handle":"kea","name":"Kea","avatar":""}})",
       "{\n  \"created\": 1700000000.0,\n  \"shotsTold\": 3,\n  \"account\": {\n    \"handle\": \"kea\",\n"
       "    \"name\": \"Kea\",\n    \"avatar\": \"\",\n    \"private\": true\n  },\n  \"deleting\": [\n"
       "    \"20250101-100000\"\n  ],\n  \"synced\": [\n    \"20240101-100000\"\n  ],\n  "
       "\"pendingDeletion\": {\n"
       "    \"at\": 1.0,\n    \"purge\": 2.5,\n    \"handle\": \"kea\",\n    \"name\": \"Kea\",\n    "
       "\"avatar\": \"\"\n  }\n}"},
      {R"({"account":{"handle":"kea","name":"Kea","avatar":""}})", std::nullopt},
      {R"({"token":"a","token":"b"})", std::nullopt},
      {R"({"shotsTold":3.5})", std::nullopt},
      {R"({"shotsTold":-1})", std::nullopt},
      {R"({"token":null})", std::nullopt},
      {R"({"deleting":null})", std::nullopt},
      {R"({"synced":[1]})", std::nullopt},
      {R"({"pendingDeletion":{"at":null,"purge":2,"handle":"kea","name":"Kea","avatar":""}})", std::nullopt},
      {R"({"pendingDeletion":{"at":1,"purge":2,"handle":"kea","name":"Kea"}})", std::nullopt},
      {R"({} x)", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_saved(c.text);
    // Stops here on a mismatch, so a successful read below implies that c.written holds a value to
    // dereference.
    ASSERT_EQ(read.has_value(), c.written.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(saved_text(*read), *c.written) << c.text;
    }
  }
}

TEST(AccountJson, TheTokenIsNeverWrittenAndStaysInMemory) {
  Saved saved;
  saved.token = "secret-token";
  const std::string text = saved_text(saved);
  // The saved value contains the word too, so this one search catches a leaked key as well as a
  // leaked value.
  EXPECT_EQ(text.find("token"), std::string::npos);
  EXPECT_EQ(saved.token, "secret-token");
}

TEST(LogbookAccountsJson, ReadAndWrittenByTheFileRules) {
  tbn::testing::TempDir dir;
  const fs::path file = dir.path() / "logbook-accounts.json";
  struct Case {
    std::string text;
    std::optional<std::size_t> entries;  // none: put aside
  };
  // A null created counts as no time, while a null handle or list makes the whole file unreadable.
  // Repeated and unsorted flights are accepted on reading.
  const std::vector<Case> cases = {
      {"{}", 0},
      {R"({"accounts":[]})", 0},
      {R"({"accounts":[{"handle":"kea"},{"created":5,"flights":["b","a","a"]}]})", 2},
      {R"({"accounts":null})", std::nullopt},
      {R"({"accounts":[{"handle":null}]})", std::nullopt},
      {R"({"accounts":[{"created":null,"handle":"kea"}]})", 1},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load_json opens the file.
    std::ofstream(file) << c.text;
    auto read = load_json<Owners>(file, kStrict);
    ASSERT_EQ(read.has_value(), c.entries.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(read->accounts.size(), *c.entries) << c.text;
    }
    // The put-aside copy must exist exactly when the read failed. It is removed afterwards, or it
    // would satisfy or break the check of the next row.
    EXPECT_EQ(fs::exists(dir.path() / "logbook-accounts.bad.json"), !c.entries.has_value()) << c.text;
    fs::remove(dir.path() / "logbook-accounts.bad.json");
  }
  Owners owners{{Owner{std::nullopt, "kea", {"20250101-100000"}}, Owner{200, "tui", {}}}};
  EXPECT_EQ(rec::to_text(owners, rec::Style::pretty),
            "{\n  \"accounts\": [\n    {\n      \"handle\": \"kea\",\n      \"flights\": [\n        "
            "\"20250101-100000\"\n"
            "      ]\n    },\n    {\n      \"created\": 200.0,\n      \"handle\": \"tui\",\n      "
            "\"flights\": []\n    }\n  ]\n}");
}

TEST(OwnerIsAccount, ByCreationTimeWhenBothHaveOneElseByTheExactHandle) {
  struct Case {
    Owner entry;
    std::string handle;
    std::optional<double> created;
    bool is;
  };
  // With two times the handle is ignored: 200 matches 200 despite "other", and 100 against 200
  // fails despite equal handles. If either time is missing the handle decides, case included, so
  // "Kea" isn't "kea".
  const std::vector<Case> cases = {
      {{200, "other", {}}, "kea", 200, true},
      {{100, "kea", {}}, "kea", 200, false},
      {{std::nullopt, "kea", {}}, "kea", 200, true},
      {{200, "kea", {}}, "kea", std::nullopt, true},
      {{std::nullopt, "Kea", {}}, "kea", std::nullopt, false},
      {{std::nullopt, "kea", {}}, "kea", std::nullopt, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.entry.is_account(c.handle, c.created), c.is) << c.entry.handle << " " << c.handle;
}

TEST(OwnersOtherFlights, OtherAccountsFlightsThatNoneOfTheAccountsEntriesList) {
  const std::vector<Owner> entries = {
      {200, "kea", {"1", "2"}},
      {std::nullopt, "kea", {"3"}},
      {300, "tui", {"2", "4", "5"}},
      {std::nullopt, "Kea", {"6"}},
  };
  // The account's own entries list 1, 2 and 3, the second matched by handle as it has no time. The
  // others list 2, 4, 5 and 6; flight 2 is dropped because the account has it too.
  EXPECT_EQ(Owners::other_flights(entries, "kea", 200), (std::set<std::string>{"4", "5", "6"}));
  EXPECT_EQ(Owners::other_flights(entries, "tui", 300), (std::set<std::string>{"1", "3", "6"}));
  EXPECT_EQ(Owners::other_flights({}, "kea", 200), std::set<std::string>{});
}

TEST(OwnersTakeEntry, GathersTheAccountsEntriesAtTheEnd) {
  struct Case {
    std::vector<Owner> before;
    std::string handle;
    std::optional<double> created;
    std::vector<Owner> after;
  };
  // Matching entries merge into one at the end, flights sorted without repeats: 3, 1 and 2, 1 give
  // 1, 2, 3. The merged entry takes the given handle, as with kea2, and keeps its known time when
  // none is given, as with 300. With no match, an empty entry is added.
  const std::vector<Case> cases = {
      {{{200, "kea", {"3", "1"}}, {std::nullopt, "tui", {"9"}}, {std::nullopt, "kea", {"2", "1"}}},
       "kea",
       200,
       {{std::nullopt, "tui", {"9"}}, {200, "kea", {"1", "2", "3"}}}},
      {{{200, "kea", {"1"}}}, "kea2", 200, {{200, "kea2", {"1"}}}},
      {{{100, "kea", {"1"}}}, "kea", 200, {{100, "kea", {"1"}}, {200, "kea", {}}}},
      {{{std::nullopt, "kea", {"1"}}, {300, "kea", {"2"}}}, "kea", std::nullopt, {{300, "kea", {"1", "2"}}}},
  };
  // Each row is copied because take_entry changes the list in place and the table is const.
  for (Case c : cases) {
    Owners::take_entry(c.before, c.handle, c.created);
    EXPECT_EQ(c.before, c.after) << rec::to_text(Owners{c.before});
  }
}

}  // namespace
}  // namespace tbn::account
