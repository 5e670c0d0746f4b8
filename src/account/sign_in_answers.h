// The site's two answers of a sign-in, read apart from the requests that fetch them, so that each
// can be checked as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/files.h"
#include "app/commands.h"
#include "net/requests.h"

namespace tbn::account {

using net::Json;

// Exactly 32 hexadecimal digits, either case: all that may go into the login page's address.
bool is_sign_in_reference(std::string_view text);

struct SignInStart {
  std::string reference;
  std::string secret;
  std::string code;
};
// The start answer's body, whatever its status: the sign-in, or the sentence for the pilot.
app::Result<SignInStart> read_start_answer(const Json& body);

// {"reference", "secret", "deleting": true}.
std::string finish_body(const SignInStart& start);

enum class Finish {
  superseded,  // a newer sign-in or a cancel took over before the request went
  waiting,     // no answer, or one that says nothing yet: ask again
  cancelled,   // 404: turned down or dropped in the browser
  unreadable,  // a 200 that holds no session that works
  finished,
};
struct FinishRead {
  Finish finish = Finish::waiting;
  std::optional<Saved> session;  // for `finished`
};
// A finish answer that came: its status and its body (null when it isn't JSON).
FinishRead read_finish_answer(std::uint16_t status, const Json& body);

}  // namespace tbn::account
