// What is heard for an airport, with fetches that count and can be held: one fetch per airport at a
// time, the model and the nearest report only without a reported wind, the two-minute slot, and the
// page's runways read strictly; the map's marks asked by size and square, as the monitor asks too.
#include "airports/airport_heard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "airports/airport_search.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "core/sync.h"
#include "fakes/recording_shell.h"
#include "link/monitor_relay.h"
#include "support/answer_box.h"
#include "support/run_task.h"

namespace tbn::airports {
namespace {

using boost::asio::awaitable;
using nlohmann::json;
using testing::Answered;

// Stands in for the fetches. The test sets the answers and each call adds its code to a list, so a
// test can tell how often a source was asked and for what. The lists are guarded by the mutex
// because fetches run on the runtime; the answers are not, so they should be set while no fetch is
// running.
class CountingSources : public HeardSources {
 public:
  std::optional<weather::Metar> report;
  std::optional<weather::Atis> atis_heard;
  std::optional<weather::LocalWeather> modelled;
  std::optional<weather::LocalWeather> nearest_report;
  bool hold_report = false;

  awaitable<std::optional<weather::Metar>> metar(std::string code) override {
    // Counted before the hold, so that wait_for_a_report_fetch can return while the fetch is still
    // held back.
    count(metars, code);
    if (hold_report) {
      co_await released_.wait();
      released_.notify();  // every later fetch passes too
    }
    co_return report;
  }
  awaitable<std::optional<weather::Atis>> atis(std::string code) override {
    count(atises, code);
    co_return atis_heard;
  }
  awaitable<std::optional<weather::LocalWeather>> model(double, double) override {
    // The model is asked by position and has no code to record; the empty entry only makes the
    // list's size count the calls.
    count(models, "");
    co_return modelled;
  }
  awaitable<std::optional<weather::LocalWeather>> nearest(std::string code, double, double) override {
    count(nearests, code);
    co_return nearest_report;
  }

  void wait_for_a_report_fetch() {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock before sleeping, so a fetch counted before this call
    // isn't missed.
    changed_.wait(lock, [this] { return !metars.empty(); });
  }
  void release() { released_.notify(); }
  // Takes one of this object's own lists by reference and copies it under the lock, so the test
  // compares a copy that later fetches can't change.
  std::vector<std::string> asked(const std::vector<std::string>& list) const {
    const std::lock_guard lock(mutex_);
    return list;
  }

  std::vector<std::string> metars, atises, models, nearests;

 private:
  void count(std::vector<std::string>& list, const std::string& code) {
    const std::lock_guard lock(mutex_);
    list.push_back(code);
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Notifier released_;
};

// The raw text says 12 kt whatever is passed. A test that passes no speed therefore shows that the
// windKt field decides whether there is a reported wind, not the text.
weather::Metar report_with_wind(std::optional<double> kt) {
  weather::Metar m;
  m.station = "KLAX";
  m.raw = "KLAX 121753Z 25012KT 10SM FEW020";
  m.windFrom = 250;
  m.windKt = kt;
  m.visibilitySm = 10;
  m.category = "VFR";
  return m;
}

// Tests drive the commands by name and JSON text through the dispatcher, so reading the arguments
// and wording the refusals are covered as well. The app gets the counting sources in place of its
// own, and the clock moves only when a test moves it.
class AirportHeard : public ::testing::Test {
 protected:
  AirportHeard() : app_(shell_, runtime_, clock_) {
    hearing(app_).sources = sources_;
    register_answer_commands(commands_);
  }
  // Runs before the members are destroyed, so the runtime is finished while the app, the clock and
  // the sources that its tasks use still exist.
  ~AirportHeard() override { runtime_.finish(); }

  // Starts the call; its answer comes into the box.
  void start(testing::AnswerBox& box, const std::string& command, const std::string& args) {
    platform::Call call{"main", command, args, std::nullopt, {}};
    EXPECT_TRUE(app::dispatch_command(app_, commands_, call, box.answer()));
  }
  Answered call(const std::string& command, const std::string& args) {
    testing::AnswerBox box;
    start(box, command, args);
    // If no answer comes, the call counts as refused with a text of its own, so tests that expect
    // success fail with a reason.
    return box.wait().value_or(Answered{false, "no answer"});
  }
  json answer(const std::string& command, const std::string& args) {
    const Answered answered = call(command, args);
    EXPECT_TRUE(answered.ok) << answered.text;
    // After a refusal the text is a sentence and not JSON. Returning null keeps the parser from
    // throwing over the failure already reported.
    return answered.ok ? json::parse(answered.text) : json();
  }
  // The runways are pasted in as JSON text, so a test can pass shapes that a typed value couldn't
  // hold.
  json heard(const std::string& code, const std::string& runways = "[]") {
    return answer("airport_heard", R"({"code":")" + code + R"(","runways":)" + runways + "}");
  }
  json info(const std::string& code) { return answer("airport_info", R"({"code":")" + code + R"("})"); }

  std::shared_ptr<CountingSources> sources_ = std::make_shared<CountingSources>();
  FakeClock clock_;
  testing::RecordingShell shell_;
  Runtime runtime_;
  // Declared after the shell, runtime and clock it is constructed from; members are built in the
  // order of their declaration.
  app::App app_;
  app::Commands commands_;
};

// The two calls spell the code differently and must still share a fetch. Holding the report keeps
// the first fetch open when the second call comes. Should the second be slow and arrive after the
// release, the slot answers it, so the count is one either way.
TEST_F(AirportHeard, TwoCallsAtOnceFetchOnceAndAnswerTheSame) {
  sources_->report = report_with_wind(12);
  sources_->atis_heard = weather::Atis{"faa", "KLAX", "B", "INFO B", {"24R"}, {"25L"}};
  sources_->hold_report = true;
  testing::AnswerBox first, second;
  start(first, "airport_heard", R"({"code":"KLAX","runways":[]})");
  start(second, "airport_heard", R"({"code":"klax","runways":[]})");
  sources_->wait_for_a_report_fetch();
  sources_->release();
  const auto a = first.wait(), b = second.wait();
  ASSERT_TRUE(a && a->ok && b && b->ok);
  EXPECT_EQ(a->text, b->text);
  EXPECT_EQ(sources_->asked(sources_->metars), std::vector<std::string>{"KLAX"});
  EXPECT_EQ(sources_->asked(sources_->atises), std::vector<std::string>{"KLAX"});
  EXPECT_TRUE(sources_->asked(sources_->models).empty()) << "the report has a wind";
  EXPECT_TRUE(sources_->asked(sources_->nearests).empty());

  const json answer = json::parse(a->text);
  EXPECT_EQ(answer["heard"], true);
  EXPECT_EQ(answer["runwaysFromMap"], false);
  EXPECT_EQ(answer["airport"]["inUseFrom"], "faa");
  EXPECT_EQ(answer["metar"]["raw"], "KLAX 121753Z 25012KT 10SM FEW020");
  EXPECT_TRUE(answer["local"].is_null());
  EXPECT_EQ(answer["atis"]["letter"], "B");
}

TEST_F(AirportHeard, WithoutAReportedWindTheModelComesBeforeTheNearestReport) {
  weather::LocalWeather model;
  model.windKt = 7;
  weather::LocalWeather nearest;
  nearest.windKt = 3;
  struct Case {
    std::optional<weather::Metar> report;
    std::optional<weather::LocalWeather> model;
    std::optional<double> local_wind;
  };
  // The first report has no wind speed and counts like having no report at all. The model's 7 kt
  // is preferred, and the nearest report's 3 kt is used only in the last case, where the model
  // gives nothing.
  const std::vector<Case> cases = {
      {report_with_wind(std::nullopt), model, 7},
      {std::nullopt, model, 7},
      {std::nullopt, std::nullopt, 3},
  };
  for (const Case& c : cases) {
    sources_->report = c.report;
    sources_->modelled = c.model;
    sources_->nearest_report = nearest;
    // Makes the previous round's entry too old. Without it the second round would be answered from
    // the slot and never reach the new sources.
    clock_.advance(HeardSlot::kept);
    const json answer = heard("KLAX");
    EXPECT_EQ(answer["local"]["windKt"], *c.local_wind);
  }
  EXPECT_EQ(sources_->asked(sources_->models).size(), 3u);
  // The nearest report is asked for in all three rounds, also in the two where the model had an
  // answer; only the choice between them prefers the model.
  EXPECT_EQ(sources_->asked(sources_->nearests), (std::vector<std::string>{"KLAX", "KLAX", "KLAX"}));
}

TEST_F(AirportHeard, NothingHeardIsKeptForTwoMinutesLikeAnythingElse) {
  // The code is trimmed of the wide space U+3000 as well as the plain one, then capitalised.
  const json answer = heard(" klax\u3000");
  EXPECT_EQ(answer["heard"], true);
  EXPECT_EQ(answer["airport"]["code"], "KLAX");
  for (const char* key : {"metar", "local", "atis"}) EXPECT_TRUE(answer[key].is_null()) << key;
  EXPECT_EQ(answer["conditions"]["reasons"], json::array({"No weather from here"}));

  clock_.advance(std::chrono::seconds(119));
  EXPECT_EQ(info("KLAX")["heard"], true);
  // Answering from the slot doesn't renew it. One second later the entry is 120 s old counted from
  // the first fetch and gone, though it was used at 119 s.
  heard("KLAX");
  EXPECT_EQ(sources_->asked(sources_->metars).size(), 1u) << "answered from the slot";
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(info("KLAX")["heard"], false);
}

TEST_F(AirportHeard, ASecondAirportTakesTheSlot) {
  sources_->report = report_with_wind(12);
  heard("KLAX");
  EXPECT_EQ(info("KLAX")["heard"], true);
  // There is one slot for all airports, so hearing KSFO drops what was heard for KLAX, and its
  // info falls back to nulls.
  heard("KSFO");
  const json klax = info("KLAX");
  EXPECT_EQ(klax["heard"], false);
  EXPECT_TRUE(klax["metar"].is_null());
  EXPECT_EQ(info("KSFO")["heard"], true);
}

TEST_F(AirportHeard, AirportInfoAnswersFromTheTables) {
  const json answer = info(" klax ");
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // Exactly these keys: the runwaysFromMap member of airport_heard isn't here, since airport_info
  // takes no runways from the page.
  EXPECT_EQ(keys, (std::vector<std::string>{"airport", "atis", "conditions", "heard", "local", "metar"}));
  EXPECT_EQ(answer["airport"]["code"], "KLAX");
  EXPECT_EQ(answer["heard"], false);
  EXPECT_EQ(answer["conditions"]["byType"].size(), 6u);

  for (const char* command : {"airport_info", "airport_heard"}) {
    // The refusal names the code as it was looked up, trimmed and in capitals. It comes before
    // anything is fetched, as the empty list of reports below shows.
    const Answered refused = call(command, R"({"code":" xxxx ","runways":[]})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "XXXX isn't in the list of airports");
  }
  EXPECT_TRUE(sources_->asked(sources_->metars).empty());
}

TEST_F(AirportHeard, ThePagesRunwaysStandInOnlyWhereTheTableHasNone) {
  // An end may be written as an object or as a plain list in field order, here name, two nulls and
  // the heading. Members that aren't known, such as extra and note, are passed over.
  const std::string drawn =
      R"([{"ends":[{"name":"9","heading":90,"extra":1},["27",null,null,270]],"note":"x"}])";
  json answer = heard("00AA", drawn);
  EXPECT_EQ(answer["runwaysFromMap"], true);
  ASSERT_EQ(answer["airport"]["runways"].size(), 1u);
  EXPECT_EQ(answer["airport"]["runways"][0]["ends"][1]["name"], "27");
  EXPECT_EQ(answer["airport"]["runways"][0]["ends"][1]["heading"], 270.0);
  EXPECT_TRUE(answer["airport"]["runways"][0]["lengthFt"].is_null());

  // Asked again within two minutes, so the weather comes from the slot, but the runways of the
  // call before are gone: they belong to one call and aren't kept with what was heard.
  answer = heard("00AA");
  EXPECT_EQ(answer["runwaysFromMap"], false);
  EXPECT_TRUE(answer["airport"]["runways"].empty());

  // The table has runways for KLAX, so the drawn one is ignored; more than one runway in the
  // answer shows whose they are.
  answer = heard("KLAX", drawn);
  EXPECT_EQ(answer["runwaysFromMap"], false);
  EXPECT_GT(answer["airport"]["runways"].size(), 1u);
}

TEST_F(AirportHeard, RefusesRunwaysThatDontRead) {
  // Unknown members are let through, but a known one given twice is refused, since either value
  // could be meant. A runway must have ends; a length alone isn't enough.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"ends":[{"name":"09","name":"27"}]}])", "duplicate field `name`"},
      {R"([{"ends":[],"ends":[]}])", "duplicate field `ends`"},
      {R"([{"lengthFt":3000}])", "missing field `ends`"},
  };
  for (const auto& [runways, fault] : cases) {
    const Answered refused = call("airport_heard", R"({"code":"00AA","runways":)" + runways + "}");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "invalid args `runways` for command `airport_heard`: " + fault) << runways;
  }
  // Leaving the argument out altogether is refused with another sentence than a list that doesn't
  // read. An empty list is the way to say there are none.
  const Answered missing = call("airport_heard", R"({"code":"00AA"})");
  EXPECT_EQ(missing.text,
            "invalid args `runways` for command `airport_heard`: command airport_heard missing "
            "required key runways");
  EXPECT_TRUE(sources_->asked(sources_->metars).empty());
}

// The marks asked by size and square: only those, each as among all of them; a size, a square or
// a list that can't be read is refused.
TEST_F(AirportHeard, MarksBySizeAndSquare) {
  // The fixture registers only the answer commands, so tests that ask for marks or search add
  // these themselves.
  register_search_commands(commands_);
  const json every = answer("airport_marks", "{}");
  ASSERT_GT(every.size(), 30'000u);
  // The rows are kept as text in a set, so each filtered row can be looked up directly instead of
  // being compared with more than 30,000 others. Equal text also means that no field changed
  // because of the filter.
  std::set<std::string> rows_of_every;
  for (const json& row : every) rows_of_every.insert(row.dump());
  const auto among_every = [&](const json& rows) {
    return std::all_of(rows.begin(), rows.end(),
                       [&](const json& row) { return rows_of_every.contains(row.dump()); });
  };
  const auto codes = [](const json& rows) {
    std::vector<std::string> out;
    for (const json& row : rows) out.push_back(row[0]);
    return out;
  };
  const json large = answer("airport_marks", R"({"sizes":[0]})");
  EXPECT_GT(large.size(), 1000u);
  // An upper bound as well, so that a filter that is ignored, and gives every mark, fails here.
  EXPECT_LT(large.size(), every.size() / 10);
  EXPECT_TRUE(std::all_of(large.begin(), large.end(), [](const json& row) { return row[2] == 0; }));
  EXPECT_TRUE(among_every(large));
  // Los Angeles' square: its large airport among its medium ones, not Auckland's.
  const json near_lax = answer("airport_marks", R"({"sizes":[0,1],"squares":[438]})");
  const auto near_codes = codes(near_lax);
  EXPECT_NE(std::find(near_codes.begin(), near_codes.end(), "KLAX"), near_codes.end());
  EXPECT_EQ(std::find(near_codes.begin(), near_codes.end(), "NZAA"), near_codes.end());
  EXPECT_TRUE(std::any_of(near_lax.begin(), near_lax.end(), [](const json& row) { return row[2] == 1; }));
  // Both filters hold at once: no small airports, and each row's own position, in its fourth and
  // fifth fields, falls in the square asked for.
  EXPECT_TRUE(std::all_of(near_lax.begin(), near_lax.end(),
                          [](const json& row) { return row[2] != 2 && mark_square(row[3], row[4]) == 438; }));
  EXPECT_TRUE(among_every(near_lax));
  // An empty list asks for no squares and gets no marks, whereas null, like a missing member,
  // means no limit and gets them all.
  EXPECT_EQ(answer("airport_marks", R"({"squares":[]})"), json::array());
  EXPECT_EQ(answer("airport_marks", R"({"sizes":null,"squares":null})"), every);

  // Numbers of the right kind but out of range get a sentence that names the range; values of the
  // wrong kind get the general one for invalid arguments. One bad square refuses the whole call,
  // though 0 beside 648 is good, and the text "438" isn't turned into a number.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"sizes":[3]})", "there is no mark size 3: they are 0 (large), 1 (medium) and 2 (small)"},
      {R"({"squares":[0,648]})", "there is no square 648 of the world: they are 0 to 647"},
      {R"({"sizes":[-1]})",
       "invalid args `sizes` for command `airport_marks`: invalid value: integer `-1`, expected u64"},
      {R"({"sizes":[1.5]})",
       "invalid args `sizes` for command `airport_marks`: invalid type: floating point `1.5`, expected u64"},
      {R"({"sizes":0})",
       "invalid args `sizes` for command `airport_marks`: invalid type: integer `0`, expected a sequence"},
      {R"({"squares":["438"]})",
       "invalid args `squares` for command `airport_marks`: invalid type: string \"438\", expected u64"},
  };
  for (const auto& [args, sentence] : refused) {
    const Answered answered = call("airport_marks", args);
    EXPECT_FALSE(answered.ok) << args;
    EXPECT_EQ(answered.text, sentence) << args;
  }
}

TEST_F(AirportHeard, TheMonitorIsAnsweredAsThePagesAre) {
  register_search_commands(commands_);
  const auto relayed = [this](std::string command, const std::string& args) {
    // The JSON goes in behind "args=" as it stands. The result is dereferenced unchecked, so the
    // arguments in this test must be ones that read_ask_args accepts.
    monitor::AskArgs read = *monitor::read_ask_args("args=" + args);
    return testing::run_task(runtime_,
                             monitor::answer_monitor_ask(app_, monitor::monitor_asks(), command, read));
  };
  // Asks through the monitor and then as a page does, and compares the two texts byte for byte, so
  // order and number format must agree too. Both calls fall in the same two minutes, so
  // airport_heard answers the second from the slot.
  const auto same = [&](const std::string& command, const std::string& args) {
    const auto outcome = relayed(command, args);
    const auto* answer = std::get_if<monitor::AskAnswer>(&outcome);
    ASSERT_TRUE(answer) << command;
    const Answered own = call(command, args);
    EXPECT_EQ(answer->json, own.text) << command;
  };
  same("find_airports", R"({"query":"lax"})");
  same("airport_info", R"({"code":"klax"})");
  same("airport_heard", R"({"code":"00AA","runways":[{"ends":[{"name":"09","heading":90}]}]})");
  const auto marks = relayed("airport_marks", "{}");
  ASSERT_TRUE(std::holds_alternative<monitor::AskAnswer>(marks));
  // Pins the start of the list to one known row. The comparisons further down would still pass if
  // both ways changed the row's layout together.
  EXPECT_TRUE(
      std::get<monitor::AskAnswer>(marks).json.starts_with(R"([["00AA",null,2,38.704,-101.4739,null,0],)"));

  // The marks by size and square (Los Angeles' and Auckland's), and every one without either.
  same("airport_marks", R"({"sizes":[0,1],"squares":[438,215]})");
  same("airport_marks", R"({"sizes":[2]})");
  same("airport_marks", "{}");
  // A refusal reaches the monitor as a failure of its own kind, with the same sentence a page
  // would get, and not as an answer holding an error.
  const auto refused = relayed("airport_heard", R"({"code":"00AA","runways":[{"lengthFt":1}]})");
  ASSERT_TRUE(std::holds_alternative<monitor::AskFailure>(refused));
  EXPECT_EQ(std::get<monitor::AskFailure>(refused).sentence,
            "invalid args `runways` for command `airport_heard`: missing field `ends`");
}

}  // namespace
}  // namespace tbn::airports
