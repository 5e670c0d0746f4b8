/*
 * Lets page calls and scheme requests be answered once, and works out a window's place and a
 * refusal's text. Copies of an answer or responder share one slot, whose atomic flag lets the
 * first caller through and turns later ones away. Delivery runs on that first caller's thread.
 */
#include "platform/shell.h"

#include <atomic>
#include <utility>

namespace tbn::platform {

struct Answer::Slot {
  explicit Slot(Deliver d) : deliver(std::move(d)) {}

  void give(Verdict verdict, std::string text) {
    // The exchange tests and claims the flag in one step, so two racing threads can't both
    // deliver.
    if (used.exchange(true)) return;
    deliver(verdict, std::move(text));
  }

  Deliver deliver;
  std::atomic<bool> used{false};
};

Answer::Answer(Deliver deliver) : slot_(std::make_shared<Slot>(std::move(deliver))) {}

void Answer::resolve(std::string json) const {
  slot_->give(Verdict::resolved, std::move(json));
}

void Answer::reject(std::string sentence) const {
  slot_->give(Verdict::refused, std::move(sentence));
}

void Answer::reject_with_value(std::string json) const {
  slot_->give(Verdict::refused_with_value, std::move(json));
}

// True once an answer is claimed, which may be before its delivery has finished.
bool Answer::answered() const {
  return slot_->used.load();
}

struct SchemeResponder::Slot {
  explicit Slot(Deliver d) : deliver(std::move(d)) {}
  // Runs when the last copy goes; the flag keeps an answered request from getting a second
  // response.
  ~Slot() {
    if (!used.exchange(true)) deliver(SchemeResponse{500, "text/plain", "", {{"Cache-Control", "no-store"}}});
  }
  Deliver deliver;
  std::atomic<bool> used{false};
};

SchemeResponder::SchemeResponder(Deliver deliver) : slot_(std::make_shared<Slot>(std::move(deliver))) {}

void SchemeResponder::respond(SchemeResponse response) const {
  if (slot_->used.exchange(true)) return;
  slot_->deliver(std::move(response));
}

LogicalPoint top_centre_place(const std::optional<MonitorArea>& under_pointer,
                              const std::optional<MonitorArea>& primary, double width, double gap) {
  const auto& monitor = under_pointer ? under_pointer : primary;
  if (!monitor) return {40, 40};
  // A scale of zero or less counts as 1, so the divisions stay valid.
  const double scale = monitor->scale > 0 ? monitor->scale : 1;
  // At x 1920, width 2560 and scale 2, a 400 wide window goes to 960 + (1280 - 400) / 2 = 1400.
  return {monitor->x / scale + (monitor->width / scale - width) / 2, monitor->y / scale + gap};
}

std::string unknown_command_refusal(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not found";
  return text;
}

}  // namespace tbn::platform
