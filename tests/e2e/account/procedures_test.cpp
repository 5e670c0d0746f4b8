// The chart commands through the harness against the fake site, signed in: reads carrying the token,
// codes and chart ids refused before anything is sent, changes answered by their status, the
// ARINC 424 upload through a scripted dialog, and the flight monitor's relay offering no change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/account/signed_in.h"
#include "support/loopback.h"

namespace {

using namespace tbn::testing;

// Expected once a file is one byte past 4 MiB, 4,194,305 bytes; a file of exactly 4,194,304 still
// goes out.
constexpr std::string_view kTooBig =
    "That file's too big: an airport's ARINC 424 records are well under 4 MB";

// Tests load the fake site with answers, start the signed-in harness, send it commands and then
// compare what the site received. An answer has to be in place before the command that needs it.
class ChartsThroughTheHarness : public SignedInHarness {
 protected:
  // The site's requests for an airport's charts and fixes, in order.
  std::vector<FakeSite::Request> chart_requests() const {
    // Each call filters the log from its start, so counts can be compared: three before the
    // refusals and three after them show that nothing was sent in between.
    std::vector<FakeSite::Request> found;
    for (auto& request : site.requests())
      if (request.path().starts_with("/api/airports/")) found.push_back(std::move(request));
    return found;
  }

  // The dialog's outcome goes in ahead of the command, so it's waiting when the command opens its
  // dialog. An object with "paths" picks files, one with "error" makes the dialog fail, and an
  // empty one is a cancel.
  Json upload(Process& process, const Json& dialog, const std::string& code = "egll") {
    process.send(Json{{"dialog", dialog}}.dump());
    return ask(process, "import_procedures", {{"code", code}});
  }
};

TEST_F(ChartsThroughTheHarness, ReadsCarryTheTokenAndBadIdsSendNothing) {
  // The site says canChange is true, so the false read through the monitor at the end has to come
  // from the relay.
  site.otherwise("/api/airports/EGLL/charts",
                 FakeSite::Answer::json(200, R"({"charts":[],"canChange":true})"));
  site.otherwise("/api/airports/EGLL/charts/egll-det-2J",
                 FakeSite::Answer::json(200, R"({"chart":{"id":"egll-det-2J"},"canChange":true})"));
  site.otherwise("/api/airports/EGLL/fixes", FakeSite::Answer::json(200, R"({"fixes":{}})"));
  Process process = signed_in();

  // An ASCII space in front and an ideographic space (U+3000) behind are both trimmed and the
  // letters upper-cased, so the request reaches the EGLL path the site answers.
  EXPECT_EQ(ask(process, "airport_procedures", {{"code", " egll\u3000"}}).at("answer"),
            Json::parse(R"({"charts":[],"canChange":true})"));
  EXPECT_EQ(ask(process, "airport_procedure", {{"code", "Egll"}, {"id", "egll-det-2J"}}).at("answer"),
            Json::parse(R"({"chart":{"id":"egll-det-2J"},"canChange":true})"));
  EXPECT_EQ(ask(process, "airport_fixes", {{"code", "EGLL"}}).at("answer"), Json::parse(R"({"fixes":{}})"));
  auto sent = chart_requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), "Bearer abc");
  }
  EXPECT_EQ(sent[1].target, "/api/airports/EGLL/charts/egll-det-2J");

  struct Refused {
    const char* command;
    Json args;
    const char* sentence;
  };
  // Letters alone, so the length of 25 is what's at fault in the row that uses it.
  const std::string long_id(25, 'a');
  // The sentence depends on the command: "EG" isn't an airport's code to airport_procedures, but
  // isn't a chart to airport_fixes and save_procedure. The ids try one character, 25 characters,
  // an underscore, a space and a path climbing with "../"; new_procedure's copy is checked too, as
  // "x" shows.
  const std::vector<Refused> refused = {
      {"airport_procedures", {{"code", "EG"}}, "That isn't an airport's code"},
      {"airport_procedures", {{"code", "EGLLEGLLE"}}, "That isn't an airport's code"},
      {"airport_procedures", {{"code", "EG-LL"}}, "That isn't an airport's code"},
      {"airport_fixes", {{"code", "EG"}}, "That isn't a chart"},
      {"airport_procedure", {{"code", "EGLL"}, {"id", "a"}}, "That isn't a chart"},
      {"airport_procedure", {{"code", "EGLL"}, {"id", long_id}}, "That isn't a chart"},
      {"airport_procedure", {{"code", "EGLL"}, {"id", "a_b"}}, "That isn't a chart"},
      {"airport_procedure", {{"code", "EGLL"}, {"id", "a b"}}, "That isn't a chart"},
      {"new_procedure", {{"code", "EGLL"}, {"copy", "x"}}, "That isn't a chart"},
      {"save_procedure",
       {{"code", "EG"}, {"id", "ab"}, {"chart", nullptr}, {"version", 1}},
       "That isn't a chart"},
      {"delete_procedure", {{"code", "EGLL"}, {"id", "../x"}}, "That isn't a chart"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(ask(process, r.command, r.args).value("error", ""), r.sentence)
        << r.command << " " << r.args.dump();
  EXPECT_EQ(chart_requests().size(), 3u) << "nothing more was sent";

  // The monitor's relay reads the same, offering no change.
  const MonitorAddress monitor = monitor_on(process);
  const auto port = monitor.port;
  const std::string& base = monitor.base;
  // The args are percent-encoded JSON, here {"code":"egll"}. ends_with leaves the response's
  // headers out of the comparison.
  EXPECT_TRUE(loopback_get(port, base + "ask/airport_procedures?args=%7B%22code%22%3A%22egll%22%7D")
                  .ends_with(R"({"charts":[],"canChange":false})"));
  EXPECT_TRUE(loopback_get(port, base + "ask/airport_procedure?args=" +
                                     "%7B%22code%22%3A%22egll%22%2C%22id%22%3A%22egll-det-2J%22%7D")
                  .ends_with(R"({"chart":{"id":"egll-det-2J"},"canChange":false})"));
  EXPECT_TRUE(loopback_get(port, base + "ask/airport_fixes?args=%7B%22code%22%3A%22egll%22%7D")
                  .ends_with(R"({"fixes":{}})"));
  quit(process);
}

TEST_F(ChartsThroughTheHarness, ChangesAnswerWithTheirStatus) {
  site.queue("/api/airports/EGLL/charts",
             FakeSite::Answer::json(201, R"({"chart":{"id":"x1"},"status":"draft"})"));
  site.queue("/api/airports/EGLL/charts",
             FakeSite::Answer::json(400, R"({"errors":[{"why":"ident taken"}]})"));
  FakeSite::Answer empty;
  empty.status = 204;
  // The queue belongs to the path, whatever the method: the three saves take 204, 409 and 403, and
  // the delete takes the 500. Reordering the commands below would hand them the wrong answers.
  site.queue("/api/airports/EGLL/charts/x1", empty);
  site.queue("/api/airports/EGLL/charts/x1", FakeSite::Answer::json(409, "[1,2]"));
  site.queue("/api/airports/EGLL/charts/x1", FakeSite::Answer::json(403, R"({"error":"moderators only"})"));
  site.queue("/api/airports/EGLL/charts/x1", FakeSite::Answer::json(500, R"({"chart":{}})"));
  site.otherwise("/api/airports/EGLL/charts/x1/unpublish",
                 FakeSite::Answer::json(200, R"({"chart":{"status":"draft","version":4}})"));
  Process process = signed_in();

  const Json made = ask(process, "new_procedure",
                        {{"code", "egll"}, {"kind", "sid"}, {"ident", "DET2J"}, {"name", "Detling 2J"}});
  // The HTTP status replaces a "status" in the site's own body: "draft" went in and 201 comes out.
  EXPECT_EQ(made.at("answer"), Json::parse(R"({"chart":{"id":"x1"},"status":201})")) << made.dump();
  // A 400 is an answer, not an error, so the caller gets the site's errors list along with the
  // status.
  EXPECT_EQ(
      ask(process, "new_procedure", {{"code", "egll"}, {"kind", "sid"}, {"copy", "egll-det2j"}}).at("answer"),
      Json::parse(R"({"errors":[{"why":"ident taken"}],"status":400})"));

  const Json chart = {{"ident", "DET2J"}, {"kind", "sid"}};
  const Json args = {{"code", "EGLL"}, {"id", "x1"}, {"chart", chart}, {"version", 3}};
  EXPECT_EQ(ask(process, "save_procedure", args).at("answer"), Json::parse(R"({"status":204})"));
  // The 409's body is an array, which can't hold a status field; it's dropped and the status is
  // all that remains.
  EXPECT_EQ(ask(process, "save_procedure", args).at("answer"), Json::parse(R"({"status":409})"));
  // A 403 does become an error, in the site's own words with the first letter made a capital.
  EXPECT_EQ(ask(process, "save_procedure", args).value("error", ""), "Moderators only");
  EXPECT_EQ(ask(process, "delete_procedure", {{"code", "EGLL"}, {"id", "x1"}}).value("error", ""),
            "Something went wrong on the site: try again");
  // "on" false picks the unpublish path. The chart's inner "draft" survives, since the status is
  // added at the top level.
  EXPECT_EQ(ask(process, "publish_procedure", {{"code", "EGLL"}, {"id", "x1"}, {"version", 3}, {"on", false}})
                .at("answer"),
            Json::parse(R"({"chart":{"status":"draft","version":4},"status":200})"));
  EXPECT_TRUE(
      ask(process, "save_procedure", {{"code", "EGLL"}, {"id", "x1"}, {"chart", chart}, {"version", -1}})
          .contains("error"));

  const auto sent = chart_requests();
  // Two creations (0 and 1), three saves (2 to 4), a delete (5) and an unpublish (6) make seven,
  // which leaves no room for the save with version -1: it was refused before sending.
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0].method, "POST");
  // Bodies are compared as text, so the alphabetical key order counts, and a field the caller left
  // out goes as null rather than being missing.
  EXPECT_EQ(sent[0].body, R"({"copy":null,"ident":"DET2J","kind":"sid","name":"Detling 2J"})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[1].body, R"({"copy":"egll-det2j","ident":null,"kind":"sid","name":null})");
  EXPECT_EQ(sent[2].method, "PUT");
  EXPECT_EQ(sent[2].body, R"({"chart":{"ident":"DET2J","kind":"sid"},"version":3})");
  EXPECT_EQ(sent[5].method, "DELETE");
  EXPECT_EQ(sent[5].body, "");
  EXPECT_EQ(sent[6].method, "POST");
  EXPECT_EQ(sent[6].target, "/api/airports/EGLL/charts/x1/unpublish");
  EXPECT_EQ(sent[6].body, R"({"version":3})");
  for (const auto& request : sent) EXPECT_EQ(request.header("Authorization"), "Bearer abc");
  quit(process);
}

TEST_F(ChartsThroughTheHarness, UploadsTheFileAsItIsUpTo4MiB) {
  site.otherwise("/api/airports/EGLL/charts/import",
                 FakeSite::Answer::json(200, R"({"charts":[{"name":"Detling 2J","ident":"DET2J"}]})"));
  const fs::path files = folders.home() / "arinc";
  fs::create_directories(files);
  // The temporary stream closes at the end of its statement, so the file is complete before its
  // path is returned. Binary mode keeps the bytes exactly as given.
  const auto file = [&](const char* name, const std::string& bytes) {
    std::ofstream(files / name, std::ios::binary) << bytes;
    return (files / name).string();
  };
  const std::string whole = file("whole.pc", std::string(4 * 1024 * 1024, 'S'));
  const std::string over = file("over.pc", std::string(4 * 1024 * 1024 + 1, 'S'));
  const std::string empty = file("empty.txt", "");
  // The length is given because the literal holds zero bytes: without the 8, the string would end
  // after the first "S". A zero after each letter is how little-endian UTF-16 stores such text.
  const std::string wide = file("wide.txt", std::string("S\0U\0S\0A\0", 8));
  const std::string fifo = (files / "pipe").string();
  // An ordinary open of a pipe with no writer blocks, so reading it like a plain file would hang
  // the harness instead of giving the error expected below.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Process process = signed_in();

  // Sent by hand because upload hands back just the answer, and the dialog line is wanted here
  // too.
  process.send(Json{{"dialog", {{"paths", {whole}}}}}.dump());
  process.send(
      Json{{"window", "main"}, {"invoke", "import_procedures"}, {"args", {{"code", " egll"}}}}.dump());
  const auto shown = process.json_line([](const Json& l) { return l.value("dialog", "") == "open"; });
  ASSERT_TRUE(shown);
  const Json filters = Json::parse(
      R"([{"label":"ARINC 424","extensions":["txt","dat","pc","arinc"]},{"label":"Any file","extensions":["*"]}])");
  EXPECT_EQ(*shown, Json({{"dialog", "open"},
                          {"window", "main"},
                          {"title", "An ARINC 424 file with EGLL's procedures"},
                          {"filters", filters}}));
  EXPECT_EQ(process.answer_to("import_procedures").value_or(Json()).value("answer", Json()),
            Json::parse(R"({"charts":[{"name":"Detling 2J","ident":"DET2J"}],"status":200})"));
  EXPECT_EQ(upload(process, {{"paths", {empty}}}).value("answer", Json()).value("status", 0), 200);

  EXPECT_EQ(upload(process, {{"paths", {over}}}).value("error", ""), kTooBig);
  EXPECT_EQ(upload(process, {{"paths", {wide}}}).value("error", ""), "That isn't a text file");
  EXPECT_EQ(upload(process, {{"paths", {fifo}}}).value("error", ""), "Couldn't read it: Invalid argument");
  EXPECT_EQ(upload(process, {{"paths", {(files / "gone.pc").string()}}}).value("error", ""),
            "Couldn't read it: No such file or directory");
  EXPECT_EQ(upload(process, {{"error", "The dialog couldn't open"}}).value("error", ""),
            "The dialog couldn't open");
  const Json cancelled = upload(process, Json::object());
  EXPECT_TRUE(cancelled.contains("answer") && cancelled.at("answer").is_null()) << cancelled.dump();
  // A space inside the code isn't trimmed. The scripted cancel would have given a null answer, so
  // the error shows that the code is judged whatever the dialog does.
  EXPECT_EQ(upload(process, Json::object(), "E G").value("error", ""), "That isn't a chart");

  const auto sent = chart_requests();
  // The 4 MiB file and the empty one were sent; the seven tries after them sent nothing.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body.size(), 4u * 1024 * 1024);
  EXPECT_EQ(sent[0].header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer abc");
  EXPECT_EQ(sent[1].body, "");
  quit(process);
}

}  // namespace
