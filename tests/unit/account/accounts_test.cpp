/*
 * Checks how the saved session moves between account.json, the credential store, memory and the
 * State's account section, and how logbook-accounts.json records which account flew which flight.
 * Most tests write the files first, start the account from them, change the session through
 * Accounts or the logbook's functions, and read the files and the view again. The token belongs in
 * the store and the rest in the file, so many cases are about one of the two failing or lacking
 * its part. Changes that the sync must hear of leave a permit, which woken() takes.
 */
#include "account/accounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/memory_secrets.h"
#include "fakes/recording_shell.h"
#include "link/link.h"
#include "logbook/neighbours.h"
#include "net/site.h"
#include "support/permit.h"
#include "support/temp_dir.h"

namespace tbn::account {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using tbn::testing::MemorySecrets;

// Private here, so a view that lost the flag and fell back to false would be noticed.
constexpr std::string_view kKea = R"({"handle":"kea","name":"Kea","avatar":"","private":true})";
// Despite the name, this is the file of a session that has a token but no account details. The
// token isn't in it, since the store keeps that.
const std::string kSignedOut = "{\n  \"account\": null,\n  \"deleting\": [],\n  \"synced\": []\n}";

// A file that can't be opened gives an empty text, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The app keeps running on the fixture's shell, runtime and folder, so it is declared after them
// and destroyed before them.
class AccountsTest : public ::testing::Test {
 protected:
  // view() reads the account section from this store, so it has to be there before the account
  // starts. Aircraft lookups play no part here.
  void SetUp() override { app.manage<state::Store>(state::no_aircraft_lookups()); }

  Places places() const { return {account_json(), owners_json()}; }
  fs::path account_json() const { return dir.path() / "account.json"; }
  fs::path owners_json() const { return dir.path() / "logbook-accounts.json"; }
  // The temporary stream closes at the end of the statement, so a start that follows reads the
  // whole text.
  void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }
  void start() { start_account_with(app, places(), secrets); }
  // Signed in as kea (created 200) with the token "tok".
  void start_signed_in(std::string_view more = "") {
    // `more` must begin with a comma, as it goes between the account and the closing brace. The
    // creation time matters to the tests of the flights' owners, which match entries by it.
    write(account_json(),
          R"({"token":"tok","created":200,"account":)" + std::string(kKea) + std::string(more) + "}");
    start();
    ASSERT_TRUE(Accounts::session(app));
  }
  state::AccountView view() { return app.state<state::Store>().snapshot().account; }
  Json file_json(const fs::path& path) { return Json::parse(read_file(path)); }
  Accounts& accounts() { return app.state<Accounts>(); }
  // value() throws when nobody is signed in, so call it only with a session.
  std::vector<std::string> deleting() { return Accounts::session(app).value().deleting; }
  // Whether the sync's wake-up has a permit waiting, taking it.
  bool woken() { return tbn::testing::take_permit(accounts().wake_notifier()); }

  tbn::testing::TempDir dir;
  MemorySecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  app::App app{shell, runtime, real_clock()};
};

TEST_F(AccountsTest, ATokenInTheFileMovesToTheStoreAndTheFileLosesIt) {
  // The member "extra" is unknown and must be gone after the rewrite, together with the token.
  write(account_json(), R"({"token":"abc","account":)" + std::string(kKea) + R"(,"extra":1})");
  start();
  EXPECT_EQ(secrets.get(std::string(token_key)), "abc");
  EXPECT_EQ(read_file(account_json()),
            "{\n  \"account\": {\n    \"handle\": \"kea\",\n    \"name\": \"Kea\",\n    \"avatar\": \"\",\n"
            "    \"private\": true\n  },\n  \"deleting\": [],\n  \"synced\": []\n}");
  EXPECT_EQ(Accounts::token(app), "abc");
  // The whole section is compared, which also shows that the token doesn't get into the view.
  EXPECT_EQ(rec::to_text(view()),
            R"({"account":{"handle":"kea","name":"Kea","avatar":"","private":true},"pendingDeletion":null,)"
            R"("code":null,"syncing":false,"synced":null,"error":null,"others":null})");
}

TEST_F(AccountsTest, StartWithWhatTheFileAndTheStoreHold) {
  struct Case {
    std::string name;
    std::optional<std::string> file;    // none: no account.json
    std::optional<std::string> stored;  // the token the store holds
    bool signed_in;
    std::optional<std::string> after;  // account.json afterwards; none: gone
    bool put_aside = false;
  };
  // A token in the file counts first, and a stored one fills in if the file has none. With no
  // usable token the file is removed, even with deletions queued. Without a file nobody is signed
  // in, whatever the store holds. An account lacking "private" makes the file unreadable, so it is
  // put aside and not deleted.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt, false, std::nullopt},
      {"no file, a token stored", std::nullopt, "old", false, std::nullopt},
      {"{}", "{}", std::nullopt, false, std::nullopt},
      {"an empty token, none stored", R"({"token":"","deleting":["20250101-100000"]})", std::nullopt, false,
       std::nullopt},
      {"an empty token, an empty one stored", R"({"token":""})", "", false, std::nullopt},
      {"a token alone", R"({"token":"abc"})", std::nullopt, true, kSignedOut},
      {"no token in the file, one stored", R"({"deleting":["20250101-100000"]})", "abc", true,
       "{\n  \"account\": null,\n  \"deleting\": [\n    \"20250101-100000\"\n  ],\n  \"synced\": []\n}"},
      {"an account without private", R"({"token":"abc","account":{"handle":"kea","name":"Kea","avatar":""}})",
       "abc", false, std::nullopt, true},
      {"shotsTold null", R"({"token":"abc","shotsTold":null})", std::nullopt, true, kSignedOut},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, store and app, so no token or file carries over to the next.
    tbn::testing::TempDir folder;
    MemorySecrets store;
    if (c.stored) store.kept[std::string(token_key)] = *c.stored;
    tbn::testing::RecordingShell other_shell;
    app::App other{other_shell, runtime, real_clock()};
    other.manage<state::Store>(state::no_aircraft_lookups());
    const fs::path file = folder.path() / "account.json";
    if (c.file) std::ofstream(file) << *c.file;
    start_account_with(other, {file, folder.path() / "logbook-accounts.json"}, store);
    EXPECT_EQ(Accounts::session(other).has_value(), c.signed_in) << c.name;
    EXPECT_EQ(fs::exists(file), c.after.has_value()) << c.name;
    if (c.after && fs::exists(file)) {
      EXPECT_EQ(read_file(file), *c.after) << c.name;
    }
    // The put-aside copy lies next to the original under this name.
    EXPECT_EQ(fs::exists(folder.path() / "account.bad.json"), c.put_aside) << c.name;
    // Starting alone must not create the file of the flights' owners.
    EXPECT_FALSE(fs::exists(folder.path() / "logbook-accounts.json")) << c.name;
    const auto account = other.state<state::Store>().snapshot().account;
    EXPECT_FALSE(account.pendingDeletion) << c.name;
    if (!c.signed_in) {
      EXPECT_FALSE(account.account) << c.name;
    }
  }
}

TEST_F(AccountsTest, AStoreThatCantBeReadLeavesTheFileAndNobodySignedIn) {
  // There is no token in this file, so the start has to ask the store for it.
  const std::string text = R"({"account":)" + std::string(kKea) + R"(,"deleting":["20250101-100000"]})";
  write(account_json(), text);
  // Has to be set before the start, which is when the store is read.
  secrets.failure = "no Secret Service";
  log::Capture capture;
  start();
  EXPECT_FALSE(Accounts::session(app));
  EXPECT_FALSE(view().account);
  // A failing store isn't the same as one without a token: there the file would be removed, here
  // it stays to the byte, and the queued deletion with it.
  EXPECT_EQ(read_file(account_json()), text);
  EXPECT_TRUE(
      capture.contains("account: the credential store can't be read, so nobody is signed in this run and " +
                       account_json().string() + " stays: no Secret Service"));
}

TEST_F(AccountsTest, AStoreThatRefusesTheFilesTokenLeavesTheFileAsItIs) {
  const std::string text = R"({"token":"abc","account":)" + std::string(kKea) + "}";
  write(account_json(), text);
  secrets.failure = "no Secret Service";
  log::Capture capture;
  start();
  EXPECT_FALSE(Accounts::session(app));
  // The file still holds the only copy of the token, so rewriting it without the token would lose
  // the session for good.
  EXPECT_EQ(read_file(account_json()), text);
  EXPECT_TRUE(capture.contains("account: can't save " + account_json().string() +
                               ": the credential store didn't take the token: no Secret Service"));
  const auto records = capture.records();
  // The failure is logged, but the token itself must not appear in any line.
  for (const auto& record : records) EXPECT_EQ(record.text.find("abc"), std::string::npos) << record.text;
}

TEST_F(AccountsTest, TheStoreIsWrittenOnlyWhenTheTokenChanged) {
  start_signed_in();
  // The start has already moved the token to the store, so only the stores after this point count.
  const int stores = secrets.stores;
  Accounts::modify(app, [](std::optional<Saved>& s) {
    s->synced = {"20250101-100000"};
    // Returning true tells modify() that the session changed and has to be saved.
    return true;
  });
  EXPECT_EQ(secrets.stores, stores);
  EXPECT_EQ(file_json(account_json()).at("synced"), Json::array({"20250101-100000"}));

  // A new token that the store refuses: memory and the State move on, the file stays.
  auto session = Accounts::session(app).value();
  const std::string before = read_file(account_json());
  session.token = "tok2";
  session.account->name = "Kea Two";
  secrets.failure = "locked";
  // The store refuses, so the file must stay whole: the new name with the old token would mix two
  // sessions.
  Accounts::save(app, session);
  EXPECT_EQ(read_file(account_json()), before);
  EXPECT_EQ(view().account->name, "Kea Two");
  secrets.failure.reset();
  // The same session again. Memory has held "tok2" since the failed try, yet the store must still
  // be given it now, so a token counts as saved only once the store took it.
  Accounts::save(app, session);
  EXPECT_EQ(secrets.get(std::string(token_key)), "tok2");
  EXPECT_EQ(file_json(account_json()).at("account").at("name"), "Kea Two");
}

TEST_F(AccountsTest, APendingDeletionHidesTheTokenAndTheAccount) {
  start_signed_in(R"(,"pendingDeletion":{"at":100,"purge":200,"handle":"kea","name":"Kea","avatar":""})");
  // token() hides the token while a deletion is pending, but the session keeps it, as calling the
  // deletion off needs it.
  EXPECT_FALSE(Accounts::token(app));
  EXPECT_EQ(Accounts::session(app)->token, "tok");
  EXPECT_FALSE(view().account);
  EXPECT_EQ(rec::to_text(*view().pendingDeletion),
            R"({"at":100.0,"purge":200.0,"handle":"kea","name":"Kea","avatar":""})");

  // Saved without it: signed in again.
  auto session = Accounts::session(app).value();
  // Dropping the pending deletion is enough, because the account and the token were in the session
  // all along.
  session.pendingDeletion.reset();
  Accounts::save(app, session);
  EXPECT_EQ(Accounts::token(app), "tok");
  EXPECT_TRUE(view().account);
}

TEST_F(AccountsTest, AnEmptyTokenIsNone) {
  start_signed_in();
  auto session = Accounts::session(app).value();
  // The session still exists after this save, but token() must not hand out an empty string as if
  // it were a token.
  session.token.clear();
  Accounts::save(app, session);
  EXPECT_FALSE(Accounts::token(app));
}

TEST_F(AccountsTest, ForgetFlightQueuesEachIdOnceSavesAndWakes) {
  start_signed_in();
  // Starting with a session leaves no permit, so the ones found below come from the queued
  // flights.
  EXPECT_FALSE(woken());
  // These go through the logbook's function, the later ones straight to Accounts. Both have to end
  // in the same queue.
  logbook::forget_flight(app, "20250101-100000");
  logbook::forget_flight(app, "20250102-100000");
  // Two flights were queued but one take clears the wake-up. A second permit would be left over
  // for the last check below.
  EXPECT_TRUE(woken());
  // With the file gone, its return shows that a flight already in the queue still causes a save
  // and a wake-up.
  fs::remove(account_json());
  Accounts::forget_flight(app, "20250101-100000");
  EXPECT_TRUE(woken());
  EXPECT_EQ(deleting(), (std::vector<std::string>{"20250101-100000", "20250102-100000"}));
  EXPECT_EQ(file_json(account_json()).at("deleting"), Json::array({"20250101-100000", "20250102-100000"}));

  // Set to be deleted still queues; signed out writes nothing and wakes nobody.
  auto session = Accounts::session(app).value();
  // A pending deletion hides the token but doesn't stop the queue, so nothing is lost if the
  // deletion is called off.
  session.pendingDeletion = PendingDeletion{1, 2, "kea", "Kea", ""};
  Accounts::save(app, session);
  Accounts::forget_flight(app, "20250103-100000");
  EXPECT_TRUE(woken());
  EXPECT_EQ(deleting().back(), "20250103-100000");
  sign_out_here(app);
  Accounts::forget_flight(app, "20250104-100000");
  EXPECT_FALSE(woken());
  EXPECT_FALSE(fs::exists(account_json()));
}

TEST_F(AccountsTest, ApplyLevelFromTheExperienceAnswer) {
  start_signed_in();
  struct Case {
    std::string answer;
    std::optional<std::uint32_t> level;
  };
  // The cases run in order on one session, so "unchanged" means the 999 left by the third. A total
  // of 0 clears the level whatever the answer says, and 1500 is cut to 999. A total that is
  // negative, missing or not whole makes the answer count for nothing, while a negative level with
  // a good total clears it.
  const std::vector<Case> cases = {
      {R"({"total":120,"level":4})", 4},
      {R"({"total":0,"level":3})", std::nullopt},
      {R"({"total":120,"level":1500})", 999},
      {R"({"total":-5,"level":3})", 999},   // unchanged
      {R"({"level":3})", 999},              // unchanged
      {R"({"total":1.5,"level":3})", 999},  // unchanged
      {R"({"total":10,"level":-2})", std::nullopt},
  };
  for (const Case& c : cases) {
    Accounts::apply_level(app, Json::parse(c.answer));
    EXPECT_EQ(Accounts::session(app)->account->level, c.level) << c.answer;
    EXPECT_EQ(view().account->level, c.level) << c.answer;
  }
  // The same level writes nothing.
  Accounts::apply_level(app, Json::parse(R"({"total":10,"level":6})"));
  // Removing the file makes a write visible: if the second answer saved anything, the file would
  // be back.
  fs::remove(account_json());
  Accounts::apply_level(app, Json::parse(R"({"total":10,"level":6})"));
  EXPECT_FALSE(fs::exists(account_json()));
}

TEST_F(AccountsTest, ApplyAccountTakesOnlyAnAccountAndOnlyWhileSignedIn) {
  start_signed_in();
  Accounts::apply_account(
      app, Json::parse(R"({"handle":"kea","name":"New","avatar":"p.png","private":false,"level":3})"));
  EXPECT_EQ(view().account->name, "New");
  EXPECT_EQ(file_json(account_json()).at("account").at("avatar"), "p.png");
  // The avatar is null where a text is needed, so the whole answer is ignored and the name stays
  // "New".
  Accounts::apply_account(app, Json::parse(R"({"handle":"kea","name":"Bad","avatar":null,"private":false})"));
  EXPECT_EQ(view().account->name, "New");
  sign_out_here(app);
  // An answer that arrives after signing out must not bring the session or its file back.
  Accounts::apply_account(app, Json::parse(R"({"handle":"kea","name":"Late","avatar":"","private":false})"));
  EXPECT_FALSE(Accounts::session(app));
  EXPECT_FALSE(fs::exists(account_json()));
}

TEST_F(AccountsTest, SignOutHereRemovesTheFileAndTheTokenAndResetsTheSection) {
  start_signed_in();
  // Fills two more members of the section, so that the comparison below shows they were reset
  // along with the account.
  app.state<state::Store>().update(app, [](state::State& s) {
    s.account.error = "down";
    s.account.others = OtherFlights{1, {"tui"}};
  });
  sign_out_here(app);
  EXPECT_FALSE(fs::exists(account_json()));
  EXPECT_FALSE(secrets.kept.contains(std::string(token_key)));
  EXPECT_EQ(rec::to_text(view()), rec::to_text(state::AccountView{}));
  // Starts after the first sign-out, so it sees only the second, which has nothing to do and logs
  // nothing.
  log::Capture capture;
  sign_out_here(app);
  EXPECT_TRUE(capture.records().empty());
  // Still gives its sentence and logs its line when nobody is signed in any more.
  EXPECT_EQ(token_refused(app),
            "The account's gone already (or was signed out on the site), so it's signed out here too");
  EXPECT_TRUE(capture.contains("account: the site doesn't know the token any more"));
}

TEST_F(AccountsTest, ClaimFlightGathersTheAccountsEntriesAndSavesWhenChanged) {
  struct Case {
    std::string name;
    std::string owners;   // logbook-accounts.json before
    // Goes right after the token and its comma, so it must not start with a comma itself.
    std::string session;  // the part of account.json after the token
    std::string id;
    std::optional<std::string> after;  // the file's accounts afterwards; none: not written
  };
  const std::string kea = R"("account":{"handle":"kea","name":"K","avatar":"","private":false})";
  // Entries belong together when the creation time matches, which is how "kea" becomes "kea2", or
  // when one lacks the time and the handle matches. The same handle created at 100 and at 200
  // stays two accounts. Merging sorts the flights and drops doubles: 3, 1 and 2, 1 with the
  // claimed 0 give 0, 1, 2, 3. The account's entry ends up last.
  const std::vector<Case> cases = {
      {"already the last",
       R"({"accounts":[{"handle":"tui","flights":["1"]},{"created":200,"handle":"kea","flights":["2"]}]})",
       R"("created":200,)" + kea, "2", std::nullopt},
      {"moves to the end",
       R"({"accounts":[{"created":200,"handle":"kea","flights":["2"]},{"handle":"tui","flights":["1"]}]})",
       R"("created":200,)" + kea, "2",
       R"([{"handle":"tui","flights":["1"]},{"created":200.0,"handle":"kea","flights":["2"]}])"},
      {"two entries merge",
       R"({"accounts":[{"created":200,"handle":"kea","flights":["3","1"]},{"handle":"kea","flights":["2","1"]}]})",
       R"("created":200,)" + kea, "0", R"([{"created":200.0,"handle":"kea","flights":["0","1","2","3"]}])"},
      {"a new handle", R"({"accounts":[{"created":200,"handle":"kea","flights":["1"]}]})",
       R"("created":200,"account":{"handle":"kea2","name":"K","avatar":"","private":false})", "1",
       R"([{"created":200.0,"handle":"kea2","flights":["1"]}])"},
      {"another account under the handle", R"({"accounts":[{"created":100,"handle":"kea","flights":["1"]}]})",
       R"("created":200,)" + kea, "2",
       R"([{"created":100.0,"handle":"kea","flights":["1"]},{"created":200.0,"handle":"kea","flights":["2"]}])"},
      {"no file yet", "", kea, "5", R"([{"handle":"kea","flights":["5"]}])"},
      {"no account", R"({"accounts":[]})", R"("created":200)", "5", std::nullopt},
      {"an empty handle", R"({"accounts":[]})",
       R"("account":{"handle":"","name":"K","avatar":"","private":false})", "5", std::nullopt},
      {"set to be deleted", R"({"accounts":[]})",
       kea + R"(,"pendingDeletion":{"at":1,"purge":2,"handle":"kea","name":"K","avatar":""})", "5",
       std::nullopt},
  };
  for (const Case& c : cases) {
    tbn::testing::TempDir folder;
    MemorySecrets store;
    tbn::testing::RecordingShell other_shell;
    app::App other{other_shell, runtime, real_clock()};
    other.manage<state::Store>(state::no_aircraft_lookups());
    const fs::path owners = folder.path() / "logbook-accounts.json";
    if (!c.owners.empty()) std::ofstream(owners) << c.owners;
    // Has to be written before the start, which takes the session from it.
    std::ofstream(folder.path() / "account.json") << R"({"token":"t",)" + c.session + "}";
    start_account_with(other, {folder.path() / "account.json", owners}, store);
    logbook::claim_flight(other, c.id);
    if (c.after) {
      // Both sides are parsed and dumped again, so spacing doesn't count. The order of the members
      // does, and so does 200.0 against 200.
      EXPECT_EQ(file_json(owners).at("accounts").dump(), Json::parse(*c.after).dump()) << c.name;
    } else {
      // Nothing may be written here, so the text must be the same to the byte. An empty text
      // stands for no file at all.
      EXPECT_EQ(fs::exists(owners) ? read_file(owners) : "", c.owners) << c.name;
    }
  }
}

TEST_F(AccountsTest, SyncOwnersKeepsOnlyPresentFlightsAndDropsEmptyEntries) {
  write(
      owners_json(),
      R"({"accounts":[{"handle":"tui","flights":["1","2"]},{"handle":"ruru","flights":["3"]},{"created":200,"handle":"kea","flights":["4"]}]})");
  start_signed_in();
  // The first list is added to kea's flights, the second names the flights that are present. 2 and
  // 9 are missing from it and go, ruru's entry is left without flights and goes too, and kea's 4
  // gains 5 and 6.
  Accounts::sync_owners(app, 200, "kea", {"5", "6", "9"}, {"1", "4", "5", "6"});
  EXPECT_EQ(
      file_json(owners_json()).at("accounts").dump(),
      Json::parse(
          R"([{"handle":"tui","flights":["1"]},{"created":200.0,"handle":"kea","flights":["4","5","6"]}])")
          .dump());
  // An empty handle adds nothing but still keeps to the present flights.
  Accounts::sync_owners(app, std::nullopt, "", {"7"}, {"4"});
  EXPECT_EQ(file_json(owners_json()).at("accounts").dump(),
            Json::parse(R"([{"created":200.0,"handle":"kea","flights":["4"]}])").dump());
  // Signing out leaves the owners as they are.
  sign_out_here(app);
  EXPECT_TRUE(fs::exists(owners_json()));
  // The owners stay in memory as well as in the file.
  EXPECT_EQ(accounts().owners().size(), 1u);
}

TEST_F(AccountsTest, NoDataFolderKeepsEverythingInMemory) {
  // Empty paths mean that there is no folder to save in.
  start_account_with(app, Places{}, secrets);
  EXPECT_FALSE(Accounts::session(app));
  Saved session;
  session.token = "tok";
  session.account = Account{"kea", "Kea", "", false, std::nullopt};
  Accounts::save(app, session);
  EXPECT_EQ(Accounts::token(app), "tok");
  // The token isn't given to the store either, so this session ends with the program.
  EXPECT_EQ(secrets.stores, 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The sync saving its record again and again while the logbook queues deletions: every change is
// made on the session as the one before it left it, so no queued id is lost.
TEST_F(AccountsTest, DeletionsQueuedWhileTheSyncSavesAreAllKept) {
  start_signed_in();
  constexpr int kThreads = 4;
  constexpr int kEach = 40;
  // Starts at the full number of threads and not at 0, so the sync can't take the queuing for
  // finished before the threads have begun.
  std::atomic<int> queuing = kThreads;
  std::atomic<int> syncs = 0;
  std::thread sync([&] {
    // Runs until every id is queued, and at least a few times.
    while (queuing > 0 || syncs < 5) {
      // The callback changes the session in place. Saving a copy taken earlier would put back an
      // old queue and lose the flights added since.
      Accounts::modify(app, [&](std::optional<Saved>& s) {
        // Returning false leaves things as they are, and `s` must not be used without a session.
        if (!s) return false;
        s->synced = {std::to_string(syncs.load())};
        return true;
      });
      ++syncs;
    }
  });
  std::vector<std::thread> deleters;
  std::vector<std::string> all;
  for (int t = 0; t < kThreads; ++t) {
    // The thread goes into the date and the counter into the time, so the 160 ids all differ:
    // thread 3 ends with 20250103-100039. The list is complete before a thread starts and is only
    // read while they run.
    for (int i = 0; i < kEach; ++i)
      all.push_back("2025010" + std::to_string(t) + "-" + std::to_string(100000 + i));
  }
  for (int t = 0; t < kThreads; ++t) {
    deleters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        Accounts::forget_flight(app, all[static_cast<std::size_t>(t * kEach + i)]);
      // Counted down after the thread's last flight, so the sync keeps saving for as long as
      // flights are being queued.
      --queuing;
    });
  }
  // The deleters come first, as the sync ends only after they have counted down to 0.
  for (auto& d : deleters) d.join();
  sync.join();
  auto queued = deleting();
  // The threads take turns in no fixed order, so both lists are sorted before they are compared.
  std::sort(queued.begin(), queued.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(queued, all);
  // The file must hold the full queue too, which shows that no older state was written over a
  // newer one.
  std::vector<std::string> in_file = file_json(account_json()).at("deleting");
  std::sort(in_file.begin(), in_file.end());
  EXPECT_EQ(in_file, all);
}

TEST_F(AccountsTest, ANewLinkingCodeWakesTheSyncAndTheSameCodeDoesnt) {
  start_signed_in();
  // The link has to be managed by the app here, since the fixture sets up only the State's store.
  link::Link& link =
      app.manage<link::Link>(net::http_client(std::chrono::seconds(8)), std::nullopt, secrets);
  link.keep(app, link::Claim{"ABCDEF", "t1", true});
  EXPECT_TRUE(woken());
  // The other two members differ, but the code is the same, and only the code decides. woken()
  // took the first permit, so one found here would be new.
  link.keep(app, link::Claim{"ABCDEF", "t2", false});
  EXPECT_FALSE(woken());
  link.keep(app, link::Claim{"GHIJKL", "t3", true});
  EXPECT_TRUE(woken());
}

TEST_F(AccountsTest, SignInGenerationAndPage) {
  start();
  EXPECT_EQ(accounts().sign_in_generation(), 0u);
  // Moves the number on and returns the new one, so the first sign-in gets 1.
  EXPECT_EQ(accounts().next_sign_in_generation(), 1u);
  // There is no page until one is set, not an empty address.
  EXPECT_FALSE(accounts().sign_in_page());
  accounts().set_sign_in_page("https://example.test/login");
  EXPECT_EQ(accounts().sign_in_page(), "https://example.test/login");
}

}  // namespace
}  // namespace tbn::account
