// Feeds arbitrary bytes to the account's readers: account.json and logbook-accounts.json as the
// files are read, an account in a site's answer, the members the profile and people commands pass
// on, and the sentence or value for a refused answer. Each must refuse or read, never crash; what
// the files read as must write and read back to the same text, the written account.json never holds
// a token, and an edit's refusal is an object naming its fields or its sentence.
#include <cstddef>
#include <cstdint>
#include <string>

#include "account/files.h"
#include "account/profile.h"
#include "core/log.h"
#include "net/requests.h"
#include "records/account.h"

namespace {

using tbn::account::kStrict;

template <class T>
void round_trip(std::string_view text) {
  T first;
  try {
    first = tbn::rec::read_text<T>(text, kStrict);
  } catch (const tbn::rec::Error&) {
    return;
  }
  const std::string written = tbn::rec::to_text(first, tbn::rec::Style::pretty);
  if (tbn::rec::to_text(tbn::rec::read_text<T>(written, kStrict), tbn::rec::Style::pretty) != written)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    tbn::log::target("profile").set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<tbn::account::Owners>(text);
  try {
    auto saved = tbn::rec::read_text<tbn::account::Saved>(text, kStrict);
    const std::string written = tbn::account::saved_text(saved);
    if (written.find("\"token\"") != std::string::npos) __builtin_trap();
    auto again = tbn::rec::read_text<tbn::account::Saved>(written, kStrict);
    if (tbn::account::saved_text(again) != written || !again.token.empty()) __builtin_trap();
  } catch (const tbn::rec::Error&) {
  }
  nlohmann::ordered_json value;
  try {
    value = tbn::rec::parse(text);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    const auto account = tbn::account::Account::from_json(value);
    if (tbn::account::Account::from_json(tbn::rec::parse(tbn::rec::to_text(account))) != account)
      __builtin_trap();
  } catch (const tbn::rec::Error&) {
  }
  const std::uint16_t status = size > 1 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
  if (tbn::net::site_error_message(status, value).empty()) __builtin_trap();
  for (const char* member : {"account", "sessions", "blocked"}) {
    const auto passed = nlohmann::ordered_json::parse(tbn::account::member_of(value, member).text);
    if (value.is_object() && value.contains(member) && passed != value.at(member)) __builtin_trap();
  }
  const auto refusal = tbn::account::edit_refusal(status, value);
  const auto refused = nlohmann::ordered_json::parse(refusal.text);
  const bool named = refused.contains("errors") && refused.at("errors").is_object();
  const bool worded = refused.contains("error") && refused.at("error").is_string();
  if (!refusal.refused || !refused.is_object() || !(named || worded)) __builtin_trap();
  return 0;
}
