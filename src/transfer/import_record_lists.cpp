/*
 * Pulls lists and loose numbers out of a tracker's JSON for the record reader. Picture references
 * and landing events share one collecting loop that skips what its step can't read, so a bad
 * element never fails the whole list.
 */
#include "transfer/import_record_lists.h"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "transfer/import_csv.h"
#include "transfer/import_text.h"

namespace tbn::transfer {
namespace {

// The order is the preference: an object with both "url" and "name" gives its "url" when that
// holds a text.
constexpr std::array<std::string_view, 9> picture_names = {"url", "path", "file", "filename", "name",
                                                           "uri", "src",  "link", "location"};

// Runs `step` over the list's elements until it has taken `cap` items.
template <class Item, class Step>
std::vector<Item> collect(const Json* list, std::size_t cap, Step&& step) {
  std::vector<Item> items;
  if (!list || !list->is_array()) return items;
  for (const Json& element : *list) {
    // The cap counts items taken, not elements looked at: with a cap of 2, a list whose first
    // element is unreadable still gives its next two good ones.
    if (items.size() >= cap) break;
    if (auto item = step(element)) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

std::optional<std::string> text_by_keys(const Json& value, Names names) {
  const auto index = index_object(value);
  if (!index) return std::nullopt;
  return first_text(*index, names);
}

std::optional<std::string> read_picture_ref(const Json& value) {
  if (value.is_string()) return field_text(value.get_ref<const std::string&>());
  return text_by_keys(value, picture_names);
}

std::vector<std::string> collect_picture_refs(const Json* list, std::size_t cap) {
  return collect<std::string>(list, cap, read_picture_ref);
}

std::vector<LandingEvent> collect_landing_events(const Json* list, const LandingReader& read) {
  return collect<LandingEvent>(list, std::numeric_limits<std::size_t>::max(), read);
}

std::vector<const LandingEvent*> final_landing_events(std::span<const LandingEvent> events, double last) {
  std::vector<const LandingEvent*> final;
  for (const LandingEvent& event : events) {
    // With last at 1000, an event at 970 is kept and one at 969 is not; an event without a time is
    // left out. The pointers refer to the caller's events, which must outlive the result.
    if (event.t && last - *event.t <= 30) final.push_back(&event);
  }
  return final;
}

std::vector<double> numbers_in_text(std::string_view text) {
  std::vector<double> numbers;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_of("0123456789.", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_not_of("0123456789.", start);
    if (end == std::string_view::npos) end = text.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, value);
    // A run counts only if it is read to its end: "1.2.3" stops at the second point and is dropped
    // whole. Signs, letters and degree marks just separate runs, so "51° 28' 39.5" gives 51, 28
    // and 39.5.
    if (error == std::errc{} && stop == text.data() + end) numbers.push_back(value);
    pos = end;
  }
  return numbers;
}

}  // namespace tbn::transfer
