#include "platform/bridge_script.h"

#include <nlohmann/json.hpp>

namespace tbn::platform {

std::string bridge_script(std::string_view asset, std::string_view label) {
  const nlohmann::json values = {{"label", std::string(label)}};
  std::string script(asset);
  script += '(';
  // ASCII only: the text stays the same JSON whatever the script engine makes of line separators.
  script += values.dump(-1, ' ', true);
  script += ");\n";
  return script;
}

}  // namespace tbn::platform
