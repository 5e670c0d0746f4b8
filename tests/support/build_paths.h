// Where the checkout and the build keep what the tests and the bench tools use. Only the
// tbn_build_paths library (build_paths.cpp, program_paths.cpp) is compiled with these absolute
// paths, so a checkout at another folder gets every other object from the compiler cache: its
// base_dir rewrites the paths of a command line but not the value of a -D.
#pragma once

#include <filesystem>

namespace tbn::testing {

// The checkout's root.
std::filesystem::path source_dir();
// The main page's bundled modules.
std::filesystem::path bundle_dir();
// The fake SimConnect client libraries, a folder for each variant.
std::filesystem::path simconnect_fake_dir();
// Where the window tests leave their screenshots.
std::filesystem::path artefacts_dir();
const char* asset_tool_path();

// The programs of a full build (the unit-only one has none of these).
const char* harness_path();
const char* program_path();
const char* logbook_replay_path();
const char* args_recorder_path();
const char* cover_window_path();

}  // namespace tbn::testing
