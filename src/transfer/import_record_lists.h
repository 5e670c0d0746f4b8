// The lists a tracker's exported flight record carries, gathered for the record reader: its pictures,
// its landings and the last of them, the ground under its track; and the numbers of a coordinate
// written in degrees, minutes and seconds.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transfer/import_record.h"
#include "transfer/key_index.h"

namespace tbn::transfer {

// The first of `names` whose member (matched by its normalised name) gives a text: a number its
// decimal text, a string its field text; none when no name does or the value isn't an object.
std::optional<std::string> text_by_keys(const Json& value, Names names);

// A picture list's element as a reference: a string's field text, or an object's "url", "path",
// "file" and the like.
std::optional<std::string> read_picture_ref(const Json& value);

// The list's picture references in order, at most `cap`.
std::vector<std::string> collect_picture_refs(const Json* list, std::size_t cap);

using LandingReader = std::function<std::optional<LandingEvent>(const Json&)>;

// The landing events `read` makes of the list's elements, in order.
std::vector<LandingEvent> collect_landing_events(const Json* list, const LandingReader& read);

// The events (ordered by time) that lie within 30 s before `last`, 30 s included.
std::vector<const LandingEvent*> final_landing_events(std::span<const LandingEvent> events, double last);

// (time, ground elevation) of the points that know the ground under them, in order.
template <class Point>
std::vector<std::pair<double, double>> ground_elevations(std::span<const Point> points,
                                                         std::optional<double> Point::*ground) {
  std::vector<std::pair<double, double>> samples;
  for (const Point& point : points) {
    if (const auto& elevation = point.*ground) samples.emplace_back(point.t, *elevation);
  }
  return samples;
}

// The runs of digits and points in the text that read as numbers, in order.
std::vector<double> numbers_in_text(std::string_view text);

}  // namespace tbn::transfer
