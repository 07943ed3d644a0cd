// The wire level beneath device.h: the drivers' I/O control codes, single requests and opening a device object
// without its lock. The library is built on it; outside it, only the emulator's tests and tools, the fuzzers and
// the benchmarks reach this far down. Programs use device.h, bootloader.h and transfer.h.
#pragma once
#include <cstdint>

#include "z512/device/device.h"
#include "z512/device/device_error.h"
#include "z512/device/platform.h"

constexpr uint32_t kIoctlLegacyRequest = 0x220012;
constexpr uint32_t kIoctlUniversalRequest = 0x22003E;
constexpr uint32_t kIoctlTypeQuery = 0x22005E;
constexpr uint32_t kTypeQueryReplySize = 80;
constexpr uint32_t kTypeQueryTypeOffset = 36;

// The request I/O control code of the module's driver kind; 0 for the invalid handle.
uint32_t dev_request_code(DeviceHandle handle);

// Sends one request and waits for it up to the module's timeout; nonzero when it completed with exactly
// output_size bytes. Status: DEV_OK, DEV_NOT_OPEN, DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT or
// DEV_INTERNAL_ERROR.
int dev_ioctl(DeviceHandle handle, uint32_t code, const void* input, uint32_t input_size, void* output,
              uint32_t output_size, DeviceError* status);

// Opens the module's device object by its wide name without taking its lock, checking the type on the universal
// driver; the invalid handle on failure. Status: DEV_OK, DEV_CANNOT_OPEN, DEV_INCOMPATIBLE,
// DEV_INVALID_PARAMETER (driver or slot out of range) or DEV_NO_MEMORY.
DeviceHandle dev_open(ModuleId module, int32_t expected_type, DeviceError* status);

// An open module over a device object opened elsewhere (tests and tools), with the driver kind's request code
// and the default timeout; dev_close closes the object. Null when memory is short.
DeviceHandle dev_adopt(PlatformHandle object, ModuleId module);
