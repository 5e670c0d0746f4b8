/*
 * Keeps the pilot's choice to share, a key that proves which reports are theirs, and the sessions
 * whose numbered reports are posted to the site. Start-up loads the setting and queues settle_key,
 * which finds or makes the key and begins the session; the sampler given at construction then runs
 * on its own thread. Reports are built under the mutex and posted without it, and those the site
 * can't take just now wait in the session's held queue. The setters share one order: change the
 * state, take the setting's snapshot, start or end the session, unlock, write, publish.
 */
#include "updates/diagnostics.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "account/neighbours.h"
#include "build_settings.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/threads.h"
#include "net/site.h"
#include "platform/paths.h"
#include "updates/diagnostics_sampler.h"
#include "updates/machine_facts.h"

namespace tbn::diagnostics {
namespace {

namespace fs = std::filesystem;
using Lock = std::lock_guard<std::mutex>;

constexpr std::string_view kLog = "diagnostics";
constexpr std::string_view kKeyLabel = "Tailbeacon diagnostics deletion code";
constexpr auto kTimeout = std::chrono::seconds(20);
// A key file is 64 digits and a little white space; anything much longer is no key.
constexpr std::size_t kKeyFileMost = 4096;
// diagnostics_page keeps only names from these two lists, so other text sent by the page isn't
// stored.
constexpr std::array<std::string_view, 3> kLooks = {"dark", "colour", "satellite"};
constexpr std::array<const char*, 6> kOptions = {"blur", "motion", "map", "pictures", "lights", "terrain"};

// The high half of a byte comes first and a leading zero is kept, so 0x0a gives "0a";
// parse_key_text relies on exactly two digits a byte.
std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

// With the mutex held: the setting to write once it is released.
std::optional<FileWrites::Snapshot> take_setting(Diagnostics& d) {
  if (!d.places.settings) return std::nullopt;
  // The text is made while the mutex is held, so it is the setting as of this change even if
  // another comes before the file is written.
  return d.writes.take(*d.places.settings, rec::to_text(d.setting, rec::Style::pretty));
}

// A failed write is only logged: the change already holds in memory for this run, and the next
// start goes by whatever the file has.
void save_setting(Diagnostics& d, const std::optional<FileWrites::Snapshot>& setting) {
  if (!setting) return;
  if (auto error = d.writes.land(*setting))
    log::warn(kLog, "diagnostics: can't save {}: {}", setting->path.string(), error.message());
}

// The key in the credential store, else the one of diagnostics.key, moved into the store.
std::optional<Key> find_key(Diagnostics& d) {
  const auto found = d.secrets.lookup(key_name);
  if (found.secret) {
    // A kept secret that doesn't parse counts as no key, and the search goes on to the key file.
    if (auto key = parse_key_text(*found.secret)) return key;
  }
  if (found.error) log::warn(kLog, "diagnostics: can't read the kept key: {}", *found.error);
  if (!d.places.key_file) return std::nullopt;
  auto key = read_diagnostics_key(*d.places.key_file);
  if (!key) return std::nullopt;
  // The file stays until the store holds its key, and is read again at the next start.
  if (auto error = d.secrets.store(key_name, kKeyLabel, key_text(*key))) {
    log::warn(kLog, "diagnostics: can't move the key into the credential store: {}", *error);
  } else {
    std::error_code ec;
    fs::remove(*d.places.key_file, ec);
    if (ec) log::warn(kLog, "diagnostics: can't remove {}: {}", d.places.key_file->string(), ec.message());
  }
  // Returned even when the store turned it down, so this run can still share under it.
  return key;
}

// A key that can't be kept isn't used: it would be gone at the next start, and diagnostics_delete
// has to send the key to have its reports deleted.
std::optional<Key> make_key(Diagnostics& d) {
  Key key;
  ::randombytes_buf(key.data(), key.size());
  if (auto error = d.secrets.store(key_name, kKeyLabel, key_text(key))) {
    log::warn(kLog, "diagnostics: can't keep a key: {}", *error);
    return std::nullopt;
  }
  return key;
}

// Both places are cleared because find_key falls back to the file: one left behind would bring the
// old key back. A failure in one doesn't stop the other from being tried.
void forget_kept_key(Diagnostics& d) {
  if (auto error = d.secrets.remove(key_name))
    log::warn(kLog, "diagnostics: can't remove the old key: {}", *error);
  if (!d.places.key_file) return;
  std::error_code ec;
  fs::remove(*d.places.key_file, ec);
  if (ec) log::warn(kLog, "diagnostics: can't remove the old key: {}", ec.message());
}

// The caller holds the mutex and has checked that d.key is set and no session runs; the key is
// used here without another look.
void begin_session(app::App& app, Diagnostics& d) {
  std::array<unsigned char, 16> raw;
  ::randombytes_buf(raw.data(), raw.size());
  DiagnosticsSession session;
  session.id = hex(raw.data(), raw.size());
  // Reports carry the id and this tag but not the key; whoever holds the key can work out the same
  // tag from the id.
  session.tag = session_tag(*d.key, session.id);
  session.start = app.clock().mono_now();
  // The first session is generation 1, the next 2. The sampler is given the number, so it can tell
  // its own session from a later one.
  session.generation = ++d.workers_started;
  d.session = std::move(session);
  log::info(kLog, "diagnostics: sharing");
  if (!d.sampler) return;
  // Those that have ended are let go here.
  std::erase_if(d.samplers, [](Diagnostics::SamplerThread& s) {
    // The join happens with the mutex held, so it is limited to threads whose sampler has
    // returned. Waiting for one still at work could hang, as it may need the mutex to finish.
    if (!s.ended->load()) return false;
    s.thread.join();
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto body = [&app, sampler = d.sampler, generation = d.workers_started, ended] {
    sampler(app, generation);
    *ended = true;
  };
  try {
    d.samplers.push_back({start_named_thread("diagnostics", std::move(body)), ended});
  } catch (const std::exception& e) {
    // The session stays although its thread didn't start; it just gets no samples from this
    // sampler.
    log::warn(kLog, "diagnostics: can't sample: {}", log::error_chain(e));
  }
}

// The mutex is held for the look only, so the answer can be out of date when it is used. That is
// why adopt_key and the last step of settle_key check again.
bool key_known(Diagnostics& d) {
  Lock lock(d.mutex);
  return d.key.has_value();
}

bool sharing_wanted(Diagnostics& d) {
  Lock lock(d.mutex);
  return d.setting.on && !d.session;
}

// The first key wins: one found or made later doesn't replace it, so a running session's tag keeps
// matching d.key.
void adopt_key(Diagnostics& d, const std::optional<Key>& key) {
  Lock lock(d.mutex);
  if (key && !d.key) d.key = key;
}

// On the lane: finds the key (or makes one when sharing wants it), then begins the session that
// waited for it.
void settle_key(app::App& app) {
  auto* d = app.try_state<Diagnostics>();
  if (!d) return;
  if (!key_known(*d)) adopt_key(*d, find_key(*d));
  // With sharing off no key is made, only an existing one picked up; the first switching on comes
  // back here to make it.
  if (!key_known(*d) && sharing_wanted(*d)) adopt_key(*d, make_key(*d));
  {
    Lock lock(d->mutex);
    // Looked at afresh, since the pilot may have switched off, or a session may have begun, while
    // the credential store was being asked.
    if (d->setting.on && !d->session) {
      if (d->key) {
        begin_session(app, *d);
      } else {
        log::warn(kLog, "diagnostics: no key, so nothing's shared");
      }
    }
  }
  Diagnostics::publish(app);
}

// The caller holds the mutex and has a session. The counter is read but not raised, so a preview
// for the page shows the next number without using it up; diagnostics_report_record does the
// raising.
DiagnosticsReport build_report(const Diagnostics& d, bool final, std::vector<DiagnosticsSample> samples) {
  DiagnosticsReport report;
  report.session = d.session->id;
  report.tag = d.session->tag;
  report.seq = d.session->counter;
  report.final = final;
  report.app = app::AppInfo{build::version, "release"};
  report.pc = d.facts.value_or(Specs{});
  report.samples = std::move(samples);
  return report;
}

http::Request report_request(const DiagnosticsReport& report) {
  auto request = http::Request::post_json(net::site_url() + "/api/diagnostics", report_body(report));
  // Only the status counts.
  request.body_cap = 0;
  return request;
}

// The order of the checks decides the sentence: 429 comes before the body is looked at, 200 needs
// a whole number of 0 or more under "deleted", and the site's own "error" text goes before the
// general sentences. So 200 with {"deleted": 3} succeeds, 200 with {"deleted": "3"} made no sense,
// and 503 without an error text says the site's having trouble.
app::Result<nlohmann::json> judge_deletion(const http::Outcome& outcome) {
  if (!outcome.ok()) return app::Failure(net::request_error_message("the site", outcome.error()));
  const http::Response& response = outcome.response();
  if (response.status == 429) return app::Failure("Too many tries just now: try again in a while");
  // With exceptions off, text that isn't JSON parses to a discarded value. Like the null used for
  // a body over the cap, it is no object, so the lookups below are skipped.
  const auto body =
      response.too_long ? nlohmann::json() : nlohmann::json::parse(response.body, nullptr, false);
  const bool object = body.is_object();
  if (response.status == 200) {
    const auto deleted = object ? body.find("deleted") : body.end();
    if (object && deleted != body.end() && deleted->is_number_integer() && *deleted >= 0)
      return nlohmann::json{{"deleted", *deleted}};
    return app::Failure("The site's answer made no sense");
  }
  log::warn(kLog, "diagnostics: the site answered {} to deleting the shared reports",
            http::status_line(response.status));
  const auto error = object ? body.find("error") : body.end();
  if (object && error != body.end() && error->is_string())
    return app::Failure("The site says " + error->get<std::string>());
  if (response.status >= 500 && response.status <= 599)
    return app::Failure("The site's having trouble just now: try again in a while");
  return app::Failure("The site turned it down (error " + std::to_string(response.status) + ")");
}

}  // namespace

// The credential store is held by reference and has to outlive this object; the other three are
// moved in.
Diagnostics::Diagnostics(Places chosen, http::Client made, platform::Secrets& store, SamplerBody body)
    : places(std::move(chosen)), client(std::move(made)), secrets(store), sampler(std::move(body)) {}

// Destroying a std::thread that is still joinable ends the program, so the threads are joined here
// too. After stop_diagnostics_sampler the list is empty and this waits for nothing.
Diagnostics::~Diagnostics() {
  stop_samplers();
}

void Diagnostics::stop_samplers() {
  std::vector<SamplerThread> stopping;
  {
    Lock lock(mutex);
    end_session();
    // The threads are moved out so that the joins run without the mutex: a sampler may need it to
    // see that its session is over, and joining under it could wait for good.
    stopping = std::move(samplers);
    samplers.clear();
  }
  for (SamplerThread& s : stopping) s.thread.join();
}

state::DiagnosticsView Diagnostics::view() const {
  state::DiagnosticsView v;
  v.on = setting.on;
  // Asks only a known moderator with sharing off, no settled answer and no question yet in this
  // run. As asked isn't part of the saved setting, an unsettled question can return at the next
  // start.
  v.ask = moderator == Moderator::yes && !setting.on && !setting.answered && !asked;
  v.key = key.has_value();
  v.sent = sent;
  v.held = session ? static_cast<std::uint32_t>(session->held.size()) : 0;
  return v;
}

void Diagnostics::publish(app::App& app) {
  auto* d = app.try_state<Diagnostics>();
  auto* store = app.try_state<state::Store>();
  if (!d || !store) return;
  state::DiagnosticsView v;
  {
    Lock lock(d->mutex);
    v = d->view();
  }
  store->update(app, [v](state::State& s) { s.diagnostics = v; });
}

void Diagnostics::set_moderator(app::App& app, bool yes) {
  auto* d = app.try_state<Diagnostics>();
  if (!d) return;
  const Moderator now = yes ? Moderator::yes : Moderator::no;
  bool changed = false;
  {
    Lock lock(d->mutex);
    // The state begins as unknown, so the first word counts as a change and is published even when
    // it is no.
    changed = d->moderator != now;
    d->moderator = now;
  }
  if (changed) publish(app);
}

// The session's unsent samples and held reports go with it, so a closing report has to be taken
// before this call.
void Diagnostics::end_session() {
  if (session) {
    session.reset();
    log::info(kLog, "diagnostics: not sharing");
  }
  wake.notify_all();
}

std::string key_text(const Key& key) {
  return hex(key.data(), key.size());
}

std::optional<Key> parse_key_text(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  // There is a first character that isn't white space, so there is a last one too. For " ab\n"
  // they are at 1 and 2, and the length is 2 - 1 + 1 = 2.
  text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  Key key;
  if (text.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = text::hex_digit(text[2 * i]);
    const int low = text::hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits '7' and 'f' give 7 * 16 + 15 = 127.
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

std::optional<Key> read_diagnostics_key(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte over the limit is asked for so that a longer file shows itself: 4097 bytes read is
  // refused, 4096 goes on to the parser. A shorter file sets the stream's fail bit at its end,
  // which is why bad() is checked below and not the stream.
  std::string text(kKeyFileMost + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad() || text.size() > kKeyFileMost) return std::nullopt;
  return parse_key_text(text);
}

std::string session_tag(const Key& key, std::string_view id) {
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac;
  crypto_auth_hmacsha256_state st;
  ::crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  ::crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(id.data()), id.size());
  ::crypto_auth_hmacsha256_final(&st, mac.data());
  return hex(mac.data(), mac.size());
}

void start_diagnostics(app::App& app) {
  Places places;
  // Without a data folder both places stay empty: the setting starts at its defaults and lasts for
  // this run, and the key is looked for in the credential store alone.
  if (auto folder = platform::data_dir()) {
    places.settings = *folder / "diagnostics.json";
    places.key_file = *folder / "diagnostics.key";
  }
  start_diagnostics_with(app, std::move(places), net::site_client(kTimeout), platform::secret_service(),
                         diagnostics_sampler);
}

void start_diagnostics_with(app::App& app, Places places, http::Client client, platform::Secrets& secrets,
                            SamplerBody sampler) {
  // Has to come before settle_key is queued, as keys and session ids are drawn from this source. A
  // repeated call answers 1, so only a negative result is a failure.
  if (::sodium_init() < 0) throw std::runtime_error("diagnostics: the random source can't start");
  Setting setting;
  if (places.settings) {
    if (auto loaded = load_json<Setting>(*places.settings)) setting = *loaded;
  }
  auto& d = app.manage<Diagnostics>(std::move(places), std::move(client), secrets, std::move(sampler));
  {
    Lock lock(d.mutex);
    d.setting = setting;
  }
  // Queued once the setting is in place, because settle_key reads it to decide whether to make a
  // key and begin a session.
  app.runtime().in_order(lane, [&app] { settle_key(app); });
  Diagnostics::publish(app);
}

void start_diagnostics_worker(app::App& app, Diagnostics& d) {
  if (d.session) return;
  if (d.key) {
    begin_session(app, d);
  } else {
    // Queued and not called: settle_key locks the mutex that the caller is holding, and one thread
    // can't lock a std::mutex twice.
    app.runtime().in_order(lane, [&app] { settle_key(app); });
  }
}

void set_diagnostics(app::App& app, bool on) {
  auto& d = app.state<Diagnostics>();
  std::optional<FileWrites::Snapshot> setting;
  {
    Lock lock(d.mutex);
    d.setting.on = on;
    d.setting.answered = true;
    // Using the switch settles the question whichever way it goes, so view() stops asking.
    d.asked = true;
    setting = take_setting(d);
    if (on) {
      start_diagnostics_worker(app, d);
    } else {
      d.end_session();
    }
  }
  save_setting(d, setting);
  Diagnostics::publish(app);
}

void diagnostics_asked(app::App& app, std::optional<bool> answer) {
  auto& d = app.state<Diagnostics>();
  std::optional<FileWrites::Snapshot> setting;
  {
    Lock lock(d.mutex);
    d.asked = true;
    if (answer) {
      d.setting.on = *answer;
      d.setting.answered = true;
    } else {
      // Closing the question without an answer makes letGo 1 and leaves it unsettled, so a later
      // start may ask once more; the second time makes it 2 and settles it. The limit keeps the
      // count from wrapping to 0, which would open the question again.
      if (d.setting.letGo < UINT32_MAX) ++d.setting.letGo;
      d.setting.answered = d.setting.letGo >= 2;
    }
    setting = take_setting(d);
    // Switched on in the panel while the question was open, then "No thanks": that stops it too.
    if (d.setting.on) {
      start_diagnostics_worker(app, d);
    } else {
      d.end_session();
    }
  }
  save_setting(d, setting);
  Diagnostics::publish(app);
}

void diagnostics_page(app::App& app, const std::string& look, const nlohmann::json& perf) {
  std::optional<std::string> told_look;
  for (std::string_view name : kLooks) {
    if (look == name) told_look = look;
  }
  std::optional<std::vector<std::string>> told_options;
  if (perf.is_object()) {
    told_options.emplace();
    for (const char* name : kOptions) {
      // Only a true boolean counts: {"blur": true, "motion": false, "map": 1} gives just "blur".
      // An object with nothing on gives an empty list, and a perf that is no object gives none.
      const auto it = perf.find(name);
      if (it != perf.end() && it->is_boolean() && it->get<bool>()) told_options->emplace_back(name);
    }
  }
  auto& d = app.state<Diagnostics>();
  Lock lock(d.mutex);
  d.page_look = std::move(told_look);
  d.page_options = std::move(told_options);
}

std::optional<std::string> diagnostics_key(app::App& app) {
  auto& d = app.state<Diagnostics>();
  Lock lock(d.mutex);
  if (!d.key) return std::nullopt;
  return key_text(*d.key);
}

std::optional<DiagnosticsReport> diagnostics_report_record(Diagnostics& d, bool final) {
  if (!d.session) return std::nullopt;
  DiagnosticsReport report = build_report(d, final, std::move(d.session->samples));
  d.session->samples.clear();
  ++d.session->counter;
  // The copy lets diagnostics_report show the last report when no fresh samples wait. It outlives
  // the session and is dropped by a successful deletion.
  d.last_report = report;
  return report;
}

boost::asio::awaitable<app::JsonText> diagnostics_report(app::App& app) {
  auto& d = app.state<Diagnostics>();
  std::optional<DiagnosticsReport> report;
  std::optional<Specs> facts;
  std::optional<std::string> adapter;
  std::set<std::string> known;
  {
    Lock lock(d.mutex);
    if (d.session && !d.session->samples.empty()) {
      // The samples are copied, not moved, so looking at them doesn't take them from the next real
      // report.
      report = build_report(d, false, d.session->samples);
    } else {
      report = d.last_report;
    }
    // Copied out because the coroutine may be suspended below, and the mutex mustn't be held over
    // that.
    facts = d.facts;
    adapter = d.program_adapter;
    known = d.known_adapters;
  }
  if (report && default_specs(report->pc)) {
    if (facts) {
      report->pc = *facts;
    } else {
      // Shown to the pilot only, without the main window's display, and not kept.
      auto gathering = app.runtime().blocking(
          [&app, &adapter, &known] { return gather_machine_facts(app.shell(), false, adapter, known); });
      // adapter and known live in the coroutine's frame, so the work can use them by reference
      // while this waits.
      report->pc = co_await std::move(gathering);
    }
  }
  co_return app::JsonText{report ? report_value(*report).dump() : "null"};
}

boost::asio::awaitable<void> send_report(app::App& app, DiagnosticsReport report) {
  auto& d = app.state<Diagnostics>();
  std::vector<DiagnosticsReport> list;
  {
    Lock lock(d.mutex);
    // If the report's session has ended or been replaced, the list stays empty and the report is
    // dropped unsent.
    if (d.session && d.session->id == report.session) {
      list.assign(std::make_move_iterator(d.session->held.begin()),
                  std::make_move_iterator(d.session->held.end()));
      d.session->held.clear();
      list.push_back(std::move(report));
    }
  }
  std::uint32_t taken = 0;
  std::vector<DiagnosticsReport> kept;
  for (DiagnosticsReport& one : list) {
    auto sending = d.client.request(app.runtime(), report_request(one));
    const http::Outcome outcome = co_await std::move(sending);
    std::optional<std::string> held_for;
    if (!outcome.ok()) {
      held_for = outcome.error().text();
    } else if (const auto status = outcome.response().status; outcome.response().success()) {
      // No answer, 429 and 5xx put a report back in the queue for a later try; another refusal
      // such as 400 is logged and the report let go.
      ++taken;
    } else if (status == 429 || (status >= 500 && status <= 599)) {
      held_for = "the site answered " + http::status_line(status);
    } else {
      log::warn(kLog, "diagnostics: the site didn't take a report: the site answered {}",
                http::status_line(status));
    }
    if (held_for) {
      log::info(kLog, "diagnostics: a report's held: {}", *held_for);
      kept.push_back(std::move(one));
    }
  }
  if (!list.empty()) {
    {
      Lock lock(d.mutex);
      d.sent += taken;
      // The session may have changed during the requests. The list comes from a single session, so
      // the first kept report speaks for all; those of an ended session are let go.
      if (d.session && (kept.empty() || kept.front().session == d.session->id)) {
        for (auto& one : kept) d.session->held.push_back(std::move(one));
        while (d.session->held.size() > most_held) d.session->held.pop_front();
      }
    }
    Diagnostics::publish(app);
  }
}

void send_closing_report(app::App& app) {
  auto* d = app.try_state<Diagnostics>();
  if (!d) return;
  std::optional<DiagnosticsReport> report;
  {
    Lock lock(d->mutex);
    // Taken before end_session under the same lock, as ending the session would drop the samples.
    report = diagnostics_report_record(*d, true);
    d->end_session();
  }
  if (!report) return;
  auto request = report_request(*report);
  request.timeout = closing_limit;
  const http::Outcome outcome = d->client.send(request);
  const bool went = outcome.ok() && outcome.response().success();
  log::info(kLog, "diagnostics: the closing report {}", went ? "went" : "didn't go");
}

void stop_diagnostics_sampler(app::App& app) {
  if (auto* d = app.try_state<Diagnostics>()) d->stop_samplers();
}

boost::asio::awaitable<app::Result<nlohmann::json>> diagnostics_delete(app::App& app) {
  auto& d = app.state<Diagnostics>();
  std::optional<Key> key;
  {
    Lock lock(d.mutex);
    key = d.key;
    if (key) d.end_session();
  }
  app::Result<nlohmann::json> result = app::Failure("Nothing's been shared from this PC");
  if (key) {
    const nlohmann::json body = {{"key", key_text(*key)}};
    auto request = http::Request::post_json(net::site_url() + "/api/diagnostics/delete", body.dump());
    request.body_cap = deletion_answer_cap;
    auto asking = d.client.request(app.runtime(), std::move(request));
    const http::Outcome outcome = co_await std::move(asking);
    result = judge_deletion(outcome);
    if (result.ok()) {
      // Comes before the restart below: with d.key empty that queues settle_key, whose find_key
      // would pick up the old key if it were still kept. After a failed deletion the key stays,
      // since another try has to send it.
      auto removing = app.runtime().blocking([&d] { forget_kept_key(d); });
      co_await std::move(removing);
    }
    {
      Lock lock(d.mutex);
      if (result.ok()) {
        d.key.reset();
        d.last_report.reset();
      }
      // The session ended above begins again if sharing is still on: under the old key after a
      // failure, by way of settle_key after a success.
      if (d.setting.on) start_diagnostics_worker(app, d);
    }
    Diagnostics::publish(app);
  }
  co_return result;
}

void register_diagnostics_commands(app::Commands& commands) {
  commands.sync_blocking("set_diagnostics", {"on"}, [](app::App& app, bool on) { set_diagnostics(app, on); });
  commands.sync_blocking("diagnostics_asked", {"answer"},
                         [](app::App& app, std::optional<bool> answer) { diagnostics_asked(app, answer); });
  commands.sync(
      "diagnostics_page", {"look", "perf"},
      [](app::App& app, std::string look, nlohmann::json perf) { diagnostics_page(app, look, perf); });
  // On the lane, so that a code asked for just after switching on waits for its key.
  commands.sync_blocking("diagnostics_key", [](app::App& app) { return diagnostics_key(app); });
  commands.async("diagnostics_delete", [](app::App& app) { return diagnostics_delete(app); });
  commands.async("diagnostics_report", [](app::App& app) { return diagnostics_report(app); });
}

}  // namespace tbn::diagnostics

namespace tbn {

// view() puts its question by this word; before Diagnostics is registered the call does nothing.
void account::tell_moderator(app::App& app, bool moderator) {
  diagnostics::Diagnostics::set_moderator(app, moderator);
}

}  // namespace tbn
