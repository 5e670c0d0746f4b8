/*
 * Checks that file_path_to_local accepts absolute paths and file URLs with an empty host or
 * localhost, and answers everything else in the table with one error text.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

namespace tbn::platform {
namespace {

TEST(FilePathToLocal, TakesPathsAndFileUrlsOnThisComputerOnly) {
  constexpr std::string_view kNotAPath = "URL is not a valid path";
  // Comparing variants also checks which kind came back, so an error text can't pass for a path.
  const std::pair<const char*, std::variant<std::filesystem::path, std::string>> cases[] = {
      {"/home/pilot/Flights/EGLL.pln", std::filesystem::path("/home/pilot/Flights/EGLL.pln")},
      {"file:///home/pilot/My%20Plans/a.pln", std::filesystem::path("/home/pilot/My Plans/a.pln")},
      {"file://localhost/tmp/x.fms", std::filesystem::path("/tmp/x.fms")},
      {"file://fileserver/share/x.pln", std::string(kNotAPath)},
      {"sftp://host/tmp/x.pln", std::string(kNotAPath)},
      {"https://example.com/a.pln", std::string(kNotAPath)},
      {"file:relative.pln", std::string(kNotAPath)},
      {"", std::string(kNotAPath)},
  };
  for (const auto& [entry, local] : cases) EXPECT_EQ(file_path_to_local(entry), local) << entry;
}

}  // namespace
}  // namespace tbn::platform
