// The wire level beneath device.h: the drivers' I/O control codes, the driver selection, single requests and
// opening a device object by slot. The library is built on it; outside it, only the emulator's tests and tools,
// the fuzzers and the benchmarks reach this far down. Programs use device.h, bootloader.h and transfer.h.
#pragma once
#include <cstdint>

#include "z512/device/device.h"
#include "z512/device/device_error.h"

constexpr uint32_t kIoctlLegacyRequest = 0x220012;
constexpr uint32_t kIoctlUniversalRequest = 0x22003E;
constexpr uint32_t kIoctlTypeQuery = 0x22005E;
constexpr uint32_t kTypeQueryReplySize = 80;
constexpr uint32_t kTypeQueryTypeOffset = 36;

// Selects the driver kind (and its request code) of later opens and requests; any other value changes nothing.
void dev_select_driver(uint32_t kind);
// The request I/O control code of the current driver kind.
uint32_t dev_request_code();

// Sends one request and waits for it up to the request timeout; nonzero when it completed with exactly
// output_size bytes. Status: DEV_OK, DEV_NOT_OPEN, DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT or
// DEV_INTERNAL_ERROR.
int dev_ioctl(DeviceHandle handle, uint32_t code, const void* input, uint32_t input_size, void* output,
              uint32_t output_size, DeviceError* status);

// Opens the current driver kind's device object of the slot, checking the type on the universal driver; the
// invalid handle on failure. Status: DEV_OK, DEV_CANNOT_OPEN or DEV_INCOMPATIBLE. Narrow (UTF-8) and wide names
// behave the same.
DeviceHandle dev_open(int32_t slot, int32_t expected_type, DeviceError* status);
DeviceHandle dev_open_w(int32_t slot, int32_t expected_type, DeviceError* status);

// dev_discover opening the device objects by their wide names.
DeviceHandle dev_discover_w(int32_t expected_type, FoundReport found_report, int* multiple);
