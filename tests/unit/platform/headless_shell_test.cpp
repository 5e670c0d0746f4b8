/*
 * Exercises HeadlessShell by setting handlers that write into plain vectors, making requests, and
 * then draining the queue with run_pending before comparing. Events and answers wait for that
 * drain, even when they come from another thread, so the vectors are filled on the test's own
 * thread. Tests that use threads join them before draining, which settles what is in the queue.
 * Window requests and tray changes are checked through sinks of their own, and one test covers the
 * arithmetic of top_centre_place without any shell.
 */
#include "platform/headless_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tbn::platform {
namespace {

using Event = HeadlessShell::Event;

struct Answered {
  bool ok;
  std::string text;
};

// A shell with windows "main" and "panel" that keeps every event and answer it delivers.
class Recorded {
 public:
  // The sink captures this, so a Recorded must stay where it was built and not be copied or moved.
  Recorded() {
    shell.open_window("main");
    shell.open_window("panel");
    shell.set_event_sink([this](const Event& event) { events.push_back(event); });
  }

  // The returned function captures this too, so the Recorded has to live until the last answer is
  // delivered.
  Answer::Deliver keep() {
    return [this](Verdict verdict, std::string text) {
      answers.push_back({verdict == Verdict::resolved, std::move(text)});
    };
  }

  Call call(std::string window, std::string command) {
    return Call{std::move(window), std::move(command), "{}", {}, {}};
  }

  HeadlessShell shell;
  std::vector<Event> events;
  std::vector<Answered> answers;
};

TEST(HeadlessShell, EventsReachOneWindowOrAllInTheOrderSent) {
  Recorded r;
  EXPECT_TRUE(r.shell.emit_to("panel", "state", "1"));
  r.shell.emit_all("state", "2");
  // No window has this label, so the call returns false and nothing is queued for it.
  EXPECT_FALSE(r.shell.emit_to("summary", "state", "3"));
  EXPECT_TRUE(r.events.empty()) << "events wait for the GUI thread";

  r.shell.run_pending();
  // emit_all becomes one event per window, in the order the windows were opened.
  const std::vector<Event> expected = {
      {"panel", "state", "1"}, {"main", "state", "2"}, {"panel", "state", "2"}};
  EXPECT_EQ(r.events, expected);
}

TEST(HeadlessShell, CallsReachTheHandlerWithTheirWindowAndAnswerOnce) {
  Recorded r;
  std::vector<std::string> seen;
  r.shell.set_call_handler([&](Call& call, const Answer& answer) {
    // Returning false says the command isn't known, and the shell then rejects the call itself
    // with "Command unknown not found".
    if (call.command == "unknown") return false;
    seen.push_back(call.window + ":" + call.command + ":" + call.args);
    answer.resolve("true");
    // The first answer counts. This one is dropped, which is why three calls bring three answers
    // and not four.
    answer.reject("too late");
    return true;
  });
  r.shell.invoke(r.call("panel", "panel_status"), r.keep());
  r.shell.invoke(r.call("main", "unknown"), r.keep());
  r.shell.invoke(r.call("ghost", "panel_status"), r.keep());
  r.shell.run_pending();

  EXPECT_EQ(seen, std::vector<std::string>{"panel:panel_status:{}"});
  ASSERT_EQ(r.answers.size(), 3u);
  EXPECT_TRUE(r.answers[0].ok);
  EXPECT_EQ(r.answers[0].text, "true");
  EXPECT_FALSE(r.answers[1].ok);
  EXPECT_EQ(r.answers[1].text, "Command unknown not found");
  EXPECT_FALSE(r.answers[2].ok) << "a window that doesn't exist calls nothing";
}

TEST(HeadlessShell, PermissionCheckRefusesBeforeTheHandler) {
  Recorded r;
  int handled = 0;
  r.shell.set_call_handler([&](Call&, const Answer& answer) {
    ++handled;
    answer.resolve("null");
    return true;
  });
  // Lets main call anything and other windows only flight. The panel's get_state is therefore
  // rejected without reaching the handler, and handled ends at 1.
  r.shell.set_permission_check([](std::string_view window, std::string_view command) {
    return window == "main" || command == "flight";
  });
  r.shell.invoke(r.call("panel", "get_state"), r.keep());
  r.shell.invoke(r.call("panel", "flight"), r.keep());
  r.shell.run_pending();

  EXPECT_EQ(handled, 1);
  ASSERT_EQ(r.answers.size(), 2u);
  EXPECT_FALSE(r.answers[0].ok);
  EXPECT_TRUE(r.answers[1].ok);
}

TEST(HeadlessShell, AnswerGivenOnAnotherThreadArrivesOnTheGuiThreadOnce) {
  Recorded r;
  std::vector<Answer> kept;
  r.shell.set_call_handler([&](Call&, const Answer& answer) {
    // The copy stays usable after the handler has returned, so a call can be answered later.
    kept.push_back(answer);
    return true;
  });
  r.shell.invoke(r.call("main", "flight"), r.keep());
  r.shell.run_pending();
  ASSERT_EQ(kept.size(), 1u);

  std::vector<std::thread> threads;
  // i is captured by value because the loop changes it while the threads run. Any of the four may
  // win, so the test counts the answers and doesn't look at the text.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { kept[0].resolve(std::to_string(i)); });
  for (auto& thread : threads) thread.join();
  // The answer counts as given as soon as a thread has made it, though its delivery still waits
  // for the drain.
  EXPECT_TRUE(kept[0].answered());
  EXPECT_TRUE(r.answers.empty());
  r.shell.run_pending();
  EXPECT_EQ(r.answers.size(), 1u);
}

TEST(HeadlessShell, PageEventsReachTheirListenersWithTheWindow) {
  Recorded r;
  std::vector<std::string> heard;
  r.shell.listen("perf-set", [&](const std::string& window, const std::string& payload) {
    heard.push_back(window + " " + payload);
  });
  r.shell.page_emit("main", "perf-set", R"({"was":"on"})");
  // Has no listener, so it must leave heard as it was.
  r.shell.page_emit("main", "other", "1");
  r.shell.run_pending();
  EXPECT_EQ(heard, std::vector<std::string>{R"(main {"was":"on"})"});
}

TEST(HeadlessShell, CloseRequestClosesUnlessTheHandlerKeepsTheWindowOpen) {
  Recorded r;
  std::vector<std::string> seen;
  r.shell.set_window_event_handler([&](WindowEvent& event) {
    seen.push_back(event.window + (event.kind == WindowEventKind::destroyed ? " destroyed" : " close"));
    // The handler gets the event by reference, and the shell looks at this flag afterwards. Main
    // therefore stays open, while the panel goes on to a second event, destroyed.
    if (event.window == "main") event.keep_open = true;
  });
  for (const char* label : {"main", "panel"}) {
    WindowEvent close{};
    close.window = label;
    close.kind = WindowEventKind::close_requested;
    r.shell.window_event(close);
  }
  r.shell.run_pending();

  EXPECT_EQ(seen, (std::vector<std::string>{"main close", "panel close", "panel destroyed"}));
  EXPECT_EQ(r.shell.windows(), std::vector<std::string>{"main"});
}

TEST(HeadlessShell, WindowsOpenedAndClosedAtRunTimeFromAnotherThread) {
  Recorded r;
  std::vector<std::string> seen;
  r.shell.set_window_event_handler([&](WindowEvent& event) {
    seen.push_back(event.window + (event.kind == WindowEventKind::destroyed ? " destroyed" : " other"));
  });
  WindowSpec card;
  card.label = "pause";
  card.page = "pause.html";
  card.always_on_top = true;
  std::thread([&] {
    Shell& shell = r.shell;
    EXPECT_TRUE(shell.open_window(card));
    EXPECT_FALSE(shell.open_window(card)) << "the label is in use";
    EXPECT_TRUE(shell.close_window("pause"));
    EXPECT_FALSE(shell.close_window("pause")) << "already closed";
    // The label is free once close_window has returned, with no drain in between. Just one close
    // succeeded, so one destroyed event is expected.
    EXPECT_TRUE(shell.open_window(card)) << "the same label again at once";
  }).join();
  r.shell.run_pending();

  EXPECT_EQ(seen, std::vector<std::string>{"pause destroyed"});
  EXPECT_EQ(r.shell.windows(), (std::vector<std::string>{"main", "panel", "pause"}));
  const auto kept = r.shell.spec("pause");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->page, "pause.html");
  EXPECT_TRUE(kept->always_on_top);
}

// The expected x is the monitor's left edge plus half of the width left over, all divided by the
// scale first. For the left monitor that is (1920 - 584) / 2 = 668. The one with scale 2 starts at
// 1920 / 2 = 960 and is 3840 / 2 = 1920 wide, which gives 960 + 668. For the one at -1280 it is
// (1280 - 584) / 2 = 348 from its edge, and y is -200 + 24 = -176.
TEST(WindowPlace, CentredAcrossTheTopOfTheMonitorUnderThePointerInItsLogicalPixels) {
  const MonitorArea left{0, 0, 1920, 1080, 1};
  const MonitorArea right_hidpi{1920, 0, 3840, 2160, 2};
  struct Case {
    std::optional<MonitorArea> under_pointer, primary;
    LogicalPoint expected;
    const char* why;
  };
  const Case cases[] = {
      {left, right_hidpi, {668, 24}, "under the pointer"},
      {right_hidpi, left, {960 + 668, 24}, "physical pixels halved"},
      {std::nullopt, right_hidpi, {960 + 668, 24}, "the primary monitor"},
      {MonitorArea{-1280, -200, 1280, 1024, 1}, left, {-1280 + 348, -176}, "left of and above the origin"},
      {std::nullopt, std::nullopt, {40, 40}, "no monitor known"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(top_centre_place(c.under_pointer, c.primary, 584, 24), c.expected) << c.why;
}

TEST(HeadlessShell, ShowWindowMakesItVisible) {
  HeadlessShell shell;
  shell.open_window("main", false);
  EXPECT_FALSE(shell.visible("main"));
  shell.show_window("main");
  // Showing a window that was never opened does nothing, and doesn't create it.
  shell.show_window("panel");
  EXPECT_TRUE(shell.visible("main"));
  EXPECT_FALSE(shell.has_window("panel"));
}

struct Look {
  bool visible, minimised, active;
  bool operator==(const Look&) const = default;
};

TEST(HeadlessShell, WindowRequestsChangeWhatReadsAnswerAndMinimisingSendsResized) {
  struct Step {
    WindowRequest request;
    Look after;
    std::optional<bool> resized_minimised;  // the resized event it brings, if any
  };
  // The steps share one window, so each starts from the state the last one left. The second
  // minimise changes nothing and brings no event. Hiding after focus takes the active state away,
  // and show doesn't give it back.
  const std::vector<Step> steps = {
      {WindowRequest::minimise, {true, true, false}, true},
      {WindowRequest::minimise, {true, true, false}, std::nullopt},
      {WindowRequest::unminimise, {true, false, false}, false},
      {WindowRequest::hide, {false, false, false}, std::nullopt},
      {WindowRequest::show_inactive, {true, false, false}, std::nullopt},
      {WindowRequest::focus, {true, false, true}, std::nullopt},
      {WindowRequest::hide, {false, false, false}, std::nullopt},
      {WindowRequest::show, {true, false, false}, std::nullopt},
  };
  HeadlessShell shell;
  WindowSpec spec;
  spec.label = "main";
  spec.width = 1200;
  spec.height = 800;
  shell.open_window(spec);
  std::vector<WindowEvent> seen;
  std::vector<WindowRequest> carried;
  shell.set_window_event_handler([&](WindowEvent& event) { seen.push_back(event); });
  shell.set_request_sink([&](const std::string& window, WindowRequest request) {
    EXPECT_EQ(window, "main");
    carried.push_back(request);
  });
  for (const Step& step : steps) {
    seen.clear();
    shell.request("main", step.request);
    // Sent at every step to a label without a window. It must reach neither the sink nor the event
    // handler.
    shell.request("ghost", step.request);
    shell.run_pending();
    const Look now{*shell.is_visible("main"), *shell.is_minimised("main"), *shell.is_active("main")};
    EXPECT_EQ(now, step.after) << static_cast<int>(step.request);
    // Has to stop the test on a mismatch, because seen[0] is read below.
    ASSERT_EQ(seen.size(), step.resized_minimised ? 1u : 0u) << static_cast<int>(step.request);
    if (!step.resized_minimised) continue;
    EXPECT_EQ(seen[0].kind, WindowEventKind::resized);
    EXPECT_EQ(seen[0].minimised, *step.resized_minimised);
    // A minimised window reports width 0, and a restored one the width from its spec.
    EXPECT_EQ(seen[0].width, *step.resized_minimised ? 0 : 1200);
  }
  EXPECT_EQ(carried.size(), steps.size()) << "a missing window's request is dropped";
  EXPECT_FALSE(shell.is_visible("ghost").has_value());
  EXPECT_FALSE(shell.x11_window("main").has_value()) << "no display, no X window";
}

TEST(HeadlessShell, TrayChoicesReachTheHandlerAndOnlyRealChangesAreShown) {
  HeadlessShell shell;
  std::vector<std::string> chosen;
  std::vector<HeadlessShell::TrayLook> looks;
  shell.set_tray_sink([&](const HeadlessShell::TrayLook& look) { looks.push_back(look); });
  // Chosen before there is a tray, so the choice is dropped and isn't kept for the tray made
  // later.
  shell.tray_choose("show");
  shell.run_pending();
  EXPECT_TRUE(chosen.empty()) << "no tray yet";

  TraySpec spec{"main",
                "Tailbeacon",
                {{"show", "Show"}, {"sharing", "Sharing", true, true}, {}, {"quit", "Quit"}},
                "show",
                [&](const std::string& id) { chosen.push_back(id); }};
  // An empty result means the tray was made. A value means it was refused, as for the second one.
  EXPECT_FALSE(shell.make_tray(spec).has_value());
  EXPECT_TRUE(shell.make_tray(spec).has_value()) << "one tray";
  shell.tray_choose("sharing");
  // An empty id stands for activating the tray itself, which is mapped to the activate entry,
  // "show".
  shell.tray_choose("");
  shell.run_pending();
  EXPECT_EQ(chosen, (std::vector<std::string>{"sharing", "show"}))
      << "activating chooses the tray's activate entry";

  // These three calls ask for what is already so: sharing starts ticked, the title is the same and
  // "show" has no tick to clear.
  shell.set_tray_checked("sharing", true);
  shell.set_tray_title("Tailbeacon");
  shell.set_tray_checked("show", false);
  EXPECT_TRUE(looks.empty()) << "nothing changed";
  shell.set_tray_checked("sharing", false);
  shell.set_tray_title("Tailbeacon · Sharing off");
  ASSERT_EQ(looks.size(), 2u);
  // A look carries the whole state and not just the change: this one was sent for the title, yet
  // still lists the mark cleared before it.
  EXPECT_EQ(looks[1], (HeadlessShell::TrayLook{"Tailbeacon · Sharing off", {{"sharing", false}}}));
  EXPECT_TRUE(chosen.size() == 2) << "setting a mark chooses nothing";
}

TEST(HeadlessShell, RunGoesFromReadyToExitWithTheFirstCodeAsked) {
  Recorded r;
  std::vector<std::string> seen;
  r.shell.set_run_event_handler([&](RunEvent event) {
    seen.push_back(event == RunEvent::ready ? "ready" : "exit");
    if (event == RunEvent::ready) r.shell.emit_to("main", "hello", "1");
  });
  // Joined before run starts, so all three tasks are queued in a known order.
  std::thread other([&] {
    r.shell.post([&] { seen.push_back("posted"); });
    r.shell.post([&] {
      // Asking to exit doesn't cut the queue short. The task already waiting behind this one still
      // runs, but what that task posts does not, and the later code 4 is ignored.
      r.shell.exit(3);
      r.shell.exit(4);
    });
    r.shell.post([&] {
      seen.push_back("queued before the exit");
      r.shell.post([&] { seen.push_back("queued after the loop stopped"); });
    });
  });
  other.join();

  EXPECT_EQ(r.shell.run(), 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready", "posted", "queued before the exit", "exit"}));
  // The event sent from the ready handler is delivered within the same run.
  EXPECT_EQ(r.events.size(), 1u);
}

}  // namespace
}  // namespace tbn::platform
