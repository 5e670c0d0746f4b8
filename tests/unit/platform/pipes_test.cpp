/*
 * Checks the search for SimConnect pipes by file name and for running simulators by process name,
 * using temporary folders in place of the real ones.
 */
#include "platform/pipes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

using namespace tbn::platform;

void touch(const std::filesystem::path& path, const std::string& text = "") {
  std::ofstream(path) << text;
}

// A name matches when it ends in "SimConnect" in any case, so "simconnectx" is left out. The order
// is by character code and the results are full paths.
TEST(Pipes, ListsSimConnectPipesSorted) {
  tbn::testing::TempDir dir;
  for (const char* name : {"Prepar3D v5 SimConnect", "Microsoft Flight Simulator 2020 SimConnect",
                           "SimConnect", "simconnectx", "other", "FSX SIMCONNECT"})
    touch(dir.path() / name);
  const auto p = [&](const char* name) { return (dir.path() / name).string(); };
  EXPECT_EQ(list_simconnect_pipes(dir.path()),
            (std::vector<std::string>{p("FSX SIMCONNECT"), p("Microsoft Flight Simulator 2020 SimConnect"),
                                      p("Prepar3D v5 SimConnect"), p("SimConnect")}));
  EXPECT_TRUE(list_simconnect_pipes(dir.path() / "missing").empty());
}

TEST(Pipes, FindsSimulatorProcesses) {
  tbn::testing::TempDir proc;
  // Lays out a process as /proc does, with the name and a line break in "comm"; the reader must
  // drop that break before comparing.
  const auto process = [&](const char* pid, const char* name) {
    std::filesystem::create_directory(proc.path() / pid);
    touch(proc.path() / pid / "comm", std::string(name) + "\n");
  };
  process("1", "init");
  process("self", "Prepar3D.exe");  // not a process folder
  EXPECT_FALSE(sim_process_flags(proc.path()).prepar3d);
  process("42", "Prepar3D.exe");
  auto flags = sim_process_flags(proc.path());
  EXPECT_TRUE(flags.prepar3d);
  EXPECT_FALSE(flags.fsx);
  process("77", "FSX.EXE");
  // Flags add up over all processes, so both can be set at once.
  flags = sim_process_flags(proc.path());
  EXPECT_TRUE(flags.fsx && flags.prepar3d);
  EXPECT_FALSE(sim_process_flags(proc.path() / "missing").fsx);
}

}  // namespace
