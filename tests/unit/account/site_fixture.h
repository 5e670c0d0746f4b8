// The site's fake on a port of the test's own, and around it what the account's requests need: the
// Store, the Profiles client, a credential store in memory and a folder for account.json.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/memory_secrets.h"
#include "fakes/recording_shell.h"
#include "net/site.h"
#include "support/temp_dir.h"

namespace tbn::account {

class AccountSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    net::set_site_url(site.base());
    app.manage<state::Store>(state::no_aircraft_lookups());
    app.manage<net::Profiles>(net::Profiles{
        http::Client(http::ClientOptions{net::user_agent(), std::chrono::seconds(10), std::nullopt, {}})});
  }

  std::filesystem::path account_json() const { return dir.path() / "account.json"; }

  tbn::testing::FakeSite site;
  tbn::testing::TempDir dir;
  tbn::testing::MemorySecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  app::App app{shell, runtime, real_clock()};
};

}  // namespace tbn::account
