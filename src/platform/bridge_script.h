// The script that gives every page its global object, window.__TAILBEACON__. Its text is an asset
// (app/src/shell-global.js): a function that the shell calls with the window's own values as JSON,
// so no value of a window is ever pasted into code.
#pragma once

#include <string>
#include <string_view>

namespace tbn::platform {

inline constexpr std::string_view bridge_asset = "/shell-global.js";

// The asset's function called for the window labelled `label`.
std::string bridge_script(std::string_view asset, std::string_view label);

}  // namespace tbn::platform
