/*
 * Sends HTTP requests through libcurl and turns each result into a response or an error. A
 * client's send takes an easy handle from its pool, runs perform on it and gives the handle back;
 * during the transfer, callbacks fill one Transfer with the head and body. Redirects are left to
 * libcurl unless the client has a rule or the request needs to stay at its origin, when send
 * follows them one by one. libcurl is loaded once for the process by the first request, and has to
 * be ready before a pool is used. A process-wide flag makes running and later transfers stop.
 */
#include "net/http.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "core/log.h"
#include "net/curl_library.h"

// Test programs define this to route a transfer to their TLS fakes on loopback; the program never
// does, so nothing can point its clients elsewhere or make them trust another certificate.
extern "C" [[gnu::weak]] void tbn_http_test_transfer(void* curl);

namespace tbn::http {
namespace {

// Goes from false to true once and is never reset. Relaxed order is enough, as no other data is
// published through it.
std::atomic<bool> exiting{false};

constexpr std::string_view kCancelled = "the transfer was cancelled as the program closes";

// Folds only A to Z, so the result doesn't depend on the locale. Header names are compared this
// way.
bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Also takes CR and LF off the end, so the blank line that closes a head comes out empty in
// on_header.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A cause is added only when the text so far doesn't already say it.
void add_cause(std::string& text, std::string_view cause) {
  if (cause.empty() || text.find(cause) != std::string::npos) return;
  if (!text.empty()) text += ": ";
  text += cause;
}

// The search goes on from the same place, since erasing moves the rest of the text there. An empty
// part would be found forever, hence the early return.
void remove_all(std::string& text, std::string_view part) {
  if (part.empty()) return;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.erase(at, part.size());
}

// Leaves out 300, 304 and 305, which are handed to the caller as they are.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl as the first request loaded and set it up: its calls, or why every request fails (logged
// once). Never freed: clients kept in statics give their handles back at exit.
struct Curl {
  std::optional<CurlLibrary> library;
  std::string failure;
};

const Curl& loaded_curl() {
  // A function's static is initialised once even when several threads arrive together; the others
  // wait for it. A failure is kept too, so loading isn't tried again.
  static const Curl* const curl = [] {
    auto* c = new Curl;
    c->library = load_curl("libcurl.so.4", c->failure);
    if (c->library) {
      const CurlCalls& lib = c->library->calls;
      if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        c->failure = "libcurl couldn't be set up";
      } else {
        const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
        // A libcurl without TLS is refused as a whole, so plain http requests fail with it as
        // well.
        if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) c->failure = "libcurl has no TLS";
      }
    }
    if (!c->failure.empty()) log::error("link", "link: {}", c->failure);
    return c;
  }();
  return *curl;
}

// Only reached once `Client::send` found libcurl ready.
const CurlCalls& curl_calls() {
  return loaded_curl().library->calls;
}

// What one transfer gathers through libcurl's callbacks.
struct Transfer {
  bool head = false;
  bool curl_follows = false;
  std::uint64_t cap = 0;
  BodySink* sink = nullptr;
  // A view into the request, which must stay alive until the transfer is over.
  std::string_view body;      // the request's, given to libcurl piece by piece
  std::size_t body_sent = 0;  // of `body`
  bool answered = false;      // a head came since the body was last given from its start
  Response response;
  long block_status = 0;
  bool headers_done = false;  // the final answer's head has come
  // Tells a stop made by the callbacks from a failure: libcurl reports both as an error code, but
  // this one still gives a response.
  bool stopped_for_cap = false;
  bool cancelled = false;
};

// libcurl calls this regularly during a transfer, also while no data moves. A nonzero return makes
// it abort.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (!exiting.load(std::memory_order_relaxed)) return 0;
  static_cast<Transfer*>(user)->cancelled = true;
  return 1;
}

// Hands out the next piece and then 0, which libcurl takes as the end. A body of 10 bytes with
// room for 4 goes as 4, 4, 2.
std::size_t on_read(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = std::min(size * count, t.body.size() - t.body_sent);
  std::memcpy(data, t.body.data() + t.body_sent, bytes);
  t.body_sent += bytes;
  return bytes;
}

// libcurl sends a body again from its start to follow a redirect, and also, unasked, when a reused
// connection turned out closed before any answer came: the peer may have acted on it all the same,
// so a body goes again only once an answer to it has come.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto& t = *static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET || !t.answered) return CURL_SEEKFUNC_FAIL;
  // Each answer allows one resend: the next needs another answer first.
  t.answered = false;
  t.body_sent = 0;
  return CURL_SEEKFUNC_OK;
}

// libcurl passes one header line at a time, for each head of the transfer, including informational
// ones and redirects. Returning anything but the line's size aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new head: an informational answer or a redirect came before it.
    t.answered = true;
    // Headers of an earlier head are dropped, so the response ends up with those of the last one
    // only.
    t.response.headers.clear();
    t.response.content_length.reset();
    t.headers_done = false;
    t.block_status = 0;
    if (auto blank = line.find(' '); blank != std::string_view::npos) {
      const std::string_view rest = line.substr(blank + 1);
      // Reads up to three digits after the first space: "HTTP/1.1 404 Not Found" gives 404. With
      // no digits there, the status stays 0.
      std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), t.block_status);
    }
    return bytes;
  }
  if (trim(line).empty()) {
    // The end of an informational head: the real one is still to come, so headers_done stays
    // false.
    if (t.block_status < 200) return bytes;
    // A redirect without a Location can't be followed, so it counts as the final answer even when
    // libcurl follows redirects.
    const bool followed = t.curl_follows && is_redirect(t.block_status) && t.response.header("location");
    if (followed) return bytes;
    t.headers_done = true;
    t.response.status = static_cast<std::uint16_t>(t.block_status);
    // Stops before any of the body arrives when the announced length is over the cap. A HEAD
    // answer is exempt, as its length describes a body that isn't sent.
    if (!t.head && t.response.content_length && *t.response.content_length > t.cap) {
      t.response.too_long = true;
      t.stopped_for_cap = true;
      return 0;
    }
    return bytes;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  Header header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
  if (same_ascii_case(header.name, "content-length")) {
    std::uint64_t length = 0;
    const auto [end, ec] =
        std::from_chars(header.value.data(), header.value.data() + header.value.size(), length);
    // Only a value that is a number to its last character counts. "12, 12" leaves the length
    // unknown, though the header itself is kept.
    if (ec == std::errc() && end == header.value.data() + header.value.size())
      t.response.content_length = length;
  }
  t.response.headers.push_back(std::move(header));
  return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Only a successful answer streams to the sink. The body of an error answer is gathered in the
  // response instead, so the caller can read it without the sink seeing it.
  if (t.sink != nullptr && t.response.success()) {
    if (t.sink->take(std::string_view(data, bytes), t.response.content_length)) return bytes;
    t.response.too_long = true;
    t.stopped_for_cap = true;
    return 0;
  }
  // Checked before appending: with a cap of 100 and 96 bytes held, a piece of 8 would make 104, so
  // it is refused whole and the 96 stay.
  if (t.response.body.size() + bytes > t.cap) {
    t.response.too_long = true;
    t.stopped_for_cap = true;
    return 0;
  }
  t.response.body.append(data, bytes);
  return bytes;
}

// Owns the list libcurl reads during the transfer. libcurl doesn't copy it, so this must outlive
// easy_perform.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_calls().slist_free_all(list); }
  void add(const std::string& line) {
    // On failure slist_append returns null and leaves the old list as it was, so the list is
    // replaced only on success. Otherwise the earlier lines would leak.
    if (curl_slist* more = curl_calls().slist_append(list, line.c_str())) list = more;
  }
};

const char* method_name(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::head:
      return "HEAD";
    case Method::post:
      return "POST";
    case Method::put:
      return "PUT";
    case Method::patch:
      return "PATCH";
    case Method::del:
      return "DELETE";
  }
  return "GET";
}

}  // namespace

Request Request::post_json(std::string url, std::string json) {
  Request request;
  request.method = Method::post;
  request.url = std::move(url);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(json);
  return request;
}

// Makes an answer's status into an error: 404 reads "the answer was 404 Not Found", and the number
// is kept beside the text.
Error Error::refused(std::uint16_t status) {
  return {Kind::status, "the answer was " + status_line(status), status};
}

// Gives the first header of that name; later ones with the same name aren't joined to it. The view
// points into this response and ends with it.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (same_ascii_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// Code and reason for messages. The reason comes from this table, not from the server, and a code
// outside it, such as 299, gives "299 <unknown status code>".
std::string status_line(std::uint16_t status) {
  static constexpr std::array<std::pair<std::uint16_t, const char*>, 62> kReasons = {{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  }};
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status) + " <unknown status code>";
}

// Idle easy handles, each keeping its own connections for the next request, and the name and TLS
// session caches they share.
struct Client::Pool {
  // Guards the idle list and the making of the share. It isn't held during transfers.
  std::mutex mutex;
  std::vector<CURL*> idle;
  // Made by the first request, so that making a client loads nothing; read once a handle is taken.
  CURLSH* share = nullptr;
  // One lock for each kind of shared data, indexed by libcurl's own number for it, so threads
  // using the name cache don't wait for those using TLS sessions.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The caller holds the pool's mutex, so only one share is made.
  void make_share() {
    const CurlCalls& lib = curl_calls();
    share = lib.share_init();
    if (share == nullptr) throw std::runtime_error("http client");
    lib.share_setopt(
        share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
          static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
        });
    lib.share_setopt(
        share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
          static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
        });
    // The callbacks get this address back, so the pool mustn't move. The client keeps it behind a
    // pointer, and moving a client leaves it in place.
    lib.share_setopt(share, CURLSHOPT_USERDATA, this);
    lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() {
    if (share == nullptr) return;
    // Handles go first, because libcurl refuses to clean up a share that a handle still uses.
    // Without a share no handle was ever made, hence the early return.
    for (CURL* handle : idle) curl_calls().easy_cleanup(handle);
    curl_calls().share_cleanup(share);
  }

  CURL* take() {
    {
      std::lock_guard lock(mutex);
      if (share == nullptr) make_share();
      if (!idle.empty()) {
        // Takes the handle given back last, whose connections are the likeliest to be still open.
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    // Made outside the lock; there are as many handles as there were transfers at one time.
    CURL* handle = curl_calls().easy_init();
    if (handle == nullptr) throw std::runtime_error("http client");
    return handle;
  }
  void give_back(CURL* handle) {
    std::lock_guard lock(mutex);
    idle.push_back(handle);
  }
};

Client::Client(ClientOptions options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {}

// Defaulted here rather than in the class, as destroying the pool needs its full type, which only
// this file has.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

const ClientOptions& Client::options() const {
  return options_;
}

namespace {

// One transfer with libcurl, following redirects itself unless `follow` is false.
Outcome perform(CURL* curl, CURLSH* share, const ClientOptions& options, const Request& request,
                bool follow) {
  const CurlCalls& lib = curl_calls();
  // Clears the options of the handle's last request, whose pointers led to objects that are gone
  // by now. Open connections survive a reset.
  lib.easy_reset(curl);
  if (exiting.load(std::memory_order_relaxed))
    return Error(Error::Kind::unreachable, std::string(kCancelled));
  Transfer t;
  t.head = request.method == Method::head;
  t.curl_follows = follow;
  t.cap = request.body_cap;
  t.sink = request.body_sink;
  t.body = request.body;

  HeaderList headers;
  bool typed = false;
  for (const Header& h : request.headers) {
    typed = typed || same_ascii_case(h.name, "content-type");
    // libcurl drops a header written "Name:"; "Name;" sends it empty.
    headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // No "Expect: 100-continue" round trip before a body.
  headers.add("Expect:");
  // A body the request gives no type goes without one, not as libcurl's form.
  if (!typed) headers.add("Content-Type:");

  char error_buffer[CURL_ERROR_SIZE] = {};
  lib.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which wouldn't work well with several
  // threads.
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Other schemes libcurl knows, such as file, are refused here and, by the next line, as redirect
  // targets.
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 asks that the certificate be for the host in the address; the line above asks that its chain
  // be valid.
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.easy_setopt(curl, CURLOPT_SHARE, share);
  lib.easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Limits the whole transfer, body included, and the request's own limit goes before the
  // client's.
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                  static_cast<long>(request.timeout.value_or(options.timeout).count()));
  if (request.stall_timeout) {
    // Gives up once the speed stays under 1 byte a second for the given time, so a slow but living
    // download goes on.
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout->count()));
  }
  if (options.connect_timeout)
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.redirects.most));
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Progress is off by default, and on_progress wouldn't be called; without it cancel_transfers
  // couldn't stop a running transfer.
  lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  if (tbn_http_test_transfer != nullptr) tbn_http_test_transfer(curl);

  switch (request.method) {
    case Method::get:
      lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case Method::head:
      lib.easy_setopt(curl, CURLOPT_NOBODY, 1L);
      break;
    case Method::post:
    case Method::put:
    case Method::patch:
    case Method::del:
      if (request.method != Method::post)
        lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(request.method));
      // A DELETE without a body goes without one, while an empty POST, PUT or PATCH still
      // announces a length of 0.
      if (request.method != Method::del || !request.body.empty()) {
        // Read through the callbacks rather than given whole, so that on_seek decides a resend.
        lib.easy_setopt(curl, CURLOPT_POST, 1L);
        lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        lib.easy_setopt(curl, CURLOPT_READFUNCTION, &on_read);
        lib.easy_setopt(curl, CURLOPT_READDATA, &t);
        lib.easy_setopt(curl, CURLOPT_SEEKFUNCTION, &on_seek);
        lib.easy_setopt(curl, CURLOPT_SEEKDATA, &t);
      }
      break;
  }

  const CURLcode code = lib.easy_perform(curl);
  // Looked at before the code, since an abort from on_progress comes back as an ordinary libcurl
  // error.
  if (t.cancelled) {
    log::info("link", "link: {}", kCancelled);
    return Error(Error::Kind::unreachable, std::string(kCancelled));
  }
  if (code == CURLE_OK || t.stopped_for_cap) {
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) t.response.status = static_cast<std::uint16_t>(status);
    return std::move(t.response);
  }

  std::string text = lib.easy_strerror(code);
  add_cause(text, trim(error_buffer));
  // Takes the address out of the text, so that whatever it carries in its query doesn't end up in
  // messages or logs.
  remove_all(text, request.url);
  const Error::Kind kind = code == CURLE_OPERATION_TIMEDOUT ? Error::Kind::timed_out
                           : t.headers_done                 ? Error::Kind::unreadable
                                                            : Error::Kind::unreachable;
  // Once the final head has come the caller still gets status and headers, with the failure beside
  // them: a 200 whose connection drops midway is a response with a body_error of kind unreadable.
  // A failure before that is an Error alone.
  if (t.headers_done) {
    t.response.body_error = Error(kind, std::move(text));
    return std::move(t.response);
  }
  return Error(kind, std::move(text));
}

// Two addresses have the same origin when all three parts are equal.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// The address's scheme, host and port as libcurl reads them (the port filled in for the scheme).
std::optional<Origin> origin_of(const std::string& url) {
  const CurlCalls& lib = curl_calls();
  CURLU* parts = lib.url();
  if (parts == nullptr) return std::nullopt;
  std::optional<Origin> origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (lib.url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      lib.url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      lib.url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      lib.url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = Origin{scheme, host, port};
    for (char& c : origin->host) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // A part that wasn't reached is still null, which curl_free accepts.
  lib.free(scheme);
  lib.free(host);
  lib.free(port);
  lib.url_cleanup(parts);
  return origin;
}

}  // namespace

// Doesn't wait: running transfers end when libcurl next calls on_progress, and new ones are
// refused at the start of perform.
void cancel_transfers() {
  exiting.store(true, std::memory_order_relaxed);
}

Outcome Client::send(const Request& request) const {
  // Must come before the pool is asked for a handle, which already calls into libcurl.
  if (const Curl& curl = loaded_curl(); !curl.failure.empty())
    return Error(Error::Kind::unreachable, curl.failure);
  // The handle goes back to the pool when the transfer is over, however it ended.
  struct Lease {
    Pool& pool;
    CURL* handle;
    ~Lease() { pool.give_back(handle); }
    CURL* get() const { return handle; }
  } lease{*pool_, pool_->take()};
  const Redirects& redirects = options_.redirects;
  // A request with an Authorization header is held to its origin even if the client doesn't ask
  // for it, so the credentials don't follow a redirect elsewhere.
  const bool same_origin = redirects.same_origin || std::ranges::any_of(request.headers, [](const Header& h) {
                             return same_ascii_case(h.name, "authorization");
                           });
  // With no rule to ask, libcurl follows the redirects itself; a limit of 0 returns the redirect
  // as the answer.
  if (!redirects.check && !same_origin)
    return perform(lease.get(), pool_->share, options_, request, redirects.most > 0);

  // Each redirect is put to the client's rule before it is followed.
  const std::optional<Origin> first = origin_of(request.url);
  Request current = request;
  for (std::size_t visited = 1;; ++visited) {
    // Each hop is a transfer of its own, so the timeout starts anew with each.
    Outcome outcome = perform(lease.get(), pool_->share, options_, current, false);
    if (!outcome.ok() || !is_redirect(outcome.response().status) || redirects.most == 0) return outcome;
    char* target = nullptr;
    // The Location resolved to a full address. The string belongs to the handle and is lost with
    // the next perform, so it is copied into the request before then.
    curl_calls().easy_getinfo(lease.get(), CURLINFO_REDIRECT_URL, &target);
    if (target == nullptr) return outcome;
    // With a limit of 2, the first two redirects are followed and a third is an error.
    if (visited > redirects.most) return Error(Error::Kind::unreachable, "too many redirects");
    // Compared with the first address, not the previous hop. If the first can't be read, the
    // redirect is refused.
    if (same_origin && (!first || origin_of(target) != first))
      return Error(Error::Kind::unreachable, "a redirect to another address was refused");
    if (redirects.check) {
      if (auto refusal = redirects.check(target, visited)) return Error(Error::Kind::unreachable, *refusal);
    }
    const std::uint16_t status = outcome.response().status;
    // A 303 turns every method but HEAD into a GET without a body; 301 and 302 do so for POST
    // only. 307 and 308 repeat method and body unchanged.
    if (status == 303 || ((status == 301 || status == 302) && current.method == Method::post)) {
      if (current.method != Method::head) current.method = Method::get;
      current.body.clear();
    }
    current.url = target;
  }
}

boost::asio::awaitable<Outcome> Client::request(Runtime& runtime, Request request) const {
  // The work owns its request but only points to the client, which must stay alive and in place
  // until the result is there. send blocks, so it runs through the runtime's blocking call and not
  // in the coroutine itself.
  auto work = [this, request = std::move(request)] { return send(request); };
  co_return co_await runtime.blocking(std::move(work));
}

}  // namespace tbn::http
