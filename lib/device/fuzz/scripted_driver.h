// A platform table whose every answer comes from fuzz input: which device objects open, whether an event can
// be made, whether a request is refused, completes at once or goes pending, what a wait gives, how a request
// ends, how many bytes it moves and what it writes into the output buffer. It keeps the one request in flight
// as the system would, and aborts the moment the library misuses it: a second request while one runs, an
// event closed under a running request, a handle used after its close, a request code of the other driver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "z512/device/platform.h"

// The fuzz input, consumed front to back; once it runs out, every byte reads as 0.
class ReplyBytes {
 public:
  ReplyBytes(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool exhausted() const { return left_ == 0; }
  uint8_t byte();
  uint16_t u16();
  void copy(uint8_t* out, size_t count);  // zeros where the input has run out

 private:
  const uint8_t* data_;
  size_t left_;
};

struct DeviceObject {
  uint32_t driver;  // DriverKind
  uint32_t slot;
};

struct FlashWrite {
  uint32_t address;  // 24-bit, from the request header
  uint32_t size;
};

class ScriptedDriver {
 public:
  // Installs itself into platform_table for its lifetime; the objects in bus open, every other name fails.
  ScriptedDriver(ReplyBytes* replies, std::vector<DeviceObject> bus);
  ~ScriptedDriver();
  ScriptedDriver(const ScriptedDriver&) = delete;
  ScriptedDriver& operator=(const ScriptedDriver&) = delete;

  // Nothing of a request is left: none in flight and no event open. True between library calls.
  bool quiescent() const { return !request_.active && events_.empty(); }
  size_t open_devices() const { return devices_.size(); }
  // Module locks open: each open module holds one, and nothing else does between library calls.
  size_t open_locks() const { return mutexes_.size(); }
  bool is_open(PlatformHandle device) const;
  uint32_t driver_of(PlatformHandle device) const;
  uint32_t timeout_ms = 0;  // the request timeout every wait must use

  // Set while a descriptor read has been sent; flash writes as the module received them, and their bytes.
  bool descriptor_read = false;
  std::vector<FlashWrite> flash_writes;
  std::vector<uint8_t> flash;

 private:
  struct OpenDevice {
    PlatformHandle handle;
    DeviceObject object;
  };
  struct Request {
    bool active = false;  // issued and its event not yet closed
    bool done = false;
    bool cancelled = false;
    bool ok = false;
    uint32_t bytes = 0;
    uint32_t error = 0;
    PlatformHandle device = 0;
    PlatformHandle event = 0;
    PlatformOverlapped* record = nullptr;
    uint8_t* output = nullptr;
    uint32_t output_size = 0;
    bool to_host = false;
  };
  enum class Plan { pending, at_once, refused };

  ReplyBytes* replies_;
  std::vector<DeviceObject> bus_;
  std::vector<OpenDevice> devices_;
  std::vector<PlatformHandle> events_;
  std::vector<PlatformHandle> mutexes_;  // open; a module's lock is always free here
  std::vector<PlatformHandle> owned_;    // taken and not yet released, once per take
  Plan plan_ = Plan::refused;
  uint32_t refusal_ = 0;
  Request request_;
  uint32_t last_error_ = 0;
  PlatformHandle next_device_ = 0x1000;
  PlatformHandle next_event_ = 0x100000;
  PlatformHandle next_mutex_ = 0x10000000;
  static ScriptedDriver* current_;

  PlatformHandle open(const std::vector<char>& name);
  void complete();
  void check_request(PlatformHandle device, uint32_t code, const void* input, uint32_t input_size, void* output,
                     uint32_t output_size, PlatformOverlapped* record);

  static PlatformHandle open_device_w(const wchar_t* name);
  static PlatformHandle create_event();
  static int device_io_control(PlatformHandle device, uint32_t code, const void* input, uint32_t input_size,
                               void* output, uint32_t output_size, uint32_t* bytes, PlatformOverlapped* record);
  static uint32_t last_error();
  static uint32_t wait(PlatformHandle object, uint32_t milliseconds);
  static int overlapped_result(PlatformHandle device, PlatformOverlapped* record, uint32_t* bytes, int wait);
  static int cancel(PlatformHandle device);
  static int close(PlatformHandle handle);
  static PlatformHandle open_mutex(const wchar_t* name);
  static int release_mutex(PlatformHandle mutex);
};
