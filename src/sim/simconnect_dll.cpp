#include "sim/simconnect_dll.h"

#include <fmt/format.h>

#include <array>
#include <system_error>
#include <utility>

#include "sim/simconnect_types.h"

namespace tbn::simconnect {
namespace {

// Binds `name` into `entry`; false, with the cause in `error`, when the library has no such name.
template <class F>
bool bind(const platform::SharedLibrary& library, const char* name, F& entry, std::string& error) {
  void* address = library.symbol(name, error);
  entry = reinterpret_cast<F>(address);
  return address != nullptr;
}

}  // namespace

std::string hresult_text(HResult result) {
  return fmt::format("0x{:x}", static_cast<std::uint32_t>(result));
}

std::filesystem::path find_library(std::span<const std::optional<std::filesystem::path>> folders) {
  std::optional<std::filesystem::path> first;
  for (const auto& folder : folders) {
    if (!folder) continue;
    auto candidate = *folder / kLibraryFile;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    if (!first) first = std::move(candidate);
  }
  return first.value_or(std::filesystem::path());
}

std::filesystem::path find_simconnect_dll() {
  const std::array folders = {platform::resource_dir(), platform::executable_dir()};
  return find_library(folders);
}

std::optional<SimConnectLibrary> SimConnectLibrary::load(const std::filesystem::path& path,
                                                         std::string& error) {
  auto library = platform::SharedLibrary::open(path, error);
  if (!library) return std::nullopt;
  SimConnectEntryPoints e{};
  std::string cause;
  const char* missing = nullptr;
  auto need = [&](const char* name, auto& entry) {
    if (missing == nullptr && !bind(*library, name, entry, cause)) missing = name;
  };
  need("SimConnect_Open", e.open);
  need("SimConnect_Close", e.close);
  need("SimConnect_AddToDataDefinition", e.add_to_data_definition);
  need("SimConnect_RequestDataOnSimObject", e.request_data_on_sim_object);
  need("SimConnect_GetNextDispatch", e.get_next_dispatch);
  need("SimConnect_SubscribeToSystemEvent", e.subscribe_to_system_event);
  need("SimConnect_MapClientEventToSimEvent", e.map_client_event_to_sim_event);
  need("SimConnect_AddClientEventToNotificationGroup", e.add_client_event_to_notification_group);
  need("SimConnect_SetNotificationGroupPriority", e.set_notification_group_priority);
  need("SimConnect_TransmitClientEvent", e.transmit_client_event);
  if (missing != nullptr) {
    // The library is unloaded as it goes out of scope here.
    error = fmt::format("it has no entry point {} ({})", missing, cause);
    return std::nullopt;
  }
  std::string absent;
  bind(*library, "SimConnect_GetLastSentPacketID", e.get_last_sent_packet_id, absent);
  return SimConnectLibrary(std::move(*library), e);
}

std::unique_ptr<DllSimConnect> DllSimConnect::open(const SimConnectLibrary& library,
                                                   std::string_view client_name, HResult& failure) {
  const auto& calls = library.entry_points();
  const std::string name(client_name);
  void* handle = nullptr;
  const HResult result = calls.open(&handle, name.c_str(), nullptr, 0, nullptr, 0);
  if (result < 0 || handle == nullptr) {
    failure = result;
    return nullptr;
  }
  return std::unique_ptr<DllSimConnect>(new DllSimConnect(calls, handle));
}

DllSimConnect::~DllSimConnect() {
  calls_.close(handle_);
}

std::optional<std::uint32_t> DllSimConnect::packet_id(HResult result) const {
  if (result < 0 || calls_.get_last_sent_packet_id == nullptr) return std::nullopt;
  std::uint32_t id = 0;
  if (calls_.get_last_sent_packet_id(handle_, &id) < 0) return std::nullopt;
  return id;
}

std::string DllSimConnect::transport_name() const {
  return "SimConnect.dll";
}

std::optional<std::uint32_t> DllSimConnect::add_to_data_definition(std::uint32_t definition,
                                                                   std::string_view datum,
                                                                   std::optional<std::string_view> units,
                                                                   std::uint32_t datum_type,
                                                                   std::uint32_t datum_id) {
  const std::string name(datum);
  const std::string unit_text(units.value_or(""));
  const char* unit = units ? unit_text.c_str() : nullptr;
  return packet_id(
      calls_.add_to_data_definition(handle_, definition, name.c_str(), unit, datum_type, 0.0f, datum_id));
}

bool DllSimConnect::request_data(std::uint32_t id) {
  return calls_.request_data_on_sim_object(handle_, id, id, kUserAircraft, kPeriodOnce, kDataTagged, 0, 0,
                                           0) >= 0;
}

std::optional<std::uint32_t> DllSimConnect::subscribe_to_system_event(std::uint32_t event,
                                                                      std::string_view name) {
  const std::string text(name);
  return packet_id(calls_.subscribe_to_system_event(handle_, event, text.c_str()));
}

std::optional<std::uint32_t> DllSimConnect::map_client_event_to_sim_event(std::uint32_t event,
                                                                          std::string_view name) {
  const std::string text(name);
  return packet_id(calls_.map_client_event_to_sim_event(handle_, event, text.c_str()));
}

std::optional<std::uint32_t> DllSimConnect::add_client_event_to_notification_group(std::uint32_t group,
                                                                                   std::uint32_t event) {
  return packet_id(calls_.add_client_event_to_notification_group(handle_, group, event, 0));
}

std::optional<std::uint32_t> DllSimConnect::set_notification_group_priority(std::uint32_t group,
                                                                            std::uint32_t priority) {
  return packet_id(calls_.set_notification_group_priority(handle_, group, priority));
}

std::optional<std::string> DllSimConnect::transmit_pause(PauseCommand command) {
  const HResult result =
      calls_.transmit_client_event(handle_, kUserAircraft, event::pause_set, pause_command_value(command),
                                   kHighestPriority, kGroupIsPriority);
  if (result >= 0) return std::nullopt;
  return hresult_text(result);
}

std::optional<std::span<const std::uint8_t>> DllSimConnect::next_dispatch() {
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (calls_.get_next_dispatch(handle_, &data, &size) < 0 || data == nullptr) return std::nullopt;
  return std::span<const std::uint8_t>(data, size);
}

}  // namespace tbn::simconnect
