// The account sync against the site's fake: signed in as kea, a logbook with a data folder of its
// own, and a script of the site's answers by method and path (the query left out).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "account/accounts.h"
#include "account/sync.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/memory_secrets.h"
#include "fakes/recording_shell.h"
#include "logbook/logbook.h"
#include "net/site.h"
#include "platform/paths.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace tbn::account {

namespace fs = std::filesystem;
using Answer = tbn::testing::FakeSite::Answer;

// A file that can't be opened gives an empty string, so a test comparing the text fails on the
// comparison and not here.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Has no level and no `created`: sign_in below adds the latter beside the account, and a level can
// come from a scripted answer.
inline const std::string kKea = R"({"handle":"kea","name":"Kea","avatar":"","private":false})";
// An upload's answer: level 2, ten XP for the flight and one achievement.
inline const std::string kAward = R"({"xp":{"total":30,"level":2,"flight":{"xp":10,"parts":[],"levelUp":2}},)"
                                  R"("achievements":[{"name":"First","key":"first"}]})";

// Each test gets its own folder, site and app. A test scripts the answers it cares about, fills
// the logbook with logged(), signs in, runs sync_once, then compares the requests sent and the
// books kept.
class SyncTest : public ::testing::Test {
 protected:
  SyncTest() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    net::set_site_url(site.base());
    app.manage<state::Store>(state::no_aircraft_lookups());
    // The data folder is asked for after XDG_DATA_HOME is set above; in the other order the
    // logbook could be read from the real user's folder.
    app.manage<logbook::SharedLogbook>(logbook::Logbook::read_files(platform::data_dir(), clock))
        .write_for(app);
    // A test's script comes before the defaults, which let a sync with an empty account pass
    // through.
    site.respond_with([this](const tbn::testing::FakeSite::Request& request) {
      std::lock_guard lock(script_mutex);
      const std::string key = request.method + " " + request.path();
      // The scripted function runs with script_mutex held, so it mustn't call answer(): the mutex
      // isn't recursive.
      if (auto scripted = script.find(key); scripted != script.end()) return scripted->second(request);
      if (key == "GET /api/account") return Answer::json(200, R"({"account":)" + kKea + "}");
      if (key == "PUT /api/account/screenshots") return Answer::json(200, "{}");
      if (key == "GET /api/account/flights") return Answer::json(200, R"({"flights":[],"deleted":[]})");
      if (request.method == "PUT" && request.path().starts_with("/api/account/flights/"))
        return Answer::json(200, "{}");
      // What neither the script nor the defaults know gets a 404, so a stage that needs more must
      // be scripted.
      return Answer::json(404, R"({"error":"not found"})");
    });
  }
  ~SyncTest() override {
    // Comes before the members are destroyed. They go in reverse order, so the script and the app
    // would be gone before the runtime.
    runtime.finish();
    ::unsetenv("XDG_DATA_HOME");
  }

  fs::path data() const { return home.path(); }
  fs::path account_json() const { return data() / "account.json"; }
  fs::path owners_json() const { return data() / "logbook-accounts.json"; }
  // Goes through platform::data_dir(), unlike the two files above, which lie directly in the
  // temporary home.
  fs::path flights() const { return *platform::data_dir() / "flights"; }

  // Signed in as kea (created 1700000000) with the token "tok"; `more` adds members to account.json.
  void sign_in(const std::string& more = "") {
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // start_account_with reads it. `more` must begin with a comma.
    std::ofstream(account_json()) << R"({"token":"tok","created":1700000000,"account":)" + kKea + more + "}";
    start_account_with(app, {account_json(), owners_json()}, secrets);
    ASSERT_TRUE(Accounts::session(app));
  }
  void answer(const std::string& method_and_path,
              std::function<Answer(const tbn::testing::FakeSite::Request&)> fn) {
    // Replaces an earlier answer for the same key. The lock is needed because the fake may be
    // reading the script for a request.
    std::lock_guard lock(script_mutex);
    script[method_and_path] = std::move(fn);
  }
  void answer(const std::string& method_and_path, Answer fixed) {
    answer(method_and_path, [fixed](const tbn::testing::FakeSite::Request&) { return fixed; });
  }
  // A flight in the logbook, with its file and index entry.
  void logged(const std::string& id, bool imported = false) {
    logbook::Logged flight;
    flight.id = id;
    // One hour, the same for each id, so flights differ by their ids and not by their times.
    flight.started = 1704103200;
    flight.ended = 1704106800;
    if (imported) {
      logbook::Imported origin;
      origin.from = "csv";
      origin.at = 1704200000;
      origin.batch = "batch";
      flight.imported = origin;
    }
    auto& shared = app.state<logbook::SharedLogbook>();
    // The logbook's lock is a temporary that ends with this statement, so it's released before
    // written() is called.
    shared.lock()->save_flight(std::move(flight));
    shared.written();
  }
  // A flight's file as the site sends it down.
  std::string record_of(const std::string& id) {
    logbook::Logged flight;
    // The same times as logged() uses, but nothing is saved: the flight is here just as text.
    flight.id = id;
    flight.started = 1704103200;
    flight.ended = 1704106800;
    std::string text;
    flight.serialize(text);
    return text;
  }
  std::vector<std::string> here() { return logbook::Logbook::flight_ids(app); }

  SyncOutcome sync_once() {
    // Leaves the list with this round's achievements alone when a test syncs more than once.
    achievements.clear();
    return tbn::testing::run_task(runtime, account_sync_once(app, "tok", achievements));
  }
  void run(boost::asio::awaitable<void> task) {
    // Turns a task without a result into one that gives true, so it can go through run_task as the
    // others do. The task is moved into the wrapper and lives there until it's done.
    auto ran = [](boost::asio::awaitable<void> t) -> boost::asio::awaitable<bool> {
      co_await std::move(t);
      co_return true;
    };
    tbn::testing::run_task(runtime, ran(std::move(task)));
  }
  // Every request as "METHOD target".
  std::vector<std::string> sent() {
    std::vector<std::string> lines;
    // The target keeps the query, which the script's keys leave out: "?more=1" shows here but
    // picks the same answer.
    for (const auto& request : site.requests()) lines.push_back(request.method + " " + request.target);
    return lines;
  }
  Saved session() { return Accounts::session(app).value(); }
  state::AccountView view() { return app.state<state::Store>().snapshot().account; }

  tbn::testing::TempDir home;
  // 1234.5 s after the account's creation at 1700000000.
  FakeClock clock{1700001234.5};
  tbn::testing::FakeSite site;
  tbn::testing::MemorySecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime{2, 4};
  // Holds on to the shell, the runtime and the clock, so it's declared after them: members are
  // built in that order.
  app::App app{shell, runtime, clock};
  std::mutex script_mutex;
  std::map<std::string, std::function<Answer(const tbn::testing::FakeSite::Request&)>> script;
  Achievements achievements;
};

}  // namespace tbn::account
