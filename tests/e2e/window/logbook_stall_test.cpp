// The GUI thread's loop while the logbook finishes and saves a two-hour flight (7,200 track points),
// in the program on the desktop shell: the page ends the flight, and a probe on the loop measures
// the longest time a job handed to it waited before it ran. The figure is printed; it is measured,
// never judged by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "logbook/logbook.h"
#include "support/two_hour_flight.h"
#include "window/desktop.h"
#include "window/window_main.h"

namespace {

using namespace tbn;
using namespace tbn::testing;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

platform::GtkShell* the_shell = nullptr;

// The two-hour flight under way, landed and standing at its last point, as the recorder would
// hold it before the pilot ends it.
void plant_flight(app::App& app) {
  logbook::Logged flight = two_hour_flight();
  flight.parked.reset();
  const logbook::Point& end = flight.points.back();
  logbook::Reading last;
  last.t = flight.ended;
  last.lat = end.lat;
  last.lon = end.lon;
  last.alt = 10;
  last.gnd = 10;
  last.on_ground = true;
  last.fuel_kg = *flight.fuelEndKg;
  last.rate = 1;
  {
    auto held = app.state<logbook::SharedLogbook>().lock();
    held->recorder.flight = std::move(flight);
    held->recorder.phase = logbook::FlightPhase::landed;
    held->recorder.last = last;
  }
  logbook::Logbook::publish_view(app);
}

// A command of a module not built yet plants the flight: the page's call reaches the App.
void attach_probes(app::Commands& commands) {
  if (commands.attached("import_flights")) return;
  commands.async("import_flights", {"on"}, [](app::App& app, bool) -> boost::asio::awaitable<void> {
    plant_flight(app);
    co_return;
  });
}

// Hands the loop a job every millisecond and keeps the longest wait before one ran.
class LoopProbe {
 public:
  explicit LoopProbe(platform::GtkShell& shell) : shell_(shell), thread_([this] { run(); }) {}
  ~LoopProbe() { stop(); }

  // The longest wait, once every job handed over has run.
  std::chrono::microseconds stop() {
    if (thread_.joinable()) {
      running_ = false;
      thread_.join();
      auto done = std::make_shared<std::promise<void>>();
      auto ran = done->get_future();
      shell_.post([done] { done->set_value(); });
      ran.wait_for(kHang);
    }
    return std::chrono::microseconds(longest_.load());
  }

 private:
  void run() {
    while (running_) {
      const auto handed = Clock::now();
      shell_.post([this, handed] {
        const auto waited =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - handed).count();
        long long seen = longest_.load();
        while (waited > seen && !longest_.compare_exchange_weak(seen, waited)) {
        }
      });
      std::this_thread::sleep_for(1ms);
    }
  }

  platform::GtkShell& shell_;
  std::atomic<bool> running_{true};
  std::atomic<long long> longest_{0};
  std::thread thread_;
};

const std::string invoke = "window.__TAILBEACON__.core.invoke";

TEST(GuiLoop, StaysLiveWhileATwoHourFlightIsFinishedAndSaved) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  ASSERT_TRUE(
      evaluate(*the_shell, "main", "await " + invoke + "('import_flights', {on: true}); return true;").ok);
  const std::string id = two_hour_flight().id;
  ASSERT_TRUE(wait_for_page(
      *the_shell, "main",
      "const s = await " + invoke + "('get_state'); return s.logbook.flight?.id === '" + id + "';"));
  ASSERT_TRUE(evaluate(*the_shell, "main", R"JS(
    window.landed = null;
    await window.__TAILBEACON__.event.listen("landed", (e) => { window.landed = e.payload; });
    return true;
  )JS")
                  .ok);

  LoopProbe probe(*the_shell);
  const auto ended = evaluate(
      *the_shell, "main", "await " + invoke + "('end_flight', {id: '" + id + "', keep: true}); return true;");
  ASSERT_TRUE(ended.ok) << ended.text;
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "return window.landed?.id === '" + id + "';"));
  const auto longest = probe.stop();

  const double ms = static_cast<double>(longest.count()) / 1000;
  std::printf(
      "longest stall of the GUI thread's loop while a 2-hour flight was finished and saved: %.1f ms\n", ms);
  std::fflush(stdout);
  ::testing::Test::RecordProperty("longest_gui_stall_ms", std::to_string(ms));
  const auto flights = platform::data_dir().value() / "flights";
  EXPECT_TRUE(std::filesystem::exists(flights / (id + ".json")));
  EXPECT_TRUE(std::filesystem::exists(flights / "index.json"));
  EXPECT_FALSE(std::filesystem::exists(flights / "current.json"));
}

}  // namespace

int main(int argc, char** argv) {
  return tbn::testing::run_window_tests(argc, argv, the_shell, attach_probes);
}
