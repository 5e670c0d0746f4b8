#include "link/push_parts.h"

namespace tbn::link {

std::optional<nlohmann::json> live_flight_json(const state::State&) {
  return std::nullopt;
}

namespace {

nlohmann::json member_or_null(const state::Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nlohmann::json(nullptr) : nlohmann::json(*it);
}

}  // namespace

nlohmann::json fixes_json(const state::Json& fixes) {
  nlohmann::json out = nlohmann::json::array();
  if (!fixes.is_array()) return out;
  for (const state::Json& fix : fixes) {
    if (!fix.is_object()) continue;
    nlohmann::json one = nlohmann::json::object();
    for (const char* key : {"ident", "lat", "lon", "altFt", "stepFt"}) one[key] = member_or_null(fix, key);
    one["airport"] = fix.value("airport", false);
    if (fix.value("here", false)) one["here"] = true;
    out.push_back(std::move(one));
  }
  return out;
}

nlohmann::json descent_json(const state::Json& descent) {
  nlohmann::json out = nlohmann::json::object();
  if (!descent.is_object()) return out;
  for (const char* key : {"lat", "lon", "altFt", "leg", "toGoNm"}) out[key] = member_or_null(descent, key);
  return out;
}

nlohmann::json group_progress_json(const state::State&, std::string_view group) {
  return {{"id", group}};
}

bool update_status_slots(std::optional<std::string>&, std::optional<LastStatus>&, const state::State&) {
  return false;
}

std::optional<nlohmann::json> status_json(const state::State&, bool) {
  return std::nullopt;
}

state::NoteHeard read_note_verdict(const nlohmann::json& answer) {
  using state::NoteHeard;
  if (!answer.is_object()) return NoteHeard::old;
  const auto note = answer.find("note");
  if (note == answer.end()) return NoteHeard::old;
  if (!note->is_string()) return NoteHeard::unheard;
  const auto& text = note->get_ref<const std::string&>();
  for (NoteHeard heard : {NoteHeard::shown, NoteHeard::slow, NoteHeard::refused, NoteHeard::cleared}) {
    if (text == enum_names(heard)[static_cast<std::size_t>(heard)]) return heard;
  }
  return NoteHeard::unheard;
}

}  // namespace tbn::link
