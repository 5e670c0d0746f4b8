#include "sim/simconnect_loop.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "app/app.h"
#include "app/state.h"
#include "core/log.h"
#include "core/text.h"
#include "core/threads.h"
#include "logbook/logbook.h"
#include "platform/paths.h"
#include "sim/sim.h"
#include "sim/simconnect_decode.h"
#include "sim/simconnect_session.h"
#include "sim/simconnect_types.h"
#include "sim/simconnect_wire_client.h"

namespace tbn::sim {
namespace {

using namespace std::chrono_literals;
using simconnect::HResult;

constexpr std::string_view kLog = "sim";
constexpr auto kBetweenPasses = 5s;
constexpr auto kProbeWait = 8s;

// The App goes once the program's loop has ended, while the thread lives on until the process
// ends. A pass holds `passing` while it runs; once `closing` is set, no pass starts, a session
// under way ends at its next turn, and the exit waits for the pass to let go. One for each start,
// so that a program run again in the same process isn't stopped by the last one's exit.
struct LoopGate {
  std::atomic<bool> closing{false};
  std::mutex passing;
};
std::mutex gate_mutex;
std::shared_ptr<LoopGate> running_gate;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::vector<std::string> text_named_pipes(const std::filesystem::path& folder) {
  std::vector<std::string> pipes;
  for (auto& path : platform::list_simconnect_pipes(folder)) {
    if (text::is_utf8(std::filesystem::path(path).filename().string())) pipes.push_back(std::move(path));
  }
  return pipes;
}

std::mutex pipe_folder_mutex;
std::optional<std::filesystem::path> pipe_folder_set;

std::optional<std::string> environment_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

ForcedClient forced_client(std::optional<std::string_view> value) {
  if (!value) return ForcedClient::none;
  const std::string word = ascii_lower(trim(*value));
  if (word == "wire") return ForcedClient::wire;
  if (word == "dll") return ForcedClient::dll;
  return ForcedClient::none;
}

PipeSplit split_prepar3d_pipes(std::span<const std::string> pipes) {
  PipeSplit split;
  for (const auto& path : pipes) {
    // Only the name: the folder standing in for the pipe namespace is no part of it.
    const std::string name = ascii_lower(std::filesystem::path(path).filename().string());
    const bool prepar3d =
        name.find("prepar3d") != std::string::npos || name.find("lockheed") != std::string::npos;
    (prepar3d ? split.prepar3d : split.others).push_back(path);
  }
  return split;
}

ClientChoice choose_client(ForcedClient forced, const PipeSplit& pipes,
                           const std::function<platform::SimProcesses()>& processes) {
  auto wire = [](std::vector<std::string> list, std::string label) {
    return ClientChoice{false, std::move(list), std::move(label)};
  };
  auto prepar3d_first = [&pipes] {
    std::vector<std::string> all = pipes.prepar3d;
    all.insert(all.end(), pipes.others.begin(), pipes.others.end());
    return all;
  };
  if (forced == ForcedClient::dll) return ClientChoice{true, {}, {}};
  if (!pipes.prepar3d.empty()) return wire(prepar3d_first(), "Prepar3D");
  if (forced == ForcedClient::wire) return wire(pipes.others, "the sim");
  if (pipes.others.empty()) return ClientChoice{true, {}, {}};
  const platform::SimProcesses running = processes();
  if (running.fsx) return wire(pipes.others, "FSX");
  if (running.prepar3d) return wire(pipes.others, "Prepar3D");
  return ClientChoice{true, {}, {}};
}

void StatusReport::report(std::string text) {
  if (text == kept_) return;
  log::info(kLog, "simconnect: {}", text);
  kept_ = std::move(text);
}

std::filesystem::path simconnect_pipe_folder() {
  {
    const std::lock_guard lock(pipe_folder_mutex);
    if (pipe_folder_set) return *pipe_folder_set;
  }
  return platform::runtime_dir().value_or(std::filesystem::temp_directory_path()) / "pipe";
}

void set_simconnect_pipe_folder(std::filesystem::path folder) {
  const std::lock_guard lock(pipe_folder_mutex);
  pipe_folder_set = std::move(folder);
}

// ---------------------------------------------------------------------------------------------

SimConnectLoop::SimConnectLoop(app::App& app, LoopPlaces places, std::optional<std::string_view> forced,
                               simconnect::ConnectTiming timing)
    : app_(app), places_(std::move(places)), timing_(std::move(timing)) {
  std::string error;
  library_ = simconnect::SimConnectLibrary::load(places_.library, error);
  if (!library_) {
    log::error(kLog, "simconnect: can't load {}: {}", places_.library.string(), error);
    app_.state<state::Store>().set_dll_missing(app_);
  }
  forced_ = forced_client(forced);
  if (forced_ != ForcedClient::none) {
    log::info(kLog, "simconnect: {}={}: that client only", kForceVariable, ascii_lower(trim(*forced)));
  }
}

bool SimConnectLoop::pass() {
  const bool quit = connect();
  // A session cut short by the exit is no simulator stopping: the flight is left as it stands.
  if (closing_ == nullptr || !closing_->load()) end_pass(quit);
  return quit;
}

bool SimConnectLoop::connect() {
  const auto pipes = text_named_pipes(places_.pipes);
  const ClientChoice choice = choose_client(forced_, split_prepar3d_pipes(pipes),
                                            [this] { return platform::sim_process_flags(places_.proc); });
  if (!choice.library) return wire_attempt(choice.pipes, choice.label);
  if (library_) return run_dll_session();
  status_.report("no SimConnect.dll, and no FSX or Prepar3D");
  return false;
}

bool SimConnectLoop::wire_attempt(const std::vector<std::string>& pipes, const std::string& label) {
  const bool prepar3d = label == "Prepar3D";
  if (prepar3d && !probed_ && library_) {
    probe();
    probed_ = true;
  }
  std::vector<std::string> failures;
  for (const auto& path : pipes) {
    auto opened = simconnect::open_wire_client(path, timing_);
    if (auto* reason = std::get_if<std::string>(&opened)) {
      failures.push_back(fmt::format("{}: {}", path, *reason));
      continue;
    }
    auto& [client, messages] = std::get<simconnect::WireOpened>(opened);
    status_.clear();
    wire_session_open = true;
    const bool quit = simconnect::simconnect_session(app_, *client, messages, closing_);
    wire_session_open = false;
    client.reset();
    return quit;
  }
  std::string why;
  for (const auto& failure : failures) why += (why.empty() ? "" : "; ") + failure;
  if (why.empty()) why = "no SimConnect pipe";
  status_.report(fmt::format("{}'s running, but the app's own client can't connect: {}", label, why));
  // The client library may reach Prepar3D where the pipe didn't.
  if (prepar3d && forced_ == ForcedClient::none && library_) return run_dll_session();
  return false;
}

bool SimConnectLoop::run_dll_session() {
  HResult failure = 0;
  auto client = simconnect::DllSimConnect::open(*library_, "Tailbeacon", failure);
  if (!client) {
    status_.report(fmt::format("no sim's answering SimConnect.dll ({})", simconnect::hresult_text(failure)));
    return false;
  }
  status_.clear();
  const bool quit = simconnect::simconnect_session(app_, *client, {}, closing_);
  client.reset();
  return quit;
}

// Whether the client library reaches a running Prepar3D too; only ever logged.
void SimConnectLoop::probe() {
  log::info(kLog, "simconnect: probe: does SimConnect.dll reach Prepar3D too?");
  HResult failure = 0;
  auto client = simconnect::DllSimConnect::open(*library_, "Tailbeacon (probe)", failure);
  if (!client) {
    log::info(kLog, "simconnect: probe: SimConnect.dll didn't connect ({})",
              simconnect::hresult_text(failure));
    return;
  }
  simconnect::SessionState state;
  simconnect::define_sim_data(*client, state);
  const bool asked = client->request_data(simconnect::kNumbersDefinition);
  const auto deadline = timing_.now() + kProbeWait;
  bool opened = false;
  bool data = false;
  while (!data && timing_.now() < deadline) {
    const auto message = client->next_dispatch();
    if (!message) {
      timing_.idle(50ms);
      continue;
    }
    const auto id = message->size() >= 12 ? simconnect::word_at(*message, simconnect::at::id) : std::nullopt;
    if (id == static_cast<std::uint32_t>(simconnect::MessageId::open)) opened = true;
    if (id == static_cast<std::uint32_t>(simconnect::MessageId::simobject_data) && message->size() >= 16 &&
        simconnect::word_at(*message, simconnect::at::data_request_id) == simconnect::kNumbersDefinition) {
      data = true;
    }
    simlog::take_message(state, *message, timing_.now());
  }
  std::string outcome;
  if (data) {
    outcome = fmt::format("works: it reaches Prepar3D, and {} readings came", state.number_count());
  } else if (opened) {
    outcome = "opened (it reaches Prepar3D), but no readings came: no flight loaded yet?";
  } else {
    outcome = fmt::format("connected, but the sim never said what it is{}",
                          asked ? "" : " (and the readings couldn't be asked for)");
  }
  log::info(kLog, "simconnect: probe: SimConnect.dll {}", outcome);
}

void SimConnectLoop::end_pass(bool quit) {
  SimSource expected = SimSource::simconnect;
  reading_sim.compare_exchange_strong(expected, SimSource::none);
  if (reading_sim.load() != SimSource::none) return;  // X-Plane is being read
  logbook::Logbook::sim_stopped(app_, quit);
  set_sim_closed(app_);
}

// ---------------------------------------------------------------------------------------------

void sim_connection_loop(app::App& app, LoopGate& gate) {
  const auto forced = environment_value(kForceVariable);
  std::unique_lock lock(gate.passing);
  if (gate.closing) return;
  SimConnectLoop loop(app, LoopPlaces{}, forced);
  loop.close_with(gate.closing);
  for (;;) {
    loop.pass();
    lock.unlock();
    std::this_thread::sleep_for(kBetweenPasses);
    lock.lock();
    if (gate.closing) return;
  }
}

void start_sim_connection_thread(app::App& app) {
  auto gate = std::make_shared<LoopGate>();
  {
    const std::lock_guard lock(gate_mutex);
    running_gate = gate;
  }
  spawn_named_thread("simconnect", [&app, gate] { sim_connection_loop(app, *gate); });
}

void stop_sim_connection(app::App&) {
  std::shared_ptr<LoopGate> gate;
  {
    const std::lock_guard lock(gate_mutex);
    gate = std::exchange(running_gate, nullptr);
  }
  if (!gate) return;
  gate->closing = true;
  const std::lock_guard wait_for_the_pass(gate->passing);
}

}  // namespace tbn::sim
