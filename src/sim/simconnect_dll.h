// The simulator's own SimConnect client library, loaded at run time and bound by the names of its
// entry points, and the client made over it. On this platform the library is the shared object
// "libSimConnect.so" with the same entry points.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/library.h"
#include "sim/simconnect_api.h"

namespace tbn::simconnect {

inline constexpr std::string_view kLibraryFile = "libSimConnect.so";

// A SimConnect result code; negative is a failure.
using HResult = std::int32_t;
// "0x" and the code's lower-case hexadecimal digits, no leading zeros: 0x80004005.
std::string hresult_text(HResult result);

// The library looked for in each of `folders` in turn (a folder that can't be told is skipped):
// the first that is a file, else the first place looked at all the same (so that loading it
// fails), else an empty path.
std::filesystem::path find_library(std::span<const std::optional<std::filesystem::path>> folders);
// The same in the resource folder, then beside the executable.
std::filesystem::path find_simconnect_dll();

// The entry points, in the order they are bound.
struct SimConnectEntryPoints {
  using Handle = void*;
  HResult (*open)(Handle* handle, const char* name, void* window, std::uint32_t user_event,
                  void* event_handle, std::uint32_t config_index);
  HResult (*close)(Handle handle);
  HResult (*add_to_data_definition)(Handle handle, std::uint32_t definition, const char* datum,
                                    const char* units, std::uint32_t datum_type, float epsilon,
                                    std::uint32_t datum_id);
  HResult (*request_data_on_sim_object)(Handle handle, std::uint32_t request, std::uint32_t definition,
                                        std::uint32_t object, std::uint32_t period, std::uint32_t flags,
                                        std::uint32_t origin, std::uint32_t interval, std::uint32_t limit);
  HResult (*get_next_dispatch)(Handle handle, std::uint8_t** data, std::uint32_t* size);
  HResult (*subscribe_to_system_event)(Handle handle, std::uint32_t event, const char* name);
  HResult (*map_client_event_to_sim_event)(Handle handle, std::uint32_t event, const char* name);
  HResult (*add_client_event_to_notification_group)(Handle handle, std::uint32_t group, std::uint32_t event,
                                                    std::int32_t maskable);
  HResult (*set_notification_group_priority)(Handle handle, std::uint32_t group, std::uint32_t priority);
  HResult (*transmit_client_event)(Handle handle, std::uint32_t object, std::uint32_t event,
                                   std::uint32_t data, std::uint32_t group, std::uint32_t flags);
  // Optional: null when the library lacks it.
  HResult (*get_last_sent_packet_id)(Handle handle, std::uint32_t* id);
};

// The loaded library. Only read after loading; freed with its owner. The clients made over it
// use its entry points where they lie, so it must neither move nor go while one is open.
class SimConnectLibrary {
 public:
  // None, with the loader's description of the failure in `error`, when the library can't be
  // loaded or lacks one of the ten required entry points.
  static std::optional<SimConnectLibrary> load(const std::filesystem::path& path, std::string& error);

  const SimConnectEntryPoints& entry_points() const { return entry_points_; }

 private:
  SimConnectLibrary(platform::SharedLibrary library, const SimConnectEntryPoints& entry_points)
      : library_(std::move(library)), entry_points_(entry_points) {}
  platform::SharedLibrary library_;
  SimConnectEntryPoints entry_points_;
};

class DllSimConnect final : public SimConnectApi {
 public:
  // Opens a client named `client_name`; none, with the HRESULT in `failure`, when the library
  // refuses or gives no handle.
  static std::unique_ptr<DllSimConnect> open(const SimConnectLibrary& library, std::string_view client_name,
                                             HResult& failure);

  DllSimConnect(const DllSimConnect&) = delete;
  DllSimConnect& operator=(const DllSimConnect&) = delete;
  ~DllSimConnect() override;

  std::string transport_name() const override;
  std::optional<std::uint32_t> add_to_data_definition(std::uint32_t definition, std::string_view datum,
                                                      std::optional<std::string_view> units,
                                                      std::uint32_t datum_type,
                                                      std::uint32_t datum_id) override;
  bool request_data(std::uint32_t id) override;
  std::optional<std::uint32_t> subscribe_to_system_event(std::uint32_t event, std::string_view name) override;
  std::optional<std::uint32_t> map_client_event_to_sim_event(std::uint32_t event,
                                                             std::string_view name) override;
  std::optional<std::uint32_t> add_client_event_to_notification_group(std::uint32_t group,
                                                                      std::uint32_t event) override;
  std::optional<std::uint32_t> set_notification_group_priority(std::uint32_t group,
                                                               std::uint32_t priority) override;
  std::optional<std::string> transmit_pause(PauseCommand command) override;
  std::optional<std::span<const std::uint8_t>> next_dispatch() override;

 private:
  DllSimConnect(const SimConnectEntryPoints& calls, void* handle) : calls_(calls), handle_(handle) {}
  // The packet id of the call that gave `result`, when it succeeded and the library can tell.
  std::optional<std::uint32_t> packet_id(HResult result) const;

  const SimConnectEntryPoints& calls_;
  void* handle_;
};

}  // namespace tbn::simconnect
