/*
 * Checks that extension_pattern turns each letter into a bracket pair, lower case first, whichever
 * case it had, and leaves digits, dots and a lone star alone.
 */
#include "platform/gtk_dialogs.h"

#include <gtest/gtest.h>

namespace tbn::platform {
namespace {

TEST(GtkDialogs, ExtensionsBecomePatternsOfEitherCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"pln", "*.[pP][lL][nN]"}, {"lnmpln", "*.[lL][nN][mM][pP][lL][nN]"},
      {"FMS", "*.[fF][mM][sS]"}, {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"mp4", "*.[mM][pP]4"},    {"*", "*"},
  };
  for (const auto& [extension, pattern] : cases)
    EXPECT_EQ(extension_pattern(extension), pattern) << extension;
}

}  // namespace
}  // namespace tbn::platform
