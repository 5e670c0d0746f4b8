// Feeds arbitrary bytes to the readers of a sign-in's start and finish answers, the finish answer
// as a 200 and with the first two bytes for its status. Each must read or refuse, never crash; a
// start it takes has a reference that may go into an address, and a session it finishes with has a
// token and an account.
#include "account/sign_in_answers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto body = tbn::net::read_json(text).value_or(nullptr);
  const auto start = tbn::account::read_start_answer(body);
  if (start.ok() ? !tbn::account::is_sign_in_reference(start.value().reference) : start.sentence().empty())
    __builtin_trap();
  if (start.ok() && tbn::account::finish_body(start.value()).empty()) __builtin_trap();

  const std::uint16_t other = size > 1 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
  for (const std::uint16_t status : {std::uint16_t{200}, other}) {
    const auto finish = tbn::account::read_finish_answer(status, body);
    const bool finished = finish.finish == tbn::account::Finish::finished;
    if (finished != finish.session.has_value() || (finished && status != 200)) __builtin_trap();
    if (finished && (finish.session->token.empty() || !finish.session->account)) __builtin_trap();
  }
  return 0;
}
