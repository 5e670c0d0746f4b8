// The folders, and the asset tool, that every build has.
#include "support/build_paths.h"

namespace tbn::testing {

std::filesystem::path source_dir() {
  return TBN_SOURCE_DIR;
}
std::filesystem::path bundle_dir() {
  return TBN_BUNDLE_DIR;
}
std::filesystem::path simconnect_fake_dir() {
  return TBN_SIMCONNECT_FAKE_DIR;
}
std::filesystem::path artefacts_dir() {
  return TBN_ARTEFACTS;
}
const char* asset_tool_path() {
  return TBN_ASSET_TOOL;
}

}  // namespace tbn::testing
