// Taking and letting go of a module's lock: every branch against a scripted platform, the names, opening a module
// only under its lock, and a round trip through the linked platform itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "z512/device/device_lock.h"
#include "z512/device/wire.h"
#include "fake_platform.h"

namespace {

using Calls = std::vector<std::string>;

struct LockCase {
  const char* name;
  PlatformHandle mutex;  // what open_mutex gives
  uint32_t error;        // the system's reason when it gives none
  uint32_t wait_result;
  DeviceLockStatus status;
  DeviceLock lock;
  Calls calls;
};

const LockCase kLockCases[] = {
    {"Free", 0x90, 0, kPlatformWaitObject0, DEV_LOCK_OK, 0x90, {"open_mutex Global\\Test", "wait 500"}},
    {"LeftBehindByAHolderThatEnded",
     0x90,
     0,
     kPlatformWaitAbandoned,
     DEV_LOCK_OK,
     0x90,
     {"open_mutex Global\\Test", "wait 500"}},
    {"HeldBeyondTheWait",
     0x90,
     0,
     kPlatformWaitTimeout,
     DEV_LOCK_IN_USE,
     kNoDeviceLock,
     {"open_mutex Global\\Test", "wait 500", "close 0x90"}},
    {"WaitFails",
     0x90,
     0,
     kPlatformWaitFailed,
     DEV_LOCK_FAILED,
     kNoDeviceLock,
     {"open_mutex Global\\Test", "wait 500", "close 0x90"}},
    {"NameHeldWithRightsThatExcludeUs",
     kPlatformNoHandle,
     kPlatformErrorAccessDenied,
     kPlatformWaitObject0,
     DEV_LOCK_IN_USE,
     kNoDeviceLock,
     {"open_mutex Global\\Test"}},
    {"CannotBeMade",
     kPlatformNoHandle,
     6 /* ERROR_INVALID_HANDLE: the name is another kind of object */,
     kPlatformWaitObject0,
     DEV_LOCK_FAILED,
     kNoDeviceLock,
     {"open_mutex Global\\Test"}},
};

class Lock : public testing::TestWithParam<LockCase> {};

TEST_P(Lock, TakesItOrSaysWhyNot) {
  const LockCase& c = GetParam();
  FakePlatform fake;
  fake.script.mutex = c.mutex;
  fake.script.io_error = c.error;
  fake.script.wait_result = c.wait_result;
  DeviceLockStatus status = static_cast<DeviceLockStatus>(-1);
  EXPECT_EQ(dev_lock(L"Global\\Test", kDeviceLockWaitMs, &status), c.lock);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(fake.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(EveryOutcome, Lock, testing::ValuesIn(kLockCases),
                         [](const testing::TestParamInfo<LockCase>& p) { return std::string(p.param.name); });

TEST(Lock, WithoutANameNothingIsAsked) {
  FakePlatform fake;
  DeviceLockStatus status = DEV_LOCK_OK;
  EXPECT_EQ(dev_lock(nullptr, 0, &status), kNoDeviceLock);
  EXPECT_EQ(status, DEV_LOCK_FAILED);
  EXPECT_EQ(dev_lock(L"Global\\Test", 0, nullptr), 0x90u) << "the status is optional";
  EXPECT_EQ(fake.calls, (Calls{"open_mutex Global\\Test", "wait 0"}));
}

TEST(Unlock, ReleasesThenClosesEvenWhenTheReleaseFails) {
  FakePlatform fake;
  EXPECT_EQ(dev_unlock(0x90), 1);
  fake.script.release_ok = 0;
  EXPECT_EQ(dev_unlock(0x90), 0);
  EXPECT_EQ(fake.calls, (Calls{"release 0x90", "close 0x90", "release 0x90", "close 0x90"}));
}

TEST(Unlock, NoLockIsNothingToDo) {
  FakePlatform fake;
  EXPECT_EQ(dev_unlock(kNoDeviceLock), 1);
  EXPECT_TRUE(fake.calls.empty());
}

std::string narrow(const wchar_t* wide) {
  std::string text;
  for (; *wide != 0; ++wide) text += static_cast<char>(*wide);
  return text;
}

// One name per driver and slot, so that programs on different modules never wait for each other.
TEST(ModuleLock, NamedByDriverAndSlot) {
  const struct {
    ModuleId module;
    const char* name;
  } cases[] = {
      {{DRIVER_UNIVERSAL, 0}, "Global\\Z512FirmwareUtilities.Module.vexousbu.0"},
      {{DRIVER_UNIVERSAL, 3}, "Global\\Z512FirmwareUtilities.Module.vexousbu.3"},
      {{DRIVER_LEGACY, 3}, "Global\\Z512FirmwareUtilities.Module.vexousb.3"},
      {{DRIVER_LEGACY, 127}, "Global\\Z512FirmwareUtilities.Module.vexousb.127"},
  };
  for (const auto& c : cases) {
    wchar_t name[kModuleLockNameSize];
    dev_module_lock_name(c.module, name);
    EXPECT_EQ(narrow(name), c.name);
  }
}

// A module whose lock is held elsewhere, or cannot be made, is not opened at all; a free one is opened after its
// lock is taken, and a module that does not open lets its lock go again.
TEST(ModuleLock, OpeningAModuleTakesItsLockFirstAndOpensNothingWithoutIt) {
  const struct {
    const char* what;
    PlatformHandle mutex;
    uint32_t wait_result;
    DeviceLockStatus lock_status;
  } refusals[] = {
      {"in use", 0x90, kPlatformWaitTimeout, DEV_LOCK_IN_USE},
      {"wait failed", 0x90, kPlatformWaitFailed, DEV_LOCK_FAILED},
      {"no mutex", kPlatformNoHandle, kPlatformWaitObject0, DEV_LOCK_FAILED},
  };
  for (const auto& c : refusals) {
    FakePlatform fake;
    fake.script.existing = {"\\\\.\\VexoUsb3"};
    fake.script.mutex = c.mutex;
    fake.script.io_error = 0;
    fake.script.wait_result = c.wait_result;
    DeviceError status = DEV_OK;
    DeviceLockStatus lock_status = DEV_LOCK_OK;
    EXPECT_EQ(dev_open_module(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, &status, &lock_status),
              kInvalidDeviceHandle)
        << c.what;
    EXPECT_EQ(status, DEV_CANNOT_OPEN) << c.what;
    EXPECT_EQ(lock_status, c.lock_status) << c.what;
    EXPECT_TRUE(fake.opened_names.empty()) << c.what << ": nothing may be opened without the lock";
  }

  FakePlatform fake;
  fake.script.existing = {"\\\\.\\VexoUsb3"};
  DeviceLockStatus lock_status = DEV_LOCK_FAILED;
  const DeviceHandle h = dev_open_module(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, nullptr, &lock_status);
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(lock_status, DEV_LOCK_OK);
  EXPECT_EQ(fake.calls, (Calls{"open_mutex Global\\Z512FirmwareUtilities.Module.vexousb.3", "wait 500",
                               "open \\\\.\\VexoUsb3"}));
  fake.calls.clear();
  dev_close(h);
  EXPECT_EQ(fake.calls, (Calls{"close 0x1000", "release 0x90", "close 0x90"}));

  fake.calls.clear();
  EXPECT_EQ(dev_open_module(ModuleId{DRIVER_LEGACY, 4}, kModuleDeviceType, nullptr, &lock_status),
            kInvalidDeviceHandle);
  EXPECT_EQ(lock_status, DEV_LOCK_OK);
  EXPECT_EQ(fake.calls, (Calls{"open_mutex Global\\Z512FirmwareUtilities.Module.vexousb.4", "wait 500",
                               "open \\\\.\\VexoUsb4", "release 0x90", "close 0x90"}));
}

// The linked platform (kernel32 under Wine, the emulated port natively): the lock is taken, let go of, and taken
// again.
TEST(Lock, RoundTripThroughThePlatform) {
  const wchar_t* name = L"Global\\Z512DeviceLockTest.RoundTrip";
  DeviceLockStatus status = DEV_LOCK_FAILED;
  const DeviceLock first = dev_lock(name, 0, &status);
  ASSERT_NE(first, kNoDeviceLock);
  EXPECT_EQ(status, DEV_LOCK_OK);
  EXPECT_EQ(dev_unlock(first), 1);
  const DeviceLock again = dev_lock(name, 0, &status);
  ASSERT_NE(again, kNoDeviceLock);
  EXPECT_EQ(dev_unlock(again), 1);
}

}  // namespace
