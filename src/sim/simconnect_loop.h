// The thread "simconnect": for the whole life of the process it looks for a simulator that speaks
// SimConnect, chooses the client library (MSFS) or the program's own client over the simulator's
// pipe (FSX, Prepar3D), runs one session until the simulator goes away, says that nothing is read
// any more, waits 5 s and looks again.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipes.h"
#include "sim/simconnect_dll.h"
#include "sim/simconnect_wire_client.h"

namespace tbn::app {
class App;
}

namespace tbn::sim {

// True exactly while a session over the program's own pipe client runs: the facility queries,
// which only MSFS answers, refuse meanwhile.
inline std::atomic<bool> wire_session_open{false};

// The environment variable that forces one client.
inline constexpr std::string_view kForceVariable = "TAILBEACON_SIMCONNECT";
enum class ForcedClient { none, wire, dll };
// "wire" or "dll", trimmed and in any case; anything else forces nothing.
ForcedClient forced_client(std::optional<std::string_view> value);

// The candidate pipes split into Prepar3D's (their name holds "prepar3d" or "lockheed", in any
// case) and the others, each in the order given.
struct PipeSplit {
  std::vector<std::string> prepar3d;
  std::vector<std::string> others;
};
PipeSplit split_prepar3d_pipes(std::span<const std::string> pipes);

struct ClientChoice {
  bool library = false;            // else the pipes, in order
  std::vector<std::string> pipes;  // for the wire client
  std::string label;               // "Prepar3D", "FSX" or "the sim"
  friend bool operator==(const ClientChoice&, const ClientChoice&) = default;
};
// Which client this pass uses. The running processes are only looked at when the pipes alone
// can't tell.
ClientChoice choose_client(ForcedClient forced, const PipeSplit& pipes,
                           const std::function<platform::SimProcesses()>& processes);

// The last connection problem: a text equal to the kept one is not logged again, so a failure
// that repeats every pass is logged once, and again only after a client opened.
class StatusReport {
 public:
  void report(std::string text);
  void clear() { kept_.clear(); }
  const std::string& kept() const { return kept_; }

 private:
  std::string kept_;
};

// The folder standing in for the pipe namespace: "pipe" in the runtime folder (the temporary one
// without it). Tests move it.
std::filesystem::path simconnect_pipe_folder();
void set_simconnect_pipe_folder(std::filesystem::path folder);

struct LoopPlaces {
  std::filesystem::path pipes = simconnect_pipe_folder();
  std::filesystem::path proc = "/proc";
  std::filesystem::path library = simconnect::find_simconnect_dll();
};

// The loop's own state, kept on its thread from one pass to the next.
class SimConnectLoop {
 public:
  // Loads the library (once: a failure is logged and shown in the State, and never retried) and
  // takes the forced client from `forced` (the environment variable's value). `timing` times the
  // waits for a simulator's first answer, over the pipe and in the probe.
  SimConnectLoop(app::App& app, LoopPlaces places, std::optional<std::string_view> forced,
                 simconnect::ConnectTiming timing = simconnect::real_connect_timing());

  // One pass without the pause after it: true only when a session ended because the simulator
  // quit.
  bool pass();

  // Once `closing` is set, a session ends at its next turn and the pass leaves the App alone.
  void close_with(const std::atomic<bool>& closing) { closing_ = &closing; }

  bool library_loaded() const { return library_.has_value(); }
  bool probed() const { return probed_; }

 private:
  bool connect();
  bool wire_attempt(const std::vector<std::string>& pipes, const std::string& label);
  bool run_dll_session();
  void probe();
  void end_pass(bool quit);

  app::App& app_;
  LoopPlaces places_;
  simconnect::ConnectTiming timing_;
  std::optional<simconnect::SimConnectLibrary> library_;
  ForcedClient forced_ = ForcedClient::none;
  StatusReport status_;
  bool probed_ = false;
  const std::atomic<bool>* closing_ = nullptr;
};

// Start step: the thread "simconnect", detached.
void start_sim_connection_thread(app::App& app);

// Exit step: the loop lets go of the App; waits for a pass under way, a session ending at its
// next turn (50 ms) and a connection attempt at its own time limit.
void stop_sim_connection(app::App& app);

}  // namespace tbn::sim
