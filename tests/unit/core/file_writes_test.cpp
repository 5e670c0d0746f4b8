#include "core/file_writes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two changes race to the disk after their lock: whichever lands last, the file holds the later one,
// and the earlier one is told how the later one's write went.
TEST(FileWrites, AnEarlierSnapshotNeverLandsOverALaterOne) {
  tbn::testing::TempDir dir;
  const auto file = dir.path() / "hangar.json";
  const auto other = dir.path() / "other.json";
  for (const bool later_first : {false, true}) {
    SCOPED_TRACE(later_first ? "the later one lands first" : "in order");
    tbn::FileWrites writes;
    const auto earlier = writes.take(file, "earlier");
    const auto apart = writes.take(other, "apart");
    const auto later = writes.take(file, "later");
    if (later_first) {
      EXPECT_FALSE(writes.land(later));
      EXPECT_FALSE(writes.land(apart));
      EXPECT_FALSE(writes.land(earlier));
    } else {
      EXPECT_FALSE(writes.land(earlier));
      EXPECT_EQ(read(file), "earlier");
      EXPECT_FALSE(writes.land(later));
      EXPECT_FALSE(writes.land(apart));
    }
    EXPECT_EQ(read(file), "later");
    EXPECT_EQ(read(other), "apart") << "another file's numbers are its own";
  }
  // A later write that failed is what the earlier one hears.
  tbn::FileWrites writes;
  const auto blocked = dir.path() / "folder.json";
  std::filesystem::create_directories(blocked / "inside");
  const auto earlier = writes.take(blocked, "earlier");
  const auto later = writes.take(blocked, "later");
  const std::error_code failed = writes.land(later);
  EXPECT_TRUE(failed);
  EXPECT_EQ(writes.land(earlier), failed);
}

}  // namespace
