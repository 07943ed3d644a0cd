// Taking and letting go of the machine-wide lock: every branch against a scripted platform, and a round trip
// through the linked platform itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "z512/device/device_lock.h"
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
