// tbn-harness: the program's core on the headless shell, driven by JSON lines on standard input,
// reporting on standard output, one JSON object per line. It takes its command line, HOME and the
// XDG variables as the program does.
//
//   in:  {"window":"main","invoke":"get_state","args":{}}
//        {"window":"main","invoke":"save_summary","body":"bytes","headers":{"x-flight":"id"}}
//        {"window":"main","invoke":"set_airport_banner","bodyHex":"ffd8ff","headers":{...}}  (bytes in hex)
//        {"window":"main","emit":"perf-set","payload":{...}}
//        {"window":"main","event":"focus","value":false}      ("close" asks to close the window,
//                                                              "minimise" and "restore" are the desktop's)
//        {"window":"panel","event":"place","x":10,"y":20,"width":500,"height":700}  (the pilot moves and
//                                                              sizes the window, physical pixels)
//        {"window":"main","event":"drop","paths":["/tmp/a.png"],"x":300,"y":150,"scale":1.5}
//                                                             (files dropped on the window, physical pixels)
//        {"window":"panel","look":true}                         (how the window looks and lies now)
//        {"tray":"sharing"}                                     (an entry of the tray's menu; "" the icon)
//        {"open":"panel"}
//        {"release_writes":true}                                (see --hold-writes)
//        {"release_repair":true}                                (see --hold-repair)
//        {"dialog":{"paths":["/tmp/a.gpx"]}}   the next file dialog's answer, in the order given;
//        {"dialog":{"error":"sentence"}}       the dialog fails; {"dialog":{}} or none: cancelled
//        {"shot":"/thumb/17","method":"GET","headers":[["Origin","tailbeacon://localhost"]]}
//                                                               (a page's request of the pictures' scheme)
//        {"quit":true}                                          (so does the end of the input)
//   out: {"window":"main","invoke":"get_state","answer":{...}}  or  ...,"error":"sentence"}
//        (or ...,"error":{...} for a refusal that carries a value)
//        {"event":"state","window":"main","payload":{...}}
//        {"writes":"held"}  (,"file":"<path>" for each file of the other modules held)
//        {"repair":"held"}
//        {"shot":"/thumb/17","status":200,"headers":[["Content-Type","image/jpeg"],...],"bodyHex":"ffd8"}
//        {"dialog":"save","window":"main","title":"...","name":"...","filters":[{"label":"...","extensions":["gpx"]}]}
//        {"dialog":"open","window":"main","title":"...","filters":[...]}  (a dialog shown)
//        {"request":"hide","window":"main"}                     (a window request the shell carried out)
//        {"tray":{"title":"...","checked":{"sharing":true}}}    (the tray after a change)
//        {"look":{"window":"panel","title":"...","at":[0,0],"size":[470,800],"least":[340,420],
//                 "theme":"dark","background":[20,18,24],"onTop":false,"keysOff":true}}
//                                   (background null until set; {"look":null} for a missing window)
//
// Logs go to standard error. --probes is taken out of the command line and changes nothing: every
// command the probes stood in for is built. The site is the fake named by --site=<base address>, or else
// a loopback address where nothing answers, so that a test never reaches the real site; SimBrief
// likewise with --simbrief=<base address>, openAIP's export store with --openaip=<base address>,
// the weather services with --weather=<base address> for both, the digital-ATIS service with
// --atis=<base address>, NOAA with --noaa=<base address>, the registration service with
// --adsbdb=<base address>, and Volanta with --volanta=<port>. The photo service's hosts are names
// that never resolve; --photos=<port>,<file> sends every https request to the TLS fake on that
// loopback port and trusts the certificate authority in the PEM file. The SimConnect thread looks for pipes in --pipes=<folder> and takes
// --simconnect=<client> as the value of TAILBEACON_SIMCONNECT. With --hold-writes the logbook's writer
// stops before its first piece of work, saying {"writes":"held"}, and so does every write of the files
// the whiteboard, the screenshots, the hangar and the diagnostics keep, naming the file, until a line
// releases them (the end of the input does too), so that a test can keep a module busy saving for as
// long as it needs. With
// --export-fault=<bytes> every export fails as a full disk would once that many bytes have gone to its
// file. With --no-tray-host nothing on the desktop shows the tray icon. With
// --diagnostics-round=<milliseconds>ms the diagnostics sampler takes a sample that often instead of
// every 30 s. The updater checks signatures with --update-key=<base64 of a key file> and replaces
// --program=<file> in place of the harness itself.
#include <unistd.h>

#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../fakes/photo_hosts.h"
#include "../fakes/tls_client_hook.h"
#include "../support/gate.h"
#include "airports/openaip.h"
#include "app/commands.h"
#include "briefing/simbrief.h"
#include "core/file_writes.h"
#include "core/record.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/threads.h"
#include "hangar/photos.h"
#include "hangar/registration.h"
#include "link/link_loop.h"
#include "logbook/logbook.h"
#include "net/site.h"
#include "platform/dialogs.h"
#include "platform/headless_shell.h"
#include "program/startup.h"
#include "sim/simconnect_loop.h"
#include "sim/xplane.h"
#include "transfer/export.h"
#include "transfer/import_state.h"
#include "transfer/volanta.h"
#include "updates/diagnostics_sampler.h"
#include "updates/update.h"
#include "weather/atis.h"
#include "weather/aurora.h"
#include "weather/weather.h"

namespace {

using tbn::platform::HeadlessShell;
using Json = nlohmann::ordered_json;

class Output {
 public:
  // Standard output carries the JSON lines alone: whatever else writes to it goes to standard error.
  Output() : file_(fdopen(dup(STDOUT_FILENO), "w")) { dup2(STDERR_FILENO, STDOUT_FILENO); }

  // A test reads every line as UTF-8 JSON: bytes of an echoed input that aren't UTF-8 become U+FFFD.
  void line(const std::string& text) {
    const std::string shown = tbn::text::is_utf8(text) ? text : tbn::text::lossy_utf8(text);
    const std::lock_guard lock(mutex_);
    std::fputs(shown.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  void json(const Json& value) { line(value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

 private:
  std::FILE* file_;
  std::mutex mutex_;
};

// Holds the logbook's writer until released (--hold-writes).
tbn::testing::Gate write_gate;
// Holds the imports' repair at start until released (--hold-repair).
tbn::testing::Gate repair_gate;

// The link loop's wait after a pass (--link-waits): says what the loop asked for and, once it has
// run out, that it did, where a wake cuts it short. A tenth of the time, as only what was asked counts.
boost::asio::awaitable<void> told_link_wait(Output& output, std::chrono::seconds wait) {
  const std::string seconds = std::to_string(wait.count());
  output.line(R"({"link":{"asked":)" + seconds + "}}");
  co_await tbn::sleep_for(std::chrono::milliseconds(wait) / 10);
  output.line(R"({"link":{"waited":)" + seconds + "}}");
}

void add_member(std::string& out, std::string_view key, std::string_view value) {
  if (out.size() > 1) out += ',';
  tbn::rec::append_string(out, key);
  out += ':';
  tbn::rec::append_string(out, value);
}

void add_json_member(std::string& out, std::string_view key, std::string_view json) {
  if (out.size() > 1) out += ',';
  tbn::rec::append_string(out, key);
  out += ':';
  out += json;
}

std::string answer_line(const std::string& window, const std::string& command, tbn::platform::Verdict verdict,
                        const std::string& text) {
  std::string out = "{";
  add_member(out, "window", window);
  add_member(out, "invoke", command);
  if (verdict == tbn::platform::Verdict::resolved) {
    add_json_member(out, "answer", text);
  } else if (verdict == tbn::platform::Verdict::refused_with_value) {
    add_json_member(out, "error", text);
  } else {
    add_member(out, "error", text);
  }
  return out + "}";
}

std::string event_line(const HeadlessShell::Event& event) {
  std::string out = "{";
  add_member(out, "event", event.event);
  add_member(out, "window", event.window);
  add_json_member(out, "payload", event.payload);
  return out + "}";
}

constexpr std::array<std::string_view, 6> kRequests = {"hide",     "show",       "show_inactive",
                                                       "minimise", "unminimise", "focus"};

std::string request_line(const std::string& window, tbn::platform::WindowRequest request) {
  std::string out = "{";
  add_member(out, "request", kRequests.at(static_cast<std::size_t>(request)));
  add_member(out, "window", window);
  return out + "}";
}

std::string tray_line(const HeadlessShell::TrayLook& look) {
  Json checked = Json::object();
  for (const auto& [id, on] : look.checked) checked[id] = on;
  return Json{{"tray", {{"title", look.title}, {"checked", checked}}}}.dump(-1, ' ', false,
                                                                            Json::error_handler_t::replace);
}

std::string error_line(const std::string& text) {
  std::string out = "{";
  add_member(out, "error", text);
  return out + "}";
}

Json filters_json(const std::vector<tbn::platform::FileFilter>& filters) {
  Json list = Json::array();
  for (const auto& filter : filters)
    list.push_back({{"label", filter.label}, {"extensions", filter.extensions}});
  return list;
}

// The script's answers, each dialog told on standard output as it is shown.
class HarnessDialogs final : public tbn::platform::ScriptedDialogs {
 public:
  explicit HarnessDialogs(Output& output) : output_(output) {}

  boost::asio::awaitable<tbn::platform::DialogAnswer> pick_files(tbn::platform::OpenDialog request) override {
    const Json shown = {{"dialog", "open"},
                        {"window", request.window},
                        {"title", request.title},
                        {"filters", filters_json(request.filters)}};
    output_.json(shown);
    auto answer = co_await ScriptedDialogs::pick_files(std::move(request));
    co_return answer;
  }

  boost::asio::awaitable<tbn::platform::DialogAnswer> pick_save_path(
      tbn::platform::SaveDialog request) override {
    const Json shown = {{"dialog", "save"},
                        {"window", request.window},
                        {"title", request.title},
                        {"name", request.file_name},
                        {"filters", filters_json(request.filters)}};
    output_.json(shown);
    auto answer = co_await ScriptedDialogs::pick_save_path(std::move(request));
    co_return answer;
  }

 private:
  Output& output_;
};

tbn::platform::DialogAnswer scripted_answer(const Json& script) {
  tbn::platform::DialogAnswer answer;
  if (!script.is_object()) return answer;
  if (auto paths = script.find("paths"); paths != script.end() && paths->is_array()) {
    for (const auto& path : *paths)
      if (path.is_string()) answer.paths.emplace_back(path.get<std::string>());
  }
  if (auto error = script.find("error"); error != script.end() && error->is_string())
    answer.error = error->get<std::string>();
  return answer;
}

Json look_json(HeadlessShell& shell, const std::string& window) {
  const auto look = shell.look(window);
  const auto at = shell.outer_position(window);
  const auto size = shell.inner_size(window);
  if (!look || !at || !size || !shell.spec(window)) return nullptr;
  constexpr std::array<const char*, 3> kThemes = {"light", "dark", "system"};
  const auto spec = shell.spec(window);
  Json out = {{"window", window},
              {"title", spec->title},
              {"at", {at->x, at->y}},
              {"size", {size->width, size->height}},
              {"least", {spec->min_width, spec->min_height}}};
  out["theme"] = look->theme ? Json(kThemes[static_cast<std::size_t>(*look->theme)]) : Json();
  out["background"] = look->background
                          ? Json{look->background->red, look->background->green, look->background->blue}
                          : Json();
  out["onTop"] = look->always_on_top;
  out["keysOff"] = look->browser_keys_off;
  return out;
}

std::string text_member(const Json& line, const char* key) {
  auto it = line.find(key);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Pairs of hex digits as bytes; what isn't a pair of hex digits is skipped.
std::string bytes_from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = tbn::text::hex_digit(hex[i]);
    const int low = tbn::text::hex_digit(hex[i + 1]);
    if (high >= 0 && low >= 0) bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// Deeper than any command's arguments may go (the program's reader stops at 127), and shallow
// enough that copying and writing the value again can't run out of stack.
constexpr int kMostLineDepth = 512;

void take_line(HeadlessShell& shell, HarnessDialogs& dialogs, Output& output, const std::string& text) {
  Json line;
  try {
    line = Json::parse(text, [](int depth, Json::parse_event_t, const Json&) {
      if (depth > kMostLineDepth)
        throw std::runtime_error("nested deeper than " + std::to_string(kMostLineDepth) + " levels");
      return true;
    });
  } catch (const std::exception& e) {
    output.line(error_line(std::string("unreadable line: ") + e.what()));
    return;
  }
  if (!line.is_object()) {
    output.line(error_line("a line must be an object"));
    return;
  }
  const std::string window = text_member(line, "window");
  if (line.contains("quit")) {
    // After what the lines before it asked for; a held writer finishes first.
    write_gate.open();
    repair_gate.open();
    shell.post([&shell] { shell.exit(0); });
  } else if (line.contains("release_writes")) {
    write_gate.open();
  } else if (line.contains("release_repair")) {
    repair_gate.open();
  } else if (line.contains("dialog")) {
    dialogs.answer(scripted_answer(line.at("dialog")));
  } else if (line.contains("tray")) {
    shell.tray_choose(text_member(line, "tray"));
  } else if (line.contains("open")) {
    shell.open_window(text_member(line, "open"));
  } else if (line.contains("look")) {
    shell.post([&shell, &output, window] { output.json(Json{{"look", look_json(shell, window)}}); });
  } else if (line.contains("shot")) {
    tbn::platform::SchemeRequest request;
    request.window = window;
    request.path = text_member(line, "shot");
    request.uri = "shot://localhost" + request.path;
    request.method = line.contains("method") ? text_member(line, "method") : "GET";
    if (auto headers = line.find("headers"); headers != line.end() && headers->is_array()) {
      for (const auto& pair : *headers) {
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
    std::string path = request.path;
    shell.shot_request(std::move(request), [&output,
                                            path = std::move(path)](tbn::platform::SchemeResponse response) {
      Json headers = Json::array();
      for (const auto& [name, value] : response.headers) headers.push_back({name, value});
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      hex.reserve(response.body.size() * 2);
      for (unsigned char c : response.body) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
      }
      output.json(Json{{"shot", path}, {"status", response.status}, {"headers", headers}, {"bodyHex", hex}});
    });
  } else if (line.contains("invoke")) {
    tbn::platform::Call call{
        window, text_member(line, "invoke"), line.value("args", Json::object()).dump(), {}, {}};
    if (line.contains("body")) call.body = text_member(line, "body");
    if (line.contains("bodyHex")) call.body = bytes_from_hex(text_member(line, "bodyHex"));
    if (auto headers = line.find("headers"); headers != line.end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (value.is_string()) call.headers[name] = value.get<std::string>();
      }
    }
    shell.invoke(std::move(call), [&output, window, command = text_member(line, "invoke")](
                                      tbn::platform::Verdict verdict, std::string answer) {
      output.line(answer_line(window, command, verdict, answer));
    });
  } else if (line.contains("emit")) {
    shell.page_emit(window, text_member(line, "emit"), line.value("payload", Json()).dump());
  } else if (line.contains("event")) {
    const std::string kind = text_member(line, "event");
    tbn::platform::WindowEvent event{};
    event.window = window;
    if (kind == "focus") {
      event.kind = tbn::platform::WindowEventKind::focus;
      event.focused = line.value("value", false);
    } else if (kind == "close") {
      event.kind = tbn::platform::WindowEventKind::close_requested;
    } else if (kind == "drop") {
      event.kind = tbn::platform::WindowEventKind::files_dropped;
      event.paths = line.value("paths", std::vector<std::string>{});
      event.x = line.value("x", 0.0);
      event.y = line.value("y", 0.0);
      event.scale = line.value("scale", 1.0);
    } else if (kind == "place") {
      const auto number = [&line](const char* key) { return line.value(key, 0.0); };
      (void)shell.set_outer_position(
          window, {static_cast<std::int32_t>(number("x")), static_cast<std::int32_t>(number("y"))});
      (void)shell.set_inner_size(window, {static_cast<std::uint32_t>(number("width")),
                                          static_cast<std::uint32_t>(number("height"))});
      return;
    } else if (kind == "minimise" || kind == "restore") {
      shell.request(window, kind == "minimise" ? tbn::platform::WindowRequest::minimise
                                               : tbn::platform::WindowRequest::unminimise);
      return;
    } else {
      output.line(error_line("unknown window event " + kind));
      return;
    }
    shell.window_event(std::move(event));
  } else {
    output.line(error_line("nothing to do in " + text));
  }
}

}  // namespace

int main(int argc, char** argv) {
  HeadlessShell shell;
  shell.exit_on_stop_signals();
  Output output;

  std::vector<std::string> args;
  bool hold_writes = false;
  bool hold_repair = false;
  tbn::net::set_site_url("http://127.0.0.1:9");
  tbn::briefing::set_simbrief_url("http://127.0.0.1:9");
  tbn::weather::set_weather_urls("http://127.0.0.1:9", "http://127.0.0.1:9/v1/forecast");
  tbn::openaip::set_openaip_url("http://127.0.0.1:9");
  tbn::weather::set_aurora_url("http://127.0.0.1:9");
  tbn::hangar::set_adsbdb_url("http://127.0.0.1:9");
  {
    namespace hosts = tbn::testing::photo_hosts;
    tbn::hangar::set_photo_hosts({hosts::api, hosts::main_domain, hosts::image_domain, hosts::web_host, hosts::provider});
  }
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--probes") {
      continue;
    } else if (arg == "--hold-writes") {
      hold_writes = true;
    } else if (arg == "--hold-repair") {
      hold_repair = true;
    } else if (arg.starts_with("--break-off=")) {
      tbn::transfer::set_work_hook([commands = "," + std::string(arg.substr(12)) + ","](std::string_view name) {
        if (commands.find("," + std::string(name) + ",") != std::string::npos)
          throw std::runtime_error("broken off by --break-off");
      });
    } else if (arg.starts_with("--export-fault=")) {
      tbn::transfer::set_write_fault(std::stoull(std::string(arg.substr(15))));
    } else if (arg == "--link-waits") {
      tbn::link::set_link_pause([&output](std::chrono::seconds wait) { return told_link_wait(output, wait); });
    } else if (arg == "--no-tray-host") {
      shell.set_tray_hosted(false);
    } else if (arg.starts_with("--diagnostics-round=") && arg.ends_with("ms")) {
      const std::string_view count = arg.substr(20, arg.size() - 22);
      tbn::diagnostics::set_diagnostics_round(std::chrono::milliseconds(std::stoll(std::string(count))));
    } else if (arg.starts_with("--update-key=")) {
      tbn::updates::set_update_key(std::string(arg.substr(13)));
    } else if (arg.starts_with("--program=")) {
      tbn::updates::set_program_path(std::string(arg.substr(10)));
    } else if (arg.starts_with("--site=")) {
      tbn::net::set_site_url(std::string(arg.substr(7)));
    } else if (arg.starts_with("--simbrief=")) {
      tbn::briefing::set_simbrief_url(std::string(arg.substr(11)));
    } else if (arg.starts_with("--weather=")) {
      const std::string base(arg.substr(10));
      tbn::weather::set_weather_urls(base, base + "/v1/forecast");
    } else if (arg.starts_with("--atis=")) {
      // The digital-ATIS service only; the VATSIM feed stays unreachable.
      tbn::weather::set_atis_urls(std::string(arg.substr(7)), "http://127.0.0.1:9/v3/vatsim-data.json");
    } else if (arg.starts_with("--openaip=")) {
      tbn::openaip::set_openaip_url(std::string(arg.substr(10)));
    } else if (arg.starts_with("--volanta=")) {
      tbn::volanta::set_volanta_port(static_cast<std::uint16_t>(std::stoul(std::string(arg.substr(10)))));
    } else if (arg.starts_with("--adsbdb=")) {
      tbn::hangar::set_adsbdb_url(std::string(arg.substr(9)));
    } else if (arg.starts_with("--photos=")) {
      const std::string_view value = arg.substr(9);
      const auto comma = value.find(',');
      std::ifstream authority{std::string(value.substr(comma + 1))};
      const std::string pem{std::istreambuf_iterator<char>(authority), std::istreambuf_iterator<char>()};
      tbn::testing::route_tls_to(static_cast<std::uint16_t>(std::stoul(std::string(value.substr(0, comma)))), pem);
    } else if (arg.starts_with("--noaa=")) {
      tbn::weather::set_aurora_url(std::string(arg.substr(7)));
    } else if (arg.starts_with("--xplane=")) {
      // The tests' X-Plane peer listens on a free port.
      if (auto endpoint = tbn::xplane::parse_endpoint(arg.substr(9)))
        tbn::xplane::set_xplane_endpoint(*endpoint);
    } else if (arg.starts_with("--pipes=")) {
      // The tests' SimConnect peer listens in a folder of their own.
      tbn::sim::set_simconnect_pipe_folder(std::string(arg.substr(8)));
    } else if (arg.starts_with("--simconnect=")) {
      ::setenv(std::string(tbn::sim::kForceVariable).c_str(), std::string(arg.substr(13)).c_str(), 1);
    } else {
      args.emplace_back(argv[i]);
    }
  }

  if (hold_writes) {
    tbn::logbook::set_writer_hook(
        [&output] { write_gate.pass([&output] { output.line(R"({"writes":"held"})"); }); });
    tbn::set_file_writes_hook([&output](const std::filesystem::path& file) {
      if (write_gate.shut()) output.json(Json{{"writes", "held"}, {"file", file.string()}});
      write_gate.pass();
    });
  }
  if (hold_repair) {
    tbn::transfer::set_repair_hook(
        [&output] { repair_gate.pass([&output] { output.line(R"({"repair":"held"})"); }); });
  }
  const auto dialogs = std::make_shared<HarnessDialogs>(output);
  shell.set_dialogs(dialogs);
  shell.open_window("main");
  shell.set_event_sink([&output](const HeadlessShell::Event& event) { output.line(event_line(event)); });
  shell.set_request_sink([&output](const std::string& window, tbn::platform::WindowRequest request) {
    output.line(request_line(window, request));
  });
  shell.set_tray_sink([&output](const HeadlessShell::TrayLook& look) { output.line(tray_line(look)); });
  std::thread([&shell, &output, dialogs] {
    std::string text;
    while (std::getline(std::cin, text)) {
      if (!text.empty()) take_line(shell, *dialogs, output, text);
    }
    write_gate.open();
    repair_gate.open();
    shell.post([&shell] { shell.exit(0); });
  }).detach();

  const int code = tbn::app::run_program(shell, args);
  // The reader may still be waiting on the input, and the simulator threads run on: end without
  // taking anything away from them.
  tbn::end_process(code);
}
