// A stand-in for the SimConnect client library: the same entry points, answering from a scripted
// simulator in this process (see fake_simulator.h). Built as a shared library; variants leave out
// SimConnect_GetLastSentPacketID (TBN_FAKE_NO_PACKET_IDS) or SimConnect_TransmitClientEvent
// (TBN_FAKE_NO_TRANSMIT).
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/simconnect_fake/fake_simulator.h"
#include "fakes/simconnect_fake/messages.h"

namespace {

namespace msg = tbn::testing::simconnect_messages;

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using HANDLE = void*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr DWORD kFloat64 = 4;
constexpr DWORD kString256 = 9;
constexpr DWORD kNameUnrecognized = 7;
constexpr DWORD kUnrecognizedId = 3;
constexpr DWORD kPeriodOnce = 1;
constexpr DWORD kTagged = 2;

struct DefinedDatum {
  std::string name;
  DWORD type;
  DWORD id;
};

// What the control functions and the entry points share. Its methods take no lock, so their
// callers must hold sim_mutex. Apart from the calls log, the first fields are scripted by the
// test; the later ones follow from what the client does.
struct Simulator {
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> failures;
  bool no_handle = false;
  msg::Bytes open_answer;
  std::map<std::string, double> numbers;
  std::map<std::string, std::string> texts;
  std::set<std::string> refused;

  int clients = 0;
  DWORD packet_id = 0;
  std::deque<msg::Bytes> queue;
  // Owns the message last given to the client, so the pointer from SimConnect_GetNextDispatch
  // stays valid until the next message is taken or the simulator is reset.
  msg::Bytes handed_out;
  std::map<DWORD, std::vector<DefinedDatum>> definitions;
  std::map<std::string, DWORD> system_events;  // name to the client's event id
  std::map<std::string, DWORD> mapped;         // simulator event name to the client's event id
  std::map<DWORD, DWORD> groups;               // client event id to its group
  bool paused = false;

  // Replacing the whole object also drops waiting messages, subscriptions and the client count,
  // and restarts packet ids at 0. The Open answer has to be set after that, or the assignment
  // would empty it.
  void reset() {
    *this = Simulator{};
    open_answer = msg::open_answer("KittyHawk", {11, 0, 282174, 999});
  }

  // Fails the call when the test said so; otherwise the call goes out under the next packet id.
  HRESULT send(const std::string& entry) {
    // A failing call returns before the count moves and so uses no id: after a reset, a successful
    // Open is packet 1, a failed request leaves the count at 1, and the next success is packet 2.
    if (const auto f = failures.find(entry); f != failures.end() && f->second != S_OK) return f->second;
    ++packet_id;
    return S_OK;
  }

  // Runs after send() has counted the request, so packet_id names this request in the exception. A
  // definition is known only once a datum was accepted into it, so one whose names were all
  // refused counts as unrecognized.
  void answer_request(DWORD request, DWORD definition, DWORD period, DWORD flags) {
    const auto found = definitions.find(definition);
    if (found == definitions.end()) {
      queue.push_back(msg::exception(kUnrecognizedId, packet_id, 2));
      return;
    }
    // Requests with another period or without the tagged bit succeed but get no message. Other
    // flag bits don't matter: flags 3 passes, flags 1 doesn't.
    if (period != kPeriodOnce || (flags & kTagged) == 0) return;
    std::vector<msg::Datum> datums;
    for (const auto& datum : found->second) {
      if (datum.type == kFloat64) {
        if (const auto v = numbers.find(datum.name); v != numbers.end())
          datums.push_back({datum.id, v->second});
      } else if (datum.type == kString256) {
        if (const auto v = texts.find(datum.name); v != texts.end()) datums.push_back({datum.id, v->second});
      }
    }
    // Queued even when no value was found, with a datum count of 0.
    queue.push_back(msg::data(request, definition, datums));
  }

  void notify(const std::string& name, DWORD data) {
    if (const auto e = system_events.find(name); e != system_events.end()) {
      queue.push_back(msg::event(0xFFFFFFFF, e->second, data));
    }
  }
};

// Held by each control function and SimConnect entry point while it uses the simulator. It isn't
// recursive, so code that holds it must call the Simulator's methods, not a control function.
std::mutex sim_mutex;

// Built and reset on first use, so a client that opens before any control call still gets the
// default Open answer. The instance never moves, which lets its address serve as the handle.
Simulator& sim() {
  static Simulator instance = [] {
    Simulator s;
    s.reset();
    return s;
  }();
  return instance;
}

std::string quoted(const char* text) {
  return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

// Puts a space before each number, so words(3, 0) gives " 3 0" and can be appended straight to a
// call's name.
template <class... Words>
std::string words(Words... values) {
  std::string out;
  ((out += " " + std::to_string(values)), ...);
  return out;
}

// The handle this library gives: the address of the simulator.
HANDLE handle_of() {
  return &sim();
}

// ---------------------------------------------------------------------------------------------
// The control table.

void control_reset() {
  std::lock_guard lock(sim_mutex);
  sim().reset();
}
std::vector<std::string> control_calls() {
  std::lock_guard lock(sim_mutex);
  return sim().calls;
}
void control_clear_calls() {
  std::lock_guard lock(sim_mutex);
  sim().calls.clear();
}
void control_fail(const std::string& entry, std::int32_t hresult) {
  std::lock_guard lock(sim_mutex);
  sim().failures[entry] = hresult;
}
void control_open_without_handle(bool on) {
  std::lock_guard lock(sim_mutex);
  sim().no_handle = on;
}
void control_set_open_answer(msg::Bytes message) {
  std::lock_guard lock(sim_mutex);
  sim().open_answer = std::move(message);
}
void control_set_number(const std::string& name, double value) {
  std::lock_guard lock(sim_mutex);
  sim().numbers[name] = value;
}
void control_set_text(const std::string& name, const std::string& value) {
  std::lock_guard lock(sim_mutex);
  sim().texts[name] = value;
}
void control_forget(const std::string& name) {
  std::lock_guard lock(sim_mutex);
  sim().numbers.erase(name);
  sim().texts.erase(name);
}
void control_refuse_name(const std::string& name) {
  std::lock_guard lock(sim_mutex);
  sim().refused.insert(name);
}
void control_system_event(const std::string& name, std::uint32_t data) {
  std::lock_guard lock(sim_mutex);
  sim().notify(name, data);
}
void control_frame(float sim_speed) {
  std::lock_guard lock(sim_mutex);
  // This can't go through notify(), because a frame message also carries two floats. The frame
  // rate sent is fixed at 30.
  if (const auto e = sim().system_events.find("Frame"); e != sim().system_events.end()) {
    sim().queue.push_back(msg::frame(e->second, 30.0f, sim_speed));
  }
}
// Looks up the event id by name, then the group by id, and drops the key unless both exist. With
// "PAUSE_TOGGLE" mapped to 5 and 5 in group 1, the client gets event 5 of group 1 with data 0. The
// paused flag isn't changed.
void control_key(const std::string& sim_event) {
  std::lock_guard lock(sim_mutex);
  const auto m = sim().mapped.find(sim_event);
  if (m == sim().mapped.end()) return;
  const auto g = sim().groups.find(m->second);
  if (g != sim().groups.end()) sim().queue.push_back(msg::event(g->second, m->second, 0));
}
void control_quit() {
  std::lock_guard lock(sim_mutex);
  sim().queue.push_back(msg::quit());
}
void control_push(msg::Bytes message) {
  std::lock_guard lock(sim_mutex);
  sim().queue.push_back(std::move(message));
}
std::size_t control_waiting() {
  std::lock_guard lock(sim_mutex);
  return sim().queue.size();
}
int control_open_clients() {
  std::lock_guard lock(sim_mutex);
  return sim().clients;
}
bool control_paused() {
  std::lock_guard lock(sim_mutex);
  return sim().paused;
}

// Filled by position, so the order must match FakeSimulator's fields. Several entries share a
// signature, such as reset, clear_calls and quit, so a swapped pair would still compile.
tbn::testing::FakeSimulator control_table = {
    control_reset,
    control_calls,
    control_clear_calls,
    control_fail,
    control_open_without_handle,
    control_set_open_answer,
    control_set_number,
    control_set_text,
    control_forget,
    control_refuse_name,
    control_system_event,
    control_frame,
    control_key,
    control_quit,
    control_push,
    control_waiting,
    control_open_clients,
    control_paused,
};

}  // namespace

extern "C" {

tbn::testing::FakeSimulator* fake_simconnect_simulator() {
  return &control_table;
}

HRESULT SimConnect_Open(HANDLE* handle, const char* name, void* window, DWORD user_event, HANDLE event_handle,
                        DWORD config_index) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  // Logged before send() decides the result, so failed calls show up too. Window and event handle
  // appear only as present or null, since addresses vary between runs: Open "app" null 0 null 0.
  s.calls.push_back("Open " + quoted(name) + " " + (window ? "window" : "null") + words(user_event) + " " +
                    (event_handle ? "event" : "null") + words(config_index));
  *handle = nullptr;
  const HRESULT result = s.send("SimConnect_Open");
  if (result < 0) return result;
  ++s.clients;
  s.queue.push_back(s.open_answer);
  // In the no_handle case the client is still counted and its answer queued; only *handle stays
  // null.
  if (!s.no_handle) *handle = handle_of();
  return result;
}

HRESULT SimConnect_Close(HANDLE) {
  std::lock_guard lock(sim_mutex);
  sim().calls.push_back("Close");
  --sim().clients;
  return S_OK;
}

HRESULT SimConnect_AddToDataDefinition(HANDLE, DWORD definition, const char* datum, const char* units,
                                       DWORD datum_type, float epsilon, DWORD datum_id) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  // Units and epsilon are only logged, epsilon with six decimals (0 as 0.000000); numbers come
  // back just as the test set them.
  s.calls.push_back("AddToDataDefinition" + words(definition) + " " + quoted(datum) + " " + quoted(units) +
                    words(datum_type) + " " + std::to_string(epsilon) + words(datum_id));
  const HRESULT result = s.send("SimConnect_AddToDataDefinition");
  if (result < 0) return result;
  // A refusal still returns success. The client learns of it from the queued exception, which it
  // can match to this call by packet id.
  if (s.refused.contains(datum)) {
    s.queue.push_back(msg::exception(kNameUnrecognized, s.packet_id, 2));
  } else {
    s.definitions[definition].push_back({datum, datum_type, datum_id});
  }
  return result;
}

HRESULT SimConnect_RequestDataOnSimObject(HANDLE, DWORD request, DWORD definition, DWORD object, DWORD period,
                                          DWORD flags, DWORD origin, DWORD interval, DWORD limit) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  s.calls.push_back("RequestDataOnSimObject" +
                    words(request, definition, object, period, flags, origin, interval, limit));
  const HRESULT result = s.send("SimConnect_RequestDataOnSimObject");
  if (result >= 0) s.answer_request(request, definition, period, flags);
  return result;
}

HRESULT SimConnect_GetNextDispatch(HANDLE, std::uint8_t** data, DWORD* size) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  *data = nullptr;
  *size = 0;
  // Looked up here instead of through send(), because polling must not use up packet ids.
  if (const auto f = s.failures.find("SimConnect_GetNextDispatch");
      f != s.failures.end() && f->second != S_OK) {
    return f->second;
  }
  // E_FAIL with null data also means that nothing is waiting. handed_out is left alone, so the
  // previous message stays readable.
  if (s.queue.empty()) return E_FAIL;
  s.handed_out = std::move(s.queue.front());
  s.queue.pop_front();
  *data = s.handed_out.data();
  *size = static_cast<DWORD>(s.handed_out.size());
  return S_OK;
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE, DWORD event, const char* name) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  s.calls.push_back("SubscribeToSystemEvent" + words(event) + " " + quoted(name));
  const HRESULT result = s.send("SimConnect_SubscribeToSystemEvent");
  if (result >= 0) s.system_events[name] = event;
  return result;
}

HRESULT SimConnect_MapClientEventToSimEvent(HANDLE, DWORD event, const char* name) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  s.calls.push_back("MapClientEventToSimEvent" + words(event) + " " + quoted(name));
  const HRESULT result = s.send("SimConnect_MapClientEventToSimEvent");
  if (result >= 0) s.mapped[name] = event;
  return result;
}

HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE, DWORD group, DWORD event,
                                                     std::int32_t maskable) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  s.calls.push_back("AddClientEventToNotificationGroup" + words(group, event, maskable));
  const HRESULT result = s.send("SimConnect_AddClientEventToNotificationGroup");
  if (result >= 0) s.groups[event] = group;
  return result;
}

HRESULT SimConnect_SetNotificationGroupPriority(HANDLE, DWORD group, DWORD priority) {
  std::lock_guard lock(sim_mutex);
  sim().calls.push_back("SetNotificationGroupPriority" + words(group, priority));
  return sim().send("SimConnect_SetNotificationGroupPriority");
}

#ifndef TBN_FAKE_NO_TRANSMIT
HRESULT SimConnect_TransmitClientEvent(HANDLE, DWORD object, DWORD event, DWORD data, DWORD group,
                                       DWORD flags) {
  std::lock_guard lock(sim_mutex);
  auto& s = sim();
  s.calls.push_back("TransmitClientEvent" + words(object, event, data, group, flags));
  const HRESULT result = s.send("SimConnect_TransmitClientEvent");
  if (result < 0) return result;
  // PAUSE_SET is recognized by the id the client mapped to it, so the mapping must come first.
  // With it mapped to 7, transmitting 7 with data 1 sets paused and, if "Pause" is subscribed,
  // queues that event with data 1, even when already paused.
  const auto pause_set = s.mapped.find("PAUSE_SET");
  if (pause_set != s.mapped.end() && pause_set->second == event) {
    s.paused = data != 0;
    s.notify("Pause", data != 0);
  }
  return result;
}
#endif

#ifndef TBN_FAKE_NO_PACKET_IDS
// Gives the id of the latest counted call, so a client that wants a call's id must ask before it
// makes the next one.
HRESULT SimConnect_GetLastSentPacketID(HANDLE, DWORD* id) {
  std::lock_guard lock(sim_mutex);
  *id = sim().packet_id;
  return S_OK;
}
#endif

}  // extern "C"
