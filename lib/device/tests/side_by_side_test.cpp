// Several modules at once: threads each talking to a module of their own, on either driver, and the per-module
// locks, with a thread standing in for another program (a named mutex belongs to the thread that took it). Also
// run under ThreadSanitizer (the tsan preset).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "emulated_bus.h"
#include "z512/device/device_lock.h"
#include "z512/device/module_list.h"
#include "z512/device/transfer.h"
#include "z512/firmware/crc32.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kImageSize = 6 * 1024 + 100;

// The lines of one module ("universal 3") in the order that module served them.
Lines lines_of(const Lines& log, const std::string& module) {
  Lines own;
  for (const std::string& line : log) {
    if (line.compare(0, module.size() + 1, module + " ") == 0) own.push_back(line);
  }
  return own;
}

std::vector<uint8_t> image_for(const ModuleId& id) {
  std::vector<uint8_t> image(kImageSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + id.slot + id.driver * 101);
  return image;
}

// What a program does with one module: open it under its lock, query it keeping the session, program an image,
// close the session and the module. True when every step succeeded.
bool update_module(ModuleId id) {
  DeviceError status = DEV_OK;
  const DeviceHandle h = dev_open_module(id, kModuleDeviceType, &status);
  if (h == kInvalidDeviceHandle) return false;
  ModuleQuery how{};
  how.keep_session = 1;
  ModuleEntry entry{};
  bool ok = dev_query_module(h, &how, &entry) != 0;
  if (ok) {
    const std::vector<uint8_t> image = image_for(id);
    FirmwareInfo info{0x0106, 0x20091201, kImageSize, crc32_update(0, image.data(), kImageSize), 0};
    ok = fw_write_to_device(h, &entry.bootrom, &info, image.data(), nullptr, &status) != 0;
    ok = boot_close_session(h, &status) != 0 && ok;
  }
  dev_close(h);
  return ok;
}

class SideBySide : public EmulatedBus {
 protected:
  const ModuleId universal{DRIVER_UNIVERSAL, 3};
  const ModuleId legacy{DRIVER_LEGACY, 3};
  const std::string bus = module_block("universal", 3) + module_block("legacy", 3);
};

// Each module's log is exactly what it gets when it is updated alone, and each holds its own image.
TEST_F(SideBySide, ThreadsOnBothDriversEachGiveTheirModuleItsOwnSequence) {
  load(bus);
  ASSERT_TRUE(update_module(universal));
  const Lines universal_alone = log();
  load(bus);
  ASSERT_TRUE(update_module(legacy));
  const Lines legacy_alone = log();

  load(bus);
  std::atomic<int> passed{0};
  std::thread first([&] { passed += update_module(universal) ? 1 : 0; });
  std::thread second([&] { passed += update_module(legacy) ? 1 : 0; });
  first.join();
  second.join();
  EXPECT_EQ(passed.load(), 2);
  const Lines both = log();
  EXPECT_EQ(lines_of(both, "universal 3"), universal_alone);
  EXPECT_EQ(lines_of(both, "legacy 3"), legacy_alone);
  EXPECT_EQ(both.size(), universal_alone.size() + legacy_alone.size());
  for (const ModuleId& id : {universal, legacy}) {
    const EmuModule* module = emu_port_module(id.driver, static_cast<uint32_t>(id.slot));
    ASSERT_NE(module, nullptr);
    const std::vector<uint8_t> image = image_for(id);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), module->flash)) << id.driver;
  }
  EXPECT_EQ(emu_port_open_devices(), 0u);
}

// A module that answers late keeps its own thread waiting, and no other: the other module's whole query is
// done while the late request is still out.
TEST_F(SideBySide, ALateModuleHoldsBackOnlyItsOwnRequests) {
  load(module_block("universal", 1, "latency = 1500\n") + module_block("legacy", 2));
  std::mutex order_lock;
  Lines order;
  const auto done = [&](const std::string& who) {
    const std::lock_guard<std::mutex> guard(order_lock);
    order.push_back(who);
  };
  std::thread slow([&] {
    const DeviceHandle h = dev_open(ModuleId{DRIVER_UNIVERSAL, 1}, kModuleDeviceType, nullptr);
    dev_set_timeout(h, 5000);
    BootromInfo bootrom{};
    EXPECT_TRUE(boot_get_info(h, &bootrom, nullptr));
    done("slow");
    dev_close(h);
  });
  std::thread fast([&] {
    // Once the late request has reached its module (its log line is made on arrival) ...
    const std::string late = "universal 1 get_info dir=1 value=0x0000 index=0x0100 size=16 ok";
    for (Lines seen = log(); std::find(seen.begin(), seen.end(), late) == seen.end(); seen = log()) {
      std::this_thread::yield();
    }
    // ... the other module answers its whole query meanwhile.
    const DeviceHandle h = dev_open_module(ModuleId{DRIVER_LEGACY, 2}, kModuleDeviceType, nullptr);
    ModuleEntry entry{};
    EXPECT_TRUE(dev_query_module(h, nullptr, &entry));
    done("fast");
    dev_close(h);
  });
  slow.join();
  fast.join();
  EXPECT_EQ(order, (Lines{"fast", "slow"}));
  EXPECT_EQ(lines_of(log(), "legacy 2").size(), 7u);
}

// A module whose lock another program holds: opened by name, found by discovery, listed or walked, it receives
// nothing, not even an open; it counts as attached and in use. Once let go of, it opens again.
TEST_F(SideBySide, AModuleInUseElsewhereReceivesNothingAndCountsAsInUse) {
  load(bus);
  std::mutex step;
  std::condition_variable changed;
  bool held = false;
  bool release = false;
  std::thread other_program([&] {
    const DeviceHandle h = dev_open_module(universal, kModuleDeviceType, nullptr);
    std::unique_lock<std::mutex> lock(step);
    held = h != kInvalidDeviceHandle;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    dev_close(h);  // on the thread that opened it
  });
  {
    std::unique_lock<std::mutex> lock(step);
    changed.wait(lock, [&] { return held; });
  }
  emu_port_clear_log();

  DeviceError status = DEV_OK;
  DeviceLockStatus lock_status = DEV_LOCK_OK;
  EXPECT_EQ(dev_open_module(universal, kModuleDeviceType, &status, &lock_status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_CANNOT_OPEN);
  EXPECT_EQ(lock_status, DEV_LOCK_IN_USE);

  // Discovery: the universal driver has a module, in use, so the free legacy one is not taken instead.
  int multiple = -1;
  int in_use = -1;
  EXPECT_EQ(dev_discover(kModuleDeviceType, nullptr, &multiple, &in_use), kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 0);
  EXPECT_EQ(in_use, 1);

  ModuleEntry modules[kMaxModules];
  ASSERT_EQ(dev_list_modules(kModuleDeviceType, modules, kMaxModules), 2);
  EXPECT_EQ(modules[0].failed_step, uint32_t{QUERY_IN_USE});
  EXPECT_EQ(modules[0].id.slot, 3);
  EXPECT_EQ(modules[1].failed_step, uint32_t{QUERY_ANSWERED});

  FoundModule found[kMaxModules];
  ASSERT_EQ(dev_open_all(kModuleDeviceType, nullptr, nullptr, found, kMaxModules), 2);
  EXPECT_EQ(found[0].handle, kInvalidDeviceHandle);
  EXPECT_EQ(found[0].id.driver, uint32_t{DRIVER_UNIVERSAL});
  ASSERT_NE(found[1].handle, kInvalidDeviceHandle);
  EXPECT_EQ(dev_module_id(found[1].handle).driver, uint32_t{DRIVER_LEGACY});
  dev_close(found[1].handle);

  EXPECT_TRUE(lines_of(log(), "universal 3").empty()) << "a module in use was sent something";
  EXPECT_FALSE(lines_of(log(), "legacy 3").empty());

  {
    const std::lock_guard<std::mutex> lock(step);
    release = true;
  }
  changed.notify_all();
  other_program.join();
  const DeviceHandle h = dev_open_module(universal, kModuleDeviceType, &status, &lock_status);
  EXPECT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(lock_status, DEV_LOCK_OK);
  dev_close(h);
}

// Two modules on one driver: each program finds the other's module in use, and discovery counts both as
// attached (several modules: choose one), while a walk that filters the held one out opens only the free one.
TEST_F(SideBySide, AModuleInUseStillCountsForSeveralAttached) {
  load(module_block("universal", 3) + module_block("universal", 9));
  std::mutex step;
  std::condition_variable changed;
  int stage = 0;
  std::thread other_program([&] {
    const DeviceHandle h = dev_open_module(ModuleId{DRIVER_UNIVERSAL, 9}, kModuleDeviceType, nullptr);
    std::unique_lock<std::mutex> lock(step);
    stage = 1;
    changed.notify_all();
    changed.wait(lock, [&] { return stage == 2; });
    dev_close(h);
  });
  {
    std::unique_lock<std::mutex> lock(step);
    changed.wait(lock, [&] { return stage == 1; });
  }
  int multiple = -1;
  int in_use = -1;
  EXPECT_EQ(dev_discover(kModuleDeviceType, nullptr, &multiple, &in_use), kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 1);
  EXPECT_EQ(in_use, 0);

  FoundModule found[2];
  const SlotFilter all_but_nine = [](ModuleId id, void*) { return id.slot != 9 ? 1 : 0; };
  ASSERT_EQ(dev_open_all(kModuleDeviceType, all_but_nine, nullptr, found, 2), 1);
  EXPECT_EQ(found[0].id.slot, 3);
  dev_close(found[0].handle);
  {
    const std::lock_guard<std::mutex> lock(step);
    stage = 2;
  }
  changed.notify_all();
  other_program.join();
}

// A module's lock is its thread's: taken again there (the window keeps its module across a reconnect), refused
// to any other thread until every take is let go of.
TEST_F(SideBySide, AModulesLockIsTheHoldingThreadsAlone) {
  const ModuleId id{DRIVER_LEGACY, 4};
  const DeviceLock first = dev_lock_module(id, 0, nullptr);
  const DeviceLock again = dev_lock_module(id, 0, nullptr);
  ASSERT_NE(first, kNoDeviceLock);
  ASSERT_NE(again, kNoDeviceLock);
  const auto other_thread_gets = [&](ModuleId module) {
    DeviceLockStatus status = DEV_LOCK_FAILED;
    std::thread([&] {
      const DeviceLock lock = dev_lock_module(module, 10, &status);
      dev_unlock(lock);
    }).join();
    return status;
  };
  EXPECT_EQ(other_thread_gets(id), DEV_LOCK_IN_USE);
  EXPECT_EQ(other_thread_gets(ModuleId{DRIVER_UNIVERSAL, 4}), DEV_LOCK_OK) << "another driver's slot 4 is free";
  EXPECT_EQ(dev_unlock(first), 1);
  EXPECT_EQ(other_thread_gets(id), DEV_LOCK_IN_USE);
  EXPECT_EQ(dev_unlock(again), 1);
  EXPECT_EQ(other_thread_gets(id), DEV_LOCK_OK);
}

}  // namespace
