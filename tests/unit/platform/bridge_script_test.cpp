/*
 * Checks that bridge_script appends to the embedded asset a single call with a JSON argument in
 * printable ASCII, even for labels with quotes, a backslash or a line separator.
 */
#include "platform/bridge_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/assets.h"

namespace tbn::platform {
namespace {

TEST(BridgeScript, CallsTheEmbeddedAssetWithTheLabelAsAsciiJsonWhateverTheLabelHolds) {
  const auto asset = AssetTable::embedded().get(bridge_asset);
  ASSERT_TRUE(asset);
  for (const std::string label : {"main", "a\"); alert(1); (\"", "\\", "line\u2028break</script>"}) {
    const std::string script = bridge_script(*asset, label);
    ASSERT_TRUE(script.starts_with(*asset)) << label;
    std::string_view call = std::string_view(script).substr(asset->size());
    ASSERT_TRUE(call.starts_with('(') && call.ends_with(");\n")) << label;
    // Drops the opening bracket and the three closing characters, four in all, to leave the bare
    // JSON.
    call = call.substr(1, call.size() - 4);
    EXPECT_TRUE(std::all_of(call.begin(), call.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) << label;
    EXPECT_EQ(nlohmann::json::parse(call), (nlohmann::json{{"label", label}})) << label;
  }
}

}  // namespace
}  // namespace tbn::platform
