// Signing in through the harness against the fake site, with a throwaway keyring (the test's CTest
// wrapper sets it up) and a recording xdg-open first on PATH in place of the browser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_site.h"
#include "support/build_paths.h"
#include "support/keyring.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// The reference is 32 hex digits in mixed case; the second test drops one digit to have it
// refused.
constexpr std::string_view kStart =
    R"({"reference":"0123456789abcdef0123456789ABCDEF","secret":"s3","code":"QX7P"})";
// Has to match the reference in kStart, which the harness puts in the page's address.
constexpr std::string_view kPage = "/login?app=0123456789abcdef0123456789ABCDEF";
// "created" appears twice, in the account and beside the token; the saved file keeps the outer
// one.
const std::string kFinished =
    R"({"token":"t0k","account":{"handle":"kea","name":"Kea","avatar":"https://x/a.png","private":false,)"
    R"("level":3,"created":1700000000},"created":1700000000})";

std::string keyring_token() {
  return keyring_secret("account-token");
}

class SignInThroughTheHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
    ASSERT_TRUE(site.listening());
    // Whatever an earlier test left in the keyring goes.
    (void)!std::system("secret-tool clear key account-token");
    const fs::path bin = folders.run() / "bin";
    fs::create_directory(bin);
    // This xdg-open appends its argument count and first argument to a file, so a test can tell
    // how often it ran and that it got a single argument. Without the execute permission set next,
    // the PATH search would pass over it.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> '"
                                    << opened_file().string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The harness takes this process's PATH.
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    site.otherwise("/api/account/start", FakeSite::Answer::json(200, std::string(kStart)));
    // A 500 means ask again, so with this standing answer a sign-in goes on waiting until a test
    // queues another answer, starts a second sign-in or cancels.
    site.otherwise("/api/account/finish", FakeSite::Answer::json(500, "{}"));
  }

  // setenv changes the test process itself, so the old PATH goes back before another test runs.
  void TearDown() override { ::setenv("PATH", path.c_str(), 1); }

  fs::path opened_file() const { return folders.run() / "opened.txt"; }
  // What the opener was started with, one line a call: the number of arguments and the first.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(opened_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path account_json() const { return folders.data() / "account.json"; }
  Process harness() { return Process({harness_path(), "--site=" + site.base()}, folders); }

  // Reads lines up to the answer to `command`, keeping an answer to sign_in met on the way.
  Json answer_keeping(Process& process, const std::string& command) {
    // Reading consumes lines, and a sign_in may answer while another command's answer is awaited.
    // Storing it here is what lets sign_in_answer find it later. There's one slot, so a second
    // stored answer would replace the first.
    auto line = process.json_line([&](const Json& v) {
      if (command != "sign_in" && v.value("invoke", "") == "sign_in") signed_in = v;
      return v.value("invoke", "") == command;
    });
    EXPECT_TRUE(line) << command;
    return line.value_or(Json::object());
  }
  Json ask_keeping(Process& process, const std::string& command) {
    process.send(Json{{"window", "main"}, {"invoke", command}, {"args", Json::object()}}.dump());
    return answer_keeping(process, command);
  }
  Json code(Process& process) {
    return ask_keeping(process, "get_state").at("answer").at("account").at("code");
  }
  // The answer to the sign_in under way.
  Json sign_in_answer(Process& process) {
    // A stored answer is taken first; otherwise the lines are read on. The reset keeps an old
    // answer from passing for the next sign-in's.
    Json answer = signed_in ? *signed_in : answer_keeping(process, "sign_in");
    signed_in.reset();
    return answer;
  }
  // Each try asks get_state again, and the sign_in's answer may pass among those replies, which is
  // why code keeps it.
  void wait_for_code(Process& process, const Json& wanted) {
    ASSERT_TRUE(FakeSite::wait_until([&] { return code(process) == wanted; })) << wanted;
  }

  FakeSite site;
  Folders folders;
  const std::string path = std::getenv("PATH");
  std::optional<Json> signed_in;
};

TEST_F(SignInThroughTheHarness, FinishesAfterTwoRefusalsAndKeepsTheTokenInTheKeyring) {
  site.queue("/api/account/finish", FakeSite::Answer::json(500, "{}"));
  site.queue("/api/account/finish", FakeSite::Answer::json(500, "{}"));
  site.queue("/api/account/finish", FakeSite::Answer::json(200, kFinished));
  Process process = harness();
  process.send(R"({"window":"main","invoke":"sign_in","args":{}})");
  // The two 500s hold the sign-in open long enough for the code to be seen.
  wait_for_code(process, "QX7P");
  const Json answer = sign_in_answer(process);
  EXPECT_EQ(answer.at("answer"), nullptr) << answer.dump();
  EXPECT_EQ(code(process), nullptr);

  // The opener is a process of its own and may write its line after the sign-in has answered.
  ASSERT_TRUE(FakeSite::wait_until([&] { return !opened().empty(); }));
  EXPECT_EQ(opened(), std::vector<std::string>{"1 " + site.base() + std::string(kPage)});
  const auto finishes = site.requests_to("/api/account/finish");
  ASSERT_EQ(finishes.size(), 3u);
  for (std::size_t i = 0; i < finishes.size(); ++i) {
    EXPECT_EQ(finishes[i].body,
              R"({"reference":"0123456789abcdef0123456789ABCDEF","secret":"s3","deleting":true})");
    if (i > 0) {
      EXPECT_GE(finishes[i].at - finishes[i - 1].at, std::chrono::milliseconds(1900));
    }
  }
  // Compared as text: created is written as a floating-point number, the account's own created is
  // left out, and the token isn't in the file because it went to the keyring.
  EXPECT_EQ(
      read_file(account_json()),
      "{\n  \"created\": 1700000000.0,\n  \"account\": {\n    \"handle\": \"kea\",\n    \"name\": \"Kea\",\n"
      "    \"avatar\": \"https://x/a.png\",\n    \"private\": false,\n    \"level\": 3\n  },\n"
      "  \"deleting\": [],\n  \"synced\": []\n}");
  EXPECT_EQ(keyring_token(), "t0k");
  process.send(R"({"quit":true})");
  EXPECT_EQ(process.wait(), 0);

  // Read after the exit, when the harness can write no more. Neither the secret nor the token may
  // appear in the log or the error output.
  const std::string logs = read_file(folders.log_file());
  EXPECT_NE(logs.find("account: signed in as @kea\n"), std::string::npos);
  std::istringstream lines(logs + read_file(folders.errors()));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("s3"), std::string::npos) << line;
    EXPECT_EQ(line.find("t0k"), std::string::npos) << line;
  }
}

TEST_F(SignInThroughTheHarness, SignInsThatEndWithoutASession) {
  Process process = harness();
  // A reference that can't be the login page's opens nothing.
  site.queue("/api/account/start",
             FakeSite::Answer::json(
                 200, R"({"reference":"0123456789abcdef0123456789ABCDE","secret":"s","code":"c"})"));
  // The reference has 31 digits. The list of opened pages below has a single entry, from the next
  // sign-in, which shows that this one opened nothing.
  EXPECT_EQ(ask_keeping(process, "sign_in").value("error", ""), "The site couldn't start a sign-in");

  site.queue("/api/account/finish", FakeSite::Answer::json(404, "{}"));
  EXPECT_EQ(ask_keeping(process, "sign_in").value("error", ""), "Signing in was cancelled in the browser");
  EXPECT_EQ(code(process), nullptr);
  ASSERT_TRUE(FakeSite::wait_until([&] { return !opened().empty(); }));
  EXPECT_EQ(opened(), std::vector<std::string>{"1 " + site.base() + std::string(kPage)});

  // A second sign-in supersedes the first, whose answer comes at its next poll.
  process.send(R"({"window":"main","invoke":"sign_in","args":{}})");
  wait_for_code(process, "QX7P");
  // Queued once QX7P shows that the first sign-in has had its start answer; any earlier and the
  // first could take this one.
  site.queue("/api/account/start",
             FakeSite::Answer::json(
                 200, R"({"reference":"ffffffffffffffffffffffffffffffff","secret":"s","code":"ZZ9"})"));
  process.send(R"({"window":"main","invoke":"sign_in","args":{}})");
  wait_for_code(process, "ZZ9");
  EXPECT_EQ(sign_in_answer(process).at("answer"), nullptr);
  // The first sign-in's end mustn't clear the code that now belongs to the second.
  EXPECT_EQ(code(process), "ZZ9");

  // A cancel clears the code at once; the sign-in answers at its next poll.
  EXPECT_EQ(ask_keeping(process, "cancel_sign_in").at("answer"), nullptr);
  EXPECT_EQ(code(process), nullptr);
  EXPECT_EQ(sign_in_answer(process).at("answer"), nullptr);
  EXPECT_EQ(ask_keeping(process, "reopen_sign_in").value("error", ""),
            "There's no sign-in waiting: sign in again");

  // A 200 without a token keeps nothing.
  site.queue("/api/account/finish",
             FakeSite::Answer::json(
                 200, R"({"account":{"handle":"kea","name":"Kea","avatar":"","private":false}})"));
  // A 200 ends the polling even without a token: the result is an error rather than another try.
  EXPECT_EQ(ask_keeping(process, "sign_in").value("error", ""), "Signing in took too long; try again");
  EXPECT_EQ(code(process), nullptr);
  EXPECT_EQ(ask_keeping(process, "get_state").at("answer").at("account").at("account"), nullptr);
  process.send(R"({"quit":true})");
  EXPECT_EQ(process.wait(), 0);
  EXPECT_FALSE(fs::exists(account_json()));
  EXPECT_EQ(keyring_token(), "");
}

}  // namespace
