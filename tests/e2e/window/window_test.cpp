// The program's real windows under a display (Xvfb in CI): the embedded pages, the bridge between
// pages and commands, events, permissions, navigation and shared web storage. The program runs in
// this process on the desktop shell; each test looks into the pages through the shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "airports/openaip.h"
#include "app/state.h"
#include "core/log.h"
#include "fakes/fake_atis.h"
#include "fakes/fake_openaip.h"
#include "fakes/fake_site.h"
#include "fakes/fake_weather.h"
#include "fakes/xplane_peer.h"
#include "logbook/descent.h"
#include "logbook/descent_pause.h"
#include "net/site.h"
#include "platform/body_reader.h"
#include "platform/paths.h"
#include "support/build_paths.h"
#include "support/png_file.h"
#include "weather/atis.h"
#include "weather/weather.h"
#include "window/desktop.h"
#include "window/window_main.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace tbn;
using namespace tbn::testing;
using Json = nlohmann::json;

// Null until run_window_tests, which takes this pointer by reference, aims it at its own shell
// just before RUN_ALL_TESTS. That shell is a local of run_window_tests, so the pointer may be
// followed only while the tests run.
platform::GtkShell* the_shell = nullptr;
// Points at a local of main and is set before the shell exists. Tests use it both to give answers
// for a path and to read back the requests the program sent.
tbn::testing::FakeSite* the_site = nullptr;
// The simulator the program finds: silent until a test has it fly.
XplanePeer* the_xplane = nullptr;
// A folder the program watches for screenshots from the start.
std::filesystem::path the_watched_folder;

// What the native side heard of the pages' "probe-ping" events.
std::mutex heard_mutex;
// Pairs of the sending window's label and the payload's JSON text. The listener that main
// registers writes them under heard_mutex, so a reader takes the same lock. The events test
// expects exactly one entry, so another test that emits "probe-ping" before it would break it.
std::vector<std::pair<std::string, std::string>> heard;

// Stand-ins for the import's commands, attached before the modules' own, answering so that the
// bridge can be driven through the real dispatcher.
void attach_probes(app::Commands& commands) {
  using app::App;
  // Each probe is attached only if its name has no command yet, so calling this again with the
  // same commands adds nothing.
  if (!commands.attached("import_pick")) {
    commands.async("import_pick", [](App&, app::RawBody body) -> boost::asio::awaitable<std::string> {
      // Sends back what the native side received, so that the page can compare it: bytes "picture"
      // with an X-Flight of 20240101-120000 give "picture|20240101-120000", and bytes 104, 105
      // without the header give "hi|none".
      co_return body.bytes + "|" + body.header("X-Flight").value_or("none");
    });
  }
  // A refusal that carries a value, coming back by the raw body's road.
  if (!commands.attached("remove_import")) {
    // The true beside the JSON makes the verdict a refusal. The page's promise is then rejected
    // with the parsed object itself, {"errors": {"handle": "taken"}}, where an ordinary refusal
    // gives a text.
    commands.async("remove_import", [](App&, app::RawBody) -> boost::asio::awaitable<app::JsonVerdict> {
      app::JsonVerdict refused{R"({"errors":{"handle":"taken"}})", true};
      co_return refused;
    });
  }
  // The app's pause on or over, as the top-of-descent watch and its follower leave it.
  if (!commands.attached("import_flights")) {
    // The list names the argument as the page passes it, so {on: true} fills the lambda's bool.
    commands.async("import_flights", {"on"}, [](App& app, bool on) -> boost::asio::awaitable<void> {
      // Going through the store's update is what lets an open card's page learn of the change. The
      // pause is built afresh on each call, so fields not set here go back to their defaults.
      app.state<state::Store>().update(app, [on](state::State& s) {
        descent::AppPause pause;
        pause.tod = true;
        // Title and context stay filled in even when the pause is over, so this flag alone tells
        // the card whether there is a pause to show.
        pause.active = on;
        pause.title = "Paused at top of descent";
        pause.context = "FL300";
        descent::set_app_pause(s.descent, pause);
      });
      co_return;
    });
  }
}

// Left open after the colon: callers finish the call with "true})" or "false})".
const std::string app_pause = "window.__TAILBEACON__.core.invoke('import_flights', {on: ";

// The body runs as the body of an async function: it may use await, and it must return the value
// the test wants to see.
Evaluation in_page(std::string_view window, const std::string& body) {
  return evaluate(*the_shell, window, body);
}

// What a call from the page gave: {"ok": value} or {"refused": text}.
Json call_from(std::string_view window, const std::string& call) {
  // The call is pasted in after await, so it has to be a single expression. Catching the rejection
  // inside the page turns a refused command into an ordinary value. A result that isn't ok
  // therefore means that the script itself failed, not that the program refused.
  const auto result =
      in_page(window, "try { return { ok: await " + call + " }; } catch (e) { return { refused: e }; }");
  EXPECT_TRUE(result.ok) << result.text;
  return result.value();
}

// For refusals that reach the page as a text. Those that carry an object are written out as JSON
// where they are expected.
Json refusal(std::string text) {
  return Json{{"refused", std::move(text)}};
}

// A command with nothing to say answers null, so its success is answer(nullptr).
Json answer(Json value) {
  return Json{{"ok", std::move(value)}};
}

// Text to build a page expression from: the command's name and arguments follow in parentheses, as
// in invoke + "('shots')".
const std::string invoke = "window.__TAILBEACON__.core.invoke";

// The tests share one process, one shell and one main page, so what a test changes stays for those
// after it. GoogleTest runs them in the order they are written, and the first two need a simulator
// that hasn't answered yet: a test that flies belongs after them. A test that switches the main
// page to another view switches it back at its end.
class Windows : public ::testing::Test {
 protected:
  // Runs once before the first test, so that no test looks into the main page before index.html is
  // there.
  static void SetUpTestSuite() { ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html")); }

  // A further window on `page`, ready once its page is.
  static void open(std::string label, std::string page) {
    // A window that an earlier test left open is used as it stands, without waiting for its page
    // again and with whatever that test did to it.
    if (the_shell->has_window(label)) return;
    the_shell->open_window(extra_window(label, page));
    ASSERT_TRUE(wait_for_page_at(*the_shell, label, page));
  }
};

// Get started's first step on the main page: ticked once the page has seen the simulator running.
const std::string sim_step_done =
    "return document.querySelector('.get-started-row[data-step=\"sim\"]').classList.contains('is-done');";

// Keeps a picture of the window among the test artefacts and checks just that a PNG was written,
// not what it shows.
void save_snapshot(const std::string& name, std::string_view window = "main") {
  const std::filesystem::path artefacts = artefacts_dir();
  std::filesystem::create_directories(artefacts);
  const auto png = artefacts / name;
  // A picture left from an earlier run would otherwise pass the check below when this run wrote
  // none.
  std::filesystem::remove(png);
  ASSERT_TRUE(snapshot(*the_shell, window, png));
  std::ifstream file(png, std::ios::binary);
  // Zeroed first, so that an empty or cut-off file compares as zeros and fails the check.
  char signature[8] = {};
  file.read(signature, sizeof signature);
  // A PNG starts with the byte 0x89 and then the letters P, N, G, so the three characters are
  // taken from index 1.
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

// The fake X-Plane answers, flying at 12,000 ft over the Cook Strait.
void fly_over_the_cook_strait() {
  // The values are set before the simulator starts to answer, so its first answer already has the
  // aircraft in flight. Nothing in these tests silences it again: once one test has flown, the
  // later ones start with the simulator running.
  set_cook_strait_flight(*the_xplane);
  the_xplane->answer(true);
}

// Has to run before a test flies: it expects "0 of 3" steps and the simulator's step not done.
TEST_F(Windows, MainOpensOnTheEmbeddedPageAtItsSizeWithItsModulesFontsAndPolicy) {
  // The script first waits up to 30 seconds for the count, which is empty until app.js has drawn
  // the state. The violation listener goes in before the two forbidden acts, a fetch to another
  // site and an eval, because violations are reported as events that would otherwise be missed. It
  // then waits until both have been reported, or about 10 seconds.
  const auto page = in_page("main", R"JS(
    await document.fonts.ready;
    const count = document.getElementById("get-started-count");
    const started = Date.now();
    while (count.textContent === "" && Date.now() - started < 30000) await new Promise((r) => setTimeout(r, 20));
    const violated = [];
    document.addEventListener("securitypolicyviolation", (e) => violated.push(e.effectiveDirective));
    await fetch("https://example.org/data.json").catch(() => {});
    let evaluated = "evaluated";
    try { eval("1"); } catch (e) { evaluated = "refused"; }
    for (let waited = 0; violated.length < 2 && waited < 10000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    const imported = await import("./app.js");
    return {
      title: document.title, width: innerWidth, height: innerHeight, steps: count.textContent,
      sim: document.querySelector('.get-started-row[data-step="sim"]').classList.contains("is-done"),
      view: document.querySelector(".rail-item.is-active").dataset.view,
      rail: document.querySelectorAll("nav.rail .rail-item").length,
      fonts: [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family).sort(),
      violated: violated.sort(), evaluated, imported: typeof imported,
      label: window.__TAILBEACON__.window.getCurrentWindow().label,
    };
  )JS");
  ASSERT_TRUE(page.ok) << page.text;
  const Json seen = page.value();
  EXPECT_EQ(seen["title"], "Tailbeacon");
  EXPECT_EQ(seen["width"], 1280);
  EXPECT_EQ(seen["height"], 820);
  EXPECT_EQ(seen["steps"], "0 of 3") << "app.js ran as a module and drew get_state's answer";
  EXPECT_EQ(seen["sim"], false) << "the simulator is closed";
  EXPECT_EQ(seen["view"], "flight");
  EXPECT_EQ(seen["rail"], 7);
  // The script sorts the directives, so the order in which the two violations are reported doesn't
  // matter.
  EXPECT_EQ(seen["violated"], Json::array({"connect-src", "script-src"})) << "the page's policy came with it";
  EXPECT_EQ(seen["evaluated"], "refused");
  EXPECT_EQ(seen["imported"], "object");
  EXPECT_EQ(seen["label"], "main");
  EXPECT_FALSE(seen["fonts"].empty()) << seen.dump();

  EXPECT_EQ(call_from("main", "window.__TAILBEACON__.window.getCurrentWindow().isDecorated()"),
            answer(false));
  EXPECT_EQ(call_from("main", "window.__TAILBEACON__.window.getCurrentWindow().title()"),
            answer("Tailbeacon"));
  // The version is also written out in the build_info rows of the invoke test, so a new version
  // has to be entered in both places.
  EXPECT_EQ(call_from("main", "window.__TAILBEACON__.app.getVersion()"), answer("0.5.1"));

  save_snapshot("main-window.png");
}

TEST_F(Windows, TheMainPageShowsTheLiveStateAsTheFakeXPlaneFlies) {
  // Until the count has text the page hasn't drawn the state, and a step that isn't ticked would
  // prove nothing.
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "return document.getElementById('get-started-count').textContent !== '';"));
  // Holds only while the simulator has been silent since the program started, which is why this
  // test stands ahead of the others that fly.
  EXPECT_EQ(in_page("main", sim_step_done).value(), false);
  fly_over_the_cook_strait();
  ASSERT_TRUE(wait_for_page(*the_shell, "main", sim_step_done)) << "the page never saw the simulator";
  // One step more than the "0 of 3" of the first test, since the simulator's step is now ticked.
  EXPECT_EQ(in_page("main", "return document.getElementById('get-started-count').textContent;").value(),
            "1 of 3");
  save_snapshot("main-window-flying.png");
}

// The pilot names the flight ANZ123 from Wellington to Auckland, as the flight dialog does.
void name_the_flight() {
  // Only the three fields given are named as changes. The origin NZWN is also the fallback in
  // departure(), so the two have to be changed together.
  EXPECT_EQ(
      call_from(
          "main",
          invoke + R"(('edit_plan', {changes: {callsign: 'ANZ123', origin: 'NZWN', destination: 'NZAA'}}))"),
      answer(nullptr));
}

// Where the flight under way departed: the logbook's airport, else the plan's.
Json departure() {
  // Each && guards the next look-up, so a missing flight, a missing departure airport or an empty
  // code all end at 'NZWN', the origin that name_the_flight sets. The tests compare the page with
  // this value instead of a fixed NZWN because the logbook may have set a departure of its own.
  const auto from = in_page("main", R"(
    const s = await window.__TAILBEACON__.core.invoke('get_state');
    return (s.logbook.flight && s.logbook.flight.from && s.logbook.flight.from.code) || 'NZWN';)");
  EXPECT_TRUE(from.ok) << from.text;
  return from.value();
}

TEST_F(Windows, TheFlightViewShowsTheCallsignRouteAndLinkingCodeOfTheFlightTheFakeXPlaneFlies) {
  fly_over_the_cook_strait();
  name_the_flight();
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "return document.getElementById('callsign').textContent === 'ANZ123';"))
      << in_page("main", "return document.getElementById('callsign').textContent;").text;
  const auto ends = in_page("main", R"(
    const route = document.getElementById('route');
    return [route.querySelector('.route-from').textContent, route.querySelector('.route-to').textContent];)");
  ASSERT_TRUE(ends.ok) << ends.text;
  // The departure is asked for, not written out, because it depends on what the logbook holds; the
  // destination comes from name_the_flight.
  EXPECT_EQ(ends.value(), Json::array({departure(), "NZAA"}));

  // The button to reveal the code is hidden until there is a code to show. The code comes from the
  // fake site, where main has /api/link answer ABCDEF.
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "return !document.getElementById('reveal').hidden;"))
      << "the code never came";
  in_page("main", "document.getElementById('reveal').click(); return true;");
  // Text alone isn't enough: the wait also runs until no character is marked as waiting or popping
  // in, so the snapshot shows the code at rest.
  EXPECT_TRUE(wait_for_page(
      *the_shell, "main",
      "const code = document.getElementById('code');"
      "return code.textContent === 'ABCDEF' && !code.querySelector('.is-waiting, .code-pop');"));
  save_snapshot("flight-view.png");
}

TEST_F(Windows, TheTopBarShowsTheCallsignRouteTimeLeftAndProgressRingOfTheFlightTheFakeXPlaneFlies) {
  fly_over_the_cook_strait();
  name_the_flight();
  // Gathers the whole bar in one look, so the values belong to the same moment. The wave lies in
  // the ring's shadow root, where a search from the document wouldn't find it, and it counts as
  // drawn only when its path has data. A hidden ring gives null instead of a width.
  const std::string bar = R"(
    const $ = (id) => document.getElementById(id);
    const ring = $('flight-progress');
    const wave = ring.shadowRoot && ring.shadowRoot.querySelector('path.wave');
    return {
      name: $('top-name').hidden,
      flight: $('top-flight').hidden,
      callsign: $('top-callsign').textContent,
      route: [$('top-from').textContent, $('top-to').textContent],
      left: $('top-left').textContent,
      ring: ring.hidden ? null : ring.getBoundingClientRect().width,
      drawn: !!wave && (wave.getAttribute('d') || '').length > 0,
    };)";
  // The ring draws its wave in a frame of its own, which a busy machine can give after the texts.
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "return document.getElementById('top-callsign').textContent === 'ANZ123' && "
                            "document.getElementById('top-left').textContent.endsWith(' left') && "
                            "(document.getElementById('flight-progress').shadowRoot?.querySelector('path.wave')"
                            "?.getAttribute('d') || '').length > 0;"))
      << in_page("main", bar).text;
  // The same script serves twice: as the message when the wait fails, and here for the values that
  // are checked.
  const auto shown = in_page("main", bar);
  ASSERT_TRUE(shown.ok) << shown.text;
  // These two fields hold the elements' hidden flags, so true here means that the plain name has
  // gone, and false on the next line means that the flight is showing.
  EXPECT_EQ(shown.value().at("name"), true);
  EXPECT_EQ(shown.value().at("flight"), false);
  EXPECT_EQ(shown.value().at("route"), Json::array({departure(), "NZAA"}));
  // The width in CSS pixels. A hidden ring would give null and fail here.
  EXPECT_EQ(shown.value().at("ring"), 52) << "the ring round the badge";
  EXPECT_EQ(shown.value().at("drawn"), true);
  save_snapshot("topbar-flight.png");
}

TEST_F(Windows, TheLogbookViewShowsTheLogbooksFlightsAndItsExportButton) {
  // Two animation frames pass before the animations are listed, so that those of the new view have
  // started. Endless ones are left out because their finished promise never resolves and the
  // script would hang. A cancelled animation rejects its promise, which the catch turns into done.
  const auto shown = in_page("main", R"JS(
    window.dispatchEvent(new CustomEvent("choose-view", { detail: "logbook" }));
    const count = document.getElementById("log-count");
    for (let waited = 0; count.textContent === "" && waited < 30000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    // The view comes in moving; the picture is of it at rest.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const moving = document.getAnimations().filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity);
    await Promise.all(moving.map((a) => a.finished.catch(() => {})));
    return {
      view: document.querySelector(".rail-item.is-active").dataset.view,
      count: count.textContent,
      exported: !document.getElementById("log-export").hidden,
      more: document.querySelector("#totals-more-button [data-text]").textContent,
    };
  )JS");
  ASSERT_TRUE(shown.ok) << shown.text;
  EXPECT_EQ(shown.value()["view"], "logbook");
  EXPECT_NE(shown.value()["count"], "") << "the view wrote its count";
  EXPECT_EQ(shown.value()["exported"], true);
  EXPECT_EQ(shown.value()["more"], "Show more");
  save_snapshot("main-window-logbook.png");
  // The main page is shared, so the flight view is put back for the tests that follow.
  ASSERT_TRUE(
      in_page("main",
              "window.dispatchEvent(new CustomEvent('choose-view', { detail: 'flight' })); return true;")
          .ok);
}

TEST_F(Windows, InvokeAnswersAndRefusalsReachThePageAsRejectionsWithTheirText) {
  // Each row is a page expression and what it must give. A command the window may not use and a
  // command that doesn't exist are refused with different texts. In the held-answer row, the
  // reply's first character must be "3" and the rest is the id: fetching that id gives 200,
  // fetching it again 400, and the made-up id x also 400. The same errors object comes back by two
  // roads: edit_profile gives the body that main sets for /api/account, and remove_import gives
  // the probe's own.
  const std::vector<std::pair<std::string, Json>> cases = {
      {invoke + "('build_info')", answer({{"version", "0.5.1"}, {"channel", "release"}})},
      {invoke + "('build_info', undefined)", answer({{"version", "0.5.1"}, {"channel", "release"}})},
      {invoke + "('no_such_command')", refusal("Command no_such_command not found")},
      {invoke + "('plugin:dialog|open', {})",
       refusal("Command plugin:dialog|open isn't allowed in the window main")},
      {invoke + "('plugin:menu|new', {})", refusal("Command plugin:menu|new not found")},
      {invoke + "('plugin:event|listen', {})", refusal("An event listener needs an event name and an id")},
      {invoke + "('set_streamer', {on: 'yes'})",
       refusal(
           "invalid args `on` for command `set_streamer`: invalid type: string \"yes\", expected a boolean")},
      {invoke + "('import_pick', new TextEncoder().encode('picture'), {headers: {'X-Flight': "
                "'20240101-120000'}})",
       answer("picture|20240101-120000")},
      {invoke + "('import_pick', new Uint8Array([104, 105]).buffer)", answer("hi|none")},
      {invoke + "('no_such_command', new Uint8Array([1]))", refusal("Command no_such_command not found")},
      // The map's airports: an answer over a megabyte, held for the page to fetch, comes whole.
      {invoke + "('airport_marks').then((rows) => rows.length > 1000 && rows.every((r) => r.length === 7))",
       answer(true)},
      // A held answer is fetched once; an id that was never held is refused too.
      {"(async () => { const reply = await window.webkit.messageHandlers.tailbeacon.postMessage(['airport_marks', "
       "'{}']); const take = (id) => fetch('ipc://localhost/' + encodeURIComponent('plugin:reply|' + id), "
       "{method: 'POST'}).then(async (r) => [r.status, r.ok ? (await r.json()).length > 1000 : await r.text()]); "
       "return [reply.charAt(0), await take(reply.slice(1)), await take(reply.slice(1)), await take('x')]; })()",
       answer({"3", {200, true}, {400, "That answer was already fetched, or never held"},
               {400, "That answer was already fetched, or never held"}})},
      {invoke + "('edit_profile', {changes: {handle: 'kea'}})",
       Json{{"refused", {{"errors", {{"handle", "taken"}}}}}}},
      {invoke + "('remove_import', new Uint8Array([1]))",
       Json{{"refused", {{"errors", {{"handle", "taken"}}}}}}},
      // A header's byte outside visible ASCII leaves the header with no text.
      {invoke +
           "('import_pick', new TextEncoder().encode('picture'), {headers: {'X-Flight': 'caf\\u00e9'}})",
       answer("picture|none")},
  };
  // EXPECT lets the remaining rows run after one fails, and the call is printed to tell which row
  // it was.
  for (const auto& [call, expected] : cases) EXPECT_EQ(call_from("main", call), expected) << call;
}

TEST_F(Windows, APictureHeaderOutsideVisibleAsciiReachesTheSiteEmpty) {
  // The site keeps the requests of the whole run, so the test counts from here and expects exactly
  // one more.
  const std::size_t before = the_site->requests_to("/api/airports/EGLL/banner").size();
  // The é sits in a header value and lies outside visible ASCII, so the type is lost while the
  // picture still goes up. The code is given as 'egll' and the request is looked for under EGLL,
  // so the command has to put it in capitals.
  const Json sent = call_from("main", invoke +
                                          "('set_airport_banner', new Uint8Array([255, 216, 255]), {headers: "
                                          "{code: 'egll', 'picture-type': 'image/jp\u00e9g'}})");
  // This is the answer that main sets for the banner's path, passed on to the page.
  EXPECT_EQ(sent, answer({{"banner", nullptr}, {"canChange", true}}));
  const auto heard_by_site = the_site->requests_to("/api/airports/EGLL/banner");
  ASSERT_EQ(heard_by_site.size(), before + 1);
  EXPECT_EQ(heard_by_site.back().method, "PUT");
  // The bytes 255, 216, 255 that the page sent, written in hex. They must arrive unchanged, with
  // no conversion to text on the way.
  EXPECT_EQ(heard_by_site.back().body, std::string("\xff\xd8\xff", 3));
  EXPECT_EQ(heard_by_site.back().header("Content-Type"), "");
}

// The picture filter runs in the real engine under the pages' policy, from the asset table, and what
// it makes goes to the site as the bytes the page made, with their type.
TEST_F(Windows, APictureIsCheckedInThePageAndGoesUpAsItsBytesWithItsType) {
  // The site needs an answer for this path before the page sends the picture, since main sets none
  // for it.
  the_site->otherwise(
      "/api/account/avatar",
      FakeSite::Answer::json(
          200, R"({"account":{"handle":"kea","name":"Kea","avatar":"a.jpg","private":false}})"));
  // Draws a 120 by 80 PNG and asks for its middle: 80 by 80 starting at x = 20, which leaves 20
  // pixels off each side, brought down to 64 by 64. The script returns the very bytes it sent, so
  // the test can compare them with what the site received.
  const auto made = in_page("main", R"JS(
    const { picture } = await import("./picture-check.js");
    const { invoke } = await import("./bridge.js");
    const c = document.createElement("canvas");
    c.width = 120;
    c.height = 80;
    const g = c.getContext("2d");
    g.fillStyle = "#3060c0";
    g.fillRect(0, 0, 120, 80);
    const png = await new Promise((resolve) => c.toBlob(resolve, "image/png"));
    const { bytes, type } = await picture(png, { width: 64, height: 64, crop: { x: 20, y: 0, width: 80, height: 80 } });
    const account = await invoke("profile_picture", bytes, { headers: { kind: "avatar", "picture-type": type } });
    return { type, bytes: Array.from(bytes), account };
  )JS");
  ASSERT_TRUE(made.ok) << made.text;
  const Json got = made.value();
  // A PNG went in, so this type shows that the picture was encoded anew and not passed through.
  EXPECT_EQ(got["type"], "image/jpeg");
  EXPECT_EQ(got["account"]["avatar"], "a.jpg");
  std::string bytes;
  // JSON has no bytes, so each one comes as a number from 0 to 255 and is put back into a string
  // here.
  for (const auto& b : got["bytes"]) bytes.push_back(static_cast<char>(b.get<int>()));
  ASSERT_GT(bytes.size(), 3u);
  // A JPEG starts with FF D8 FF, so the bytes are what their type says.
  EXPECT_EQ(bytes.substr(0, 3), std::string("\xff\xd8\xff", 3));
  const auto heard_by_site = the_site->requests_to("/api/account/avatar");
  // An exact count works because no other test here sends to this path; another one that did would
  // need a count taken beforehand.
  ASSERT_EQ(heard_by_site.size(), 1u);
  EXPECT_EQ(heard_by_site.back().method, "PUT");
  EXPECT_EQ(heard_by_site.back().header("Content-Type"), "image/jpeg");
  EXPECT_EQ(heard_by_site.back().body, bytes);
}

// The body is read from the web view a chunk at a time; one exactly at the limit is the reader's test.
TEST_F(Windows, ARawBodyOver32MiBIsRefusedBeforeAnyCommandSeesIt) {
  // One byte over the limit is the smallest body that has to be refused, and the size follows the
  // constant if that changes. Had the probe behind import_pick run, the page would have got the
  // body back with "|none" after it, so the refusal's text shows that the command never saw it.
  EXPECT_EQ(call_from("main", invoke + "('import_pick', new Uint8Array(" +
                                  std::to_string(platform::kMostCallBodyBytes + 1) + "))"),
            refusal("the picture didn't come through"));
}

// The screenshots module answers the scheme with its own headers; WebKit must pass them on, the
// pages' origin among them, or the page's fetch fails.
TEST_F(Windows, ThePicturesSchemeServesTheLibraryWithItsOwnHeaders) {
  // Gives status, type, caching and text in one list, so that a whole answer is compared at once.
  const auto fetched = [](const std::string& path) {
    return call_from("main", "fetch('shot://localhost" + path +
                                 "').then(async (r) => [r.status, r.headers.get('Content-Type'), "
                                 "r.headers.get('Cache-Control'), await r.text()])");
  };
  // The thumbnail is the file main writes before the window opens. Its content is plain text, so
  // "kept thumb" can be compared as a string although it is served as a JPEG.
  EXPECT_EQ(fetched("/thumb/1700000000002?v=2"),
            answer({200, "image/jpeg", "max-age=31536000, immutable", "kept thumb"}));
  // The kept index holds only the picture ending in 2, so this id isn't found. The refusal is
  // marked no-store, unlike the found picture, which may be kept for a year.
  EXPECT_EQ(fetched("/library/1700000000001"), answer({404, "text/plain", "no-store", ""}));
}

// Copies a picture to the display's clipboard as another program does; xclip stays its owner.
void copy_picture(const std::string& name, const std::string& png) {
  const auto file = std::filesystem::temp_directory_path() / name;
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before xclip opens it.
  std::ofstream(file, std::ios::binary) << png;
  // The path stands in single quotes for the shell, so a name passed in must not contain one.
  const std::string command = "xclip -selection clipboard -t image/png -i '" + file.string() + "'";
  // xclip goes on in the background to serve the clipboard, so the command returns at once and the
  // test doesn't wait for the next copy.
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// A script body that lists the pending pictures as source, name and width. The test gives its
// pictures different widths, so the width tells which of them were taken.
std::string pending_shots() {
  return "const s = await " + invoke + "('shots'); return s.pending.map((p) => [p.source, p.name, p.width]);";
}

// Expects no pending pictures at its start, since it waits for the list to hold exactly one and
// then exactly two.
TEST_F(Windows, PicturesCopiedDuringAFlightAreTakenUnlessTheProgramJustCopiedOne) {
  fly_over_the_cook_strait();
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "const s = await " + invoke + "('get_state'); return s.shots.watching === true;",
                            100ms));
  // Copied only once the state says that the program is watching: a picture copied earlier could
  // be passed over.
  copy_picture("first.png", png_file(64, 48, 200, 10, 10));
  ASSERT_TRUE(wait_for_page(
      *the_shell, "main", "const s = await " + invoke + "('shots'); return s.pending.length === 1;", 100ms));
  EXPECT_EQ(in_page("main", pending_shots()).value(), Json::parse(R"([["clipboard",null,64]])"));

  // Listening to the log starts before the copy, so the line can't be written unheard.
  log::Capture capture;
  // The same size and colour under another file name: what counts is the picture, not the file it
  // came from.
  copy_picture("again.png", png_file(64, 48, 200, 10, 10));
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  // A repeated picture changes nothing in the list, so there is no state to wait for and the log
  // line is the only sign that it was looked at.
  while (!capture.contains("64×48 from the Clipboard is the same picture again") &&
         std::chrono::steady_clock::now() < give_up_at)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop also ends when time runs out, so the line is checked once more.
  EXPECT_TRUE(capture.contains("64×48 from the Clipboard is the same picture again"));

  // The program's own copy, then the pilot's after the 3 seconds.
  EXPECT_EQ(call_from("main", invoke + "('ignore_clipboard')"), answer(nullptr));
  copy_picture("own.png", png_file(65, 48, 10, 200, 10));
  // Half a second more than the 3 seconds in which the program ignores the clipboard. A shorter
  // wait could have the pilot's picture ignored as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  copy_picture("later.png", png_file(66, 48, 10, 10, 200));
  ASSERT_TRUE(wait_for_page(
      *the_shell, "main", "const s = await " + invoke + "('shots'); return s.pending.length === 2;", 100ms));
  // Of the widths 64, 65 and 66 the middle one is missing: it was copied right after
  // ignore_clipboard. The repeated 64 isn't there a second time either.
  EXPECT_EQ(in_page("main", pending_shots()).value(),
            Json::parse(R"([["clipboard",null,64],["clipboard",null,66]])"));
}

// The tray over the map shows the new picture by its thumbnail, which only the pictures' scheme serves.
TEST_F(Windows, APictureSavedInAWatchedFolderDuringAFlightShowsInTheTrayWithItsThumbnail) {
  fly_over_the_cook_strait();
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "const s = await " + invoke + "('get_state'); return s.shots.watching === true;",
                            100ms));
  // An image that failed to load also counts as complete, but its natural width is 0, so both are
  // asked. The name's start picks out this test's pictures from others that may lie in the tray.
  const std::string in_tray = R"JS(
    const thumb = [...document.querySelectorAll("#tray-list .tray-item")]
      .find((i) => i.querySelector(".tray-name")?.textContent.startsWith("harbour"))?.querySelector("img");
    return !document.getElementById("tray").hidden && !!thumb && thumb.complete && thumb.naturalWidth > 0 &&
      thumb.src.startsWith("shot://localhost/thumb/");
  )JS";
  // What lies in the folder when the watcher first looks after the flight starts isn't new: a
  // picture goes in every few seconds until one has come through.
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  bool shown = false;
  // Each round writes one picture and then looks for it up to 30 times, 100 ms apart, so a new one
  // comes about every 3 seconds until one shows or time runs out.
  for (int n = 0; !shown && std::chrono::steady_clock::now() < give_up_at; ++n) {
    const auto picture = the_watched_folder / ("harbour-" + std::to_string(n) + ".png");
    // Name, width and colour change with n, so that no picture is taken for a repeat: the first is
    // 96 wide with a blue of 200, the second 97 wide with 199.
    std::ofstream(picture, std::ios::binary) << png_file(96 + n, 54, 30, 120, static_cast<std::uint8_t>(200 - n));
    for (int look = 0; look < 30 && !shown; ++look) {
      shown = in_page("main", in_tray).value() == true;
      if (!shown) std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(shown) << in_page("main", "return document.getElementById('tray').outerHTML;").text;
  save_snapshot("main-window-tray.png");
}

TEST_F(Windows, EventsArriveInTheOrderTheyWereSentAndPagesEmitToTheNativeSide) {
  // Both listeners are awaited before anything is sent, because an event sent before its listener
  // is registered would be lost to the test.
  ASSERT_TRUE(in_page("main", R"JS(
    window.received = [];
    window.states = [];
    await window.__TAILBEACON__.event.listen("probe-seq", (e) => window.received.push(e.payload));
    await window.__TAILBEACON__.event.listen("state", (e) => window.states.push(e.payload.streamer.on));
    return true;
  )JS")
                  .ok);

  // A command through the real bridge changes the State; the page hears of it.
  EXPECT_EQ(call_from("main", invoke + "('set_streamer', {on: true})"), answer(nullptr));
  EXPECT_TRUE(wait_for_page(*the_shell, "main", "return window.states.includes(true);"));

  // Events sent from other threads while the page is busy come in the order each thread sent them.
  constexpr int kEach = 150;
  // Thread 0 sends to the main window by name and thread 1 to all windows, so both ways of sending
  // are tried at the same time. Together they send 2 × 150 = 300 events.
  std::vector<std::thread> senders;
  for (int thread = 0; thread < 2; ++thread) {
    senders.emplace_back([thread] {
      for (int i = 0; i < kEach; ++i) {
        const Json payload = {{"from", thread}, {"n", i}};
        if (thread == 0) {
          the_shell->emit_to("main", "probe-seq", payload.dump());
        } else {
          the_shell->emit_all("probe-seq", payload.dump());
        }
      }
    });
  }
  for (auto& sender : senders) sender.join();
  // Asks for at least 300, not exactly 300, so that a doubled event gets past the wait and is
  // reported by the order and count checks below.
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "return window.received.length >= " + std::to_string(2 * kEach) + ";"));
  const Json received = in_page("main", "return window.received;").value();
  // Holds for each thread the number its next event must carry. The two threads may mix in any
  // way: 0, 0, 1, 1 from threads 0, 1, 1, 0 is right, while a 5 that comes before its own thread's
  // 4 fails.
  std::vector<int> next(2, 0);
  for (const auto& event : received) {
    const int from = event["from"];
    // The counter moves on with each event, whatever number it carried, so at the end it is also
    // the count of events received from that thread.
    EXPECT_EQ(event["n"], next[from]++) << "from thread " << from;
  }
  EXPECT_EQ(next, (std::vector<int>{kEach, kEach}));

  // The page's own events reach the native side with the sender's label.
  EXPECT_EQ(call_from("main", "window.__TAILBEACON__.event.emit('probe-ping', {n: 1}).then(() => 'sent')"),
            answer("sent"));
  // The event is expected to be here already, with no further wait: the page's emit is answered
  // only after the native side has taken it.
  const std::lock_guard lock(heard_mutex);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, "main");
  // The extra parentheses keep the commas inside the braces from being read as further arguments
  // of the macro. The same is done in the pause card's test.
  EXPECT_EQ(Json::parse(heard[0].second), (Json{{"n", 1}}));
}

TEST_F(Windows, ThePauseWindowMayCallOnlyItsOwnCommandsWhateverItsPageClaims) {
  // With the pause over, the card's page would close its window.
  ASSERT_EQ(call_from("main", app_pause + "true})"), answer(nullptr));
  open("pause", "pause.html");
  const std::string not_allowed = " isn't allowed in the window pause";
  EXPECT_EQ(call_from("pause", invoke + "('get_state')"), refusal("Command get_state" + not_allowed));
  // The call claims in a header to come from the main window, and over the raw body's road. It is
  // refused just like the plain call, so the window's rights go by where the call came from and
  // not by what it says.
  EXPECT_EQ(call_from("pause", invoke + "('get_state', new Uint8Array([1]), {headers: {window: 'main'}})"),
            refusal("Command get_state" + not_allowed));
  EXPECT_EQ(call_from("pause", "window.__TAILBEACON__.event.listen('state', () => {})"),
            refusal("Command plugin:event|listen" + not_allowed));
  EXPECT_EQ(call_from("pause", "window.__TAILBEACON__.window.getCurrentWindow().minimize()"),
            refusal("Command plugin:window|minimize" + not_allowed));
  // This command belongs to the pause window. What it answers doesn't matter here, only that it
  // isn't turned away for lack of permission.
  const Json card = call_from("pause", invoke + "('pause_card')");
  // The key is looked for first because reading a missing key of a const Json is undefined.
  EXPECT_FALSE(card.contains("refused") && card["refused"].get<std::string>().ends_with(not_allowed)) << card;
  EXPECT_EQ(call_from("pause", "Promise.resolve(window.__TAILBEACON__.window.getCurrentWindow().label)"),
            answer("pause"));
}

TEST_F(Windows, ThePauseCardReplacesAnOpenOneShowsThePauseAndGoesWhenHiddenOrWhenThePauseIsOver) {
  // Asked of the shell and not of the page, since the page goes with its window and could no
  // longer answer.
  const auto card_gone = [] {
    const auto give_up_at = std::chrono::steady_clock::now() + kHang;
    while (the_shell->has_window("pause") && std::chrono::steady_clock::now() < give_up_at)
      std::this_thread::sleep_for(20ms);
    return !the_shell->has_window("pause");
  };
  ASSERT_EQ(call_from("main", app_pause + "true})"), answer(nullptr));
  // The window may still be open from the test before; either way there is now one to close and
  // replace.
  open("pause", "pause.html");
  ASSERT_TRUE(the_shell->close_window("pause"));
  ASSERT_TRUE(the_shell->open_window(descent::pause_card_window())) << "the label is free again at once";
  ASSERT_TRUE(wait_for_page_at(*the_shell, "pause", "pause.html"));
  // The card is hidden until its page has the pause, so the texts are read only after this.
  ASSERT_TRUE(wait_for_page(*the_shell, "pause", "return !document.getElementById('pause-card').hidden;"));
  const Evaluation looked = in_page("pause", R"JS(
    await document.fonts.ready;
    return {
      size: [innerWidth, innerHeight], title: document.title,
      text: document.getElementById("pause-title").textContent,
      context: document.getElementById("pause-context").textContent,
    };
  )JS");
  // Title and context are those that the import_flights probe put into the State, so they have
  // come all the way from there to the page.
  EXPECT_EQ(looked.value(), (Json{{"size", {584, 84}},
                                  {"title", "Sim paused · Tailbeacon"},
                                  {"text", "Paused at top of descent"},
                                  {"context", "FL300"}}));
  const auto windows = the_shell->windows();
  // A replaced card must not leave its earlier window behind in the list.
  EXPECT_EQ(std::count(windows.begin(), windows.end(), "pause"), 1);
  save_snapshot("pause-card.png", "pause");

  // Pressed once the answer is back: the window goes with its page.
  const std::string escape = "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))";
  in_page("pause", "setTimeout(() => " + escape + "); return true;");
  EXPECT_TRUE(card_gone()) << "Escape hides the card";
  // Escape closes only the window: the State still has the pause as active.
  EXPECT_EQ(call_from("main", invoke + "('pause_card')")["ok"]["active"], true) << "the pause stays on";

  ASSERT_EQ(call_from("main", app_pause + "false})"), answer(nullptr));
  // Opened with the pause already over, so it is the page that has to find this out and close its
  // window.
  ASSERT_TRUE(the_shell->open_window(descent::pause_card_window()));
  EXPECT_TRUE(card_gone()) << "the page closes a card with no pause to show";
}

TEST_F(Windows, NavigationAwayFromTheProgramsPagesIsRefusedAndLogged) {
  // Made before the two attempts, so that neither log line can be missed.
  log::Capture capture;
  // The script only starts the navigation and returns at once, so the test gets its answer
  // whatever is decided about the address.
  ASSERT_TRUE(in_page("main", "location.href = 'https://example.org/elsewhere?x=1'; return true;").ok);
  ASSERT_TRUE(in_page("main", "window.open('https://example.org/popup'); return true;").ok);
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  // Waits for the popup's line alone, as that attempt came second. The line of the first attempt
  // is then checked without a wait.
  while (!capture.contains("windows: kept from going to https://example.org/popup") &&
         std::chrono::steady_clock::now() < give_up_at) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(capture.contains("windows: kept from going to https://example.org/elsewhere?x=1"));
  EXPECT_TRUE(capture.contains("windows: kept from going to https://example.org/popup"));
  // The main page can still answer and stands at its old address, so the refused navigation didn't
  // unload it.
  EXPECT_EQ(call_from("main", "Promise.resolve(location.href)"), answer("tailbeacon://localhost/index.html"));
  const auto open = the_shell->windows();
  EXPECT_EQ(std::count(open.begin(), open.end(), "main"), 1);
  // A set drops repeated labels, so equal sizes mean that no label is there twice.
  EXPECT_EQ(open.size(), std::set<std::string>(open.begin(), open.end()).size());
}

TEST_F(Windows, StorageWrittenInOneWindowFiresStorageInAnotherAndEventsGoToTheirTarget) {
  open("panel", "panel.html");
  // The storage event goes to the other pages of an origin, not to the one that wrote, so the
  // panel listens and the main page writes.
  ASSERT_TRUE(in_page("panel", R"JS(
    window.storage = [];
    window.addEventListener("storage", (e) => window.storage.push([e.key, e.newValue]));
    window.toPanel = [];
    // The main page speaks to the panel's own page too; only the probe's messages count here.
    await window.__TAILBEACON__.event.listen("panel:to-panel", (e) => {
      if (e.payload && "n" in e.payload) window.toPanel.push(e.payload);
    });
    return true;
  )JS")
                  .ok);
  // A storage event fires only when the value changes, so the value is one of this run's own: the
  // process id.
  const std::string value = std::to_string(::getpid());
  ASSERT_TRUE(in_page("main", "localStorage.setItem('probe', '" + value + "'); return true;").ok);
  EXPECT_TRUE(
      wait_for_page(*the_shell, "panel",
                    "return window.storage.some(([k, v]) => k === 'probe' && v === '" + value + "');"));
  EXPECT_EQ(call_from("panel", "Promise.resolve(localStorage.getItem('probe'))"), answer(value));

  EXPECT_EQ(
      call_from("main",
                "window.__TAILBEACON__.event.emitTo('panel', 'panel:to-panel', {n: 2}).then(() => 'sent')"),
      answer("sent"));
  EXPECT_TRUE(wait_for_page(*the_shell, "panel", "return window.toPanel.length === 1;"));
  // Just the one message, whole: the filter in the listener kept out what the main page says to
  // the panel by itself.
  EXPECT_EQ(in_page("panel", "return window.toPanel;").value(), Json::array({{{"n", 2}}}));
}

TEST_F(Windows, ARouteTypedInTheFlightPlanTabIsPlacedDrawnOnTheMapAndLosesAWaypointFromItsMenu) {
  fly_over_the_cook_strait();
  // Sets the two ends again, so the test doesn't depend on an earlier one having named the flight.
  EXPECT_EQ(call_from("main", invoke + "('edit_plan', {changes: {origin: 'NZWN', destination: 'NZAA'}})"),
            answer(nullptr));
  // The pilot opens the Flight plan tab and types the route into its row.
  const auto typed = in_page("main", R"JS(
    window.dispatchEvent(new CustomEvent("choose-view", { detail: "flight" }));
    if (document.getElementById("flight-rest").hidden) document.getElementById("show-more").click();
    document.getElementById("tab-plan").click();
    const row = () => document.querySelector("#plan .tl-route");
    for (let waited = 0; !row() && waited < 30000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    row().querySelector(".tl-change").click();
    const words = row().querySelector(".tl-input");
    words.value = "NZWN 4030S17512E 3900S17500E NZAA";
    words.closest("form").requestSubmit();
    return true;
  )JS");
  // The script finds the route's row anew each time it needs it, because the page may have drawn
  // it again in between. It sends the form with requestSubmit, which runs the page's submit
  // handler; submit() would go past it.
  ASSERT_TRUE(typed.ok) << typed.text;
  // Ends without a semicolon, so that callers can add a comparison or just close the statement.
  // The markers' script below is built the same way.
  const std::string idents =
      "return [...document.querySelectorAll('#plan .wp-ident')].map((n) => n.textContent).join(' ')";
  ASSERT_TRUE(wait_for_page(*the_shell, "main", idents + " === 'NZWN 4030S17512E 3900S17500E NZAA';"))
      << in_page("main", idents + ";").text;

  // The map draws the route's waypoints; the menu of one takes it out.
  const std::string markers =
      "return [...document.querySelectorAll('#map .wpt .wpt-name')].map((n) => n.textContent).join(' ')";
  // Asks only for the one waypoint the test is about to click, since the click needs its marker on
  // the map.
  ASSERT_TRUE(wait_for_page(*the_shell, "main", markers + ".includes('3900S17500E');"))
      << in_page("main", markers + ";").text;
  // The menu is drawn after the click, so its item is waited for. Menus marked inert are passed
  // over, so the click can't land in one that isn't open.
  const auto removed = in_page("main", R"JS(
    const marker = [...document.querySelectorAll("#map .wpt")].find((n) => n.querySelector(".wpt-name").textContent === "3900S17500E");
    marker.click();
    const item = () => [...document.querySelectorAll(".m3-menu:not([inert]) .m3-menu-item")].find((b) => b.textContent.includes("Remove waypoint"));
    for (let waited = 0; !item() && waited < 30000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    item().click();
    return true;
  )JS");
  ASSERT_TRUE(removed.ok) << removed.text;
  EXPECT_TRUE(wait_for_page(*the_shell, "main", idents + " === 'NZWN 4030S17512E NZAA';"))
      << in_page("main", idents + ";").text;
  // The timeline above and the map have to lose the waypoint alike, so each is waited for on its
  // own.
  EXPECT_TRUE(wait_for_page(*the_shell, "main", markers + " === 'NZWN 4030S17512E NZAA';"))
      << in_page("main", markers + ";").text;
  // The plan is taken from the first place in the state that has one, so the check works whether
  // it is already the plan or still pending.
  const auto kept = in_page("main", R"JS(
    const s = await window.__TAILBEACON__.core.invoke("get_state");
    const plan = s.plan.plan || s.plan.pending || (s.parts && (s.parts.plan || s.parts.pending));
    return { fixes: plan.fixes.map((f) => f.ident), route: plan.route, snackbar: document.querySelector(".m3-snackbar-text")?.textContent };
  )JS");
  ASSERT_TRUE(kept.ok) << kept.text;
  EXPECT_EQ(kept.value()["fixes"], Json::array({"NZWN", "4030S17512E", "NZAA"}));
  // Taking a waypoint out changes the list of fixes but leaves the route text as the pilot typed
  // it, so the two differ here on purpose.
  EXPECT_EQ(kept.value()["route"], "NZWN 4030S17512E 3900S17500E NZAA");
  EXPECT_EQ(kept.value()["snackbar"], "3900S17500E taken out of the route");
  in_page("main", "document.querySelector('#plan .tl').scrollIntoView(); return true;");
  save_snapshot("plan-view.png");
}

// What the X server holds for the top-level window of that title: its _NET_WM_ICON as (width,
// height) of each picture, and its WM_CLASS's class; empty until it has them.
struct XIcon {
  // Kept as long because Xlib hands over 32-bit property values as C longs, whatever size a long
  // has.
  std::vector<std::pair<long, long>> sizes;
  std::string wm_class;
};

// Searches the window itself and then its children, depth first, and returns the first whose name
// is exactly the title. The search has to go down the tree because a window manager may put a
// window inside a frame of its own.
std::optional<Window> window_titled(Display* display, Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) != 0 && name != nullptr) {
    const bool found = title == name;
    XFree(name);
    if (found) return under;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // A window whose children can't be listed counts as not found; the search goes on with its
  // siblings.
  if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  // Stops at the first match, then falls through to free the list of children that Xlib allocated.
  for (unsigned i = 0; i < count && !found; ++i) found = window_titled(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// Opens a connection to the X server of its own for each call, so it sees the window as other
// programs do. With no display, no such window or no icon yet, what couldn't be read stays empty,
// and callers can simply ask again.
XIcon x_icon(const std::string& title) {
  XIcon icon;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return icon;
  if (auto window = window_titled(display, DefaultRootWindow(display), title)) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
    // Reads up to 1 << 20 units of 32 bits, which is 4 MiB and far more than a 64 by 64 picture's
    // 4098. Type, format and data are checked before use because the call also succeeds when the
    // property isn't there.
    if (XGetWindowProperty(display, *window, net_wm_icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      // With format 32 Xlib returns an array of longs, even where a long has 64 bits. Reading it
      // as 32-bit integers would put the sizes in the wrong places.
      const auto* longs = reinterpret_cast<const long*>(data);
      // Pictures follow one another, each as width, height and then width × height pixels. A 64 by
      // 64 picture moves i on by 2 + 4096 = 4098, to the next one's width. The condition makes
      // sure that both numbers are there to read.
      for (unsigned long i = 0; i + 2 <= count;) {
        const long w = longs[i], h = longs[i + 1];
        icon.sizes.emplace_back(w, h);
        i += 2 + static_cast<unsigned long>(w * h);
      }
    }
    // Freed outside the check above, since Xlib may have allocated data even when its format
    // wasn't the one wanted.
    if (data != nullptr) XFree(data);
    XClassHint hint{};
    if (XGetClassHint(display, *window, &hint) != 0) {
      icon.wm_class = hint.res_class != nullptr ? hint.res_class : "";
      // XGetClassHint allocates the two strings separately, so each is freed by itself once the
      // class has been copied.
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
  }
  XCloseDisplay(display);
  return icon;
}

bool has_64(const XIcon& icon) {
  return std::find(icon.sizes.begin(), icon.sizes.end(), std::pair<long, long>{64, 64}) != icon.sizes.end();
}

TEST_F(Windows, TheAirportPanelOnKlaxShowsItsWeatherRunwaysInUseAndFrequencies) {
  // The panel is opened by the page's own event, and what it shows comes from the fakes that main
  // fills for KLAX.
  in_page("main", "window.dispatchEvent(new CustomEvent('open-airport', { detail: 'KLAX' })); return true;");
  // Weather, frequencies and the ATIS come from different services and in no fixed order, so the
  // panel counts as drawn only when all three have left their mark. A summary that starts with
  // "Landing on" is the one made from the ATIS.
  const std::string drawn = R"JS(
    const summary = document.querySelector(".ap-summary");
    return !!document.querySelector(".ap-weather .ap-tile") && !!document.querySelector(".ap-freq") &&
      !!summary && summary.textContent.startsWith("Landing on");
  )JS";
  ASSERT_TRUE(wait_for_page(*the_shell, "main", drawn))
      << in_page("main", "return document.getElementById('view-airport').innerText;").text;
  const auto seen = in_page("main", R"JS(
    const texts = (s) => [...document.querySelectorAll(s)].map((n) => n.textContent.trim());
    return {
      code: texts(".ap-code"), summary: texts(".ap-summary"), tiles: texts(".ap-tile-label"),
      atis: texts(".ap-atis .ap-card-title"), freqs: texts(".ap-freq-mhz"),
      inUse: texts(".ap-end.is-active .ap-end-name"), raw: texts(".ap-raw"),
    };
  )JS");
  ASSERT_TRUE(seen.ok) << seen.text;
  const Json shown = seen.value();
  EXPECT_EQ(shown["code"], Json::array({"KLAX"}));
  // The two runways come from two separate ATIS texts: 24R from the arrivals' "LDG RWY 24R" and
  // 25R from the departures' "DEP RWY 25R".
  EXPECT_EQ(shown["summary"], Json::array({"Landing on 24R and taking off from 25R, as the airport's ATIS has it."}));
  EXPECT_EQ(shown["tiles"], Json::array({"Wind", "Visibility", "Cloud", "Temperature", "Pressure", "Now"}));
  EXPECT_EQ(shown["atis"], Json::array({"campaignATIS K"}));
  // The fake export lists the tower's 133.900 first and the approach's 119.800 second, so this
  // order shows that the panel sorted them.
  EXPECT_EQ(shown["freqs"], Json::array({"119.800", "133.900"})) << "in openAIP's order of kinds";
  EXPECT_EQ(shown["inUse"], Json::array({"25R", "24R"})) << "longest runway first";
  save_snapshot("airport-panel.png");
  in_page("main", "window.dispatchEvent(new CustomEvent('choose-view', { detail: 'flight' })); return true;");
}

TEST_F(Windows, AWindowOpenedAfterTheIconIsChosenCarriesIts64PixelPicture) {
  // One limit for the whole test, counted from its start, so the steps before the wait use up some
  // of it.
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A summary window left open by another test would already carry an icon, and finding it later
  // would prove nothing.
  EXPECT_TRUE(x_icon("Flight summary").sizes.empty()) << "no window of that title yet";
  EXPECT_EQ(x_icon("Tailbeacon").wm_class, "com.quillmarsh.tailbeacon")
      << "the desktop entry's StartupWMClass";
  // The icon is chosen before the summary is opened, so the new window has to pick it up from the
  // choice and not from a change.
  ASSERT_EQ(call_from("main", invoke + "('set_app_icon', {id: 'night'})"), answer(nullptr));
  ASSERT_EQ(call_from("main", invoke + "('open_summary', {id: '20260305-141500'})"), answer(nullptr));
  XIcon icon;
  // The window can be on the display before its icon is, so the look is repeated until the 64 by
  // 64 picture is there. Each turn keeps its result in icon, for the checks below.
  while (!has_64(icon = x_icon("Flight summary")) && std::chrono::steady_clock::now() < give_up_at)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(has_64(icon)) << "the summary's _NET_WM_ICON";
  EXPECT_EQ(icon.wm_class, "com.quillmarsh.tailbeacon");
  EXPECT_TRUE(has_64(x_icon("Tailbeacon"))) << "the main window, open at the choice, took it too";
  // The icon chosen belongs to the whole program, so the test doesn't leave 'night' in place for
  // what runs after it.
  EXPECT_EQ(call_from("main", invoke + "('set_app_icon', {id: 'classic'})"), answer(nullptr));
  EXPECT_TRUE(the_shell->close_window("summary"));
}

}  // namespace

// The fakes are locals of main and are all made before run_window_tests, so they outlive the shell
// and the tests that use them. Their addresses are handed to the program in the prepare step,
// which runs before the main window opens: the first page already asks the fakes.
int main(int argc, char** argv) {
  // The site the program shares on: it hands out the code ABCDEF and takes every push.
  using tbn::testing::FakeSite;
  FakeSite site;
  // Without a site to talk to the tests would fail one by one for the wrong reason, so the program
  // gives up at once.
  if (!site.listening()) return 1;
  site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-window"})"));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":2})"));
  // A refusal with errors for the handle, which the invoke test expects to reach the page as an
  // object.
  site.otherwise("/api/account", FakeSite::Answer::json(422, R"({"errors":{"handle":"taken"}})"));
  site.otherwise("/api/airports/EGLL/banner",
                 FakeSite::Answer::json(200, R"({"banner":null,"canChange":true})"));
  the_site = &site;
  // KLAX's weather, its digital ATIS and its openAIP frequencies.
  tbn::testing::FakeAviationWeather weather(
      {{"KLAX", 33.9425, -118.408,
        Json{{"icaoId", "KLAX"}, {"obsTime", 1718000000}, {"rawOb", "KLAX 101053Z 25012KT 10SM FEW020 18/12 A2992"},
             {"fltCat", "VFR"}, {"wdir", 250}, {"wspd", 12}, {"visib", "10+"}, {"temp", 18}, {"dewp", 12},
             {"altim", 1013}, {"clouds", Json::array({{{"cover", "FEW"}, {"base", 2000}}})}}}});
  // Two reports for the one airport, arrivals and departures, each naming a different runway, so
  // the airport test can tell which report was used for what.
  tbn::testing::FakeDatis datis;
  datis.serve("KLAX", Json::array({{{"datis", "KLAX ARR INFO K. LDG RWY 24R"}, {"type", "arr"}},
                                   {{"datis", "KLAX DEP INFO K. DEP RWY 25R"}, {"type", "dep"}}}));
  tbn::testing::FakeExportStore openaip;
  openaip.put("us_apt.json",
              R"([{"icaoCode":"KLAX","frequencies":[{"value":"133.900","type":14,"name":"Tower","primary":true},)"
              R"({"value":"119.800","type":15,"name":"Approach"}]}])",
              "\"apt-1\"");
  return tbn::testing::run_window_tests(
      argc, argv, the_shell, attach_probes, [&](platform::GtkShell& shell, XplanePeer& xplane) {
        // The simulator is a local of run_window_tests, made just before this runs. It stays
        // silent until a test has it answer.
        the_xplane = &xplane;
        tbn::net::set_site_url(site.base() + "/");
        tbn::weather::set_weather_urls(weather.base(), weather.base() + "/v1/forecast");
        // The second address points at this machine, so that the program doesn't ask the real
        // VATSIM service during the tests.
        tbn::weather::set_atis_urls(datis.base(), "http://127.0.0.1:9/v3/vatsim-data.json");
        tbn::openaip::set_openaip_url(openaip.base());
        shell.listen("probe-ping", [](const std::string& window, const std::string& payload) {
          // Events may be handed over on another thread than the one the tests run on, so the list
          // is changed under the lock.
          const std::lock_guard lock(heard_mutex);
          heard.emplace_back(window, payload);
        });
        // A watched folder, and a kept screenshot with its thumbnail for the pictures' scheme.
        the_watched_folder = *platform::data_dir() / "watched";
        // The program's home is already the run's own temporary folder by now, so all that is
        // written from here on lies there and not in the user's data.
        std::filesystem::create_directories(the_watched_folder);
        // Names the watched folder and turns the clipboard on. Both have to be on disk before the
        // program reads them, and the temporary stream closes the file at the end of the
        // statement.
        std::ofstream(*platform::data_dir() / "screenshots.json")
            << Json{{"clipboard", true}, {"folders", Json::array({the_watched_folder.string()})}}.dump();
        const auto shots = *platform::data_dir() / "screenshots";
        std::filesystem::create_directories(shots / "thumbs");
        // Lists one kept picture and nothing pending. The pictures' scheme test relies on the id
        // ending in 2 being here and the one ending in 1 not, and the clipboard test relies on the
        // empty pending list.
        std::ofstream(shots / "index.json")
            << R"({"pending":[],"library":[{"id":"1700000000002","t":1699999000.25,"source":"import",)"
               R"("file":"1700000000002.jpg","name":null,"width":4,"height":3,"flight":null,"lat":null,)"
               R"("lon":null,"alt":null}]})";
        std::ofstream(shots / "thumbs/1700000000002.jpg") << "kept thumb";
      });
}
