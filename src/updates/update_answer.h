// The update endpoint's answer: 204 for none, else a JSON object naming the release, its notes and
// where this build's archive and its signature are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/context.h"

namespace tbn::updates {

// The targets a Linux build looks for under "platforms", in order.
inline constexpr std::string_view archive_target = "linux-x86_64-zip";
inline constexpr std::string_view plain_target = "linux-x86_64";

struct Release {
  std::string version;  // without its leading "v"
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// A release newer than `running`, none when the answer offers nothing newer, or the sentence why the
// answer can't be used.
app::Result<std::optional<Release>> read_update_answer(std::uint16_t status, std::string_view body,
                                                       const app::Version& running);

// "2024-05-01T10:00:00Z", "2024-05-01t10:00:00.5+02:00".
bool is_rfc3339(std::string_view text);

}  // namespace tbn::updates
