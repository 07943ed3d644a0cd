// The lock over kernel32 (under Wine): held by another thread as another program would hold it, let go of during
// a wait, left behind by a holder that ended, and open to every user.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "z512/device/device_lock.h"
#include "z512/device/platform.h"

namespace {

// A name of the shared namespace that no other test and no program uses.
std::wstring test_name(const char* what) {
  wchar_t name[128];
  std::swprintf(name, 128, L"Global\\Z512DeviceLockTest.%lu.%hs", static_cast<unsigned long>(GetCurrentProcessId()),
                what);
  return name;
}

// A holder on a thread of its own: a mutex belongs to the thread that took it, as it would to another program.
class Holder {
 public:
  explicit Holder(const std::wstring& name) {
    thread_ = std::thread([this, name] {
      DeviceLockStatus status = DEV_LOCK_FAILED;
      lock_ = dev_lock(name.c_str(), 0, &status);
      taken_.set_value(lock_ != kNoDeviceLock);
      const bool release = finish_.get_future().get();
      if (release) dev_unlock(lock_);
    });
    holds_ = taken_.get_future().get();
  }
  ~Holder() {
    if (thread_.joinable()) end(true);
  }
  bool holds() const { return holds_; }
  // Lets go of the lock (release) or ends holding it, and waits for the thread to end.
  void end(bool release) {
    finish_.set_value(release);
    thread_.join();
  }
  // Lets go of the lock after delay_ms, without waiting.
  void release_after(int delay_ms) {
    releaser_ = std::thread([this, delay_ms] {
      Sleep(static_cast<DWORD>(delay_ms));
      finish_.set_value(true);
    });
  }
  void join() {
    if (releaser_.joinable()) releaser_.join();
    thread_.join();
  }
  DeviceLock lock() const { return lock_; }

 private:
  std::promise<bool> taken_;
  std::promise<bool> finish_;
  std::thread thread_;
  std::thread releaser_;
  DeviceLock lock_ = kNoDeviceLock;
  bool holds_ = false;
};

TEST(LockWin32, RefusedWhileAnotherHoldsItThenFree) {
  const std::wstring name = test_name("held");
  Holder holder(name);
  ASSERT_TRUE(holder.holds());
  DeviceLockStatus status = DEV_LOCK_OK;
  EXPECT_EQ(dev_lock(name.c_str(), 100, &status), kNoDeviceLock);
  EXPECT_EQ(status, DEV_LOCK_IN_USE);
  holder.end(true);
  const DeviceLock lock = dev_lock(name.c_str(), 0, &status);
  EXPECT_NE(lock, kNoDeviceLock);
  EXPECT_EQ(status, DEV_LOCK_OK);
  EXPECT_EQ(dev_unlock(lock), 1);
}

// A program that is just ending lets go within the wait: the next one gets the lock instead of a refusal.
TEST(LockWin32, AHolderLettingGoDuringTheWaitHandsItOn) {
  const std::wstring name = test_name("closing");
  Holder holder(name);
  ASSERT_TRUE(holder.holds());
  holder.release_after(100);
  DeviceLockStatus status = DEV_LOCK_FAILED;
  const DeviceLock lock = dev_lock(name.c_str(), 10000, &status);
  EXPECT_NE(lock, kNoDeviceLock);
  EXPECT_EQ(status, DEV_LOCK_OK);
  holder.join();
  EXPECT_EQ(dev_unlock(lock), 1);
}

// The system's wait, with what it answered.
std::vector<uint32_t> g_waits;
uint32_t recording_wait(PlatformHandle object, uint32_t milliseconds) {
  const uint32_t result = platform_table_defaults().wait(object, milliseconds);
  g_waits.push_back(result);
  return result;
}

TEST(LockWin32, AHolderThatEndedHoldingItLeavesItToTheNext) {
  const std::wstring name = test_name("abandoned");
  Holder holder(name);
  ASSERT_TRUE(holder.holds());
  holder.end(false);  // its thread ends holding the mutex, as a killed program would

  g_waits.clear();
  platform_table.wait = recording_wait;
  DeviceLockStatus status = DEV_LOCK_FAILED;
  const DeviceLock lock = dev_lock(name.c_str(), 1000, &status);
  platform_table_restore();
  EXPECT_NE(lock, kNoDeviceLock);
  EXPECT_EQ(status, DEV_LOCK_OK);
  EXPECT_EQ(g_waits, std::vector<uint32_t>{kPlatformWaitAbandoned});
  EXPECT_EQ(dev_unlock(lock), 1);
  CloseHandle(reinterpret_cast<HANDLE>(holder.lock()));

  // Taken over, it is an ordinary lock again.
  const DeviceLock next = dev_lock(name.c_str(), 0, &status);
  EXPECT_NE(next, kNoDeviceLock);
  EXPECT_EQ(dev_unlock(next), 1);
}

// Everyone may wait for the mutex and release it, and no more: a program of another user opens the lock made by
// this one, and nobody else may change its rights.
TEST(LockWin32, EveryUserMayWaitAndReleaseNothingMore) {
  const std::wstring name = test_name("rights");
  const DeviceLock lock = dev_lock(name.c_str(), 0, nullptr);
  ASSERT_NE(lock, kNoDeviceLock);
  // The lock's own handle may only wait and release; its maker reads the rights through a handle of its own.
  HANDLE reader = OpenMutexW(READ_CONTROL, FALSE, name.c_str());
  ASSERT_NE(reader, nullptr) << GetLastError();
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(list, 0, &entry));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD world_size = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size));
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), world));
  LocalFree(descriptor);
  CloseHandle(reader);
  EXPECT_EQ(dev_unlock(lock), 1);
}

}  // namespace
