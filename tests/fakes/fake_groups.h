// The site's group flights on the fake site, as the site's API keeps them: one pilot signed in by
// bearer token, the groups that pilot makes, their members and invites, and the results once the
// race is settled. Paths and bodies are the site's: GET /api/groups/mine and /api/groups/<id>, POST
// /api/groups (a new group) and /api/groups/<id>/{join,decline,leave,end,time,invite}, DELETE
// /api/groups/<id>/invite/<handle> and /api/groups/<id>/members/<handle>. The group object carries,
// beside the keys the program reads ("id", "share", "you", "mode", "origin", "destination",
// "flight", "final", "ended"), the members with their letter, status ("joined", "invited", "left"),
// the host's mark and the pilot's own ("me"), the time to leave ("departs"), "created" and the
// "winner". A refusal is {"error": sentence} with the site's status.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_site.h"

namespace tbn::testing {

class FakeGroups {
 public:
  using Json = nlohmann::json;
  using Answer = FakeSite::Answer;
  using Request = FakeSite::Request;

  struct Pilot {
    std::string token;
    std::string handle;
    std::string name;
  };

  explicit FakeGroups(Pilot pilot) : pilot_(std::move(pilot)) {}

  // Serves the groups' paths on `site`.
  void serve(FakeSite& site) {
    site.respond("/api/groups", [this](const Request& r) { return answer(r); });
    site.respond_under("/api/groups/", [this](const Request& r) { return answer(r); });
  }

  // Another pilot's program answers an invite.
  void accept(const std::string& handle) {
    const std::lock_guard lock(mutex_);
    if (Json* m = member_of(current(), handle)) (*m)["status"] = "joined";
  }

  // The race is over: the results are settled with `winner` first.
  void settle(const std::string& winner) {
    const std::lock_guard lock(mutex_);
    if (Json* g = current()) {
      (*g)["final"] = now();
      (*g)["winner"] = winner;
    }
  }

  // The pilot's group as the site keeps it, or null.
  Json group() {
    const std::lock_guard lock(mutex_);
    const Json* g = current();
    return g ? *g : Json(nullptr);
  }

 private:
  static Answer json(int status, const Json& body) { return Answer::json(status, body.dump()); }
  static Answer refused(int status, const std::string& why) { return json(status, Json{{"error", why}}); }
  static double now() { return static_cast<double>(std::time(nullptr)); }

  static bool over(const Json& g) { return g.contains("final") || g.contains("ended"); }

  static void drop(Json& g, const Json* m) {
    const Json gone = *m;
    auto& members = g.at("members");
    members.erase(std::remove(members.begin(), members.end(), gone), members.end());
  }

  static Json* member_of(Json* g, const std::string& handle) {
    if (!g) return nullptr;
    for (Json& m : g->at("members"))
      if (m.at("handle") == handle) return &m;
    return nullptr;
  }

  // The group the pilot is in and that isn't over.
  Json* current() {
    for (Json& g : groups_) {
      const Json* m = member_of(&g, pilot_.handle);
      if (!over(g) && m && m->at("status") == "joined") return &g;
    }
    return nullptr;
  }

  Json* by_id(const std::string& id) {
    for (Json& g : groups_)
      if (g.at("id") == id) return &g;
    return nullptr;
  }

  // The group as the pilot sees it: their letter and their own row marked.
  Json seen(const Json& g) const {
    Json out = g;
    for (Json& m : out.at("members")) {
      if (m.at("handle") != pilot_.handle) continue;
      m["me"] = true;
      out["you"] = Json{{"letter", m.at("letter")}};
    }
    return out;
  }

  static std::string next_letter(const Json& g) {
    return std::string(1, static_cast<char>('A' + g.at("members").size()));
  }

  Json made(const Json& body) {
    char id[14];
    std::snprintf(id, sizeof id, "g%012x", ++made_);
    char share[17];
    std::snprintf(share, sizeof share, "Share_%010u", made_);
    const bool joint = body.at("mode") == "joint";
    Json g = {{"id", id},
              {"share", share},
              {"mode", body.at("mode")},
              {"origin", body.at("origin")},
              {"destination", body.at("destination")},
              {"departs", body.at("departs")},
              {"created", now()},
              {"host", {{"handle", pilot_.handle}, {"name", pilot_.name}}},
              {"members", Json::array({{{"handle", pilot_.handle},
                                        {"name", pilot_.name},
                                        {"letter", "A"},
                                        {"status", "joined"},
                                        {"host", true}}})}};
    if (joint) {
      g["flight"] = {{"callsign", body.at("callsign")},
                     {"flightNumber", body.at("flightNumber")},
                     {"airline", body.at("airline")},
                     {"aircraft", body.at("aircraftType")}};
    }
    return g;
  }

  Answer create(const Json& body) {
    const auto has_code = [&](const char* key) {
      return body.contains(key) && body[key].is_object() && body[key].contains("code") &&
             body[key]["code"].is_string();
    };
    if (!body.is_object() || !has_code("origin") || !has_code("destination") || !body.contains("mode") ||
        (body["mode"] != "joint" && body["mode"] != "separate") || !body.contains("departs"))
      return refused(422, "that group flight can't be made");
    if (body["mode"] == "joint" && (!body["callsign"].is_string() || !body["aircraftType"].is_string()))
      return refused(422, "a joint flight needs a callsign and an aircraft type");
    if (current()) return refused(409, "you're in a group flight already");
    groups_.push_back(made(body));
    return json(200, Json{{"group", seen(groups_.back())}});
  }

  // POST and DELETE under /api/groups/<id>/.
  Answer act(const std::string& method, Json& g, const std::string& what, const std::string& handle,
             const Json& body) {
    Json* me = member_of(&g, pilot_.handle);
    const bool host = me && me->value("host", false);
    const bool in = me && me->at("status") == "joined" && !over(g);
    if (method == "POST" && what == "join" && me && me->at("status") == "invited") {
      (*me)["status"] = "joined";
      return json(200, Json{{"group", seen(g)}});
    }
    if (method == "POST" && what == "decline" && me && me->at("status") == "invited") {
      drop(g, me);
      return json(200, Json::object());
    }
    if (!in) return refused(403, "you're not in that group flight");
    if (method == "POST" && what == "leave") {
      (*me)["status"] = "left";
      return json(200, Json::object());
    }
    if (!host) return refused(403, "only the host can do that");
    if (method == "POST" && what == "end") {
      g["ended"] = now();
      return json(200, Json::object());
    }
    if (method == "POST" && what == "time") {
      g["departs"] = body.value("departs", Json(nullptr));
      return json(200, Json{{"group", seen(g)}});
    }
    if (method == "POST" && what == "invite") {
      Json invited = Json::array();
      for (const Json& h : body.value("handles", Json::array())) {
        if (!h.is_string() || member_of(&g, h.get<std::string>())) continue;
        g.at("members").push_back(
            {{"handle", h}, {"name", h}, {"letter", next_letter(g)}, {"status", "invited"}});
        invited.push_back(h);
      }
      return json(200, Json{{"invited", invited}});
    }
    const bool removal = method == "DELETE" && (what == "invite" || what == "members");
    Json* them = removal ? member_of(&g, handle) : nullptr;
    if (!them || (what == "invite") != (them->at("status") == "invited"))
      return refused(404, "there's no such pilot in it");
    drop(g, them);
    return json(200, Json::object());
  }

  Answer answer(const Request& request) {
    const std::lock_guard lock(mutex_);
    if (request.header("authorization") != "Bearer " + pilot_.token) return refused(401, "sign in first");
    const std::string path = request.path();
    const Json body = Json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (path == "/api/groups") return request.method == "POST" ? create(body) : refused(405, "no");
    if (path == "/api/groups/mine") {
      const Json* g = current();
      return json(200, Json{{"group", g ? seen(*g) : Json(nullptr)}, {"invites", Json::array()}});
    }
    // /api/groups/<id>[/<what>[/<handle>]]
    std::vector<std::string> parts;
    for (std::size_t at = std::string("/api/groups/").size(); at <= path.size();) {
      const std::size_t end = std::min(path.find('/', at), path.size());
      parts.push_back(path.substr(at, end - at));
      at = end + 1;
    }
    Json* g = by_id(parts[0]);
    if (!g) return refused(404, "no such group");
    if (parts.size() == 1 && request.method == "GET") return json(200, Json{{"group", seen(*g)}});
    return act(request.method, *g, parts.size() > 1 ? parts[1] : "", parts.size() > 2 ? parts[2] : "", body);
  }

  Pilot pilot_;
  std::mutex mutex_;
  std::vector<Json> groups_;
  unsigned made_ = 0;
};

}  // namespace tbn::testing
