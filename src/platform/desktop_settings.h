// What the desktop's own settings say about the look the pilot prefers.
#pragma once

#include <optional>

namespace tbn::platform {

// The desktop's clock setting (GNOME's clock-format) where its schema is installed; none elsewhere.
std::optional<bool> desktop_clock_24_hour();

// The desktop's colour scheme: the settings portal's, else GNOME's color-scheme key; none when
// neither says.
std::optional<bool> desktop_prefers_dark();

}  // namespace tbn::platform
