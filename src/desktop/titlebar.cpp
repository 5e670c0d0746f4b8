/*
 * Takes the rectangle a page sends in fractional pixels, brings it to whole ones the shell can
 * use, and has the shell lay its button there. Pointer changes come back later through a callback
 * as "max-hover" events.
 */
#include "desktop/titlebar.h"

#include <cmath>
#include <limits>

#include "core/log.h"

namespace tbn::titlebar {

std::int32_t whole_pixels(double value) {
  // Tested first: NaN fails both limit checks below and would reach the cast, which is undefined
  // for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  constexpr auto least = std::numeric_limits<std::int32_t>::min();
  constexpr auto most = std::numeric_limits<std::int32_t>::max();
  // Casting an out-of-range double is undefined, so 3e9 ends here as 2147483647, and the
  // infinities stop at the limits too.
  if (rounded <= least) return least;
  if (rounded >= most) return most;
  return static_cast<std::int32_t>(rounded);
}

void place_max_button(app::App& app, app::CallingWindow window, double x, double y, double width,
                      double height) {
  const platform::PageRect rect{whole_pixels(x), whole_pixels(y), whole_pixels(width), whole_pixels(height)};
  auto on_hover = [&app](bool hovered) {
    app.shell().emit_to("main", "max-hover", hovered ? "true" : "false");
  };
  // Not the command's failure: the page's own button goes on maximising, and the next placement
  // tries again.
  if (app.shell().place_max_button(window.label, rect, std::move(on_hover)))
    log::warn(
        "titlebar::native",
        "titlebar: couldn't make the maximise button; there's no snap menu, and the page's button does the "
        "maximising");
}

void register_titlebar_commands(app::Commands& commands) {
  commands.sync("place_max_button", {"x", "y", "width", "height"}, &place_max_button);
}

}  // namespace tbn::titlebar
