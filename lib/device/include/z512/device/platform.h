// The platform seam: every system call of the device library goes through this table, so that the transport
// is written once and runs over kernel32 on Windows and over the emulated port elsewhere. Tests may replace
// an entry to fail any call, and put every entry back with platform_table_restore().
//
// Exactly one implementation is linked into a program: z512_platform_win32 (kernel32) or z512_emulator_port. It
// defines the live table and its defaults.
#pragma once
#include <cstdint>

// A system handle: a Windows HANDLE, or an emulated one. 0 is no handle; all ones is the invalid file handle.
using PlatformHandle = std::uintptr_t;
constexpr PlatformHandle kPlatformNoHandle = 0;
constexpr PlatformHandle kPlatformInvalidHandle = ~PlatformHandle{0};

constexpr uint32_t kPlatformWaitObject0 = 0;              // WAIT_OBJECT_0
constexpr uint32_t kPlatformWaitAbandoned = 0x80;         // WAIT_ABANDONED: a mutex whose owner ended holding it
constexpr uint32_t kPlatformWaitTimeout = 258;            // WAIT_TIMEOUT
constexpr uint32_t kPlatformWaitFailed = 0xFFFFFFFF;      // WAIT_FAILED
constexpr uint32_t kPlatformErrorIoPending = 997;         // ERROR_IO_PENDING
constexpr uint32_t kPlatformErrorIoIncomplete = 996;      // ERROR_IO_INCOMPLETE
constexpr uint32_t kPlatformErrorOperationAborted = 995;  // ERROR_OPERATION_ABORTED
constexpr uint32_t kPlatformErrorAccessDenied = 5;        // ERROR_ACCESS_DENIED

// The completion record of one overlapped request, laid out as the system's OVERLAPPED.
struct PlatformOverlapped {
  std::uintptr_t internal;       // completion status, owned by the system while the request runs
  std::uintptr_t internal_high;  // bytes moved, owned by the system while the request runs
  uint32_t offset;
  uint32_t offset_high;
  PlatformHandle event;  // signalled when the request completes
};

struct PlatformTable {
  // Opens a device object by its name, which travels to the system as UTF-16, for overlapped read and write,
  // unshared; kPlatformInvalidHandle on failure.
  PlatformHandle (*open_device_w)(const wchar_t* name);
  // Creates an unnamed manual-reset event, not signalled; kPlatformNoHandle on failure.
  PlatformHandle (*create_event)();
  // Starts a device I/O control with the record (zeroed, carrying its event). Nonzero: completed at once.
  // Zero: last_error() is kPlatformErrorIoPending while it runs, anything else means it was refused.
  int (*device_io_control)(PlatformHandle device, uint32_t code, const void* input, uint32_t input_size, void* output,
                           uint32_t output_size, uint32_t* bytes, PlatformOverlapped* record);
  // The calling thread's last system error code.
  uint32_t (*last_error)();
  // Waits for an object up to milliseconds: kPlatformWaitObject0, kPlatformWaitTimeout or kPlatformWaitFailed;
  // a wait that takes a mutex its owner left behind gives kPlatformWaitAbandoned and owns it all the same.
  uint32_t (*wait)(PlatformHandle object, uint32_t milliseconds);
  // The outcome of a request: nonzero when it succeeded, with the bytes moved. With wait zero a request still
  // running gives zero (kPlatformErrorIoIncomplete); with wait nonzero the call returns once it has ended.
  int (*overlapped_result)(PlatformHandle device, PlatformOverlapped* record, uint32_t* bytes, int wait);
  // Cancels the calling thread's outstanding requests on the device; nonzero on success.
  int (*cancel)(PlatformHandle device);
  // Closes a device, event or mutex handle; nonzero on success.
  int (*close)(PlatformHandle handle);
  // Creates the named mutex, or opens it when it exists, not owned, with only the rights to wait for it and
  // release it, and open to every user of the machine; kPlatformNoHandle on failure (last_error() tells why).
  PlatformHandle (*open_mutex)(const wchar_t* name);
  // Releases a mutex that the calling thread owns; nonzero on success.
  int (*release_mutex)(PlatformHandle mutex);
};

// The live table; its initial entries are the defaults.
extern PlatformTable platform_table;
// The entries of the linked implementation, for restoring the table and for wrapping single entries.
const PlatformTable& platform_table_defaults();
// Puts every entry of the live table back to its default.
inline void platform_table_restore() {
  platform_table = platform_table_defaults();
}
