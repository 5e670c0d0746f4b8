// Where the program keeps its files, by the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <optional>

namespace tbn::platform {

// $XDG_DATA_HOME (else $HOME/.local/share) joined with the application id; none without a home,
// and the modules then go without their files.
std::optional<std::filesystem::path> data_dir();

// $XDG_STATE_HOME (else $HOME/.local/state)/<app id>/logs; without either, private_runtime_dir()'s
// logs, never a name in the temporary folder anyone could take first; empty when that can't be made.
std::filesystem::path log_dir();

// $XDG_RUNTIME_DIR, when set.
std::optional<std::filesystem::path> runtime_dir();

// A folder for what the program makes for its own use while it runs: $XDG_RUNTIME_DIR/<app id>,
// made 0700 and taken only when it is a real folder of ours that nobody else may enter; else a
// fresh folder of its own under the temporary folder, made at each call. None when neither can be made.
std::optional<std::filesystem::path> private_runtime_dir();

}  // namespace tbn::platform
