// Arbitrary bytes as the registration service's answer: a look-up, when there is one, holds a
// registration in its normal form, a type of ASCII letters and digits, and texts within their
// lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "core/record.h"
#include "hangar/hangar.h"
#include "hangar/registration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json document;
  try {
    document = tbn::rec::parse(body);
  } catch (const std::exception&) {
    return 0;
  }
  const auto found = tbn::hangar::adsbdb_aircraft(document);
  if (!found) return 0;
  if (tbn::hangar::tidy_registration(found->registration) != found->registration) std::abort();
  if (found->aircraftType) {
    for (char c : *found->aircraftType) {
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) std::abort();
    }
  }
  if (found->airline && found->airline->empty()) std::abort();
  if (found->model && found->model->empty()) std::abort();
  tbn::rec::to_text(*found);
  return 0;
}
