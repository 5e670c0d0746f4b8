// Sharing diagnostics with the site: the pilot's setting (diagnostics.json), the deletion key in the
// credential store, the sharing sessions, the "diagnostics" view of the State, the commands of the
// privacy pane and the closing report at exit.
//
// One mutex guards the state. It is never held while the Store is updated, while a request is under
// way, or while the credential store is asked: the key is read, made and kept on the module's lane of
// the blocking pool, and a session begins once the key is known.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/file_writes.h"
#include "core/record.h"
#include "net/http.h"
#include "platform/secrets.h"
#include "updates/diagnostics_report.h"

namespace tbn::diagnostics {

// diagnostics.json.
struct Setting {
  bool on = false;
  bool answered = false;
  std::uint32_t letGo = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("Setting", member("on", &Setting::on, defaulted),
                  member("answered", &Setting::answered, defaulted),
                  member("letGo", &Setting::letGo, defaulted));
  }
};

using Key = std::array<unsigned char, 32>;

// Where the key is kept in the credential store.
inline constexpr std::string_view key_name = "diagnostics-key";
// The lane of the blocking pool that the module's commands and key work run on, in order.
inline constexpr std::string_view lane = "diagnostics";
// Held reports kept at most.
inline constexpr std::size_t most_held = 2;
// The closing report is waited for this long at most.
inline constexpr std::chrono::milliseconds closing_limit{1500};
// A deletion answer's body is read up to this many bytes.
inline constexpr std::uint64_t deletion_answer_cap = 4096;

struct DiagnosticsSession {
  std::string id;
  std::string tag;
  std::vector<DiagnosticsSample> samples;
  std::deque<DiagnosticsReport> held;
  std::chrono::steady_clock::time_point start;
  std::uint64_t generation = 0;
  std::uint32_t counter = 0;
};

enum class Moderator { unknown, no, yes };

// One session's sampler. It runs on a thread of its own ("diagnostics") that the module keeps, so
// that the exit can stop it before the App goes.
using SamplerBody = std::function<void(app::App&, std::uint64_t generation)>;

struct Places {
  std::optional<std::filesystem::path> settings;
  std::optional<std::filesystem::path> key_file;
};

class Diagnostics {
 public:
  Diagnostics(Places places, http::Client client, platform::Secrets& secrets, SamplerBody sampler);
  ~Diagnostics();

  // Fixed after start.
  const Places places;
  const http::Client client;
  platform::Secrets& secrets;
  const SamplerBody sampler;

  std::mutex mutex;
  std::condition_variable wake;
  // diagnostics.json, written after the mutex is released.
  FileWrites writes;

  // Under the mutex.
  std::optional<Specs> facts;
  std::optional<DiagnosticsReport> last_report;
  std::optional<Key> key;
  std::optional<std::string> page_look;
  std::optional<std::vector<std::string>> page_options;
  std::optional<DiagnosticsSession> session;
  std::optional<std::string> program_adapter;
  std::set<std::string> known_adapters;
  Setting setting;
  std::uint64_t workers_started = 0;
  std::uint32_t sent = 0;
  bool asked = false;
  Moderator moderator = Moderator::unknown;
  // The samplers' threads not joined yet: the current session's, and any still ending.
  struct SamplerThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<SamplerThread> samplers;

  // The view as the state stands; the caller holds the mutex.
  state::DiagnosticsView view() const;
  // Reads the view, lets go of the mutex, then puts it into the State.
  static void publish(app::App& app);
  static void set_moderator(app::App& app, bool yes);
  // Ends the current session, if any, and wakes its sampler; the caller holds the mutex.
  void end_session();
  // Ends the session and waits for every sampler to end; the caller doesn't hold the mutex.
  void stop_samplers();
};

// The key's text form: 64 lower-case hexadecimal digits.
std::string key_text(const Key& key);
// 64 hexadecimal digits of either case, white space at either end ignored; anything else is no key.
std::optional<Key> parse_key_text(std::string_view text);
// diagnostics.key: the key it holds, or none.
std::optional<Key> read_diagnostics_key(const std::filesystem::path& path);
// 64 lower-case hexadecimal digits: HMAC-SHA-256 of the session id's text under the key.
std::string session_tag(const Key& key, std::string_view id);

// Registers Diagnostics with the setting, then finds the key on the lane and shares when on.
void start_diagnostics(app::App& app);
// The same with chosen places, client, credential store and sampler, for tests.
void start_diagnostics_with(app::App& app, Places places, http::Client client, platform::Secrets& secrets,
                            SamplerBody sampler = {});

// Begins a session when none runs and the key is known; without a key, the key is found or made on
// the lane and the session begins then. The caller holds the mutex.
void start_diagnostics_worker(app::App& app, Diagnostics& d);

void set_diagnostics(app::App& app, bool on);
void diagnostics_asked(app::App& app, std::optional<bool> answer);
void diagnostics_page(app::App& app, const std::string& look, const nlohmann::json& perf);
std::optional<std::string> diagnostics_key(app::App& app);
boost::asio::awaitable<app::Result<nlohmann::json>> diagnostics_delete(app::App& app);
boost::asio::awaitable<app::JsonText> diagnostics_report(app::App& app);

// Builds the session's next report, taking its samples; none without a session. The caller holds the
// mutex.
std::optional<DiagnosticsReport> diagnostics_report_record(Diagnostics& d, bool final);
// Posts the report after the session's held ones; holds those the site couldn't take.
boost::asio::awaitable<void> send_report(app::App& app, DiagnosticsReport report);
// The exit's step: one last report, waited for at most 1.5 s on the calling thread.
void send_closing_report(app::App& app);
// The exit's step after it: the samplers stopped and joined, so that none reads the App once it goes.
void stop_diagnostics_sampler(app::App& app);

void register_diagnostics_commands(app::Commands& commands);

}  // namespace tbn::diagnostics
