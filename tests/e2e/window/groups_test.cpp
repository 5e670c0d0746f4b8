// A group flight in the program's real main window, against the site's group flights on the fake
// site: the pilot, signed in with a plan, makes one through the Flight view's card, invites a pilot
// there, and once the site settles the race the results open in the group view. The card and the
// view are kept as screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/fake_groups.h"
#include "fakes/fake_site.h"
#include "net/site.h"
#include "platform/paths.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "window/desktop.h"
#include "window/window_main.h"

namespace {

using namespace tbn;
using namespace tbn::testing;
using Json = nlohmann::json;

platform::GtkShell* the_shell = nullptr;
FakeGroups the_groups({"tok-kea", "kea", "Kea"});
constexpr const char* kMarkupName = "<img src=x onerror=window.__pwned=1>";
constexpr const char* kMarkupAddress = "x\" onerror=\"window.__pwned=1";

Evaluation in_page(const std::string& body) {
  return evaluate(*the_shell, "main", body);
}

// The page's waiting, bounded so that a page that never gets there gives an answer.
const std::string until = R"JS(
  const until = async (find) => {
    for (let waited = 0; !find() && waited < 60000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    return find();
  };
  // Views come in moving; a picture is of them at rest.
  const atRest = async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const moving = document.getAnimations().filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity);
    await Promise.all(moving.map((a) => a.finished.catch(() => {})));
  };)JS";

// The card's pilots as the page shows them.
const std::string card_rows = R"JS(
  return [...document.querySelectorAll("#group-card .group-member")].map((r) =>
    r.querySelector(".group-name").textContent + " | " + r.querySelector(".group-sub").textContent);)JS";

// A page body that is true once the card lists `row`.
std::string card_lists(const std::string& row) {
  return "return (() => {" + card_rows + "})().includes(" + Json(row).dump() + ");";
}

std::filesystem::path artefact(const std::string& name) {
  const std::filesystem::path png = artefacts_dir() / name;
  std::filesystem::create_directories(png.parent_path());
  std::filesystem::remove(png);
  return png;
}

TEST(GroupsWindow, AGroupMadeOnTheCardComesInAndItsSettledResultsOpenTheGroupView) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "const c = document.getElementById('group-card'); return !c.hidden && "
                            "c.querySelector('.group-line').textContent.startsWith('Fly NZAA → NZWN');"))
      << in_page("return document.getElementById('group-card').textContent;").text;

  // Joint, leaving at a set time, through the card's own controls.
  const auto made = in_page(until + R"JS(
    document.querySelector('#group-card [data-do="create"]').click();
    const joint = await until(() => document.querySelector('.group-dialog .m3-segmented-indicator ~ [value="joint"]'));
    if (!joint) throw new Error("the dialog's choice never came");
    joint.click();
    document.querySelector('.group-dialog input[name="departs"]').value = "2030-06-01T14:30";
    document.querySelector('.group-dialog [type="submit"]').click();
    return new Date("2030-06-01T14:30").getTime() / 1000;)JS");
  ASSERT_TRUE(made.ok) << made.text;
  ASSERT_TRUE(wait_for_page(*the_shell, "main",
                            "return document.getElementById('view-flight').classList.contains('in-group');"))
      << in_page("return document.querySelector('.m3-snackbar-text')?.textContent ?? null;").text;

  // On the site, in the State, on the card, and the plan is the group's.
  const Json group = the_groups.group();
  ASSERT_TRUE(group.is_object());
  EXPECT_EQ(group.at("mode"), "joint");
  EXPECT_EQ(group.at("departs"), made.value());
  EXPECT_EQ(group.at("flight").at("callsign"), "ANZ123");
  const auto shown =
      in_page("const s = await window.__TAILBEACON__.core.invoke('get_state'); return s.group.group;");
  ASSERT_TRUE(shown.ok) << shown.text;
  EXPECT_EQ(shown.value().at("id"), group.at("id"));
  EXPECT_EQ(shown.value().at("you"), (Json{{"letter", "A"}}));
  EXPECT_EQ(in_page(card_rows).value(), (Json{"Kea | @kea · Host · Joined"}));
  const Json plan = Json::parse(read_file(platform::data_dir().value() / "plan.json"));
  EXPECT_EQ(plan.at("group").at("id"), group.at("id"));
  EXPECT_EQ(plan.at("callsign"), "ANZ123A");

  // A pilot invited by handle on the card.
  const auto invited = in_page(R"JS(
    const field = document.querySelector('#group-card .group-invite input');
    field.value = "@tui";
    document.querySelector('#group-card .group-invite button').click();
    return true;)JS");
  ASSERT_TRUE(invited.ok) << invited.text;
  ASSERT_TRUE(wait_for_page(*the_shell, "main", card_lists("tui | @tui · Invited")))
      << in_page(card_rows).text;
  the_groups.accept("tui");
  ASSERT_TRUE(wait_for_page(*the_shell, "main", card_lists("tui | @tui · Joined")))
      << in_page(card_rows).text;
  EXPECT_TRUE(snapshot(*the_shell, "main", artefact("group-card-window.png")));

  // The site settles the race: the poller finds the group gone, and its results open the group view.
  the_groups.settle("tui");
  ASSERT_TRUE(wait_for_page(
      *the_shell, "main", "return !!document.querySelector('.group-view[open] .gv-picture:not([hidden])');"));
  const auto view = in_page(R"JS(
    return [...document.querySelectorAll(".gv-picture [data-text]")].filter((n) => !n.closest(".gv-row")).map((n) => n.textContent)
      .concat([...document.querySelectorAll(".gv-row")].map((r) => r.querySelector(".gv-name").textContent + (r.classList.contains("is-winner") ? " (winner)" : "")));)JS");
  ASSERT_TRUE(view.ok) << view.text;
  ASSERT_EQ(view.value().size(), 6u) << view.text;
  EXPECT_EQ(view.value()[0], "NZAA → NZWN");
  EXPECT_EQ(view.value()[2], "tui won");
  EXPECT_EQ(view.value()[4], "Kea");
  EXPECT_EQ(view.value()[5], "tui (winner)");
  EXPECT_TRUE(std::filesystem::exists(platform::data_dir().value() / "groups" /
                                      (group.at("id").get<std::string>() + ".json")));
  EXPECT_TRUE(snapshot(*the_shell, "main", artefact("group-view-window.png")));
  // The plan let go of the group that ended.
  EXPECT_FALSE(Json::parse(read_file(platform::data_dir().value() / "plan.json")).contains("group"));
}

// Names and pictures from the site go into Friends and the Leaderboards as text and an address,
// never as markup: a friend named like a tag shows as that text, with its first letter for picture.
TEST(GroupsWindow, FriendsAndTheBoardsShowMarkupInNamesAsText) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  const auto opened = in_page(until + R"JS(
    for (const open of document.querySelectorAll("dialog[open]")) open.close();
    const shown = async (view, find) => {
      document.querySelector(`.rail-item[data-view="${view}"]`).click();
      return until(find);
    };
    const friend = await shown("friends", () => document.querySelector("#friends-list .friend-who"));
    if (!friend) throw new Error("no friend came: " + document.getElementById("view-friends").textContent);
    const picture = friend.querySelector(".avatar");
    await atRest();
    const friends = [friend.querySelector(".friend-name-text").textContent, picture.textContent, picture.children.length];
    return friends;)JS");
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(opened.value(), (Json{kMarkupName, "<", 0}));
  EXPECT_TRUE(snapshot(*the_shell, "main", artefact("friends-window.png")));

  const auto boards = in_page(until + R"JS(
    document.querySelector('.rail-item[data-view="leaderboards"]').click();
    const rows = await until(() => document.querySelectorAll("#boards .board-row").length === 2 && document.querySelectorAll("#boards .board-row"));
    if (!rows) throw new Error("no boards came: " + document.getElementById("view-leaderboards").textContent);
    await atRest();
    return [...rows].map((r) => {
      const picture = r.querySelector(".board-avatar");
      const img = picture.querySelector("img");
      return [r.querySelector(".board-name-text").textContent, img ? img.getAttribute("src") : picture.textContent];
    });)JS");
  ASSERT_TRUE(boards.ok) << boards.text;
  EXPECT_EQ(boards.value(),
            (Json::array({Json::array({kMarkupName, "<"}), Json::array({"Tui", kMarkupAddress})})));
  EXPECT_EQ(
      in_page("return window.__pwned === undefined && !document.querySelector('#boards img[src=\"x\"]');")
          .value(),
      true);
  EXPECT_TRUE(snapshot(*the_shell, "main", artefact("boards-window.png")));
}

}  // namespace

int main(int argc, char** argv) {
  FakeSite site;
  if (!site.listening()) return 1;
  site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-window"})"));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":0})"));
  the_groups.serve(site);
  const nlohmann::json markup = {{"handle", "imp"}, {"name", kMarkupName}};
  site.otherwise("/api/friends", FakeSite::Answer::json(200, nlohmann::json{{"friends", {markup}}}.dump()));
  site.otherwise("/api/feed", FakeSite::Answer::json(200, R"({"items":[],"more":false})"));
  const nlohmann::json tui = {{"handle", "tui"}, {"name", "Tui"}, {"avatar", kMarkupAddress}, {"value", 12}};
  const nlohmann::json board = {{"key", "flights"}, {"name", "Flights"}, {"rows", {markup, tui}}};
  site.otherwise(
      "/api/leaderboards",
      FakeSite::Answer::json(200, nlohmann::json{{"scope", "public"}, {"boards", {board}}}.dump()));
  return tbn::testing::run_window_tests(
      argc, argv, the_shell, [](app::Commands&) {},
      [&](platform::GtkShell&, XplanePeer&) {
        net::set_site_url(site.base());
        const auto data = platform::data_dir().value();
        std::filesystem::create_directories(data);
        std::ofstream(data / "account.json")
            << R"({"token":"tok-kea","account":{"handle":"kea","name":"Kea",)"
               R"("avatar":"","private":false}})";
        std::ofstream(data / "plan.json")
            << R"({"id":"tbn-7","revision":1,"callsign":"ANZ123","aircraftType":"A320",)"
               R"("origin":{"code":"NZAA","latitude":-37.0081,"longitude":174.7917},)"
               R"("destination":{"code":"NZWN","latitude":-41.3272,"longitude":174.8053}})";
      });
}
