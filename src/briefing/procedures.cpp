#include "briefing/procedures.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "account/profile.h"
#include "core/files.h"
#include "core/runtime.h"
#include "core/text.h"
#include "net/requests.h"
#include "platform/dialogs.h"

namespace tbn::procedures {
namespace {

using boost::asio::awaitable;
using Json = nlohmann::ordered_json;
using Answer = app::Result<app::JsonText>;

constexpr std::string_view kTooBig =
    "That file's too big: an airport's ARINC 424 records are well under 4 MB";

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string charts_path(const std::string& code) {
  return "/api/airports/" + code + "/charts";
}

std::string chart_path(const std::string& code, const std::string& id) {
  return charts_path(code) + "/" + id;
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

using Change = app::Result<http::Request>;

// The request built once the ids passed, or their sentence; nothing is sent for a sentence.
template <class Build>
Change checked_change(const app::Result<std::string>& checked, Build build) {
  if (!checked.ok()) return app::Failure(checked.sentence());
  return build(checked.value());
}

awaitable<Answer> send_checked(app::App& app, Change change) {
  Answer answer = app::Failure(change.ok() ? std::string() : change.sentence());
  if (change.ok()) {
    auto sending = send_chart_change(app, std::move(change.value()));
    answer = co_await std::move(sending);
  }
  co_return answer;
}

// Bodies built from arguments are written with their keys in byte order.
awaitable<Answer> new_procedure(app::App& app, std::string code, std::optional<std::string> kind,
                                std::optional<std::string> ident, std::optional<std::string> name,
                                std::optional<std::string> copy) {
  const auto copied = copy ? std::optional<std::string_view>(*copy) : std::nullopt;
  Change change = checked_change(check_chart_ids(code, copied), [&](const std::string& airport) {
    Json body = Json::object();
    body["copy"] = text_or_null(copy);
    body["ident"] = text_or_null(ident);
    body["kind"] = text_or_null(kind);
    body["name"] = text_or_null(name);
    return account::site_request(http::Method::post, charts_path(airport), body);
  });
  auto sending = send_checked(app, std::move(change));
  co_return co_await std::move(sending);
}

awaitable<Answer> save_procedure(app::App& app, std::string code, std::string id, Json chart,
                                 std::uint64_t version) {
  Change change = checked_change(check_chart_ids(code, id), [&](const std::string& airport) {
    Json body = Json::object();
    body["chart"] = std::move(chart);
    body["version"] = version;
    return account::site_request(http::Method::put, chart_path(airport, id), body);
  });
  auto sending = send_checked(app, std::move(change));
  co_return co_await std::move(sending);
}

awaitable<Answer> publish_procedure(app::App& app, std::string code, std::string id, std::uint64_t version,
                                    bool on) {
  Change change = checked_change(check_chart_ids(code, id), [&](const std::string& airport) {
    const Json body = {{"version", version}};
    const std::string path = chart_path(airport, id) + (on ? "/publish" : "/unpublish");
    return account::site_request(http::Method::post, path, body);
  });
  auto sending = send_checked(app, std::move(change));
  co_return co_await std::move(sending);
}

awaitable<Answer> delete_procedure(app::App& app, std::string code, std::string id) {
  Change change = checked_change(check_chart_ids(code, id), [&](const std::string& airport) {
    return account::site_request(http::Method::del, chart_path(airport, id));
  });
  auto sending = send_checked(app, std::move(change));
  co_return co_await std::move(sending);
}

awaitable<Answer> upload_picked(app::App& app, const std::string& code, std::filesystem::path path) {
  auto work = [path = std::move(path)] { return read_procedure_file(path); };
  auto reading = app.runtime().blocking(std::move(work));
  app::Result<std::string> file = co_await std::move(reading);
  Answer answer = app::Failure(file.ok() ? std::string() : file.sentence());
  if (file.ok()) {
    http::Request request = account::site_request(http::Method::post, charts_path(code) + "/import");
    request.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    request.body = std::move(file.value());
    auto sending = send_chart_change(app, std::move(request));
    answer = co_await std::move(sending);
  }
  co_return answer;
}

awaitable<Answer> import_procedures(app::App& app, app::CallingWindow window, std::string code) {
  const app::Result<std::string> checked = check_chart_ids(code);
  auto* host = app.try_state<platform::DialogHost>();
  Answer answer = app::JsonText{"null"};
  if (!checked.ok()) {
    answer = app::Failure(checked.sentence());
  } else if (!host || !host->dialogs) {
    answer = app::Failure("There's no file dialog here");
  } else {
    platform::OpenDialog request;
    request.window = std::move(window.label);
    request.title = "An ARINC 424 file with " + checked.value() + "'s procedures";
    request.filters = {platform::FileFilter{"ARINC 424", {"txt", "dat", "pc", "arinc"}},
                       platform::FileFilter{"Any file", {"*"}}};
    const std::shared_ptr<platform::Dialogs> dialogs = host->dialogs;
    const platform::DialogAnswer picked = co_await dialogs->pick_files(std::move(request));
    if (picked.error) {
      answer = app::Failure(*picked.error);
    } else if (!picked.paths.empty()) {
      auto uploading = upload_picked(app, checked.value(), picked.paths.front());
      answer = co_await std::move(uploading);
    }
  }
  co_return answer;
}

}  // namespace

app::Result<std::string> check_chart_ids(std::string_view code, std::optional<std::string_view> id) {
  std::string normal = text::upper_text(text::trim_text(code));
  const bool code_fits = normal.size() >= 3 && normal.size() <= 8 && std::ranges::all_of(normal, ascii_alnum);
  const bool id_fits = !id || (id->size() >= 2 && id->size() <= 24 &&
                               std::ranges::all_of(*id, [](char c) { return ascii_alnum(c) || c == '-'; }));
  if (!code_fits || !id_fits) return app::Failure(std::string(kNotAChart));
  return normal;
}

awaitable<Answer> site_get(app::App& app, std::string path) {
  auto asking = account::site_answer(app, account::site_request(http::Method::get, std::move(path)));
  co_return co_await std::move(asking);
}

awaitable<Answer> send_chart_change(app::App& app, http::Request request) {
  auto sending = net::site_send(app, std::move(request));
  app::Result<net::SiteAnswer> sent = co_await std::move(sending);
  Answer answer = app::Failure(sent.ok() ? std::string() : sent.sentence());
  if (sent.ok()) {
    const std::uint16_t status = sent.value().status;
    if (sent.value().success() || status == 400 || status == 409) {
      Json body = sent.value().body.is_object() ? std::move(sent.value().body) : Json::object();
      body["status"] = status;
      answer = app::JsonText{body.dump()};
    } else {
      answer = app::Failure(net::site_error_message(status, sent.value().body));
    }
  }
  co_return answer;
}

app::Result<std::string> read_procedure_file(const std::filesystem::path& path) {
  PickedFile file = read_picked_file(path, kMaxProcedureFileBytes);
  if (file.error) return app::Failure("Couldn't read it: " + file.error.message());
  if (file.too_big) return app::Failure(std::string(kTooBig));
  if (file.bytes.find('\0') != std::string::npos) return app::Failure("That isn't a text file");
  return std::move(file.bytes);
}

awaitable<Answer> airport_procedures(app::App& app, std::string code) {
  const app::Result<std::string> checked = check_chart_ids(code);
  Answer answer = app::Failure(std::string(kNotACode));
  if (checked.ok()) {
    auto asking = site_get(app, charts_path(checked.value()));
    answer = co_await std::move(asking);
  }
  co_return answer;
}

awaitable<Answer> airport_procedure(app::App& app, std::string code, std::string id) {
  const app::Result<std::string> checked = check_chart_ids(code, id);
  Answer answer = app::Failure(std::string(kNotAChart));
  if (checked.ok()) {
    auto asking = site_get(app, chart_path(checked.value(), id));
    answer = co_await std::move(asking);
  }
  co_return answer;
}

awaitable<Answer> airport_fixes(app::App& app, std::string code) {
  const app::Result<std::string> checked = check_chart_ids(code);
  Answer answer = app::Failure(std::string(kNotAChart));
  if (checked.ok()) {
    auto asking = site_get(app, "/api/airports/" + checked.value() + "/fixes");
    answer = co_await std::move(asking);
  }
  co_return answer;
}

void register_procedure_commands(app::Commands& commands) {
  commands.async("airport_procedures", {"code"}, &airport_procedures);
  commands.async("airport_procedure", {"code", "id"}, &airport_procedure);
  commands.async("airport_fixes", {"code"}, &airport_fixes);
  commands.async("new_procedure", {"code", "kind", "ident", "name", "copy"}, &new_procedure);
  commands.async("save_procedure", {"code", "id", "chart", "version"}, &save_procedure);
  commands.async("publish_procedure", {"code", "id", "version", "on"}, &publish_procedure);
  commands.async("delete_procedure", {"code", "id"}, &delete_procedure);
  commands.async("import_procedures", {"code"}, &import_procedures);
}

}  // namespace tbn::procedures
