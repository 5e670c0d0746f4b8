// The weather services' answers read as JSON. A number too large for a double is one value the
// answer lacks, as any value that isn't finite is for `read_number`, not a reason to refuse the
// whole answer: it is read as null.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::weather {

// The text with every JSON number that overflows a double (1e999, -1e400) written as null; nothing
// when it holds none. Strings and everything else are left byte for byte.
std::optional<std::string> overflow_as_null(std::string_view text);

// The answer as the JSON reader reads it once overflowing numbers are null. Text that isn't JSON
// even so gives the reader's error for the text as it came: thrown, or a discarded value.
nlohmann::json parse_answer(std::string_view text, bool allow_exceptions = true);

}  // namespace tbn::weather
