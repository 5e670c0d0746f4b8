/*
 * Checks the load figures as a whole and then piece by piece. The first two tests let PerfCounters
 * sample a made-up system tree, move the tree on with later() and read again, because processor
 * and graphics shares are differences between two samples while memory is a plain state. The next
 * two drive the share arithmetic and the choice of adapter from tables. The rest give the readers
 * of /proc, DRM and PCI text both good and broken input, and read the machine's facts with and
 * without their preferred sources.
 */
#include "platform/perf_counters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/machine_facts.h"
#include "support/system_tree.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;
using testing::SystemTree;

TEST(PerfCounters, ReadsTheProgramAndItsHelpersAgainstTheMachine) {
  SystemTree tree;
  PerfCounters counters(tree.roots(), SystemTree::kProgram);
  // Construction takes the first sample, so this read finds no time gone by and must leave cpu and
  // gpu unset. A zero here would claim an idle machine.
  const LoadFigures still = counters.read(0);
  EXPECT_EQ(still.processes, 3u) << "the program and its two helpers; not another's, not the older one";
  EXPECT_FALSE(still.cpu) << "no time has passed";
  EXPECT_FALSE(still.gpu);

  tree.later();
  const LoadFigures load = counters.read(0);
  EXPECT_EQ(load.processes, 4u) << "a helper gone makes the tree be walked again";
  ASSERT_TRUE(load.cpu);
  // 600 + 600 ticks of the program and the web helper, 240 of the helper started since, none of the
  // one met late: 1440 of 4 processors x 30 s x 100 ticks. The machine was busy 4000 of 12000.
  EXPECT_DOUBLE_EQ(load.cpu->tbn, 12.0);
  EXPECT_DOUBLE_EQ(load.cpu->total, 33.3);
  EXPECT_DOUBLE_EQ(load.cpu->other, 21.3);
  ASSERT_TRUE(load.memory);
  // Each figure is rounded by itself, so they needn't add up: 10000 free, 355 ours and 5600 other
  // make 15955 against a total of 15900.
  EXPECT_EQ(load.memory->total_mb, 15900u);
  EXPECT_EQ(load.memory->free_mb, 10000u);
  EXPECT_EQ(load.memory->tbn_mb, 355u);
  EXPECT_EQ(load.memory->other_mb, 5600u);
  ASSERT_TRUE(load.gpu);
  // 6 s of the shared client's 30 s on the discrete adapter, which holds its memory; 10% elsewhere.
  EXPECT_DOUBLE_EQ(load.gpu->tbn, 20.0);
  EXPECT_EQ(load.gpu->total, 47.0);
  EXPECT_EQ(load.gpu->tbn_vram_mb, 256u);
  EXPECT_EQ(load.gpu->vram_mb, 2050u);
  EXPECT_EQ(counters.program_adapter(), "0000:03:00.0");
  EXPECT_EQ(counters.known_adapters(), (std::set<std::string>{"0000:03:00.0", "0000:04:00.0"}));

  // One unreadable process makes the program's sum unknown, and the others' share with it, as that
  // is what remains after taking ours away. A sum that left out process 105 would look valid and
  // be too low.
  fs::remove(tree.proc() / "105" / "smaps_rollup");
  const LoadFigures unread = counters.read(0);
  ASSERT_TRUE(unread.memory);
  EXPECT_EQ(unread.memory->total_mb, 15900u);
  EXPECT_FALSE(unread.memory->tbn_mb) << "one process's memory unknown";
  EXPECT_FALSE(unread.memory->other_mb);
}

TEST(PerfCounters, WithoutAClockOrDriversOnlyMemoryIsMeasured) {
  SystemTree tree;
  fs::remove(tree.proc() / "uptime");
  fs::remove_all(tree.proc() / "101" / "fdinfo");
  PerfCounters counters(tree.roots(), SystemTree::kProgram);
  tree.later();
  // Removed once more after later(), so that the second sample lacks them too, whatever later()
  // writes into the tree.
  fs::remove(tree.proc() / "uptime");
  fs::remove_all(tree.proc() / "101" / "fdinfo");
  const LoadFigures load = counters.read(0);
  EXPECT_FALSE(load.cpu);
  EXPECT_FALSE(load.gpu);
  EXPECT_TRUE(load.memory);

  SystemTree plain;
  fs::remove_all(plain.proc() / "101" / "fdinfo");
  // The only read comes after later() and still gives a cpu figure, because the constructor's
  // sample is the one it is compared with. The clock is left in place here, which shows that
  // missing graphics clients don't take the processor figures down.
  PerfCounters no_gpu(plain.roots(), SystemTree::kProgram);
  plain.later();
  fs::remove_all(plain.proc() / "101" / "fdinfo");
  const LoadFigures figures = no_gpu.read(0);
  EXPECT_TRUE(figures.cpu);
  EXPECT_FALSE(figures.gpu) << "no DRM client, no graphics figures";
  EXPECT_FALSE(no_gpu.program_adapter());
}

TEST(PerfCounters, SharesKeepTotalAtLeastTheProgramsAndRoundOnTheirGrains) {
  struct Case {
    double program, capacity;
    std::optional<double> busy;
    double tbn, other, total;
  };
  // The program's share is its ticks over the capacity, held at 100: 30000 of 12000 would be 250.
  // It is rounded to 0.01 and the other two to 0.1, so 1 of 3 gives 33.33, and a busy share of
  // 50.04 gives 50.0 in total and 16.7 for the others. A busy share below the program's own (5
  // against 12), or none at all, is raised to the program's, which leaves the others 0 and never a
  // negative share.
  const std::vector<Case> cases = {
      {1440, 12000, 100.0 / 3, 12.0, 21.3, 33.3},
      {1440, 12000, 5.0, 12.0, 0.0, 12.0},
      {1440, 12000, std::nullopt, 12.0, 0.0, 12.0},
      {30000, 12000, 80.0, 100.0, 0.0, 100.0},
      {1, 3, 50.04, 33.33, 16.7, 50.0},
      {0, 12000, 0.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const CpuFigures cpu = cpu_shares(c.program, c.capacity, c.busy);
    // A tolerance is needed because shares such as 21.3 have no exact binary form. The -1 printed
    // on failure stands for a case without a busy share.
    EXPECT_NEAR(cpu.tbn, c.tbn, 1e-9) << c.program << " " << c.busy.value_or(-1);
    EXPECT_NEAR(cpu.other, c.other, 1e-9) << c.program << " " << c.busy.value_or(-1);
    EXPECT_NEAR(cpu.total, c.total, 1e-9) << c.program << " " << c.busy.value_or(-1);
  }
}

TEST(PerfCounters, TheAdapterIsChosenByMemoryThenUseThenWhatWasKept) {
  struct Case {
    std::map<std::string, AdapterUse> adapters;
    std::optional<std::string> kept;
    std::optional<std::string> chosen;
  };
  // Memory decides first: b wins with 200 against 100 although it has no use. Equal memory falls
  // to use, 9 against 5, and any use beats the kept adapter. With nothing to tell them apart the
  // kept one stays, even when it is not in the map ("c"); without one, the first in the map's
  // order is taken.
  const std::vector<Case> cases = {
      {{{"a", {100, 1}}, {"b", {200, 0}}}, std::nullopt, "b"},
      {{{"a", {100, 5}}, {"b", {100, 9}}}, std::nullopt, "b"},
      {{{"a", {0, 0}}, {"b", {0, 3}}}, "a", "b"},
      {{{"a", {0, 0}}, {"b", {0, 0}}}, "c", "c"},
      {{{"a", {0, 0}}, {"b", {0, 0}}}, std::nullopt, "a"},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_adapter(c.adapters, c.kept), c.chosen);
}

TEST(ProcReaders, TakeTheirShapeAndNothingElse) {
  // The name may hold spaces and brackets of its own, so it has to run from the first opening
  // bracket to the last closing one; splitting at spaces would shift every later field. The
  // processor time is user plus system ticks, 11 + 4 = 15.
  const auto stat = parse_proc_stat("7 (Web (Content) x) S 3 7 7 0 -1 0 0 0 0 0 11 4 0 0 20 0 1 0 900 0 0");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->comm, "Web (Content) x");
  EXPECT_EQ(stat->parent, 3);
  EXPECT_EQ(stat->cpu_ticks, 15u);
  EXPECT_EQ(stat->start_ticks, 900u);
  // A line that stops before the start time is refused whole, as is one whose process number is no
  // number.
  EXPECT_FALSE(parse_proc_stat("7 (x) S 3 7 7 0"));
  EXPECT_FALSE(parse_proc_stat("x (y) S 3 7 7 0 -1 0 0 0 0 0 11 4 0 0 20 0 1 0 900 0 0"));

  struct List {
    const char* text;
    std::optional<std::uint32_t> count;
  };
  // Ranges count both ends: "0,2-3,8" is 1 + 2 + 1 = 4. The last case is well formed but names
  // 4294967296 processors, one more than the 32-bit count can hold, so it must be refused and not
  // wrap to 0.
  for (const List& c : std::vector<List>{{"0-3\n", 4},
                                         {"0,2-3,8", 4},
                                         {"5", 1},
                                         {"3-1", std::nullopt},
                                         {"", std::nullopt},
                                         {"0-", std::nullopt},
                                         {"0-4294967295", std::nullopt}})
    EXPECT_EQ(parse_cpu_list(c.text), c.count) << c.text;

  const auto client = parse_drm_fdinfo(
      "drm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t9\ndrm-engine-render:\t12 ns\n"
      "drm-engine-capacity-video:\t2\ndrm-memory-vram:\t3 MiB\n");
  ASSERT_TRUE(client);
  // The capacity line shares the "drm-engine-" prefix but holds a number of engines, not a time,
  // so no "capacity-video" entry may turn up beside render.
  EXPECT_EQ(client->engine_ns, (std::map<std::string, std::uint64_t>{{"render", 12}}));
  EXPECT_EQ(client->vram_bytes, 3u * 1024 * 1024);
  EXPECT_FALSE(parse_drm_fdinfo("drm-driver:\ti915\ndrm-client-id:\t9\n")) << "no adapter";
  EXPECT_FALSE(parse_drm_fdinfo("pos:\t0\nflags:\t02\n"));

  // Clean and dirty pages are added, (4 + 6) x 1024 = 10240, and both lines must be there.
  EXPECT_EQ(parse_private_bytes("Private_Clean:  4 kB\nPrivate_Dirty:  6 kB\n"), 10240u);
  EXPECT_FALSE(parse_private_bytes("Private_Clean:  4 kB\n")) << "half of it";
  // Letters are lowered so that one adapter has one spelling wherever addresses are compared. Text
  // that isn't shaped like a slot is refused.
  EXPECT_EQ(parse_pci_slot("DRIVER=amdgpu\nPCI_SLOT_NAME=0000:0A:00.0\n"), "0000:0a:00.0");
  EXPECT_FALSE(parse_pci_slot("PCI_SLOT_NAME=../../x\n"));
}

TEST(ProcReaders, ReadingIsCapped) {
  testing::TempDir folder;
  const fs::path file = folder.path() / "big";
  std::ofstream(file) << std::string(10000, 'x');
  // The first 64 of the 10000 bytes come back: a longer file is cut, not refused. Only a file that
  // can't be opened gives no value.
  EXPECT_EQ(read_capped(file, 64)->size(), 64u);
  EXPECT_FALSE(read_capped(folder.path() / "missing", 64));
}

TEST(MachineFacts, ReadsTheProcessorMemoryAndAdapters) {
  SystemTree tree;
  const MachineFacts facts = read_machine_facts(tree.machine());
  EXPECT_EQ(facts.release, "12");
  // The name is handed on as it was read, with its double space, tab and control byte; whoever
  // shows it has to tidy it.
  EXPECT_EQ(facts.cpu_name, "AMD Ryzen 7  5800X\t8-Core Processor\x01");
  EXPECT_EQ(facts.cores, 2u);
  EXPECT_EQ(facts.threads, 4u);
  EXPECT_EQ(facts.ram_bytes, 3u * 512 * 1024 * 1024) << "the online memory blocks";
  ASSERT_EQ(facts.adapters.size(), 3u) << "the virtual card and the connector left out";
  EXPECT_EQ(facts.adapters[0].address, "0000:00:02.0");
  EXPECT_EQ(facts.adapters[0].name, "Intel Corporation Raptor Lake-S GT1 [UHD Graphics 770]");
  EXPECT_EQ(facts.adapters[0].vram_total, std::nullopt);
  EXPECT_EQ(facts.adapters[1].vendor, 0x1002u);
  EXPECT_EQ(facts.adapters[1].subsystem, 0x1da2e445u);
  EXPECT_EQ(facts.adapters[1].revision, 0xc1u);
  EXPECT_EQ(facts.adapters[1].vram_total, 4402341478u);

  // With the memory blocks gone the size comes from MemTotal, which is in kB. The 64-bit type is
  // needed before multiplying, as 16315104 x 1024 is above what 32 bits hold.
  fs::remove_all(tree.sys() / "devices" / "system" / "memory");
  MachineRoots bare = tree.machine();
  bare.pci_ids = {tree.sys() / "nowhere"};
  const MachineFacts fallback = read_machine_facts(bare);
  EXPECT_EQ(fallback.ram_bytes, std::uint64_t{16315104} * 1024) << "MemTotal without memory blocks";
  EXPECT_EQ(fallback.adapters[0].name, std::nullopt) << "no id list installed";
}

}  // namespace
}  // namespace tbn::platform
