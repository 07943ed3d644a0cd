// Long runs: many Connect, Backup and Update cycles in one session of the program, with what the program and the
// emulator driver's host hold read from outside before and after. A leak of one object or a few bytes per command
// adds up over the cycles; the check allows a small fixed slack, not growth per cycle.
//
// Z512_LONG_RUN_CYCLES sets the number of cycles (default 200: under three minutes under Wine).
//
// Wine 8 reports the working set, but not the private bytes or the handle count of another process and fails
// GetGuiResources; the client gives such figures as -1, and they are printed as not reported. GDI objects
// are then counted by the client in the process's GDI handle table, and of the USER objects the windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "transfer_fixture.h"

namespace {

int cycles_from_environment() {
  const char* text = std::getenv("Z512_LONG_RUN_CYCLES");
  const int cycles = text && *text ? std::atoi(text) : 200;
  return cycles > 0 ? cycles : 200;
}

// Cycles run before the first figures are read. The first loads what the program keeps for good (file dialog code,
// fonts); over the next few Wine's caches of device contexts and their regions and bitmaps fill up (up to 12 GDI
// objects more were seen, by the fourth cycle at the latest, then none over hundreds more).
constexpr int kWarmUpCycles = 5;

// The slack each figure may grow by over the whole run once the warm-up cycles are done.
struct Slack {
  long long private_bytes, working_set, handles, gdi, user, windows;
};
// Under Wine the program's working set moves by about a megabyte with Wine's own caches over a run (1.1 MiB
// seen over 200 cycles), hence more room there than a leak of a few KiB per cycle would need.
constexpr Slack kProgramSlack{1 << 20, 4 << 20, 8, 16, 8, 2};
constexpr Slack kDriverHostSlack{1 << 20, 2 << 20, 8, 16, 8, 2};

std::string figures(const GuiHarness::Resources& r) {
  auto one = [](long long value, const char* unit) {
    return value < 0 ? std::string("not reported") : std::to_string(value) + unit;
  };
  return "private " + one(r.private_bytes, " B") + ", working set " + one(r.working_set, " B") + ", handles " +
         one(r.handles, "") + ", GDI " + one(r.gdi, "") + ", USER " + one(r.user, "") + ", windows " +
         one(r.windows, "");
}

// Compares one figure; a figure that the system reports neither time is named, not checked.
void expect_flat(const std::string& what, const char* name, long long before, long long after, long long slack) {
  if (before < 0 || after < 0) {
    std::printf("  %s: %s is not reported here\n", what.c_str(), name);
    return;
  }
  EXPECT_LE(after - before, slack) << what << ": " << name << " grew from " << before << " to " << after;
}

void expect_flat(const std::string& what, const GuiHarness::Resources& before, const GuiHarness::Resources& after,
                 const Slack& slack) {
  std::printf("  %s before: %s\n  %s after:  %s\n", what.c_str(), figures(before).c_str(), what.c_str(),
              figures(after).c_str());
  expect_flat(what, "private bytes", before.private_bytes, after.private_bytes, slack.private_bytes);
  expect_flat(what, "working set", before.working_set, after.working_set, slack.working_set);
  expect_flat(what, "handle count", before.handles, after.handles, slack.handles);
  expect_flat(what, "GDI objects", before.gdi, after.gdi, slack.gdi);
  expect_flat(what, "USER objects", before.user, after.user, slack.user);
  expect_flat(what, "windows", before.windows, after.windows, slack.windows);
}

class LongRun : public TransferTest {
 protected:
  // One cycle: Connect, Backup into a fresh file, Update from firmware.bin (which Connect then shows again).
  void cycle() {
    gui_->click(kConnect);
    gui_->sync();
    ASSERT_EQ(gui_->box_count(), 0) << "Connect showed a box";
    ASSERT_EQ(gui_->text(kStatus), "Ready.");

    fs::remove(work_ / "backup.bin");
    gui_->click(kBackup);
    gui_->wait_file_dialog();
    gui_->choose_file(work_ / "backup.bin");
    MessageBoxSeen box = gui_->wait_box();
    ASSERT_EQ(box.text, "Firmware backup complete.");
    gui_->press(1);
    gui_->sync();

    gui_->click(kUpdate);
    gui_->wait_file_dialog();
    gui_->choose_file(work_ / "firmware.bin");
    box = gui_->wait_box();
    ASSERT_EQ(box.caption, "Commence flash update?");
    gui_->press(1);
    box = gui_->wait_box();
    ASSERT_EQ(box.text, "Firmware update complete.");
    gui_->press(1);
    gui_->sync();
    ASSERT_EQ(gui_->box_count(), 0) << "the Connect after Update showed a box";
    ASSERT_EQ(gui_->text(kStatus), "Ready.");
  }

  // The hosts of the emulator driver: Wine runs drivers in winedevice.exe processes.
  std::vector<GuiHarness::Resources> driver_hosts(const std::vector<int>& pids) {
    std::vector<GuiHarness::Resources> result;
    for (int pid : pids) result.push_back(gui_->resources(pid));
    return result;
  }
};

TEST_F(LongRun, ConnectBackupAndUpdateCyclesHoldMemoryHandlesAndObjectsFlat) {
  const int cycles = cycles_from_environment();
  // Each cycle takes a few seconds at most; the client outlives the whole run.
  gui_ = std::make_unique<GuiHarness>(work_, Language::english, 120 + cycles * 10);
  gui_->load_scenario(kModule);
  open();
  const std::vector<int> hosts = gui_->pids("winedevice.exe");
  if (hosts.empty()) std::printf("  no winedevice.exe found: the driver's host is not measured\n");

  for (int i = 0; i < kWarmUpCycles; ++i) {
    ASSERT_NO_FATAL_FAILURE(cycle()) << "warm-up cycle " << i + 1;
  }
  const auto program_before = gui_->resources();
  const auto hosts_before = driver_hosts(hosts);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i + 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto program_after = gui_->resources();
  const auto hosts_after = driver_hosts(hosts);

  std::printf("  %d cycles of Connect, Backup and Update in %.1f s\n", cycles, seconds);
  expect_flat("z512fwgui.exe", program_before, program_after, kProgramSlack);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    expect_flat("winedevice.exe " + std::to_string(hosts[i]), hosts_before[i], hosts_after[i], kDriverHostSlack);
  }
  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(open_handles(requests()), 0);
}

}  // namespace
