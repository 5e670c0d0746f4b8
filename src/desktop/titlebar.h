// The main window's maximise button for the desktop: a see-through button laid over the page's own
// at the rectangle the page gives, that maximises or restores the window and tells the page when
// the pointer is on it ("max-hover"), since the pointer's events go to it and not to the page.
#pragma once

#include <cstdint>

#include "app/commands.h"
#include "platform/shell.h"

namespace tbn::titlebar {

// A page's number as a whole logical pixel: rounded half away from zero, held to the 32-bit range,
// and 0 for what isn't a number.
std::int32_t whole_pixels(double value);

void place_max_button(app::App& app, app::CallingWindow window, double x, double y, double width,
                      double height);

void register_titlebar_commands(app::Commands& commands);

}  // namespace tbn::titlebar
