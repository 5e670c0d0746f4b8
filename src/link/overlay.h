// The stream overlay's record: the little the overlay page draws of the flight (callsign, stage,
// the route's ends and progress, altitude, speed, the landing's score, the theme), built from a
// snapshot of the State by each overlay connection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.h"
#include "core/record.h"

namespace tbn::overlay {

enum class Stage { ready, preflight, taxi, climb, cruise, descent, landed, paused };
constexpr std::array<std::string_view, 8> enum_names(Stage) {
  return {"ready", "preflight", "taxi", "climb", "cruise", "descent", "landed", "paused"};
}

enum class VerticalPhase { climb, cruise, descent };

struct OverlayEnd {
  std::string code;
  std::optional<std::string> town;
  bool operator==(const OverlayEnd&) const = default;
  static constexpr auto describe() {
    using namespace rec;
    return record("OverlayEnd", member("code", &OverlayEnd::code), member("town", &OverlayEnd::town));
  }
};

struct OverlayLanding {
  std::uint32_t score = 0;
  std::optional<std::int64_t> fpm;
  bool operator==(const OverlayLanding&) const = default;
  static constexpr auto describe() {
    using namespace rec;
    return record("OverlayLanding", member("score", &OverlayLanding::score),
                  member("fpm", &OverlayLanding::fpm));
  }
};

struct OverlayView {
  bool flight = false;
  std::optional<std::string> callsign;
  std::optional<std::string> aircraft;
  std::optional<Stage> stage;
  std::optional<OverlayEnd> from;
  std::optional<OverlayEnd> to;
  std::optional<double> progress;  // always finite when present
  std::optional<std::int64_t> altitudeFt;
  std::optional<std::int64_t> speedKt;
  bool onGround = false;
  std::optional<OverlayLanding> landing;
  std::string theme;
  std::string accent;

  bool operator==(const OverlayView&) const = default;
  static constexpr auto describe() {
    using namespace rec;
    using O = OverlayView;
    return record("OverlayView", member("flight", &O::flight), member("callsign", &O::callsign),
                  member("aircraft", &O::aircraft), member("stage", &O::stage), member("from", &O::from),
                  member("to", &O::to), member("progress", &O::progress),
                  member("altitudeFt", &O::altitudeFt), member("speedKt", &O::speedKt),
                  member("onGround", &O::onGround), member("landing", &O::landing),
                  member("theme", &O::theme), member("accent", &O::accent));
  }
  // Every key, in order, null for what is absent.
  std::string serialize() const { return rec::to_text(*this); }
};

// One connection's memory of the climb, cruise and descent stages.
struct PhaseMemory {
  std::optional<std::string> flight;
  VerticalPhase phase = VerticalPhase::cruise;
  std::optional<VerticalPhase> pending;
  double pending_since = 0;  // Unix seconds
};

// A new stage only once two looks at least 5 s apart agree on it, with none in between for the old.
VerticalPhase vertical_phase(PhaseMemory& memory, std::string_view flight, double vertical_fpm, double now);

// The code trimmed (none when empty), the town cut at its first comma and trimmed (none when empty).
std::optional<OverlayEnd> route_end(std::string_view code, std::optional<std::string_view> town);

// The overlay's record now; `last` is the one last sent on this connection, which keeps altitude and
// speed from flickering. Touches `memory` only while the flight is in the air and not paused.
OverlayView overlay_view(const state::State& state, const std::optional<OverlayView>& last,
                         PhaseMemory& memory, double now);

}  // namespace tbn::overlay
