/*
 * Runs one facility query from start to end on the calling thread: load the client library, bind
 * its entry points, open a client, define the fields, ask, then poll for messages until the
 * handler is done or time runs out. facility_query does the loading and binding, and
 * run_facility_query the rest over a plain table of functions, so it can run without the library.
 * Failures come back as sentences, and nullopt means that the handler ended the query.
 */
#include "sim/facility.h"

#include <fmt/format.h>

#include <thread>

#include "core/helpers.h"
#include "platform/library.h"
#include "sim/simconnect_loop.h"

namespace tbn::sim {
namespace {

using namespace std::chrono_literals;

// Fixed numbers suffice because each query opens a client of its own and asks for one thing.
constexpr std::uint32_t kDefinition = 1;
constexpr std::uint32_t kRequest = 1;
constexpr auto kIdle = 15ms;

// A missing symbol leaves the entry null and returns false, with the reason expected in error.
template <class F>
bool bind_entry(const platform::SharedLibrary& library, const char* name, F& entry, std::string& error) {
  void* address = library.symbol(name, error);
  entry = reinterpret_cast<F>(address);
  return address != nullptr;
}

}  // namespace

// Blank input gives an empty key, and " egll\n" gives "EGLL".
std::string airport_key(std::string_view code) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = code.find_first_not_of(kBlank);
  const std::string_view trimmed = first == std::string_view::npos
                                       ? std::string_view()
                                       : code.substr(first, code.find_last_not_of(kBlank) - first + 1);
  std::string upper(trimmed);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return alphanumeric_prefix(upper, 8);
}

std::optional<std::string> facility_query(const std::filesystem::path& library, const FacilityQuery& query,
                                          const FacilityHandler& handler) {
  if (wire_session_open.load()) return "FSX and Prepar3D don't say where their parking is";
  std::string error;
  // The library stays loaded until this function returns, which keeps the bound entry points valid
  // throughout the query.
  auto loaded = platform::SharedLibrary::open(library, error);
  if (!loaded) return fmt::format("can't load SimConnect.dll: {}", error);
  FacilityCalls calls{};
  if (!bind_entry(*loaded, "SimConnect_Open", calls.open, error) ||
      !bind_entry(*loaded, "SimConnect_Close", calls.close, error) ||
      !bind_entry(*loaded, "SimConnect_GetNextDispatch", calls.get_next_dispatch, error)) {
    return error;
  }
  // Bound apart from the basic three so that a library without facility calls gets its own
  // sentence.
  if (!bind_entry(*loaded, "SimConnect_AddToFacilityDefinition", calls.add_to_facility_definition, error) ||
      !bind_entry(*loaded, "SimConnect_RequestFacilityData", calls.request_facility_data, error)) {
    return "needs the MSFS SDK's SimConnect.dll";
  }
  return run_facility_query(calls, query, handler);
}

std::optional<std::string> run_facility_query(const FacilityCalls& calls, const FacilityQuery& query,
                                              const FacilityHandler& handler) {
  const std::string name(query.client_name);
  FacilityCalls::Handle handle = nullptr;
  if (calls.open(&handle, name.c_str(), nullptr, 0, nullptr, 0) < 0 || handle == nullptr) {
    return "the sim isn't running";
  }
  // Closes the client on every way out from here, including an exception from the handler.
  struct Closer {
    const FacilityCalls& calls;
    FacilityCalls::Handle handle;
    ~Closer() { calls.close(handle); }
  } closer{calls, handle};

  for (const auto field : query.fields) {
    const std::string text(field);
    calls.add_to_facility_definition(handle, kDefinition, text.c_str());
  }
  if (calls.request_facility_data(handle, kDefinition, kRequest, query.code.c_str(), "") < 0) {
    return "the sim wouldn't be asked";
  }
  // One deadline covers the whole answer; messages arriving don't extend it.
  const auto deadline = std::chrono::steady_clock::now() + query.timeout;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return "the sim didn't answer";
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (calls.get_next_dispatch(handle, &data, &size) < 0 || data == nullptr) {
      // Nothing was waiting, so pause instead of spinning.
      std::this_thread::sleep_for(kIdle);
      continue;
    }
    if (handler(std::span<const std::uint8_t>(data, size)) == Heard::done) return std::nullopt;
  }
}

}  // namespace tbn::sim
