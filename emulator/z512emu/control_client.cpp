/*
 * Talks to the emulator driver through its control device: it sends a bus image, empties the bus
 * or fetches the state as bytes. The device is open just for the length of one call. Results are 0
 * or a Windows error code; a failed open is remembered and comes back as the result of the request
 * that follows.
 */
#include "z512/emulator/control_client.h"

#include <windows.h>

#include "z512/emulator/control.h"

namespace {

// The control device, opened for one request and closed again.
class ControlDevice {
 public:
  ControlDevice()
      : handle_(CreateFileA(Z512EMU_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr)),
        open_error_(handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0) {}
  ~ControlDevice() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ControlDevice(const ControlDevice&) = delete;
  ControlDevice& operator=(const ControlDevice&) = delete;

  unsigned long request(uint32_t code, const void* input, DWORD input_size, void* output, DWORD output_size,
                        DWORD* moved) {
    if (open_error_ != 0) return open_error_;
    DWORD count = 0;
    if (!DeviceIoControl(handle_, code, const_cast<void*>(input), input_size, output, output_size, &count, nullptr)) {
      return GetLastError();
    }
    if (moved != nullptr) *moved = count;
    return 0;
  }

 private:
  // Must stay declared before open_error_, whose initialiser reads it.
  HANDLE handle_;
  DWORD open_error_;
};

}  // namespace

unsigned long control_load(const std::vector<uint8_t>& image) {
  if (image.size() > MAXDWORD) return ERROR_NOT_ENOUGH_MEMORY;
  // The unnamed device lives until the end of the full expression, so it closes after the
  // request's result is known.
  return ControlDevice().request(kEmuControlLoad, image.data(), static_cast<DWORD>(image.size()), nullptr, 0, nullptr);
}

unsigned long control_clear() {
  return ControlDevice().request(kEmuControlClear, nullptr, 0, nullptr, 0, nullptr);
}

unsigned long control_state(std::vector<uint8_t>* image) {
  ControlDevice device;
  // The log may grow between asking for the size and fetching the state: ask again a few times.
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint64_t size = 0;
    if (unsigned long e = device.request(kEmuControlStateSize, nullptr, 0, &size, sizeof size, nullptr)) return e;
    if (size > MAXDWORD) return ERROR_NOT_ENOUGH_MEMORY;
    image->assign(static_cast<size_t>(size), 0);
    DWORD moved = 0;
    const unsigned long e =
        device.request(kEmuControlState, nullptr, 0, image->data(), static_cast<DWORD>(size), &moved);
    if (e == ERROR_INSUFFICIENT_BUFFER) continue;
    if (e != 0) return e;
    // The state may have come out shorter than the buffer, so the zeros beyond the bytes moved are
    // cut off.
    image->resize(moved);
    return 0;
  }
  // Reached when the state outgrew its buffer in all five attempts.
  return ERROR_INSUFFICIENT_BUFFER;
}
