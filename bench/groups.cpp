// The `group` command answered from the kept results of a 50-pilot group flight, as the monitor's
// screens ask it: the file read on the blocking pool, parsed and written out as the answer.
#include "social/groups.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/commands.h"
#include "core/files.h"
#include "social/group_commands.h"
#include "support/app_rig.h"

namespace {

using namespace tbn;
using groups::Json;

constexpr int kPilots = 50;
// Used three times, and all must agree: as the file's name, as the id inside the record and as the
// id asked for.
constexpr std::string_view kId = "g0123456789ab";

// A finished group as the site keeps it: each pilot with their flight and race results.
Json finished_group() {
  Json pilots = Json::array();
  for (int i = 0; i < kPilots; ++i) {
    // The values vary with i to keep the records different. The letter joins i % 26 and i / 26:
    // pilot 0 is A0, pilot 27 is B1 and the last, 49, is X1.
    pilots.push_back(
        Json{{"handle", "pilot_" + std::to_string(i)},
             {"name", "Pilot Number " + std::to_string(i)},
             {"letter", std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i / 26)},
             {"avatar", "https://site.test/avatars/" + std::to_string(100000 + i) + ".webp"},
             {"level", 10 + i % 40},
             {"callsign", "TBN" + std::to_string(100 + i)},
             {"aircraft", i % 2 ? "A320" : "B738"},
             {"registration", "ZK-" + std::to_string(1000 + i)},
             {"departed", 1792850000 + i * 17},
             {"arrived", 1792856000 + i * 23},
             {"landing", {{"fpm", -80 - i * 3}, {"g", 1.1 + i * 0.01}, {"score", 95 - i}}},
             {"distanceNm", 312.4 + i},
             {"place", i + 1}});
  }
  return Json{{"id", kId},
              {"share", "AbCdEfGh_-123456"},
              {"mode", "joint"},
              {"origin", {{"code", "NZWN"}, {"name", "Wellington International"}}},
              {"destination", {{"code", "NZQN"}, {"name", "Queenstown"}}},
              {"flight", {{"callsign", "ANZ5"}, {"aircraft", "A320"}}},
              {"created", 1792840000},
              {"final", 1792857600},
              {"pilots", std::move(pilots)}};
}

// The base is built first, so the app exists when the constructor hands it the folder. On the way
// out this destructor's body runs before the base's, so the folder is removed while the app is
// still there.
struct Rig : bench::AppRig {
  Rig() {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char made[] = "/tmp/tbn-bench-groups-XXXXXX";
    if (!mkdtemp(made)) std::abort();
    folder = made;
    // A true result means the write failed. The file is in place before the app is told of the
    // folder.
    if (write_atomic(folder / (std::string(kId) + ".json"), finished_group().dump())) std::abort();
    groups::manage_groups(app, folder);
  }
  ~Rig() {
    // The overload with an error code is used so that a failed removal doesn't throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // The command's answer as the page gets it.
  std::string ask() {
    // The lambda captures nothing: the App comes in as a parameter, and the coroutine's frame
    // keeps that reference across the wait.
    auto asking = [](app::App& asked) -> boost::asio::awaitable<std::string> {
      auto fetching = groups::group(asked, std::string(kId));
      app::Result<Json> answer = co_await std::move(fetching);
      if (!answer.ok()) std::abort();
      co_return app::command_json_body(answer.value());
    };
    // Blocks the calling thread until the coroutine has finished on the strand. Calling it from
    // the strand itself would wait for ever, as the coroutine couldn't start.
    return boost::asio::co_spawn(runtime.strand(), asking(app), boost::asio::use_future).get();
  }
  std::filesystem::path folder;
};

void BM_GroupFromKeptFile(benchmark::State& bench) {
  Rig rig;
  std::size_t bytes = 0;
  // The folder, file and app are set up once, outside the timing. Each round is a full trip: onto
  // the strand, the answer, its text and the wake-up of this thread.
  for (auto _ : bench) bytes = rig.ask().size();
  bench.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GroupFromKeptFile)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
