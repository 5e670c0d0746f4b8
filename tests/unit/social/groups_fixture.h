// The groups module on the site's fake: signed in or out, a plan kept in the test's folder, and
// the poller's wake-ups counted.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "account/accounts.h"
#include "logbook/logbook.h"
#include "plan/plan_state.h"
#include "social/groups.h"
#include "support/run_task.h"
#include "unit/account/site_fixture.h"

namespace tbn::groups {

// Counts the wake-ups given to Groups, taking each as it comes. Its last wait is called off when
// it goes, so that nothing is left waiting on its own executor.
class WakeCount {
 public:
  explicit WakeCount(Groups& groups) : groups_(groups) { arm(); }
  ~WakeCount() {
    cancel_.emit(boost::asio::cancellation_type::all);
    io_.restart();
    io_.poll();
  }
  WakeCount(const WakeCount&) = delete;
  WakeCount& operator=(const WakeCount&) = delete;

  int count() {
    // A poll that found nothing to do leaves the context stopped.
    io_.restart();
    io_.poll();
    return wakes_;
  }

 private:
  void arm() {
    auto woken = [this](boost::system::error_code error) {
      if (error) return;
      ++wakes_;
      arm();
    };
    groups_.wake().async_wait(boost::asio::bind_cancellation_slot(
        cancel_.slot(), boost::asio::bind_executor(io_, std::move(woken))));
  }
  Groups& groups_;
  boost::asio::io_context io_;
  boost::asio::cancellation_signal cancel_;
  int wakes_ = 0;
};

class GroupsSiteTest : public account::AccountSiteTest {
 protected:
  void SetUp() override {
    AccountSiteTest::SetUp();
    app.manage<logbook::SharedLogbook>(logbook::Logbook{});
    app.manage<plan::Plans>(plan::Plans::read_files(dir.path()));
    manage_groups(app, folder());
  }

  std::filesystem::path folder() const { return dir.path() / "groups"; }
  void sign_in() {
    std::ofstream(account_json())
        << R"({"token":"tok-1","account":{"handle":"kea","name":"Kea","avatar":"","private":false}})";
    account::start_account_with(app, {account_json(), std::nullopt}, secrets);
  }
  void mine(std::string_view body, int status = 200) {
    site.otherwise("/api/groups/mine", tbn::testing::FakeSite::Answer::json(status, std::string(body)));
  }
  std::chrono::seconds cycle() { return tbn::testing::run_task(runtime, groups_cycle(app)); }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return tbn::testing::run_task(runtime, std::move(task));
  }
  std::string section() const {
    return rec::to_text(app.state<state::Store>().snapshot().group, rec::Style::compact);
  }
  std::optional<std::string> file_text(const std::filesystem::path& file) const {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  nlohmann::json plan_file() const { return nlohmann::json::parse(*file_text(dir.path() / "plan.json")); }
  std::vector<std::string> events(std::string_view name) const { return shell.payloads(name); }
};

}  // namespace tbn::groups
