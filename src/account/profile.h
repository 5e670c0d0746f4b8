// The pilot's profile on the site: reading anyone's, saving the pilot's edits and pictures, the tips
// behind the pilot's achievements, and a moderator taking another pilot's tester type away. Nothing
// is kept here: the site holds the profile, and an answered account goes to Accounts.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "net/http.h"

namespace tbn::account {

// A pilot's name on the site: 1 to 40 ASCII letters, digits, "." and "_", without "@"; never "."
// or "..".
bool is_handle(std::string_view text);

// The site's answer to an address of the site: `path` follows the site's address.
http::Request site_request(http::Method method, std::string path);
// The same with a JSON body.
http::Request site_request(http::Method method, std::string path, const nlohmann::ordered_json& body);
// A picture's bytes (PUT with their media type as given, possibly empty) or, with none, the picture
// taken down (DELETE with no body).
http::Request picture_request(std::string path, std::string bytes, std::string type);
// A header of the page's call as text: empty when not sent or not visible ASCII.
std::string header_text(const app::RawBody& call, std::string_view name);
// The answer's member, null when it has none.
app::JsonText member_of(const nlohmann::ordered_json& answer, std::string_view name);
// The request sent through site_json: its answer, or only its `member` when one is named.
boost::asio::awaitable<app::Result<app::JsonText>> site_answer(app::App& app, http::Request request,
                                                               std::string_view member = {});

// An edit the site turned down, as the page takes it apart: the site's answer when it names the
// fields it refused ("errors" an object), else {"error": the sentence for the refusal}.
app::JsonVerdict edit_refusal(std::uint16_t status, const nlohmann::ordered_json& body);

// The handle's profile, or the signed-in pilot's own with none.
boost::asio::awaitable<app::Result<app::JsonText>> profile(app::App& app, std::optional<std::string> handle);
// The account the site answers, or a refusal with a JSON value (edit_refusal; {"error": sentence}
// when no answer came).
boost::asio::awaitable<app::JsonVerdict> edit_profile(app::App& app, nlohmann::ordered_json changes);
boost::asio::awaitable<app::Result<app::JsonText>> profile_picture(app::App& app, app::RawBody call);
boost::asio::awaitable<app::Result<app::JsonText>> achievement_tips(app::App& app);
boost::asio::awaitable<app::Result<app::JsonText>> set_tester(app::App& app, std::string handle, bool on);

void register_profile_commands(app::Commands& commands);

}  // namespace tbn::account
