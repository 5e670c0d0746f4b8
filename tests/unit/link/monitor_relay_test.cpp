/*
 * Checks the relay through which a monitor page asks the app for data, from the inside out. First
 * come the functions that read the query and the table of permitted names, then whole requests to
 * a real server on loopback, and last ask_route() run directly with a table made for the test. A
 * request passes through the same steps in order: the name is looked up, the arguments are read,
 * the operation runs, and its outcome becomes a status and JSON.
 */
#include "link/monitor_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/memory_secrets.h"
#include "fakes/recording_shell.h"
#include "link/monitor.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace tbn::monitor {
namespace {

using namespace std::chrono_literals;

// Written to the secret store before the server starts, so the tests know which paths it will
// answer.
const std::string kMonitor = "0123456789abcdef0123456789abcdef";
const std::string kOverlay = "fedcba9876543210fedcba9876543210";

using tbn::testing::loopback_get;
using tbn::testing::MemorySecrets;

struct Answer {
  std::string status;
  std::string type;
  std::string body;
};

// Takes a raw answer apart by its first line, its content type and what follows the blank line. A
// part that isn't found stays empty; the 14 is the length of "Content-Type: ".
Answer split(const std::string& answer) {
  Answer out;
  out.status = answer.substr(0, answer.find("\r\n"));
  const auto type = answer.find("Content-Type: ");
  if (type != std::string::npos) out.type = answer.substr(type + 14, answer.find("\r\n", type) - type - 14);
  const auto at = answer.find("\r\n\r\n");
  if (at != std::string::npos) out.body = answer.substr(at + 4);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading the arguments

TEST(AskArgs, QueryIsFormDecodedAndOnlyTheFirstArgsCounts) {
  EXPECT_EQ(form_value("a=1&args=%7B%22code%22%3A%22EG+LL%22%7D&args=x", "args"), R"({"code":"EG LL"})");
  // A name without '=' has an empty value, which is not the same as a name that isn't there, as in
  // the last line.
  EXPECT_EQ(form_value("args", "args"), "");
  // Broken escapes are kept as they stand and don't make the query fail.
  EXPECT_EQ(form_value("x=1&&args=%zz%4", "args"), "%zz%4");
  // Names are decoded before they are compared: %67 is 'g'.
  EXPECT_EQ(form_value("ar%67s=1", "args"), "1");
  EXPECT_EQ(form_value("args=1#frag", "args"), "1");
  EXPECT_EQ(form_value("x=1", "args"), std::nullopt);
}

TEST(AskArgs, MissingKeysTakeDefaultsAndWrongTypesMakeTheWholeTextUnreadable) {
  // An empty query is readable and gives the defaults, unlike a text that can't be read.
  const std::optional<AskArgs> none = read_ask_args("");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->code, "");
  EXPECT_EQ(none->index, 0u);
  EXPECT_FALSE(none->handle);

  // Null is allowed for handle, which is optional, and the unlisted key "other" is passed over.
  const std::optional<AskArgs> some = read_ask_args(
      "args=" + std::string(R"({"code":"KSEA","index":3,"handle":null,"before":12.5,"other":[1],)"
                            R"("runways":[{"lengthFt":9000}]})"));
  ASSERT_TRUE(some);
  EXPECT_EQ(some->code, "KSEA");
  EXPECT_EQ(some->index, 3u);
  EXPECT_FALSE(some->handle);
  EXPECT_EQ(some->before, 12.5);
  EXPECT_EQ(some->runways.size(), 1u);

  // One wrong value spoils the whole text: null for a plain string, a negative or broken index, an
  // object in place of a list, or a key given twice.
  for (const char* bad : {R"(args={"code":null})", "args=not json", R"(args={"index":-1})",
                          R"(args={"index":1.5})", R"(args={"runways":{}})", R"(args={"id":"a","id":"b"})"})
    EXPECT_FALSE(read_ask_args(bad)) << bad;
}

TEST(AskTable, TakesOnlyTheListedNamesOnce) {
  AskTable table;
  auto nothing = [](app::App&, const AskArgs&) -> boost::asio::awaitable<AskOutcome> {
    co_return NotAsked{};
  };
  // Attaching a name outside the list is a programming error and throws, so a command that changes
  // things can't slip in by accident.
  EXPECT_THROW(table.attach("set_sharing", nothing), std::logic_error);
  table.attach("aurora", nothing);
  EXPECT_THROW(table.attach("aurora", nothing), std::logic_error);
  // Counts the listed names, so this number has to change along with the list.
  EXPECT_EQ(ask_names().size(), 29u);
  for (const std::string_view name :
       {"flight", "flight_track", "logbook_entries", "landing_report", "airport_parking"})
    EXPECT_NE(monitor_asks().find(name), nullptr) << name;
}

// ---------------------------------------------------------------------------------------------
// Through the server

class RelayTest : public ::testing::Test {
 protected:
  // Starts a real server. The secrets and the settings file have to be in place before
  // start_monitor(), which reads them.
  void SetUp() override {
    ::setenv("TAILBEACON_MONITOR_LOCAL", "1", 1);
    app.manage<state::Store>(state::no_aircraft_lookups());
    MonitorOptions options;
    // Port 0 lets the system choose a free one, so the tests don't depend on any fixed port.
    options.ports = {0};
    options.lan_address = [] { return std::optional<std::string>("192.0.2.7"); };
    secrets.kept[std::string(monitor_secret_key)] = kMonitor;
    secrets.kept[std::string(overlay_secret_key)] = kOverlay;
    std::ofstream(dir.path() / "monitor.json") << R"({"on":true,"overlay":true})";
    start_monitor(app, MonitorSetup{dir.path() / "monitor.json", secrets, options});
    // The port appears once the server is listening, which happens on another thread. This waits
    // up to ten seconds, 1000 times 10 ms.
    for (int i = 0; i < 1000 && !app.state<Monitor>().port.get(); ++i) std::this_thread::sleep_for(10ms);
    port = app.state<Monitor>().port.get().value_or(0);
    // A fatal failure here keeps the test body from running against port 0.
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    // The server is told to stop while the runtime can still run its coroutines.
    app.state<Monitor>().stop.set(std::nullopt);
    runtime.stop();
  }

  Answer ask(const std::string& rest) { return split(loopback_get(port, "/" + kMonitor + "/ask/" + rest)); }

  tbn::testing::TempDir dir;
  MemorySecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  // Built from shell and runtime, so it has to be declared after them; members are destroyed in
  // reverse order, and it goes first.
  app::App app{shell, runtime, real_clock()};
  std::uint16_t port = 0;
};

TEST_F(RelayTest, NamesOutsideTheTableAndChangingCommandsAreNotFound) {
  // Names are matched with their case and in full, so capitals, a trailing slash and the empty
  // name all miss.
  for (const char* rest : {"set_sharing", "delete_flight?args=%7B%22id%22%3A%22x%22%7D", "start_flight",
                           "FLIGHT_TRACK", "", "flight_track/"}) {
    const Answer got = ask(rest);
    EXPECT_EQ(got.status, "HTTP/1.1 404 Not Found") << rest;
    EXPECT_EQ(got.type, "text/plain; charset=utf-8") << rest;
    EXPECT_EQ(got.body, "") << rest;
  }
  // Under the overlay's secret there is no relay at all.
  EXPECT_EQ(split(loopback_get(port, "/" + kOverlay + "/ask/flight_track")).status, "HTTP/1.1 404 Not Found");
}

TEST_F(RelayTest, UnreadableArgsAreRefusedBeforeTheOperation) {
  // Decoded, these are {"id":null}, a text that isn't JSON, and {"index":-1}. A 400 and not a 502
  // shows that the operation wasn't reached.
  for (const char* query : {"?args=%7B%22id%22%3Anull%7D", "?args=nope", "?args=%7B%22index%22%3A-1%7D"}) {
    const Answer got = ask(std::string("flight") + query);
    EXPECT_EQ(got.status, "HTTP/1.1 400 Bad Request") << query;
    EXPECT_EQ(got.type, "application/json");
    EXPECT_EQ(got.body, R"({"error":"That can't be read"})");
  }
  // Only the first "args" is read.
  EXPECT_EQ(ask("flight?args=%7B%7D&args=nope").status, "HTTP/1.1 502 Bad Gateway");
}

TEST_F(RelayTest, AnswersGoOutAsTheCommandsJsonAndRefusalsAsBadGateway) {
  const Answer entries = ask("logbook_entries");
  EXPECT_EQ(entries.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(entries.type, "application/json");
  EXPECT_EQ(entries.body, "[]");
  // An unknown landing report is a normal answer of null, while an unknown flight below is a
  // refusal.
  EXPECT_EQ(ask("landing_report?args=%7B%22id%22%3A%22nope%22%7D").body, "null");

  const Answer refused = ask("flight?args=%7B%22id%22%3A%22nope%22%7D");
  EXPECT_EQ(refused.status, "HTTP/1.1 502 Bad Gateway");
  EXPECT_EQ(refused.type, "application/json");
  EXPECT_EQ(refused.body, R"({"error":"no such flight"})");
}

TEST_F(RelayTest, AnOutsideFailureCarriesTheModulesSentence) {
  // A table of its own lets the test decide the outcome: "profile" answers when a handle is given
  // and fails when none is, with no network involved.
  AskTable table;
  table.attach("profile", [](app::App&, const AskArgs& args) -> boost::asio::awaitable<AskOutcome> {
    if (args.handle) co_return ask_outcome(std::vector<std::string>{*args.handle});
    app::Result<std::string> refused = app::Failure("The site can't be reached: \"check the network\"");
    co_return ask_outcome(std::move(refused));
  });
  // Runs one request on the runtime's strand and holds the test thread until the reply is there.
  auto run = [&](std::string query) {
    auto future = boost::asio::co_spawn(runtime.strand(), ask_route(app, table, "profile", std::move(query)),
                                        boost::asio::use_future);
    return future.get();
  };
  table.attach("aurora", [](app::App&, const AskArgs&) -> boost::asio::awaitable<AskOutcome> {
    throw std::runtime_error("the forecast broke off");
    // Not reached, but without a co_return the lambda would be a plain function and not a
    // coroutine.
    co_return NotAsked{};
  });
  auto broke =
      boost::asio::co_spawn(runtime.strand(), ask_route(app, table, "aurora", ""), boost::asio::use_future);
  // An exception from the operation becomes an error reply with its text, and doesn't escape
  // through the future.
  EXPECT_EQ(broke.get().body, R"({"error":"the forecast broke off"})");
  const Reply failed = run("");
  EXPECT_EQ(failed.status, "502 Bad Gateway");
  EXPECT_EQ(failed.content_type, "application/json");
  // Quotation marks inside the sentence have to be escaped to keep the body valid JSON.
  EXPECT_EQ(failed.body, R"({"error":"The site can't be reached: \"check the network\""})");
  const Reply answered = run("args=%7B%22handle%22%3A%22ada%22%7D");
  EXPECT_EQ(answered.status, "200 OK");
  EXPECT_EQ(answered.body, R"(["ada"])");
  EXPECT_EQ(run("args=%7B%22handle%22%3A1%7D").status, "400 Bad Request");
}

}  // namespace
}  // namespace tbn::monitor
