/*
 * Turns the pilot's raw status into one short line and files it with the logbook. The text is
 * decoded from UTF-8, filtered character by character, closed up to single spaces, cut to length
 * and encoded again. Setting a note takes that path first, then compares the flight the note is
 * for with the one whose status was cleared, hands the note to the logbook and lastly wakes the
 * link. A text that tidies to nothing counts as no text, so it clears the note and skips the
 * comparison.
 */
#include "link/status.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "app/state.h"
#include "core/helpers.h"
#include "link/link.h"
#include "logbook/logbook.h"

namespace tbn::link {
namespace {

// Bounds the work on a long text. It counts characters before filtering, so visible text after 640
// hidden ones isn't reached.
constexpr std::size_t kLookedAt = 640;
constexpr std::size_t kKept = 80;
constexpr int kMarksInARow = 3;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kTextStyle = 0xFE0E;
constexpr char32_t kEmojiStyle = 0xFE0F;

bool in(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

bool white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Characters that show nothing, steer the text's direction, or stand for nothing assigned: a status
// made of them would look empty or spill over what the site shows beside it.
bool dropped(char32_t c) {
  if (c <= 0x1F || in(c, 0x7F, 0x9F)) return true;
  constexpr char32_t kSingles[] = {0x00AD, 0x034F, 0x061C, 0x115F, 0x1160, 0x17B4,
                                   0x17B5, 0x2800, 0x3164, 0xFEFF, 0xFFA0};
  if (std::find(std::begin(kSingles), std::end(kSingles), c) != std::end(kSingles)) return true;
  return in(c, 0x180B, 0x180F) || (in(c, 0x200B, 0x200F) && c != kJoiner) || in(c, 0x202A, 0x202E) ||
         in(c, 0x2060, 0x206F) || in(c, 0xFE00, 0xFE0D) || in(c, 0xFFF0, 0xFFFB) || in(c, 0xE000, 0xF8FF) ||
         in(c, 0x1D173, 0x1D17A) || in(c, 0x1BCA0, 0x1BCA3) || in(c, 0xE0000, 0xE0FFF) || c >= 0xF0000;
}

bool combining_mark(char32_t c) {
  return in(c, 0x0300, 0x036F) || in(c, 0x0483, 0x0489) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) ||
         in(c, 0x20D0, 0x20FF) || in(c, 0xFE20, 0xFE2F);
}

bool numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// What a joiner may glue: pictographs and symbols, not letters, digits or marks.
bool emoji_like(char32_t c) {
  // The emoji style counts as a symbol so that a joiner may follow it: U+2764 U+FE0F U+200D
  // U+1F525 keeps all four characters.
  if (c == kEmojiStyle) return true;
  return c >= 0x2000 && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) && !numeric(c) &&
         !white_space(c) && !in(c, 0x20D0, 0x20FF) && !in(c, 0xFE20, 0xFE2F);
}

std::vector<char32_t> first_chars(std::string_view text, std::size_t limit) {
  std::vector<char32_t> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length && out.size() < limit) {
    UChar32 c;
    // A malformed sequence comes out as U+FFFD and still moves `at` forward, so the loop ends on
    // any bytes.
    U8_NEXT_OR_FFFD(bytes, at, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::vector<char32_t> keep_visible(const std::vector<char32_t>& chars) {
  std::vector<char32_t> kept;
  int marks = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // White space is tested before dropped characters because tab and newline are in both sets:
    // "a\nb" must become "a b", not "ab".
    if (white_space(c)) {
      kept.push_back(U' ');
      marks = 0;
    } else if (dropped(c)) {
      // The count of marks stays as it is, so a hidden character between marks doesn't start a new
      // run.
      continue;
    } else if (c == kTextStyle || c == kEmojiStyle) {
      // A style selector belongs to the character before it, and changes no run of marks.
      const bool after_nothing = kept.empty() || kept.back() == U' ' || kept.back() == kJoiner ||
                                 kept.back() == kTextStyle || kept.back() == kEmojiStyle;
      if (!after_nothing) kept.push_back(c);
    } else if (c == kJoiner) {
      // The left side is what was kept, the right side the next raw character, so a joiner at
      // either end of the text goes.
      if (!kept.empty() && emoji_like(kept.back()) && i + 1 < chars.size() && emoji_like(chars[i + 1])) {
        kept.push_back(c);
        marks = 0;
      }
    } else if (combining_mark(c)) {
      if (marks < kMarksInARow) {
        kept.push_back(c);
        ++marks;
      }
    } else {
      kept.push_back(c);
      marks = 0;
    }
  }
  return kept;
}

// Single spaces between the words, none at either end.
std::vector<char32_t> single_spaced(const std::vector<char32_t>& chars) {
  std::vector<char32_t> out;
  bool gap = false;
  for (char32_t c : chars) {
    if (c == U' ') {
      // A gap is written just before the next word, so spaces at the start or end leave nothing: "
      // a  b " gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(U' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::string> tidy_status(std::string_view text) {
  std::vector<char32_t> chars = single_spaced(keep_visible(first_chars(text, kLookedAt)));
  // Counts code points, not bytes. The cut can fall after a space or a joiner, so the end is
  // trimmed once more.
  if (chars.size() > kKept) chars.resize(kKept);
  while (!chars.empty() && (chars.back() == U' ' || chars.back() == kJoiner)) chars.pop_back();
  if (chars.empty()) return std::nullopt;
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

app::Result<void> set_status_note(app::App& app, std::optional<std::string> text, bool friends) {
  const std::optional<std::string> tidied = text ? tidy_status(*text) : std::nullopt;
  Link& link = app.state<Link>();
  if (tidied) {
    const auto flight =
        app.state<state::Store>().read([](const state::State& s) { return s.logbook.noteFor; });
    // Both sides are optional: without the test of `flight`, no flight and no cleared status would
    // compare equal and refuse the note.
    if (flight && link.cleared_status() == flight)
      return app::Failure("A moderator took your status down: there's no other for this flight");
  }
  std::optional<logbook::Note> note;
  if (tidied) note = logbook::Note{*tidied, friends};
  // The link is woken after the logbook has taken the note; a refusal returns before that.
  if (auto error = logbook::Logbook::set_note(app, std::move(note))) return app::Failure(*error);
  link.wake().notify();
  return {};
}

}  // namespace tbn::link
