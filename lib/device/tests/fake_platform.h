// A scripted platform table for the transport's branches: each entry records its call and answers as told.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "z512/device/device.h"
#include "z512/device/platform.h"

// The defaults play a request that stays pending, is signalled within the wait and then completes.
// A test changes only the answers that lead into the branch it wants.
struct FakeScript {
  PlatformHandle event = 0x70;  // what create_event gives (kPlatformNoHandle: it fails)
  int io_completed = 0;         // device_io_control's return
  // Answers every last_error call, whichever entry failed before it, so one script cannot give
  // different reasons to two failing calls.
  uint32_t io_error = kPlatformErrorIoPending;
  uint32_t wait_result = kPlatformWaitObject0;
  int result_ok = 1;  // overlapped_result without waiting
  uint32_t result_bytes = 0;
  uint32_t type_reply = kModuleDeviceType;  // the type a type query reports
  std::vector<std::string> existing;  // device names that open
  PlatformHandle mutex = 0x90;        // what open_mutex gives (kPlatformNoHandle: it fails with io_error)
  int release_ok = 1;                 // release_mutex's return
};

// Installs itself into platform_table for its lifetime; calls lists every call in order.
class FakePlatform {
 public:
  FakeScript script;
  std::vector<std::string> calls;
  std::vector<std::string> opened_names;
  // Events created less events closed; 0 at the end of a test means that none was left behind.
  int events_open = 0;

  FakePlatform() {
    // Set before the table is replaced, because the entries reach the script through it. It holds
    // one instance, so two fakes must not be alive at once.
    current_ = this;
    platform_table = PlatformTable{open_w, create_event, device_io_control, last_error,   wait, result,
                                   cancel, close,        open_mutex,        release_mutex};
  }
  ~FakePlatform() {
    // The real table goes back first, so that no entry of this class is installed once current_ is
    // null.
    platform_table_restore();
    current_ = nullptr;
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

 private:
  static FakePlatform* current_;

  // Records the attempt before looking the name up, so names that fail to open are listed too. The
  // handle is 0x1000 plus the position in existing: the first name gives 0x1000, the second
  // 0x1001.
  static PlatformHandle open_name(const std::string& name) {
    current_->calls.push_back("open " + name);
    current_->opened_names.push_back(name);
    for (size_t i = 0; i < current_->script.existing.size(); ++i) {
      if (current_->script.existing[i] == name) return 0x1000 + i;
    }
    return kPlatformInvalidHandle;
  }
  static PlatformHandle open_w(const wchar_t* name) {
    std::string narrow;
    // Keeps the low byte of each character, which is enough for the ASCII names the tests compare.
    for (; *name != 0; ++name) narrow += static_cast<char>(*name);
    return open_name(narrow);
  }
  // Gives the same handle value each time, so the counter and not the handle shows how many are
  // open.
  static PlatformHandle create_event() {
    current_->calls.push_back("create_event");
    if (current_->script.event != kPlatformNoHandle) ++current_->events_open;
    return current_->script.event;
  }
  static int device_io_control(PlatformHandle, uint32_t code, const void*, uint32_t, void* output, uint32_t size,
                               uint32_t*, PlatformOverlapped* record) {
    char text[64];
    std::snprintf(text, sizeof text, "ioctl 0x%X size=%u event=0x%X", static_cast<unsigned>(code),
                  static_cast<unsigned>(size), static_cast<unsigned>(record->event));
    current_->calls.push_back(text);
    // The type goes into bytes 36 to 39 of the reply, lowest byte first: type 30 is written as 1E
    // 00 00 00. The other bytes stay as the caller left them. The reply is filled at once, even
    // when the script says that the request is still pending.
    if (code == 0x22005E && size == 80) {
      uint8_t* reply = static_cast<uint8_t*>(output);
      for (int i = 0; i < 4; ++i) reply[36 + i] = static_cast<uint8_t>(current_->script.type_reply >> (8 * i));
    }
    return current_->script.io_completed;
  }
  static uint32_t last_error() { return current_->script.io_error; }
  static uint32_t wait(PlatformHandle, uint32_t milliseconds) {
    current_->calls.push_back("wait " + std::to_string(milliseconds));
    return current_->script.wait_result;
  }
  static int result(PlatformHandle, PlatformOverlapped*, uint32_t* bytes, int wait_for_end) {
    current_->calls.push_back(wait_for_end ? "result wait" : "result");
    *bytes = current_->script.result_bytes;
    // The waiting form reports failure whatever result_ok says, as for a request that was
    // cancelled; only the form without waiting follows the script. Both give the scripted byte
    // count.
    return wait_for_end ? 0 : current_->script.result_ok;
  }
  static int cancel(PlatformHandle) {
    current_->calls.push_back("cancel");
    return 1;
  }
  static PlatformHandle open_mutex(const wchar_t* name) {
    std::string narrow;
    for (; *name != 0; ++name) narrow += static_cast<char>(*name);
    current_->calls.push_back("open_mutex " + narrow);
    return current_->script.mutex;
  }
  static int release_mutex(PlatformHandle mutex) {
    char text[32];
    std::snprintf(text, sizeof text, "release 0x%X", static_cast<unsigned>(mutex));
    current_->calls.push_back(text);
    return current_->script.release_ok;
  }
  static int close(PlatformHandle handle) {
    char text[32];
    std::snprintf(text, sizeof text, "close 0x%X", static_cast<unsigned>(handle));
    current_->calls.push_back(text);
    // An event is recognised by its handle value alone, so the scripted event must differ from the
    // mutex and from the handles starting at 0x1000, and must not change while an event is open.
    if (handle == current_->script.event) --current_->events_open;
    return 1;
  }
};

// Inline, so that several test files can include this header and still share one definition.
inline FakePlatform* FakePlatform::current_ = nullptr;
