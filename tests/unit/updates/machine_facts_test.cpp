/*
 * Checks how facts about a machine become specs, first from a made-up system tree and a headless
 * window, then from readings built by hand. gather_machine_facts is run from the roots and the
 * shell through to the record's text, while specs_from is handed the raw facts so that one reading
 * can vary at a time. tidy_text is tried by itself on awkward strings.
 */
#include "updates/machine_facts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "platform/headless_shell.h"
#include "support/system_tree.h"

namespace tbn::diagnostics {
namespace {

using testing::SystemTree;

// Breaks off mid-word because it is 64 characters long, the length tidy_text keeps.
constexpr const char* kAmd = "Advanced Micro Devices, Inc. [AMD/ATI] Navi 22 [Radeon RX 6700/6";

TEST(MachineFacts, NameTheMachineAndTheAdaptersTheCountersKnow) {
  SystemTree tree;
  platform::HeadlessShell shell;
  shell.open_window("main");
  shell.set_scale(1.26);
  const Specs specs =
      gather_machine_facts(shell, true, "0000:03:00.0", {"0000:03:00.0", "0000:04:00.0"}, tree.machine());
  // Of the two adapters of one name the first is listed; the integrated one isn't known to the counters.
  EXPECT_EQ(rec::to_text(specs),
            std::string(R"({"windows":{"build":0,"release":"12"},)"
                        R"("cpu":{"name":"AMD Ryzen 7 5800X 8-Core Processor","cores":2,"threads":4},)"
                        R"("gpus":[{"name":")") +
                kAmd +
                R"(","vramGb":4.5,"tbn":true}],"ramGb":1.5,)"
                R"("displays":{"count":1,"width":1920,"height":1080,"scale":1.25}})");

  const Specs unknown = gather_machine_facts(shell, false, std::nullopt, {}, tree.machine());
  ASSERT_EQ(unknown.gpus.size(), 2u) << "the second of two alike adapters is left out";
  EXPECT_EQ(unknown.gpus[0].name, "Intel Corporation Raptor Lake-S GT1 [UHD Graphics 770]");
  EXPECT_EQ(unknown.gpus[0].vramGb, Figure(0.0));
  EXPECT_FALSE(unknown.gpus[1].tbn);
  EXPECT_EQ(rec::to_text(unknown.displays), R"({"count":1,"width":null,"height":null,"scale":null})")
      << "without the main window";

  // Changing a copy leaves the tree's own roots as they were. Without the PCI names, an adapter is
  // named by its vendor and device numbers.
  platform::MachineRoots bare = tree.machine();
  bare.pci_ids.clear();
  const Specs numbers = gather_machine_facts(shell, false, std::nullopt, {}, bare);
  ASSERT_EQ(numbers.gpus.size(), 2u);
  EXPECT_EQ(numbers.gpus[0].name, "8086:a780");
  EXPECT_EQ(numbers.gpus[1].name, "1002:73df");
}

TEST(MachineFacts, TheReleaseFitsEightBytesAndTheScaleIsOnTwentiethsOfIt) {
  struct Case {
    const char* release;
    std::optional<std::string> kept;
    std::optional<double> scale;
    std::optional<double> written;
  };
  // The scale goes to the nearest twentieth: 1.024 * 20 = 20.48, which rounds to 20 and gives 1.0.
  // A release is trimmed before it is measured, and one of nine bytes is dropped whole, not cut.
  const std::vector<Case> cases = {
      {"12", "12", 1.5, 1.5},
      {"12345678", "12345678", 1.25, 1.25},
      {"123456789", std::nullopt, 1.024, 1.0},
      {" 24.04\n", "24.04", 1.0, 1.0},
      {"\x01", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    platform::MachineFacts machine;
    machine.release = c.release;
    DisplayReadings displays;
    displays.scale = c.scale;
    const Specs specs = specs_from(machine, displays, std::nullopt, {});
    EXPECT_EQ(specs.windows.release, c.kept) << c.release;
    EXPECT_EQ(specs.displays.scale.has_value(), c.written.has_value()) << c.release;
    if (c.written) {
      EXPECT_NEAR(specs.displays.scale->value, *c.written, 1e-9) << c.release;
    }
    EXPECT_EQ(specs.cpu.threads, 1) << "at least one";
  }
}

TEST(MachineFacts, TidyTextBlanksControlsSqueezesAndKeepsSixtyFourCharacters) {
  struct Case {
    std::string text;
    std::optional<std::string> tidy;
  };
  // The limit counts characters, not bytes: the two-byte é leaves room for 63 more, and 35 + 1 +
  // 28 makes 64 with the space counted. An invalid byte becomes U+FFFD. The split literals stop a
  // hex escape from swallowing the b or c after it.
  const std::vector<Case> cases = {
      {"  Intel(R)\tCore(TM)\x01i7  ", "Intel(R) Core(TM) i7"},
      {"a\xc2\x85"
       "b\x7f"
       "c",
       "a b c"},
      {"\x01\x02 \n", std::nullopt},
      {"", std::nullopt},
      {std::string(70, 'x'), std::string(64, 'x')},
      {std::string(35, 'x') + " " + std::string(40, 'y'), std::string(35, 'x') + " " + std::string(28, 'y')},
      {"\xc3\xa9" + std::string(70, 'e'), "\xc3\xa9" + std::string(63, 'e')},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(tidy_text(c.text), c.tidy) << c.text;
}

}  // namespace
}  // namespace tbn::diagnostics
