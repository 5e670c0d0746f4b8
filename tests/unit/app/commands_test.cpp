/*
 * Drives the command dispatcher through a headless shell, from a call's name and JSON arguments to
 * the text of its answer. Each test attaches small bodies under names from the real command table,
 * sends calls through dispatch_command and reads what reached an answer box. Synchronous commands
 * must have answered when the dispatcher returns, while asynchronous and blocking ones are held at
 * a gate to show that they answer later. Refusals are mostly compared word for word, so changing
 * the wording of a message means changing the cases here. The last tests cover the core commands,
 * the release channel and blocking work that throws.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/sync.h"
#include "platform/headless_shell.h"
#include "support/answer_box.h"

namespace tbn::app {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;

// Only an upper bound against hangs.
constexpr auto kHang = 60s;

// Stands in for an argument with a fixed set of words. The names are listed in enumerator order,
// and the set_pilots_shown cases send "friends" and expect the same word back, which covers
// reading and writing.
enum class Shown { everyone, friends, you };
constexpr std::array<std::string_view, 3> enum_names(Shown) {
  return {"everyone", "friends", "you"};
}

using tbn::testing::Answered;
using Box = tbn::testing::AnswerBox;

// Gives each test a fresh App and an empty set of commands, so a name attached in one test is
// unknown in the next. The app is built from the shell and the runtime, so both have to be
// declared before it.
class Dispatch : public ::testing::Test {
 protected:
  // The calls made by call() name "main" as their window, so that window is opened first.
  Dispatch() { shell.open_window("main"); }

  // An absent body and a present one are different cases: giving any body turns the call into one
  // with a bytes payload, whatever args holds.
  platform::Call call(std::string command, std::string args = "{}", std::optional<std::string> body = {}) {
    return platform::Call{"main", std::move(command), std::move(args), std::move(body), {}};
  }

  // The answer given before dispatch_command returned; none when the call wasn't handled.
  std::optional<Answered> sync_call(platform::Call c) {
    // The box is read with now() and not wait(), so an answer that arrives late fails the test
    // instead of being waited for. An empty result normally means that the name wasn't handled,
    // and the box is then checked to be untouched.
    Box box;
    if (!dispatch_command(app, commands, c, box.answer())) {
      EXPECT_FALSE(box.now().has_value()) << "an unknown call is left unanswered";
      return std::nullopt;
    }
    auto answered = box.now();
    EXPECT_TRUE(answered.has_value()) << c.command << " answers before the dispatcher returns";
    return answered;
  }

  platform::HeadlessShell shell;
  Runtime runtime{2, 2};
  App app{shell, runtime, real_clock()};
  Commands commands;
};

TEST(CommandTable, HoldsEveryCommandOnce) {
  const auto table = command_table();
  // Exact counts: adding or removing a command means changing this number, and the one at the end
  // too if the command is synchronous. At present 163 - 57 leaves 106 of other kinds.
  EXPECT_EQ(table.size(), 163u);
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const auto& info : table) {
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_GE(info.name.size(), 5u) << info.name;
    EXPECT_LE(info.name.size(), 20u) << info.name;
    EXPECT_EQ(info.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos)
        << info.name;
    EXPECT_FALSE(info.owner.empty()) << info.name;
    if (info.kind == CommandKind::sync) ++sync;
  }
  EXPECT_EQ(sync, 57u);
}

// set_sharing is in the table but has no body attached here, and it gets the same result as a name
// the table doesn't hold. The others are near misses of the attached name: cut short, lengthened,
// in another case or with a space.
TEST_F(Dispatch, NamesMatchExactlyAndUnattachedOnesAreUnknown) {
  commands.sync("get_state", [] { return 1; });
  EXPECT_EQ(sync_call(call("get_state"))->text, "1");
  for (const char* name : {"", "get_", "get_statexxxxxxxxxxxx", "Get_state", "get_state ", "get_stat",
                           " get_state", "set_sharing", "no_such_command"}) {
    EXPECT_FALSE(sync_call(call(name)).has_value()) << '"' << name << '"';
  }
}

TEST_F(Dispatch, SynchronousArgumentsAreTakenByKindAndRefusedWordForWord) {
  commands.sync("set_panel_folded", {"on"}, [](App&, bool on) { return on; });
  // The body returns its three arguments as optional numbers, so the answer shows which were
  // absent: with nm 12 and pause false it is [null,12.0,0.0]. A missing key and an explicit null
  // both give null.
  commands.sync("set_descent_settings", {"remind", "nm", "pause"},
                [](App&, std::optional<bool> remind, std::optional<double> nm, std::optional<bool> pause) {
                  return std::array<std::optional<double>, 3>{
                      remind ? std::optional<double>(*remind) : std::nullopt, nm,
                      pause ? std::optional<double>(*pause) : std::nullopt};
                });
  // Text is optional and friends is not. With only friends given as true, text becomes "-" and the
  // answer is "-+"; with only text given, the call is refused.
  commands.sync("set_flight_note", {"text", "friends"},
                [](App&, std::optional<std::string> text, bool friends) {
                  return text.value_or("-") + (friends ? "+" : "");
                });
  commands.sync("waypoint_estimate", {"index"}, [](App&, std::uint64_t index) { return index; });
  commands.sync("set_pilots_shown", {"who"}, [](App&, Shown who) { return who; });
  commands.sync("app_icon_claims", {"known"}, [](App&, std::vector<std::string> known) { return known; });
  // An argument taken as raw JSON still has to be present. An explicit null counts as a value and
  // is passed on, giving "xnull", while a missing key is refused.
  commands.sync("diagnostics_page", {"look", "perf"},
                [](App&, std::string look, nlohmann::json perf) { return look + perf.dump(); });
  // The body does nothing, because only the order of refusal matters: the keys are checked as
  // listed, so the missing choice is reported before the number given for background.
  commands.sync("set_window_theme", {"choice", "background", "accent", "experimental", "fuel"},
                [](App&, std::string, std::string, std::optional<std::string>,
                   std::optional<std::vector<std::string>>, std::optional<std::string>) {});
  // Four keys serve five parameters, since the calling window comes from the call itself. The case
  // sends "window":"panel" and still gets "main"; 1 + 2.5 + 3 + 4 = 10.5 is cut to 10.
  commands.sync("place_max_button", {"x", "y", "width", "height"},
                [](CallingWindow window, double x, double y, double width, double height) {
                  return window.label + " " + std::to_string(static_cast<int>(x + y + width + height));
                });
  // With no keys declared the arguments aren't looked at, so neither an array nor a bytes payload
  // is refused.
  commands.sync("hangar", [](App&) { return 7; });

  const std::string folded = "invalid args `on` for command `set_panel_folded`: ";
  const std::string index = "invalid args `index` for command `waypoint_estimate`: ";
  struct Case {
    platform::Call call;
    bool ok;
    std::string text;  // the whole answer, or the beginning of a refusal that ends with "..."
  };
  // Arguments that aren't an object, such as [true] or "on", are refused as if the key were
  // missing. Surplus keys are ignored. A bytes payload is refused even where every key is
  // optional. 18446744073709551615 is 2^64 - 1, the largest index that fits, and 3.0 is refused
  // although its value is whole.
  const std::vector<Case> cases = {
      {call("set_panel_folded"), false, folded + "command set_panel_folded missing required key on"},
      {call("set_panel_folded", "[true]"), false,
       folded + "command set_panel_folded missing required key on"},
      {call("set_panel_folded", R"("on")"), false,
       folded + "command set_panel_folded missing required key on"},
      {call("set_panel_folded", R"({"on":"true"})"), false,
       folded + "invalid type: string \"true\", expected a boolean"},
      {call("set_panel_folded", R"({"on":1})"), false,
       folded + "invalid type: integer `1`, expected a boolean"},
      {call("set_panel_folded", R"({"on":null})"), false, folded + "invalid type: null, expected a boolean"},
      {call("set_panel_folded", R"({"on":true,"app":1,"extra":[]})"), true, "true"},
      {call("set_panel_folded", "{}", "bytes"), false,
       folded + "command set_panel_folded expected a value for key on but the IPC call used a bytes payload"},
      {call("set_descent_settings"), true, "[null,null,null]"},
      {call("set_descent_settings", R"({"nm":null})"), true, "[null,null,null]"},
      {call("set_descent_settings", R"({"nm":12,"pause":false})"), true, "[null,12.0,0.0]"},
      {call("set_descent_settings", R"({"nm":"12"})"), false,
       "invalid args `nm` for command `set_descent_settings`: invalid type: ..."},
      {call("set_descent_settings", "{}", ""), false,
       "invalid args `remind` for command `set_descent_settings`: command set_descent_settings expected a "
       "value for "
       "key remind but the IPC call used a bytes payload"},
      {call("set_flight_note", R"({"friends":true})"), true, R"("-+")"},
      {call("set_flight_note", R"({"text":"hi"})"), false,
       "invalid args `friends` for command `set_flight_note`: command set_flight_note missing required key "
       "friends"},
      {call("waypoint_estimate", R"({"index":3})"), true, "3"},
      {call("waypoint_estimate", R"({"index":18446744073709551615})"), true, "18446744073709551615"},
      {call("waypoint_estimate", R"({"index":-1})"), false,
       index + "invalid value: integer `-1`, expected u64"},
      {call("waypoint_estimate", R"({"index":3.0})"), false,
       index + "invalid type: floating point `3.0`, expected u64"},
      {call("waypoint_estimate", R"({"index":"3"})"), false,
       index + "invalid type: string \"3\", expected u64"},
      {call("set_pilots_shown", R"({"who":"friends"})"), true, R"("friends")"},
      {call("set_pilots_shown", R"({"who":"Friends"})"), false,
       "invalid args `who` for command `set_pilots_shown`: unknown variant `Friends`, expected one of "
       "`everyone`, "
       "`friends`, `you`"},
      {call("app_icon_claims", R"({"known":[]})"), true, "[]"},
      {call("app_icon_claims", R"({"known":["a",1]})"), false,
       "invalid args `known` for command `app_icon_claims`: ..."},
      {call("diagnostics_page", R"({"look":"x"})"), false,
       "invalid args `perf` for command `diagnostics_page`: command diagnostics_page missing required key "
       "perf"},
      {call("diagnostics_page", R"({"look":"x","perf":null})"), true, R"("xnull")"},
      {call("set_window_theme", R"({"background":5})"), false,
       "invalid args `choice` for command `set_window_theme`: command set_window_theme missing required key "
       "choice"},
      {call("place_max_button", R"({"x":1,"y":2.5,"width":3,"height":4,"window":"panel"})"), true,
       R"("main 10")"},
      {call("hangar", "{}", "bytes"), true, "7"},
      {call("hangar", "[1,2]"), true, "7"},
  };
  for (const auto& c : cases) {
    const auto answered = sync_call(c.call);
    ASSERT_TRUE(answered.has_value()) << c.call.command << " " << c.call.args;
    EXPECT_EQ(answered->ok, c.ok) << c.call.command << " " << c.call.args;
    // Cuts off the three dots and compares only the beginning, for refusals whose remaining
    // wording is left open.
    if (c.text.ends_with("...")) {
      EXPECT_TRUE(answered->text.starts_with(c.text.substr(0, c.text.size() - 3)))
          << c.call.args << " gave " << answered->text;
    } else {
      EXPECT_EQ(answered->text, c.text) << c.call.command << " " << c.call.args;
    }
  }
}

// Two refused calls, one with the wrong type and one with the key missing, leave the counter at 0.
// The good call then raises it to 1, even though its argument is false, and a body without a
// return value answers "null".
TEST_F(Dispatch, RefusedArgumentsKeepTheBodyFromRunning) {
  int runs = 0;
  commands.sync("set_sharing", {"on"}, [&runs](App&, bool) { ++runs; });
  sync_call(call("set_sharing", R"({"on":"yes"})"));
  sync_call(call("set_sharing"));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(sync_call(call("set_sharing", R"({"on":false})"))->text, "null");
  EXPECT_EQ(runs, 1);
}

// Covers each way a body can end. An empty success and an empty optional both become null. A
// string is quoted and escaped, while JsonText goes out as it stands. A Failure or an exception
// refuses the call with its own text, and the true in JsonVerdict turns its JSON into a refusal.
TEST_F(Dispatch, WhatABodyReturnsBecomesTheAnswer) {
  commands.sync("resume_sim", [](App&) -> Result<> { return Failure{"there's no simulator to resume"}; });
  commands.sync("start_flight", [](App&) -> Result<> { return {}; });
  commands.sync("summary_flight", [](App&) -> Result<std::optional<std::string>> { return std::nullopt; });
  commands.sync("diagnostics_key", [](App&) -> Result<std::string> { return std::string("k\"1"); });
  commands.sync("panel_status", [](App&) { return JsonText{R"({"out":false})"}; });
  commands.sync("monitor_qr", [](App&) -> std::optional<int> { throw std::runtime_error("qr broke"); });
  commands.sync("pause_card", [](App&) { return JsonVerdict{R"({"errors":{"handle":"taken"}})", true}; });
  commands.sync("hide_pause_card", [](App&) { return JsonVerdict{"[1]"}; });

  struct Case {
    std::string command;
    bool ok;
    std::string text;
    // Set only for pause_card: its refusal carries JSON, whereas the other refusals carry a plain
    // sentence.
    bool value = false;  // refused with a JSON value
  };
  const std::vector<Case> cases = {
      {"resume_sim", false, "there's no simulator to resume"},
      {"start_flight", true, "null"},
      {"summary_flight", true, "null"},
      {"diagnostics_key", true, R"("k\"1")"},
      {"panel_status", true, R"({"out":false})"},
      {"monitor_qr", false, "qr broke"},
      {"pause_card", false, R"({"errors":{"handle":"taken"}})", true},
      {"hide_pause_card", true, "[1]"},
  };
  // Has to exist before the calls, so that it catches the line logged when monitor_qr throws. That
  // line names the command as well as the error.
  log::Capture capture;
  for (const auto& c : cases) {
    const auto answered = sync_call(call(c.command));
    ASSERT_TRUE(answered.has_value()) << c.command;
    EXPECT_EQ(answered->ok, c.ok) << c.command;
    EXPECT_EQ(answered->text, c.text) << c.command;
    EXPECT_EQ(answered->value, c.value) << c.command;
  }
  EXPECT_TRUE(capture.contains("commands: monitor_qr broke off: qr broke"));
}

// Names are matched without regard to case. A value holding a line break, a byte above 0x7e or a
// NUL is treated like a missing header; tabs and spaces pass. The NUL value is built with an
// explicit length of 3, since a plain literal would end after the "a".
TEST(RawBody, AHeaderIsTextOnlyWhenEveryByteIsVisibleAsciiOrATab) {
  const RawBody call{"",
                     {{"Picture-Type", "image/jpeg"},
                      {"tabbed", "a\tb ~"},
                      {"empty", ""},
                      {"crlf", "image/png\r\nX-Evil: 1"},
                      {"high", "caf\xc3\xa9"},
                      {"nul", std::string("a\0b", 3)},
                      {"del", "a\x7f"}}};
  EXPECT_EQ(call.header("picture-type"), "image/jpeg");
  EXPECT_EQ(call.header("TABBED"), "a\tb ~");
  EXPECT_EQ(call.header("empty"), "");
  for (const char* name : {"crlf", "high", "nul", "del", "missing"}) EXPECT_FALSE(call.header(name)) << name;
}

TEST_F(Dispatch, AsynchronousCommandAnswersFromItsTaskAfterTheDispatcherReturned) {
  // Holds the task at a known point. Without it the task could finish before the check that the
  // call is still open, and that check would pass or fail by chance.
  Notifier gate;
  commands.async("landing_report", {"id"},
                 [&gate](App&, std::string id) -> awaitable<std::optional<std::string>> {
                   co_await gate.wait();
                   co_return id;
                 });
  commands.async("delete_flight", {"id"},
                 [](App&, std::string) -> awaitable<Result<>> { co_return Failure{"couldn't delete it"}; });
  commands.async("aurora", [](App&) -> awaitable<void> { co_return; });
  commands.async(
      "direct_to", {"index", "planId", "revision"},
      [](App&, std::uint64_t, std::string, std::uint32_t) -> awaitable<std::string> { co_return "ok"; });

  Box waiting;
  auto report = call("landing_report", R"({"id":"20240101-120000"})");
  ASSERT_TRUE(dispatch_command(app, commands, report, waiting.answer()));
  EXPECT_FALSE(waiting.now().has_value()) << "the call stays open until its task answers";
  // Only now can the body go on, so the answer read below must have been given after
  // dispatch_command returned.
  gate.notify();
  const auto answered = waiting.wait();
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->text, R"("20240101-120000")");

  struct Case {
    platform::Call call;
    bool ok;
    std::string text;
  };
  // Revision is 32 bits wide: 4294967295 is accepted and 4294967296, which is 2^32, is refused.
  // When both index and revision are wrong, the index is reported, as it is listed first.
  const std::vector<Case> cases = {
      {call("landing_report"), false,
       "invalid args `id` for command `landing_report`: command landing_report missing required key id"},
      {call("delete_flight", R"({"id":"x"})"), false, "couldn't delete it"},
      {call("aurora", "[1]", "bytes"), true, "null"},
      {call("direct_to", R"({"index":1,"planId":"p","revision":4294967296})"), false,
       "invalid args `revision` for command `direct_to`: invalid value: integer `4294967296`, expected u32"},
      {call("direct_to", R"({"index":2.5,"planId":"p","revision":-1})"), false,
       "invalid args `index` for command `direct_to`: invalid type: floating point `2.5`, expected u64"},
      {call("direct_to", R"({"index":1,"planId":"p","revision":4294967295})"), true, R"("ok")"},
  };
  for (auto c : cases) {
    Box box;
    ASSERT_TRUE(dispatch_command(app, commands, c.call, box.answer()));
    // Waits for refusals too, so these cases don't depend on whether a refusal comes at once or
    // from the task.
    const auto result = box.wait();
    ASSERT_TRUE(result.has_value()) << c.text;
    EXPECT_EQ(result->ok, c.ok) << c.text;
    EXPECT_EQ(result->text, c.text);
  }
}

TEST_F(Dispatch, BlockingSynchronousCommandsAnswerOffTheCallingThreadInTheirOrder) {
  // Both are the logbook's: a gate holds the first body, and the second must wait behind it.
  std::promise<void> gate;
  const std::shared_future<void> opened = gate.get_future().share();
  // The bodies run on other threads, so the list and ran_on are written under this lock and read
  // under it at the end.
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto calling_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  commands.sync_blocking("pause_flight", {"on"}, [&](App&, bool on) -> Result<bool> {
    opened.wait();
    const std::lock_guard lock(order_mutex);
    order.push_back("pause");
    ran_on = std::this_thread::get_id();
    return on;
  });
  commands.sync_blocking("set_auto_log", {"on"}, [&](App&, bool) {
    const std::lock_guard lock(order_mutex);
    order.push_back("auto");
  });

  Box refused;
  auto bad = call("pause_flight", R"({"on":1})");
  ASSERT_TRUE(dispatch_command(app, commands, bad, refused.answer()));
  // The gate is still closed at this point, so this answer can't have come from the body: the
  // arguments are checked before the work is handed over.
  ASSERT_TRUE(refused.now().has_value()) << "a refused argument is answered at once";
  EXPECT_FALSE(refused.now()->ok);

  Box first, second;
  auto pause = call("pause_flight", R"({"on":true})");
  auto log = call("set_auto_log", R"({"on":false})");
  // The order of these two dispatches is what the final comparison expects. The second body has no
  // gate of its own, so it would record "auto" first if it didn't have to wait behind the first.
  ASSERT_TRUE(dispatch_command(app, commands, pause, first.answer()));
  ASSERT_TRUE(dispatch_command(app, commands, log, second.answer()));
  EXPECT_FALSE(first.now().has_value()) << "the body's work doesn't hold up the calling thread";
  // Until this call the first body is parked, which makes the check above certain and not a matter
  // of timing. It has to come before the waits below, as neither answer can arrive while the gate
  // is closed.
  gate.set_value();
  const auto later = second.wait();
  const auto earlier = first.wait();
  ASSERT_TRUE(earlier.has_value() && later.has_value());
  EXPECT_EQ(earlier->text, "true");
  EXPECT_EQ(later->text, "null");
  const std::lock_guard lock(order_mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"pause", "auto"}));
  EXPECT_NE(ran_on, calling_thread);
}

// Attaching throws std::logic_error for a name outside the table, for a command attached as the
// wrong kind (landing_report is asynchronous) and for a second body under the same name. An
// attached command can be asked for with attached(), which is false for one that has no body yet.
TEST_F(Dispatch, AttachingOutsideTheTableIsAFault) {
  EXPECT_THROW(commands.sync("no_such_command", [] {}), std::logic_error);
  EXPECT_THROW(commands.sync("landing_report", {"id"}, [](std::string) {}), std::logic_error);
  commands.sync("set_sharing", {"on"}, [](bool) {});
  EXPECT_THROW(commands.sync("set_sharing", {"on"}, [](bool) {}), std::logic_error);
  EXPECT_TRUE(commands.attached("set_sharing"));
  EXPECT_FALSE(commands.attached("set_streamer"));
}

TEST_F(Dispatch, CoreCommands) {
  register_core_commands(commands);
  // The answer is compared whole, so a new version number has to be entered here as well. The
  // array and the body show that build_info ignores its arguments.
  EXPECT_EQ(sync_call(call("build_info", "[]", "x"))->text, R"({"version":"0.5.1","channel":"release"})");

  // Starts at -1 so that the 0 checked below can only come from run().
  int code = -1;
  shell.set_run_event_handler([&](platform::RunEvent event) {
    // quit_app is sent from inside the running event loop, once it is ready. Its answer must be
    // there before the handler returns, and run() must then end with 0.
    if (event != platform::RunEvent::ready) return;
    const auto answered = sync_call(call("quit_app"));
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->text, "null");
  });
  code = shell.run();
  EXPECT_EQ(code, 0);
}

// The identifier has to match in full and in case: a suffix, a missing last letter or capitals all
// give "dev".
TEST(ReleaseChannel, OnlyTheProductsOwnIdentifierIsRelease) {
  EXPECT_EQ(release_channel("com.quillmarsh.tailbeacon"), "release");
  for (const char* id :
       {"com.quillmarsh.tailbeacon.dev", "com.quillmarsh.tailbeaco", "COM.quillmarsh.tailbeacon", ""}) {
    EXPECT_EQ(release_channel(id), "dev") << id;
  }
}

// Runs a coroutine on the runtime and blocks the test's thread until it has finished, so it
// mustn't be called from one of the runtime's own threads. An exception from the task comes out of
// get().
template <class T>
T run_task(Runtime& runtime, awaitable<T> task) {
  // When a task throws, co_spawn still has to pass along a default-made value next to the
  // exception. Wrapping the result in an optional provides one for types that have no default
  // constructor.
  auto kept = [](awaitable<T> t) -> awaitable<std::optional<T>> { co_return co_await std::move(t); };
  auto future = boost::asio::co_spawn(runtime.executor(), kept(std::move(task)), boost::asio::use_future);
  // Ends the whole program after the limit, because get() would otherwise block with no end.
  if (future.wait_for(kHang) != std::future_status::ready) std::abort();
  return *future.get();
}

TEST_F(Dispatch, BlockingWorkThatBreaksOffGivesTheCommandsOwnAnswer) {
  log::Capture capture;
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine. It is
  // therefore kept in a named variable that outlasts run_task, as are the ones below.
  auto with_fallback = [&](bool fault) -> awaitable<std::vector<int>> {
    co_return co_await state::blocking(
        app,
        [fault] {
          if (fault) throw std::runtime_error("index unreadable");
          return std::vector<int>{1, 2};
        },
        std::vector<int>{});
  };
  EXPECT_EQ(run_task(runtime, with_fallback(false)), (std::vector<int>{1, 2}));
  EXPECT_TRUE(run_task(runtime, with_fallback(true)).empty());

  // With a fallback given, the command answers with that sentence and the exception's own text,
  // "disk gone", doesn't reach the caller.
  auto sentence = [&]() -> awaitable<Result<>> {
    co_return co_await state::blocking(
        app, []() -> Result<> { throw std::runtime_error("disk gone"); },
        Result<>(Failure{"Couldn't end it"}));
  };
  EXPECT_EQ(run_task(runtime, sentence()).sentence(), "Couldn't end it");

  // Without a fallback, work that returns a plain int is awaited as a Result<int>, and the text of
  // the exception becomes its failure.
  auto own_description = [&]() -> awaitable<Result<int>> {
    co_return co_await state::blocking(app, []() -> int { throw std::runtime_error("pool fault"); });
  };
  EXPECT_EQ(run_task(runtime, own_description()).sentence(), "pool fault");
  // Work that already returns a Result isn't wrapped a second time, so its failure arrives
  // unchanged.
  auto passed_on = [&]() -> awaitable<Result<int>> {
    co_return co_await state::blocking(app, []() -> Result<int> { return Failure{"no such plan"}; });
  };
  EXPECT_EQ(run_task(runtime, passed_on()).sentence(), "no such plan");
  // The fallback hides the error from the caller, so the log is where its text has to be found.
  EXPECT_TRUE(capture.contains("index unreadable"));
}

}  // namespace
}  // namespace tbn::app
