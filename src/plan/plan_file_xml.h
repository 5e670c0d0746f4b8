// Walking an element tree the way the plan readers do: the first child of a name, texts trimmed and
// absent when empty.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan_file.h"

namespace tbn::plan {

inline const XmlElement* first_child(const std::vector<XmlElement>& list, std::string_view name) {
  for (const XmlElement& element : list)
    if (element.name == name) return &element;
  return nullptr;
}

inline std::optional<std::string> present(std::string_view text) {
  std::string trimmed = trim_space(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

inline std::optional<std::string> child_text(const std::vector<XmlElement>& list, std::string_view name) {
  const XmlElement* element = first_child(list, name);
  return element ? present(element->text) : std::nullopt;
}

inline std::optional<std::string> attribute_text(const XmlElement& element, std::string_view name) {
  for (const auto& [key, value] : element.attributes)
    if (key == name) return present(value);
  return std::nullopt;
}

}  // namespace tbn::plan
