// The flight summary window in the program on the desktop shell: a flight of the test's data folder,
// chosen in the Logbook view, opens its summary, whose page draws it through the window's own
// permissions, offers its export, and draws another flight when the logbook asks for that one's
// summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "support/build_paths.h"
#include "support/two_hour_flight.h"
#include "window/desktop.h"
#include "window/window_main.h"

namespace {

using namespace tbn;
using namespace tbn::testing;
using Json = nlohmann::json;

platform::GtkShell* the_shell = nullptr;

// Zurich to Lisbon as the logbook keeps a finished flight; and a short one after it.
logbook::Logged zurich_lisbon() {
  logbook::Logged f = two_hour_flight();
  f.origin = std::move(f.plannedOrigin);
  f.destination = std::move(f.plannedDestination);
  f.plannedOrigin.reset();
  f.plannedDestination.reset();
  f.origin->name = "Zurich";
  f.destination->name = "Lisbon";
  f.landingScore = 88;
  f.utcOffsetMin = 60;
  return f;
}

logbook::Logged lisbon_hop() {
  logbook::Logged f = zurich_lisbon();
  f.id = "20251215-090000";
  f.callsign = "TAP 77";
  f.origin = f.destination;
  f.points.resize(2);
  f.points[0].lat = 38.78;
  f.points[0].lon = -9.13;
  f.points[1].lat = 38.9;
  f.points[1].lon = -9.3;
  return f;
}

// The flights' own files in the data folder; the logbook makes its index from them at start.
void plant_flights() {
  const auto flights = platform::data_dir().value() / "flights";
  std::filesystem::create_directories(flights);
  for (const logbook::Logged& f : {zurich_lisbon(), lisbon_hop()}) {
    std::string text;
    f.serialize(text);
    std::ofstream(flights / (f.id + ".json"), std::ios::binary) << text;
  }
}

const std::string invoke = "window.__TAILBEACON__.core.invoke";

Evaluation in_page(std::string_view window, const std::string& body) {
  return evaluate(*the_shell, window, body);
}

const std::string drawn_state = R"JS(
  return {
    state: document.body.dataset.state,
    route: document.getElementById("sc-from").textContent + " " + document.getElementById("sc-to").textContent,
    who: document.getElementById("sc-who").textContent,
    snackbar: document.querySelector(".m3-snackbar-text")?.textContent ?? null,
  };)JS";

TEST(SummaryWindow, TheLogbookViewOpensItOnAFlightAndItsPageDrawsItWithTheWindowsOwnPermissions) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  const auto pressed = in_page("main", R"JS(
    window.dispatchEvent(new CustomEvent("choose-view", { detail: "logbook" }));
    const until = async (find) => {
      for (let waited = 0; !find() && waited < 120000; waited += 20) await new Promise((r) => setTimeout(r, 20));
      return find();
    };
    (await until(() => document.querySelector('.log-item[data-id="20251214-160000"]'))).click();
    const summary = () => [...document.querySelectorAll(".log-card .log-actions button")].find((b) => b.textContent.includes("Summary"));
    (await until(summary)).click();
    return true;)JS");
  ASSERT_TRUE(pressed.ok) << pressed.text;
  ASSERT_TRUE(wait_for_page_at(*the_shell, "summary", "summary.html"));
  ASSERT_TRUE(wait_for_page(
      *the_shell, "summary",
      "return document.body.dataset.state !== 'loading' && document.body.dataset.state !== 'drawing';"))
      << in_page("summary", drawn_state).text;

  // Every call of the page went through: the flight's picture, no refusal told.
  const auto drawn = in_page("summary", drawn_state);
  ASSERT_TRUE(drawn.ok) << drawn.text;
  EXPECT_EQ(drawn.value(), (Json{{"state", "ready"},
                                 {"route", "LSZH LPPT"},
                                 {"who", "SWR 1234 · Airbus A320neo · HB-JDA"},
                                 {"snackbar", nullptr}}));
  const auto looked = in_page("summary", R"JS(
    await document.fonts.ready;
    const exports = document.getElementById("summary-export");
    return { title: document.title, label: window.__TAILBEACON__.window.getCurrentWindow().label,
             figures: [...document.querySelectorAll(".sc-figure dt")].map((n) => n.textContent),
             exports: exports.hidden ? [] : [...exports.querySelectorAll("button")].map((b) => b.textContent) };)JS");
  EXPECT_EQ(looked.value(), (Json{{"title", "Flight summary"},
                                  {"label", "summary"},
                                  {"figures", {"Block", "Air", "Distance", "Landing"}},
                                  {"exports", {"CSV", "GPX", "KML"}}}));
  const std::filesystem::path png = artefacts_dir() / "summary-window.png";
  std::filesystem::create_directories(png.parent_path());
  EXPECT_TRUE(snapshot(*the_shell, "summary", png));

  // The logbook asks for another flight's summary: the open window is told and draws that one.
  const auto again =
      in_page("main", "await " + invoke + "('open_summary', {id: '20251215-090000'}); return true;");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_TRUE(wait_for_page(*the_shell, "summary",
                            "return document.body.dataset.state === 'ready' && "
                            "document.getElementById('sc-who').textContent.startsWith('TAP 77');"))
      << in_page("summary", drawn_state).text;
  EXPECT_EQ(in_page("summary", drawn_state).value().at("route"), "LPPT LPPT");

  // Beyond its six commands the window is refused, whatever its page asks. The export is let
  // through to the command itself, which refuses a kind it doesn't write before any dialog.
  const auto refused = in_page(
      "summary", "try { await " + invoke + "('get_state'); return 'allowed'; } catch (e) { return e; }");
  EXPECT_EQ(refused.value(), "Command get_state isn't allowed in the window summary");
  const auto exported = in_page("summary", "try { await " + invoke +
                                               "('export_logbook', {kind: 'pdf', id: '20251215-090000'}); "
                                               "return 'written'; } catch (e) { return e; }");
  EXPECT_EQ(exported.value(), "that isn't something the logbook exports");
  EXPECT_TRUE(the_shell->close_window("summary"));
}

}  // namespace

int main(int argc, char** argv) {
  return tbn::testing::run_window_tests(
      argc, argv, the_shell, [](app::Commands&) {},
      [](platform::GtkShell&, XplanePeer&) { plant_flights(); });
}
