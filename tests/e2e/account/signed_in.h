// The harness against the fake site with a pilot signed in (the account's file holds the token the
// Secret Service then keeps), and the flight monitor's address for asking its relay.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fakes/fake_site.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace tbn::testing {

class SignedInHarness : public ::testing::Test {
 protected:
  static constexpr std::string_view kKea =
      R"({"token":"abc","account":{"handle":"kea","name":"Kea","avatar":"","private":false}})";

  void SetUp() override {
    ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
    ASSERT_TRUE(site.listening());
    folders.more_environment.push_back("TAILBEACON_MONITOR_LOCAL=1");
    fs::create_directories(folders.data());
    std::ofstream(folders.data() / "account.json") << kKea;
  }

  Process signed_in() {
    Process process({harness_path(), "--site=" + site.base()}, folders);
    EXPECT_TRUE(state_when(process, [](const Json& s) { return s.at("account").at("account").is_object(); }));
    return process;
  }

  // The monitor switched on: its port and the path its asks go under (ending in "/").
  struct MonitorAddress {
    std::uint16_t port = 0;
    std::string base;
  };
  MonitorAddress monitor_on(Process& process) {
    ask(process, "set_monitor", {{"on", true}});
    const auto state =
        state_when(process, [](const Json& s) { return s.at("monitor").at("url").is_string(); });
    EXPECT_TRUE(state);
    if (!state) return {};
    const std::string url = state->at("monitor").at("url").get<std::string>();
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    const std::string rest = url.substr(std::string("http://127.0.0.1:").size());
    return {static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/')))),
            rest.substr(rest.find('/'))};
  }

  void quit(Process& process) {
    process.send(R"({"quit":true})");
    EXPECT_EQ(process.wait(), 0);
  }

  FakeSite site;
  Folders folders;
};

}  // namespace tbn::testing
