/*
 * Answers an airport's chart from openAIP's country exports, which it downloads, keeps in a folder
 * and converts. airport_chart gathers the airport's own and nearby countries and spawns a
 * load_openaip for each. That load serves from memory if it can; otherwise it brings the exports
 * up to date concurrently through update_export, then has blocking_load convert them into one
 * OpenAipData. Locks go by name: the country's is taken first, then the export's, and the request
 * permits innermost. A failed export leaves its layer empty and shortens the country's stay in
 * memory.
 */
#include "airports/openaip.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <charconv>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include "airports/airports.h"
#include "build_settings.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "net/http.h"
#include "net/site.h"
#include "platform/paths.h"

namespace tbn::openaip {
namespace {

using boost::asio::awaitable;

// Seven days for a country whose exports all came through; load_openaip uses the five minutes
// below when one of them failed, so that it is tried again soon.
constexpr auto kept_in_memory = std::chrono::seconds(604'800);
constexpr auto kept_after_failure = std::chrono::seconds(300);
constexpr double countries_reach_nm = 40;
constexpr std::string_view service = "openAIP";
constexpr std::string_view no_data = "Couldn't get openAIP's data for here";

// Guards url_override, which is read and replaced through openaip_url and set_openaip_url; readers
// get a copy, so none holds a reference past the lock.
std::mutex url_mutex;
std::optional<std::string> url_override;

// Built on first use, which the language makes thread-safe for a local static, and shared by first
// requests and pieces alike.
const http::Client& openaip_client() {
  static const http::Client client = [] {
    http::ClientOptions options;
    options.user_agent = net::user_agent();
    options.timeout = std::chrono::seconds(180);
    options.connect_timeout = std::chrono::seconds(10);
    return http::Client(std::move(options));
  }();
  return client;
}

// Empty when the platform gives no data folder; update_export then reports Failed without asking
// the store.
std::optional<std::filesystem::path> openaip_folder() {
  auto data = platform::data_dir();
  if (!data) return std::nullopt;
  return *data / "openaip";
}

// Changes ASCII letters only and ignores the locale, so "CZ" gives "cz" and other bytes pass
// through unchanged.
std::string lower_code(std::string_view code) {
  std::string c(code);
  std::transform(c.begin(), c.end(), c.begin(),
                 [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
  return c;
}

double seconds_since(const Clock& clock, std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(clock.mono_now() - start).count();
}

// A spawned task whose result one awaiter takes; the task runs on to its end when nobody awaits it
// any more, unless cancelled.
template <class T>
class Spawned {
 public:
  // The lambda captures nothing: shared state and work are parameters, so they live in the
  // coroutine's frame after the lambda object is gone. The task thus holds its own share of the
  // state and can outlast this Spawned.
  Spawned(Runtime& runtime, awaitable<T> work) : shared_(std::make_shared<Shared>(runtime.strand())) {
    auto body = [](std::shared_ptr<Shared> s, awaitable<T> w) -> awaitable<void> {
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace(co_await std::move(w));
      } catch (...) {
        error = std::current_exception();
      }
      {
        // The outcome is stored before the notification below, so an awaiter that wakes finds
        // either the value or the error in place.
        std::lock_guard lock(s->mutex);
        s->value = std::move(value);
        s->error = error;
      }
      s->done.notify();
    };
    // The slot ties cancel() to this coroutine. The completion handler can ignore its exception
    // because body has already caught what the work threw.
    boost::asio::co_spawn(
        shared_->strand, body(shared_, std::move(work)),
        boost::asio::bind_cancellation_slot(shared_->cancel.slot(), [](std::exception_ptr) {}));
  }

  // The task's value; throws what ended it abnormally or cancelled it.
  awaitable<T> result() {
    // A share of its own keeps the state alive if the Spawned goes away during the wait. The value
    // is moved out at the end, so a second call would find only what the move left.
    auto s = shared_;
    co_await s->done.wait();
    std::lock_guard lock(s->mutex);
    if (s->error) std::rethrow_exception(s->error);
    co_return std::move(*s->value);
  }

  // A cancellation signal isn't thread-safe, so the emit is posted to the strand the task runs on.
  // The posted handler holds the state until it has run.
  void cancel() {
    auto s = shared_;
    boost::asio::post(s->strand, [s] { s->cancel.emit(boost::asio::cancellation_type::terminal); });
  }

 private:
  struct Shared {
    explicit Shared(boost::asio::strand<Runtime::Executor> st) : strand(std::move(st)) {}
    boost::asio::strand<Runtime::Executor> strand;
    boost::asio::cancellation_signal cancel;
    Notifier done;
    std::mutex mutex;
    std::optional<T> value;
    std::exception_ptr error;
  };
  std::shared_ptr<Shared> shared_;
};

// A value with characters that header_text refuses counts as absent. This matters for the ETag,
// which is sent back later in If-None-Match and If-Match.
std::optional<std::string> header_of(const http::Response& response, std::string_view name) {
  auto value = response.header(name);
  if (!value || !header_text(*value)) return std::nullopt;
  return std::string(*value);
}

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return log::error_chain(e);
  } catch (...) {
    return "unknown failure";
  }
}

// Whether the file can be opened for reading: its bytes are read later, when converted.
bool readable(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return in.good();
}

// What the disk holds for one export: its record, left at the defaults when it can't be read, and
// whether the export itself can be opened. The two are independent, so refresh has to weigh both.
struct Local {
  Kept kept;
  bool have_copy = false;
};

Local read_local(const std::filesystem::path& kept_path, const std::filesystem::path& export_path) {
  Local local;
  if (auto bytes = read_file_quietly(kept_path)) local.kept = read_kept(*bytes);
  local.have_copy = readable(export_path);
  return local;
}

// Without content, failure holds the reason for the caller's log.
struct Download {
  std::optional<std::string> content;
  std::string failure;
};

// The remaining pieces after a first piece of `first_length` bytes of `total`.
awaitable<Download> fetch_pieces(app::App& app, const std::string& url, std::string first,
                                 std::uint64_t total, const std::optional<std::string>& etag) {
  Download download;
  std::string buffer;
  // Room for the whole export at once, so that appending pieces doesn't regrow and copy the
  // buffer. The caller has already held total against largest_export.
  buffer.reserve(total);
  buffer += first;
  first = {};
  std::vector<Spawned<app::Result<std::string>>> pieces;
  // Starts at what really arrived, and both ends of a range are inclusive. With pieces of 100
  // bytes, a full first piece and a total of 250, this asks for 100-199 and 200-249.
  for (std::uint64_t start = buffer.size(); start < total; start += piece_bytes) {
    const std::uint64_t last = std::min(total - 1, start + piece_bytes - 1);
    // All the pieces are spawned at once; the permits taken in fetch_export set how many requests
    // run together.
    pieces.emplace_back(app.runtime(), fetch_export(app, url, start, last, etag));
  }
  std::size_t next = 0;
  // Awaited in the order of their ranges, not of their arrival, because each piece is appended
  // straight to the buffer.
  for (; next < pieces.size(); ++next) {
    std::optional<app::Result<std::string>> piece;
    std::exception_ptr error;
    try {
      piece.emplace(co_await pieces[next].result());
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      download.failure = exception_text(error);
      break;
    }
    if (!piece->ok()) {
      download.failure = piece->sentence();
      break;
    }
    buffer += piece->value();
  }
  // True only after a break above: the pieces before this one are finished, and the later ones are
  // cancelled since their bytes have no use now.
  if (next < pieces.size()) {
    for (std::size_t i = next + 1; i < pieces.size(); ++i) pieces[i].cancel();
  } else if (buffer.size() != total) {
    // fetch_export checks each piece's exact length, so this catches a first piece longer than the
    // stated total: 300 bytes of 250 ask for no more pieces and end here.
    download.failure = fmt::format("{} of {} bytes", buffer.size(), total);
  } else {
    download.content = std::move(buffer);
  }
  // The pieces' freed memory would stay with the allocator beside the conversion that follows.
  ::malloc_trim(0);
  co_return download;
}

// The first request of a download and what follows from its answer: new content, the local copy
// still current (304), no such export (404, 410), or a failure text.
struct Asked {
  // Starts as failed, so a path that sets no other kind counts as a failure.
  enum class Kind { content, current, missing, failed } kind = Kind::failed;
  std::string content;
  std::optional<std::string> etag;
  std::string failure;
};

// Reads the first answer into `asked`; the first piece when it is a 206.
std::optional<std::string> take_answer(const http::Response& response, Asked& asked,
                                       std::optional<std::string>& range) {
  std::optional<std::string> first_piece;
  asked.etag = header_of(response, "ETag");
  range = header_of(response, "Content-Range");
  // A 200 means the store ignored the range and sent the whole export, hence the larger limit; a
  // 206 may bring no more than the one piece asked for.
  switch (response.status) {
    case 200:
    case 206: {
      auto body =
          net::read_body_limited(response, response.status == 200 ? largest_export : piece_bytes, service);
      if (!body.ok()) {
        asked.failure = body.sentence();
      } else if (response.status == 200) {
        asked.kind = Asked::Kind::content;
        asked.content = std::move(body.value());
      } else {
        // The kind stays failed for now: ask_store turns it into content once the remaining pieces
        // have arrived.
        first_piece = std::move(body.value());
      }
      break;
    }
    case 304:
      asked.kind = Asked::Kind::current;
      break;
    case 404:
    case 410:
      asked.kind = Asked::Kind::missing;
      break;
    default:
      asked.failure = std::to_string(response.status);
  }
  return first_piece;
}

// Asks for the first piece without knowing the export's size, so that one request settles whether
// there is anything new. The Content-Range of a 206 then gives the total for the remaining pieces.
awaitable<Asked> ask_store(app::App& app, OpenAip& state, const std::string& name,
                           const std::optional<std::string>& condition) {
  Asked asked;
  const std::string url = openaip_url() + "/openaip-system-exports/" + name;
  std::optional<std::string> first_piece;
  std::optional<std::string> range;
  {
    // Released once the answer's body is read: the pieces take permits of their own.
    Semaphore::Permit permit = co_await state.permits.acquire();
    http::Request request;
    request.url = url;
    request.headers.push_back({"Range", fmt::format("bytes=0-{}", piece_bytes - 1)});
    if (condition) request.headers.push_back({"If-None-Match", *condition});
    // Not the piece's size, since a store that ignores the range answers with the whole export.
    request.body_cap = largest_export;
    auto outcome = co_await openaip_client().request(app.runtime(), std::move(request));
    if (outcome.ok()) {
      first_piece = take_answer(outcome.response(), asked, range);
    } else {
      asked.failure = net::request_error_message(service, outcome.error());
    }
  }
  if (first_piece) {
    const auto total = range ? content_range_total(*range) : std::nullopt;
    if (!total) {
      // Both this and the size test come before fetch_pieces, which reserves memory for the whole
      // total.
      asked.failure = "no length";
    } else if (*total > largest_export) {
      asked.failure = fmt::format("{} bytes", *total);
    } else {
      auto download = co_await fetch_pieces(app, url, std::move(*first_piece), *total, asked.etag);
      if (download.content) {
        asked.kind = Asked::Kind::content;
        asked.content = std::move(*download.content);
      } else {
        asked.failure = std::move(download.failure);
      }
    }
  }
  co_return asked;
}

// Added after the full name instead of replacing the extension: "cz_asp.geojson" has its record in
// "cz_asp.geojson.kept".
std::filesystem::path kept_path_of(const std::filesystem::path& path) {
  return std::filesystem::path(path).concat(".kept");
}

// A copy in the folder that can't be used goes with its record: kept, it would be asked for only
// on condition, and the store's 304 would keep it for good. The next load downloads it whole.
void drop_broken_copy(const InFolder* in_folder) {
  // Null when the bytes came straight from a download and not from the folder.
  if (!in_folder) return;
  std::error_code ignored;
  std::filesystem::remove(in_folder->path, ignored);
  std::filesystem::remove(kept_path_of(in_folder->path), ignored);
}

// The blocking load's reading and conversion of one export.
template <class Convert>
auto convert_one(OpenAip& state, std::string_view country, std::string_view layer, Update update,
                 Convert convert) -> decltype(convert(std::string())) {
  using Out = decltype(convert(std::string()));
  // Held through reading and converting, so that loads of several countries take turns with this
  // memory-heavy work.
  std::lock_guard one_at_a_time(state.converting);
  std::string bytes;
  const auto* in_folder = std::get_if<InFolder>(&update);
  if (auto* held = std::get_if<std::string>(&update)) {
    // Freshly downloaded content is taken over as it is, without reading it back from the folder.
    bytes = std::move(*held);
  } else if (in_folder) {
    auto read = read_file_quietly(in_folder->path);
    if (!read) {
      log::warn("openaip", "openaip: {}'s {}: {} can't be read", country, layer,
                in_folder->path.filename().string());
      drop_broken_copy(in_folder);
      return Out{};
    }
    bytes = std::move(*read);
  } else {
    // No export to convert: the layer stays empty, and the country's other layers are still
    // loaded.
    return Out{};
  }
  try {
    return convert(std::move(bytes));
  } catch (const rec::Error& e) {
    // Only the reader's own errors are turned into an empty layer here; other exceptions leave the
    // function and end the whole load.
    log::warn("openaip", "openaip: {}'s {}: {}", country, layer, e.what());
    drop_broken_copy(in_folder);
    return Out{};
  }
}

// The reader's records outlive the bytes only as long as reading takes.
template <class Records, class Read>
Records read_dropping(std::string bytes, Read read) {
  Records records = read(bytes);
  // Swapping frees the memory, where clear() would keep the capacity. A parameter may live until
  // the caller's full expression ends, which here includes the conversion, so waiting for its
  // destructor could keep text and records side by side. The returned records must therefore hold
  // no views into the text.
  std::string().swap(bytes);
  return records;
}

// The updates come in the order of export_file_names: airspaces, navaids, reporting points,
// airports. Layers are converted one after another, and each text is moved out of the array and
// dropped before the next.
std::shared_ptr<const OpenAipData> blocking_load(OpenAip& state, const Clock& clock,
                                                 const std::string& country, std::array<Update, 4> updates) {
  const auto start = clock.mono_now();
  auto data = std::make_shared<OpenAipData>();
  data->airspaces = convert_one(state, country, "airspaces", std::move(updates[0]), [](std::string bytes) {
    return convert_airspaces(read_dropping<Collection<AirspaceIn>>(std::move(bytes), read_airspace_export));
  });
  data->navaids = convert_one(state, country, "navaids", std::move(updates[1]), [](std::string bytes) {
    return convert_navaids(read_dropping<Collection<NavaidIn>>(std::move(bytes), read_navaid_export));
  });
  data->points =
      convert_one(state, country, "reporting points", std::move(updates[2]), [](std::string bytes) {
        return convert_points(read_dropping<Collection<PointIn>>(std::move(bytes), read_point_export));
      });
  data->frequencies = convert_one(state, country, "airports", std::move(updates[3]), [](std::string bytes) {
    return convert_airports(read_dropping<std::vector<AirportIn>>(std::move(bytes), read_airport_export));
  });
  log::info("openaip", "openaip: read {} in {:.1f} s: {} airspaces, {} navaids, {} airports' frequencies",
            country, seconds_since(clock, start), data->airspaces.size(), data->navaids.size(),
            data->frequencies.size());
  return data;
}

// The due test and, when due, the store's answer with what it does to the folder.
awaitable<Update> refresh(app::App& app, OpenAip& state, const std::string& name,
                          const std::filesystem::path& folder, Local local) {
  const Clock& clock = app.clock();
  const auto path = folder / name;
  const auto kept_path = kept_path_of(path);
  // What serves when the store isn't asked, when it answers 304, or when asking fails while a copy
  // exists.
  const Update at_hand = local.have_copy ? Update(InFolder{path}) : Update(NoExport{});
  Update update = at_hand;
  // Due once the last check is recheck_seconds old, or at once when there is neither a copy nor a
  // record that the export is missing. A recorded absence thus spares the store a request until
  // the interval has passed.
  const bool due = clock.now_unix_seconds() - local.kept.checked >= recheck_seconds ||
                   (!local.have_copy && !local.kept.missing);
  if (due) {
    const auto start = clock.mono_now();
    // An ETag without the copy it belongs to isn't sent.
    const std::optional<std::string> condition = local.have_copy ? local.kept.etag : std::nullopt;
    Asked asked = co_await ask_store(app, state, name, condition);
    switch (asked.kind) {
      case Asked::Kind::current: {
        // Only the time of the check changes; the ETag still belongs to the copy in the folder.
        Kept renewed = local.kept;
        renewed.checked = clock.now_unix_seconds();
        write_kept(kept_path, renewed);
        break;
      }
      case Asked::Kind::missing: {
        // The absence itself is recorded, with no ETag, so that the next loads don't ask again
        // before the recheck. An old copy is removed, or it would be served as current.
        write_kept(kept_path, Kept{clock.now_unix_seconds(), std::nullopt, true});
        std::error_code ec;
        std::filesystem::remove(path, ec);
        update = NoExport{};
        break;
      }
      case Asked::Kind::content: {
        log::info("openaip", "openaip: {}, {} KB in {:.1f} s", name, asked.content.size() / 1024,
                  seconds_since(clock, start));
        std::string content = std::move(asked.content);
        // Captures by reference are sound because path and content live in this coroutine's frame,
        // which waits for the write to end.
        auto keep = [&path, &content] { return write_atomic(path, content); };
        // Three outcomes: empty when the blocking call threw, an error code when the write failed,
        // and a zero code when the copy is in place.
        std::optional<std::error_code> kept_error;
        try {
          kept_error = co_await app.runtime().blocking(std::move(keep));
        } catch (const std::exception&) {
        }
        if (!kept_error) {
          update = Failed{};
        } else {
          if (*kept_error) {
            log::warn("openaip", "openaip: can't keep {}: {}", name, kept_error->message());
          } else {
            // Written only after the copy, so the new ETag never stands beside older bytes.
            // Otherwise a later 304 would confirm the wrong content.
            write_kept(kept_path, Kept{clock.now_unix_seconds(), asked.etag, false});
          }
          // The content serves from memory even if the folder couldn't take it.
          update = std::move(content);
        }
        break;
      }
      case Asked::Kind::failed:
        log::warn("openaip", "openaip: {}: {}", name, asked.failure);
        // The old copy serves; without one, a known missing export is no failure.
        if (!local.have_copy) update = local.kept.missing ? Update(NoExport{}) : Update(Failed{});
        break;
    }
  }
  co_return update;
}

// Empty when the task threw, a null pointer when the load ran but had nothing. Either way the
// chart goes on with the other countries.
awaitable<std::optional<std::shared_ptr<const OpenAipData>>> load_result(
    Spawned<std::shared_ptr<const OpenAipData>>& task) {
  std::optional<std::shared_ptr<const OpenAipData>> data;
  try {
    data = co_await task.result();
  } catch (const std::exception&) {
  }
  co_return data;
}

}  // namespace

// Tab and the printable ASCII range 0x20 to 0x7e. Line breaks are out, so a value can't start
// another header line, and bytes from 0x80 up fail whether char is signed or not.
bool header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// An unreadable record counts as none at all, while an unusable ETag is dropped alone and the rest
// of the record stands.
Kept read_kept(std::string_view bytes) {
  Kept kept;
  try {
    kept = rec::read_text<Kept>(bytes, {.null_real_is_nan = false, .deep_skip = true});
  } catch (const rec::Error&) {
    return Kept{};
  }
  if (kept.etag && !header_text(*kept.etag)) kept.etag.reset();
  return kept;
}

// A failed write is only logged: the export at hand still serves, and a later load decides by
// whatever record is there.
void write_kept(const std::filesystem::path& file, const Kept& kept) {
  if (const std::error_code error = write_atomic(file, rec::to_text(kept)))
    log::warn("openaip", "openaip: can't keep {}: {}", file.filename().string(), error.message());
}

// The number after the last slash: "bytes 0-99/250" gives 250. An unknown size written as "*", an
// empty rest or a number beyond 64 bits gives nothing.
std::optional<std::uint64_t> content_range_total(std::string_view value) {
  const auto slash = value.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view rest = value.substr(slash + 1);
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
  // from_chars takes no plus sign, so a single one is removed first; a second fails the digits
  // test.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || !text::all_digits(rest)) return std::nullopt;
  std::uint64_t total = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), total);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return total;
}

// The order is a contract: load_openaip picks the names by index, and blocking_load reads the
// updates at the same places. The names also serve as file names and lock keys.
std::array<std::string, 4> export_file_names(std::string_view country) {
  const std::string c = lower_code(country);
  return {c + "_asp.geojson", c + "_nav.geojson", c + "_rpp.geojson", c + "_apt.json"};
}

std::string openaip_url() {
  std::lock_guard lock(url_mutex);
  return url_override.value_or(build::openaip_url);
}

void set_openaip_url(std::string base) {
  std::lock_guard lock(url_mutex);
  url_override = std::move(base);
}

// An entry loaded with airports serves both kinds of caller, but one loaded without them can't
// serve a caller who wants them. Expired entries are passed over here, not removed. The code must
// match exactly, so callers use one letter case.
std::shared_ptr<const OpenAipData> OpenAip::find(std::string_view country, bool with_airports,
                                                 std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (const auto& entry : loaded_) {
    if (entry.country == country && (entry.with_airports || !with_airports) && now < entry.expires)
      return entry.data;
  }
  return nullptr;
}

// One entry per country, newest first; a sixth country pushes out the one stored longest ago.
// Charts still using that data keep it alive through their shared pointers.
void OpenAip::store(LoadedCountry entry) {
  std::lock_guard lock(mutex_);
  std::erase_if(loaded_, [&](const LoadedCountry& e) { return e.country == entry.country; });
  loaded_.insert(loaded_.begin(), std::move(entry));
  if (loaded_.size() > 5) loaded_.resize(5);
}

std::vector<std::string> OpenAip::countries() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : loaded_) out.push_back(entry.country);
  return out;
}

OpenAip& openaip_state(app::App& app) {
  return app.manage<OpenAip>();
}

// The arguments are taken by value because this runs as a spawned task, after the loop that
// created it has moved on.
awaitable<app::Result<std::string>> fetch_export(app::App& app, std::string url, std::uint64_t first,
                                                 std::uint64_t last, std::optional<std::string> etag) {
  OpenAip& state = openaip_state(app);
  Semaphore::Permit permit = co_await state.permits.acquire();
  http::Request request;
  request.url = std::move(url);
  request.headers.push_back({"Range", fmt::format("bytes={}-{}", first, last)});
  // Makes the store refuse the piece if the export has changed since the first answer, so pieces
  // of two versions are never joined.
  if (etag) request.headers.push_back({"If-Match", *etag});
  // Both ends count: bytes 0-99 are 100 bytes.
  const std::uint64_t length = last - first + 1;
  request.body_cap = length;
  auto outcome = co_await openaip_client().request(app.runtime(), std::move(request));
  std::optional<app::Result<std::string>> result;
  if (!outcome.ok()) {
    result.emplace(app::Failure(net::request_error_message(service, outcome.error())));
  } else if (outcome.response().status != 206) {
    // Even a 200 is refused, since it would bring the whole export where one piece belongs.
    result.emplace(app::Failure(
        fmt::format("{} for bytes {}-{}", http::status_line(outcome.response().status), first, last)));
  } else {
    auto body = net::read_body_limited(outcome.response(), length, service);
    if (!body.ok()) {
      result.emplace(app::Failure(body.sentence()));
    } else if (body.value().size() != length) {
      // A short piece would shift everything appended after it, so the length must match exactly.
      result.emplace(app::Failure(fmt::format("{} bytes for {}-{}", body.value().size(), first, last)));
    } else {
      result.emplace(std::move(body.value()));
    }
  }
  co_return std::move(*result);
}

awaitable<Update> update_export(app::App& app, std::string name) {
  OpenAip& state = openaip_state(app);
  // One update per export at a time: whoever waited here then reads the copy and record the other
  // has just written, and usually needs no request.
  auto export_lock = state.locks.lock_for(name);
  AsyncMutex::Guard guard = co_await export_lock->lock();
  // Stands when there is no data folder or when reading the local state throws.
  Update update = Failed{};
  if (const auto folder = openaip_folder()) {
    const auto path = *folder / name;
    auto read = [kept_path = kept_path_of(path), path] { return read_local(kept_path, path); };
    std::optional<Local> local;
    try {
      local = co_await app.runtime().blocking(std::move(read));
    } catch (const std::exception&) {
    }
    if (local) update = co_await refresh(app, state, name, *folder, std::move(*local));
  }
  co_return update;
}

namespace {
// The airport export is asked for only by the first country of a chart.
awaitable<Update> update_wanted(app::App& app, std::string name, bool wanted) {
  // An export that isn't wanted counts as absent, not failed, so it doesn't shorten the country's
  // time in memory.
  Update update = NoExport{};
  if (wanted) update = co_await update_export(app, std::move(name));
  co_return update;
}
}  // namespace

awaitable<std::shared_ptr<const OpenAipData>> load_openaip(app::App& app, std::string country,
                                                           std::size_t position) {
  OpenAip& state = openaip_state(app);
  // Only the chart's first country brings the airports' frequencies, so the same country may be
  // loaded again when it later comes first.
  const bool with_airports = position == 0;
  auto country_lock = state.locks.lock_for(country);
  AsyncMutex::Guard guard = co_await country_lock->lock();
  // Looked up after taking the lock, so a second load of the same country finds what the first one
  // stored.
  std::shared_ptr<const OpenAipData> data = state.find(country, with_airports, app.clock().mono_now());
  if (!data) {
    const auto names = export_file_names(country);
    // These calls only create the coroutines, which start when awaited; joined by && below, the
    // four run concurrently.
    auto airspaces = update_export(app, names[0]);
    auto navaids = update_export(app, names[1]);
    auto points = update_export(app, names[2]);
    auto airports = update_wanted(app, names[3], with_airports);
    auto all =
        co_await (std::move(airspaces) && std::move(navaids) && std::move(points) && std::move(airports));
    std::array<Update, 4> updates{std::move(std::get<0>(all)), std::move(std::get<1>(all)),
                                  std::move(std::get<2>(all)), std::move(std::get<3>(all))};
    bool failed = false;
    for (auto& u : updates) {
      if (std::holds_alternative<Failed>(u)) {
        failed = true;
        // From here on a failure looks like an absent export; only the flag remembers it, for the
        // shorter lifetime.
        u = NoExport{};
      }
    }
    const auto none = [](const Update& u) { return std::holds_alternative<NoExport>(u); };
    // Reporting points aren't counted: with nothing but them at hand, no load is made and the
    // result stays null.
    if (!(none(updates[0]) && none(updates[1]) && none(updates[3]))) {
      auto load = [&state, &clock = app.clock(), country, updates = std::move(updates)]() mutable {
        return blocking_load(state, clock, country, std::move(updates));
      };
      try {
        data = co_await app.runtime().blocking(std::move(load));
      } catch (const std::exception&) {
      }
      if (data) {
        state.store({country, app.clock().mono_now() + (failed ? kept_after_failure : kept_in_memory),
                     with_airports, data});
      }
    }
  }
  co_return data;
}

awaitable<app::Result<app::JsonText>> airport_chart(app::App& app, std::string code) {
  // Spaces around the code and its letter case don't matter: " lkpr " is looked up as "LKPR".
  const std::string normalised = text::upper_text(text::trim_text(code));
  std::optional<app::Result<app::JsonText>> answer;
  const auto airport = airports::airport_with_runways(normalised);
  if (!airport) {
    answer.emplace(app::Failure(normalised + " isn't in the list of airports"));
  } else {
    const double latitude = airport->place.latitude, longitude = airport->place.longitude;
    std::vector<std::string> countries;
    // The airport's own country goes first, because position 0 is the one loaded with airports. If
    // the airport has none, the first nearby country takes that place.
    if (airport->country && !airport->country->empty()) countries.push_back(*airport->country);
    for (auto& c : airports::airports_within(latitude, longitude, countries_reach_nm)) {
      if (std::find(countries.begin(), countries.end(), c) == countries.end())
        countries.push_back(std::move(c));
    }
    std::vector<Spawned<std::shared_ptr<const OpenAipData>>> loads;
    for (std::size_t i = 0; i < countries.size(); ++i) {
      // All the loads start here and run side by side; the loop below only collects them, in the
      // order of the countries.
      loads.emplace_back(app.runtime(), load_openaip(app, lower_code(countries[i]), i));
    }
    std::vector<std::shared_ptr<const OpenAipData>> kept;
    for (auto& load : loads) {
      auto data = co_await load_result(load);
      if (data && *data) kept.push_back(std::move(*data));
    }
    // The chart fails only when no country gave data; otherwise it is built from those that did.
    if (kept.empty()) {
      answer.emplace(app::Failure(std::string(no_data)));
    } else {
      answer.emplace(app::JsonText{build_airport_chart(normalised, latitude, longitude, kept).serialize()});
    }
  }
  co_return std::move(*answer);
}

void register_openaip_commands(app::Commands& commands) {
  commands.async("airport_chart", {"code"},
                 [](app::App& app, std::string code) -> awaitable<app::Result<app::JsonText>> {
                   return airport_chart(app, std::move(code));
                 });
}

}  // namespace tbn::openaip
