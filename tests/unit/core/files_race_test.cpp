// Several writers on one file, as when two threads save a module's settings at once, and a reader
// that keeps reading it meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Stored {
  std::string name;
  std::uint32_t count = 0;
  static constexpr auto describe() {
    using namespace tbn::rec;
    return record("Stored", member("name", &Stored::name), member("count", &Stored::count));
  }
};

constexpr int kWriters = 6;
constexpr int kWrites = 350;

// Long enough to take more than one write to the disk, and different in length from one to the next.
std::string name_of(int writer, int n) {
  return std::to_string(writer) + "-" + std::to_string(n) + "-" +
         std::string(2000 + static_cast<std::size_t>((writer * 7919 + n * 104729) % 6000),
                     static_cast<char>('a' + writer));
}

std::string text_of(int writer, int n) {
  return R"({"name":")" + name_of(writer, n) + R"(","count":)" + std::to_string(n) + "}";
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Half the writers write the bytes, half save the value; both forms read the same.
TEST(FilesRace, EveryWriteSucceedsAndEveryReadSeesOneWholeContent) {
  tbn::testing::TempDir dir;
  const fs::path file = dir.path() / "link.json";
  std::unordered_set<std::string> written;
  for (int w = 0; w < kWriters; ++w)
    for (int n = 0; n < kWrites; ++n) written.insert(text_of(w, n));
  ASSERT_FALSE(tbn::write_atomic(file, text_of(0, 0)));

  std::atomic<int> writing{kWriters};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  const auto fail = [&](std::string what) {
    const std::lock_guard lock(failures_mutex);
    if (failures.size() < 10) failures.push_back(std::move(what));
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int n = 0; n < kWrites; ++n) {
        const std::error_code ec = w % 2 ? tbn::save_json(file, Stored{name_of(w, n), std::uint32_t(n)})
                                         : tbn::write_atomic(file, text_of(w, n));
        if (ec) fail("write " + std::to_string(w) + "-" + std::to_string(n) + ": " + ec.message());
      }
      --writing;
    });
  }
  int reads = 0;
  do {
    const std::string seen = read_whole(file);
    if (!written.contains(seen))
      fail("read " + std::to_string(seen.size()) + " bytes: " + seen.substr(0, 40));
    ++reads;
  } while (writing > 0);
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_GT(reads, 0);
  std::unordered_set<std::string> last;
  for (int w = 0; w < kWriters; ++w) last.insert(text_of(w, kWrites - 1));
  EXPECT_TRUE(last.contains(read_whole(file)));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary is left";
}

}  // namespace
