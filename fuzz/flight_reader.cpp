// Feeds arbitrary bytes to the stored-flight reader as a flight from the site: it must refuse or read,
// never crash, and a flight it reads must write, read back and write again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logbook/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tbn::logbook::Logged flight;
  try {
    flight = tbn::logbook::deserialize_logged_synced(bytes);
  } catch (const tbn::rec::Error&) {
    return 0;
  }
  std::string text;
  flight.serialize(text);
  std::string again;
  tbn::logbook::deserialize_logged(text).serialize(again);
  if (again != text) __builtin_trap();
  if (flight.to_value().size() != tbn::rec::parse(text).size()) __builtin_trap();
  return 0;
}
