// The simulator behind the fake SimConnect client library, as a test drives it. The library
// exports `fake_simconnect_simulator`, which gives this table; a test finds it by name in the
// library it loaded.
//
// The simulator answers the library's calls as a SimConnect simulator would: an Open gets the Open
// answer; datums added to a definition are answered, when requested once and tagged, with the
// values it holds for their names (datums it has no value for are left out); a name it refuses
// gets a NAME_UNRECOGNIZED exception naming the call's packet id; subscribed system events and
// mapped client events in a notification group reach the client when they happen; PAUSE_SET
// pauses or resumes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/simconnect_fake/messages.h"

namespace tbn::testing {

struct FakeSimulator {
  // Back to the start: no client, no values, every entry point succeeds, and an Open answered as
  // MSFS 2020.
  void (*reset)();
  // Every call of an entry point other than SimConnect_GetNextDispatch and
  // SimConnect_GetLastSentPacketID, in order, as text: the call's name without "SimConnect_",
  // then its arguments after the handle, texts quoted, null pointers as null.
  std::vector<std::string> (*calls)();
  void (*clear_calls)();
  // The HRESULT that the entry point (its full name) answers from now on; 0 succeeds again.
  void (*fail)(const std::string& entry, std::int32_t hresult);
  // SimConnect_Open succeeds without giving a handle.
  void (*open_without_handle)(bool on);
  void (*set_open_answer)(simconnect_messages::Bytes message);
  void (*set_number)(const std::string& name, double value);
  void (*set_text)(const std::string& name, const std::string& value);
  void (*forget)(const std::string& name);
  void (*refuse_name)(const std::string& name);
  // A system event ("Sim", "Pause", "Pause_EX1"), sent to a client that subscribed to it.
  void (*system_event)(const std::string& name, std::uint32_t data);
  // A "Frame" event with this simulation speed, sent when subscribed.
  void (*frame)(float sim_speed);
  // The pilot uses a simulator event ("PAUSE_TOGGLE"): a client that mapped it into a
  // notification group hears it.
  void (*key)(const std::string& sim_event);
  void (*quit)();
  // Queues a message as it is.
  void (*push)(simconnect_messages::Bytes message);
  std::size_t (*waiting)();
  int (*open_clients)();
  bool (*paused)();
};

}  // namespace tbn::testing
