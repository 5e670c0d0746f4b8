// The account commands through the harness against the fake site, with a throwaway keyring (the
// test's CTest wrapper sets it up): deleting, calling a deletion off, privacy and signing out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/fake_site.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Left without its closing brace, so that signed_in can append further members before it closes
// the object.
constexpr std::string_view kKea =
    R"({"token":"abc","account":{"handle":"kea","name":"Kea","avatar":"","private":false})";
// Starts with a comma because it is pasted straight after the members of kKea.
constexpr std::string_view kPending =
    R"(,"pendingDeletion":{"at":1700000000,"purge":1702592000,"handle":"kea","name":"Kea","avatar":""})";

// Counts overlapping matches too, as each search resumes one character after the last hit: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

class AccountCommandsThroughTheHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
    ASSERT_TRUE(site.listening());
    fs::create_directories(folders.data());
  }

  fs::path account_json() const { return folders.data() / "account.json"; }
  // The harness signed in as kea from account.json; `more` adds members to it.
  Process signed_in(std::string_view more, const std::vector<std::string>& args) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the harness starts and reads it.
    std::ofstream(account_json()) << kKea << more << "}";
    std::vector<std::string> command = {harness_path()};
    command.insert(command.end(), args.begin(), args.end());
    Process process(command, folders);
    // Waits until the State shows what the file held, so that a test's first command doesn't run
    // before the sign-in is done. With `more` given, it is the pending deletion that must appear.
    EXPECT_TRUE(state_when(process, [&](const Json& s) {
      return s.at("account").at(more.empty() ? "account" : "pendingDeletion").is_object();
    }));
    return process;
  }
  // The tests read the log only after this, once the process has ended and writes no more to it.
  void quit(Process& process) {
    process.send(R"({"quit":true})");
    EXPECT_EQ(process.wait(), 0);
  }

  FakeSite site;
  Folders folders;
};

TEST_F(AccountCommandsThroughTheHarness, PrivacyRefusedThenTheAccountSetToBeDeleted) {
  // The account sync's GET has answers of its own; the commands' requests take these in turn.
  std::vector<FakeSite::Answer> answers = {
      FakeSite::Answer::json(401, R"({"error":"who?"})"),
      FakeSite::Answer::json(200, R"({"deleting":{"purge":1702592000,"at":1700000000}})")};
  // A GET gets 404 without moving `next`, so the sync can't use up an answer meant for a command.
  // The lambda is mutable because it advances its own copy of `next`: the first command request
  // gets the 401, the second the 200, and later ones 404.
  site.respond("/api/account", [answers, next = std::size_t{0}](const FakeSite::Request& request) mutable {
    if (request.method == "GET" || next == answers.size()) return FakeSite::Answer::json(404, "{}");
    return answers[next++];
  });
  Process process = signed_in("", {"--site=" + site.base()});
  EXPECT_EQ(ask(process, "set_account_private", {{"on", true}}).value("error", ""),
            "The site didn't change it");
  EXPECT_EQ(state_of(process)->at("account").at("account").at("private"), false);

  // With no pending deletion in the State the command is refused locally, which is why the site
  // sees no restore request.
  EXPECT_EQ(ask(process, "restore_account").value("error", ""), "It isn't set to be deleted");
  EXPECT_TRUE(site.requests_to("/api/account/restore").empty());

  const Json answer = ask(process, "delete_account", {{"now", false}});
  // The answer is the purge time out of the site's "deleting" object, not its "at".
  EXPECT_EQ(answer.at("answer"), 1702592000) << answer.dump();
  EXPECT_FALSE(fs::exists(account_json()));
  // With `now` false the request goes to the bare path, without a query.
  EXPECT_EQ(site.requests_to("/api/account").back().target, "/api/account");
  quit(process);
  EXPECT_NE(read_file(folders.log_file()).find("profile: the account's set to be deleted"),
            std::string::npos);
}

TEST_F(AccountCommandsThroughTheHarness, CallingOffRefusedWithoutAnErrorTextIsWordedAndLogged) {
  // The body has no "error" member, so the sentence has to be made from the status number alone.
  site.queue("/api/account/restore", FakeSite::Answer::json(404, "{}"));
  Process process = signed_in(kPending, {"--site=" + site.base()});
  EXPECT_EQ(ask(process, "restore_account").value("error", ""), "The site turned it down (error 404)");
  // A refused restore must leave the pending deletion in place, so that it can be tried again.
  EXPECT_TRUE(state_of(process)->at("account").at("pendingDeletion").is_object());
  quit(process);
  EXPECT_NE(
      read_file(folders.log_file()).find("account: the site answered 404 Not Found to calling off deleting"),
      std::string::npos);
}

TEST_F(AccountCommandsThroughTheHarness, SigningOutWithTheSiteUnreachableSignsOutHere) {
  // Without --site the harness's site is an address where nothing answers.
  Process process = signed_in("", {});
  // A null answer is success: failing to reach the site doesn't stop the local sign-out, it only
  // leaves one line in the log.
  EXPECT_EQ(ask(process, "sign_out").at("answer"), nullptr);
  EXPECT_EQ(state_of(process)->at("account").at("account"), nullptr);
  EXPECT_FALSE(fs::exists(account_json()));
  quit(process);
  EXPECT_EQ(count(read_file(folders.log_file()), "account: couldn't tell the site about signing out: "), 1u);
}

}  // namespace
