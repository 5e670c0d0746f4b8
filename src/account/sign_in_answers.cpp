/*
 * Turns the two JSON answers of a sign-in into typed results, with no request or shared state of
 * its own. read_start_answer yields the SignInStart from which finish_body makes the next
 * request's body, and read_finish_answer sorts what comes back into a Finish, with a session for
 * `finished` alone. A member of the wrong type counts as missing.
 */
#include "account/sign_in_answers.h"

#include <utility>

#include "core/text.h"

namespace tbn::account {
namespace {

constexpr std::size_t kReferenceLength = 32;
constexpr std::string_view kCouldntStart = "The site couldn't start a sign-in";

// The pointer leads into `body`, so it's good only while that Json lives unchanged. An empty text
// still counts as found.
const std::string* text_member(const Json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<double> number_member(const Json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

bool is_sign_in_reference(std::string_view text) {
  if (text.size() != kReferenceLength) return false;
  for (char c : text) {
    if (text::hex_digit(c) < 0) return false;
  }
  return true;
}

app::Result<SignInStart> read_start_answer(const Json& body) {
  const std::string* reference = text_member(body, "reference");
  const std::string* secret = text_member(body, "secret");
  const std::string* code = text_member(body, "code");
  if (reference && is_sign_in_reference(*reference) && secret && code)
    return SignInStart{*reference, *secret, *code};
  // A start that isn't whole ends up here too: a bad reference beside an "error" gives the site's
  // own sentence.
  if (const std::string* error = text_member(body, "error")) return app::Failure("The site says " + *error);
  return app::Failure(std::string(kCouldntStart));
}

std::string finish_body(const SignInStart& start) {
  net::Json body = {{"reference", start.reference}, {"secret", start.secret}, {"deleting", true}};
  return body.dump();
}

FinishRead read_finish_answer(std::uint16_t status, const Json& body) {
  if (status == 404) return {Finish::cancelled, std::nullopt};
  if (status != 200) return {Finish::waiting, std::nullopt};
  const std::string* token = text_member(body, "token");
  // A token found means the body is an object, so the lookups after the check below can rely on
  // that.
  const auto account = body.is_object() ? body.find("account") : body.end();
  // A session without a token would show the pilot signed in with nothing that works.
  if (!token || token->empty() || account == body.end()) return {Finish::unreadable, std::nullopt};
  Saved session;
  try {
    session.account = Account::from_json(*account);
  } catch (const rec::Error&) {
    return {Finish::unreadable, std::nullopt};
  }
  session.token = *token;
  session.created = number_member(body, "created");
  const auto deleting = body.find("deleting");
  // The purge time alone decides: without a number there, no deletion is pending. With a "purge"
  // of 900 and no "at", both times become 900.
  if (auto purge = deleting != body.end() ? number_member(*deleting, "purge") : std::nullopt) {
    const Account& who = *session.account;
    session.pendingDeletion = PendingDeletion{number_member(*deleting, "at").value_or(*purge), *purge,
                                              who.handle, who.name, who.avatar};
  }
  return {Finish::finished, std::move(session)};
}

}  // namespace tbn::account
