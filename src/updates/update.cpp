/*
 * Checks the site for a newer release and installs it on request. A delayed check asks the
 * endpoint, keeps a newer release with its request headers in Updates and shows it in the State.
 * An install works on a copy of that pending release: it downloads the archive into memory,
 * verifies it, replaces the program file, starts the new copy and ends this process. Failures
 * travel back as sentences; a check's are logged, an install's are returned to its caller. Values
 * set from outside, such as the restart hooks, sit in one object behind its own mutex.
 */
#include "updates/update.h"

#include <spawn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "account/accounts.h"
#include "build_settings.h"
#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/threads.h"
#include "logbook/logbook.h"
#include "net/site.h"
#include "updates/update_archive.h"
#include "updates/update_signature.h"
#include "updates/update_version.h"

extern char** environ;

namespace tbn::updates {
namespace {

namespace fs = std::filesystem;

// The check's answer is a short JSON object.
constexpr std::uint64_t kAnswerCap = 1024 * 1024;
constexpr std::string_view kUserAgent = "tailbeacon-updater/1";

// One mutex guards all four fields. An unset key falls back to the built-in one, and an unset
// program to the running executable.
struct Seams {
  std::mutex mutex;
  std::optional<std::string> key;
  std::optional<fs::path> program;
  Restart restart;
};

Seams& seams() {
  static Seams s;
  return s;
}

std::string configured_key() {
  std::lock_guard lock(seams().mutex);
  return seams().key.value_or(build::updater_pubkey);
}

fs::path program_path() {
  {
    // The lock covers only the override. If the link below can't be read the path is empty, which
    // folder_writable refuses before an install begins.
    std::lock_guard lock(seams().mutex);
    if (seams().program) return *seams().program;
  }
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

app::Version running_version() {
  // A built-in version that can't be parsed becomes a default Version.
  return app::parse_version(build::version).value_or(app::Version{});
}

struct Origin {
  std::string scheme;
  std::string host;  // with its port
  bool loopback = false;
};

// Splits off the scheme and the host with its port, both in lower case so that they can be
// compared byte by byte. Without "://" or with an empty host there is no origin.
std::optional<Origin> origin_of(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Origin origin;
  for (char c : url.substr(0, colon)) origin.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string_view rest = url.substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An '@' would put user information in front of the host, so such an address is refused.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  for (char c : authority) origin.host += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string_view name = origin.host;
  // An IPv6 address has colons of its own, so it is cut after its bracket and others at the first
  // colon. With no closing bracket, npos + 1 wraps to 0 and the name is empty, so it isn't
  // loopback.
  if (name.starts_with('[')) {
    name = name.substr(0, name.find(']') + 1);
  } else {
    name = name.substr(0, name.find(':'));
  }
  origin.loopback = name == "127.0.0.1" || name == "localhost" || name == "[::1]";
  return origin;
}

// Only https, save plain http on loopback for the tests' fakes.
bool allowed_address(std::string_view url) {
  const auto origin = origin_of(url);
  return origin && (origin->scheme == "https" || (origin->scheme == "http" && origin->loopback));
}

// Redirects go only to allowed addresses, and, for a request that carries the account's token,
// only to the host it was meant for.
http::Redirects redirect_rule(std::optional<std::string> only_host) {
  http::Redirects rule;
  rule.check = [only_host = std::move(only_host)](std::string_view target,
                                                  std::size_t) -> std::optional<std::string> {
    if (!allowed_address(target)) return "a redirect to an address that isn't https was refused";
    // The address has just passed allowed_address, so it has an origin to dereference. The host
    // includes the port, so another port on the same machine counts as another host.
    if (only_host && origin_of(target)->host != *only_host) return "a redirect to another host was refused";
    return std::nullopt;
  };
  return rule;
}

http::Client updater_client(std::optional<std::string> only_host) {
  http::ClientOptions options;
  options.user_agent = std::string(kUserAgent);
  options.timeout = check_limit;
  options.connect_timeout = connect_limit;
  options.redirects = redirect_rule(std::move(only_host));
  return http::Client(std::move(options));
}

// A line break inside a value would end the header and begin another, so control characters are
// refused; only the tab may pass.
bool valid_header_value(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

app::Failure failed_request(const http::Error& error) {
  return app::Failure(error.text());
}

// The host travels with the request so that run_check can hold redirects to it.
struct CheckRequest {
  http::Request request;
  std::string host;
};

app::Result<CheckRequest> build_check(app::App& app) {
  CheckRequest check;
  check.request.url = net::site_url() + std::string(update_path);
  // Tested before the token is fetched, so the token is never attached to a request for an address
  // that isn't allowed.
  if (!allowed_address(check.request.url)) return app::Failure("the update endpoint isn't an https address");
  check.host = origin_of(check.request.url)->host;
  check.request.headers.push_back({"Accept", "application/json"});
  // Without an account the check still goes out, just with no Authorization header.
  if (auto token = account::Accounts::token(app)) {
    if (!valid_header_value(*token)) return app::Failure("the account's token can't be sent in a header");
    check.request.headers.push_back({"Authorization", "Bearer " + *token});
  }
  check.request.body_cap = kAnswerCap;
  check.request.stall_timeout = stall_limit;
  return check;
}

// The request is taken by value so that it lives in the coroutine across the wait. app is only a
// reference and must outlive it.
boost::asio::awaitable<app::Result<std::optional<Release>>> run_check(app::App& app, CheckRequest check) {
  app::Result<std::optional<Release>> result = app::Failure("the check didn't run");
  const http::Client client = updater_client(check.host);
  http::Outcome outcome = co_await client.request(app.runtime(), check.request);
  if (!outcome.ok()) {
    result = failed_request(outcome.error());
  } else if (outcome.response().body_error) {
    // The body is interpreted only after the transfer, the body and the length are all known to be
    // good, so a cut-off answer isn't read as a release.
    result = failed_request(*outcome.response().body_error);
  } else if (outcome.response().too_long) {
    result = app::Failure("the update endpoint's answer was too long");
  } else {
    result = read_update_answer(outcome.response().status, outcome.response().body, running_version());
  }
  co_return result;
}

// The program file replaced, the new copy started with this one's command line in a session of its
// own; this copy's single-instance place is given up first so that the new one takes it.
app::Result<void> start_new_copy(const fs::path& program) {
  // Held to the end, through both restart hooks. The mutex isn't recursive, so a hook must not
  // call set_restart, set_update_key or set_program_path.
  std::lock_guard lock(seams().mutex);
  const Restart& restart = seams().restart;
  std::vector<std::string> args{program.string()};
  // The old first argument gives way to the program's path. The size test also keeps begin() + 1
  // from running past an empty list.
  if (restart.args.size() > 1) args.insert(args.end(), restart.args.begin() + 1, restart.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change until the spawn is done.
  // The list ends with a null pointer, as posix_spawn requires.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  if (restart.give_up_place) restart.give_up_place();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // The error number is the return value, not errno. The new copy inherits this one's environment.
  const int failure = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failure == 0) return {};
  // This copy goes on running after a failed start, so it takes its single-instance place again.
  if (restart.take_back_place) restart.take_back_place();
  return app::Failure(std::string("the new version couldn't be started: ") + std::strerror(failure));
}

struct Verified {
  PublicKey key;
  Signature signature;
};

// The address, key and signature are parsed before the download, so a malformed one fails without
// any transfer. Nothing is verified against the signature yet.
app::Result<Verified> readable_release(const Release& release) {
  if (!allowed_address(release.url)) return app::Failure("the download's address isn't https");
  auto key = read_public_key(configured_key());
  if (!key.ok()) return app::Failure(key.sentence());
  auto signature = read_signature(release.signature);
  if (!signature.ok()) return app::Failure(signature.sentence());
  return Verified{key.value(), signature.value()};
}

// The whole download, held under the cap, with its progress put into the State by whole percents.
boost::asio::awaitable<app::Result<std::string>> download(app::App& app, PendingUpdate pending) {
  // The request holds a plain pointer to the sink, so the sink has to live in this coroutine until
  // the request is over.
  DownloadSink sink(app);
  http::Request request;
  request.url = pending.release.url;
  request.headers = std::move(pending.headers);
  request.body_cap = update_cap;
  // The client is built with check_limit, which is meant for a short answer, so the download sets
  // its own timeout and stall limit.
  request.timeout = std::chrono::milliseconds(0);
  request.stall_timeout = stall_limit;
  request.body_sink = &sink;
  // No host is named, so redirects may lead to any allowed address. That relies on installable
  // having removed the account's token.
  const http::Client client = updater_client(std::nullopt);
  http::Outcome outcome = co_await client.request(app.runtime(), std::move(request));
  app::Result<std::string> result = app::Failure("");
  if (!outcome.ok()) {
    result = failed_request(outcome.error());
  } else if (!outcome.response().success()) {
    result = app::Failure("the download was answered " + http::status_line(outcome.response().status));
  } else if (outcome.response().too_long) {
    // The size is spelled out in the sentence, so it has to change together with update_cap.
    result = app::Failure("the download is bigger than 256 MiB");
  } else if (outcome.response().body_error) {
    result = failed_request(*outcome.response().body_error);
  } else {
    result = std::move(sink.bytes);
  }
  co_return result;
}

// Nothing is opened or written before the whole download verifies. On success the process ends.
app::Result<void> put_in_place(const Verified& verified, std::string bytes, const std::string& version) {
  log::info("updates", "updates: {} downloaded, installing", version);
  auto checked = verify_download(verified.key, verified.signature, bytes, version, running_version());
  if (!checked.ok()) return checked;
  auto program = program_from_archive(bytes);
  // Swapping with an empty string gives the archive's memory back now; clear() may keep it
  // allocated.
  std::string().swap(bytes);
  if (!program.ok()) return app::Failure(program.sentence());
  const fs::path path = program_path();
  // Mode 0755 makes the new file executable, which the spawn below needs.
  if (auto ec = write_replacing(path, program.value(), 0755))
    return app::Failure("the program file couldn't be replaced: " + ec.message());
  auto started = start_new_copy(path);
  // The file on disk is already the new one at this point: this copy keeps running, but the next
  // start runs the new version.
  if (!started.ok()) return started;
  log::info("updates", "updates: {} installed, starting it", version);
  end_process(0);
}

// Creating and renaming files needs write and search permission on the folder, not on the program
// file, so the folder is what is tested.
bool folder_writable(const fs::path& program) {
  return !program.empty() && ::access(program.parent_path().c_str(), W_OK | X_OK) == 0;
}

}  // namespace

// Returns false, without keeping the piece, once the total would pass the cap, so bytes never
// grows beyond it.
bool DownloadSink::take(std::string_view piece, std::optional<std::uint64_t> announced) {
  if (bytes.size() + piece.size() > update_cap) return false;
  // Announced, the whole download is one allocation: no copy on the way.
  if (bytes.empty() && announced && *announced <= update_cap) bytes.reserve(*announced);
  bytes.append(piece);
  const auto now = download_percent(bytes.size(), announced);
  // The State is written only when the whole percent changes, not for each piece. Without an
  // announced size there is no percent and no progress is written.
  if (now && *now != percent_) {
    percent_ = *now;
    set_update_progress(app_, percent_ / 100.0, std::nullopt);
  }
  return true;
}

void set_restart(Restart restart) {
  std::lock_guard lock(seams().mutex);
  seams().restart = std::move(restart);
}

void set_update_key(std::string key) {
  std::lock_guard lock(seams().mutex);
  seams().key = std::move(key);
}

void set_program_path(fs::path program) {
  std::lock_guard lock(seams().mutex);
  seams().program = std::move(program);
}

// The lambda refers to the local view, so the Store has to run it before update returns. Without a
// Store nothing happens.
void set_update(app::App& app, state::UpdateView view) {
  if (auto* store = app.try_state<state::Store>())
    store->update(app, [&view](state::State& s) { s.update = std::move(view); });
}

// Sets both fields each time, so passing none clears one: starting an install with 0.0 and no
// error removes the last attempt's error. With no update shown it changes nothing.
void set_update_progress(app::App& app, std::optional<double> progress, std::optional<std::string> error) {
  auto* store = app.try_state<state::Store>();
  if (store == nullptr) return;
  store->update(app, [&](state::State& s) {
    if (!s.update) return;
    s.update->progress = progress;
    s.update->error = std::move(error);
  });
}

// Rounds down, so 100 appears only when everything is in: 50 of 200 gives 25, 199 of 200 gives 99.
// An unknown or zero total has no percent.
std::optional<unsigned> download_percent(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  if (received >= *total) return 100u;
  // Exact in integers wherever received * 100 fits, which any download under the cap does.
  if (received <= std::numeric_limits<std::uint64_t>::max() / 100)
    return static_cast<unsigned>(received * 100 / *total);
  // Reached only with a total above max / 100, so total / 100 isn't zero. Truncating that divisor
  // can push the quotient up to 100, hence the limit of 99.
  return std::min(99u, static_cast<unsigned>(received / (*total / 100)));
}

namespace {

// The check's outcome, logged, and a newer release kept and shown.
void take_outcome(app::App& app, app::Result<std::optional<Release>> found, std::vector<http::Header> headers) {
  if (!found.ok()) {
    log::warn("updates", "updates: can't check: {}", found.sentence());
    return;
  }
  if (!found.value()) {
    log::info("updates", "updates: this is the newest");
    return;
  }
  Release release = std::move(*found.value());
  log::info("updates", "updates: {} is out (this is {})", release.version, build::version);
  // Built before the release is moved into the pending update below, which would leave its strings
  // unspecified.
  state::UpdateView view{release.version, build::version, release.notes, std::nullopt, std::nullopt};
  {
    auto& updates = app.state<Updates>();
    std::lock_guard lock(updates.mutex);
    // Stored before the view is shown, so an install asked for as soon as the update appears finds
    // it. The lock is released before the Store is touched.
    updates.pending = PendingUpdate{std::move(release), build::version, std::move(headers)};
  }
  set_update(app, std::move(view));
}

}  // namespace

boost::asio::awaitable<void> check_now(app::App& app) {
  auto check = build_check(app);
  app::Result<std::optional<Release>> found = app::Failure(check.ok() ? "" : check.sentence());
  std::vector<http::Header> headers;
  if (check.ok()) {
    // Copied before the request is moved into run_check, since the download reuses these headers.
    headers = check.value().request.headers;
    found = co_await run_check(app, std::move(check.value()));
  }
  take_outcome(app, std::move(found), std::move(headers));
}

boost::asio::awaitable<void> check_for_update(app::App& app) {
  co_await sleep_for(check_delay);
  co_await check_now(app);
}

void start_update_check(app::App& app) {
  // Must come before the spawn, because the check stores its result in Updates.
  app.manage<Updates>();
  app.runtime().spawn(check_for_update(app));
}

namespace {

// A refusal before anything changes, else the pending update, made ready for the download.
app::Result<PendingUpdate> installable(app::App& app) {
  if (logbook::Logbook::flight_under_way(app)) return app::Failure(std::string(in_flight_refusal));
  std::optional<PendingUpdate> pending;
  if (auto* updates = app.try_state<Updates>()) {
    std::lock_guard lock(updates->mutex);
    pending = updates->pending;
  }
  if (!pending) return app::Failure(std::string(nothing_refusal));
  const fs::path program = program_path();
  if (!folder_writable(program))
    return app::Failure("Tailbeacon can't write to its folder " + program.parent_path().string() +
                        ", so it can't update itself: install the new version by hand");
  // The account's token never goes with the download.
  std::erase_if(pending->headers, [](const http::Header& h) {
    return strcasecmp(h.name.c_str(), "Authorization") == 0 || strcasecmp(h.name.c_str(), "Accept") == 0;
  });
  pending->headers.push_back({"Accept", "application/octet-stream"});
  return std::move(*pending);
}

}  // namespace

boost::asio::awaitable<app::Result<void>> install_update(app::App& app) {
  auto pending = installable(app);
  app::Result<void> result;
  if (!pending.ok()) {
    // A refusal is returned without touching the State: no progress has been shown yet.
    result = app::Failure(pending.sentence());
  } else {
    // Copied because the pending update is moved into the download, while the version is still
    // needed for the checks and the log.
    const std::string version = pending.value().release.version;
    set_update_progress(app, 0.0, std::nullopt);
    auto verified = readable_release(pending.value().release);
    app::Result<std::string> bytes = app::Failure(verified.ok() ? "" : verified.sentence());
    if (verified.ok()) bytes = co_await download(app, std::move(pending.value()));
    // bytes can be ok only if verified was, so verified.value() is there to read. put_in_place
    // comes back only on failure, since success ends the process.
    result = bytes.ok() ? put_in_place(verified.value(), std::move(bytes.value()), version)
                        : app::Result<void>(app::Failure(bytes.sentence()));
    if (!result.ok()) {
      log::warn("updates", "updates: can't install {}: {}", version, result.sentence());
      // Clears the progress and shows the reason. The update itself stays in the State.
      set_update_progress(app, std::nullopt, result.sentence());
    }
  }
  co_return result;
}

void register_update_commands(app::Commands& commands) {
  // The lambda returns the coroutine, whose result is the command's outcome.
  commands.async("install_update", [](app::App& app) { return install_update(app); });
}

}  // namespace tbn::updates
