// Driver transport and device discovery: one timed request at a time to a module's device object.
#pragma once
#include <cstdint>

#include "z512/device/device_error.h"

// An opened device object: a Windows HANDLE, or the emulated port's handle. Invalid: all ones.
using DeviceHandle = std::uintptr_t;
constexpr DeviceHandle kInvalidDeviceHandle = ~DeviceHandle{0};

enum DriverKind : uint32_t {
  DRIVER_LEGACY = 0,     // "vexousb", \\.\VexoUsb<slot>, request code 0x220012
  DRIVER_UNIVERSAL = 1,  // "vexousbu", \\.\Vexo<slot>, request code 0x22003E, type query 0x22005E
};

constexpr uint32_t kIoctlLegacyRequest = 0x220012;
constexpr uint32_t kIoctlUniversalRequest = 0x22003E;
constexpr uint32_t kIoctlTypeQuery = 0x22005E;
constexpr uint32_t kTypeQueryReplySize = 80;
constexpr uint32_t kTypeQueryTypeOffset = 36;
constexpr int32_t kSlotCount = 128;

// A module by where it sits: its driver kind and its slot on that driver.
struct ModuleId {
  uint32_t driver;  // DriverKind
  int32_t slot;
};

// Called for every device object that opens during discovery, with the driver label and the slot.
using FoundReport = void (*)(const char* label, int slot);

void dev_select_driver(uint32_t kind);
void dev_set_timeout(uint32_t milliseconds);
uint32_t dev_request_code();    // the request I/O control code of the current driver kind
uint32_t dev_current_driver();  // the current DriverKind
uint32_t dev_timeout();         // the request timeout in milliseconds

int dev_ioctl(DeviceHandle handle, uint32_t code, const void* input, uint32_t input_size, void* output,
              uint32_t output_size, DeviceError* status);

// Opens a device object by slot; narrow (UTF-8) and wide names behave the same.
DeviceHandle dev_open(int32_t slot, int32_t expected_type, DeviceError* status);
DeviceHandle dev_open_w(int32_t slot, int32_t expected_type, DeviceError* status);
int dev_close(DeviceHandle handle);

// The driver's label as discovery reports it ("vexousbu", "vexousb"); nullptr for any other kind.
const char* dev_driver_label(uint32_t driver);

// Opens one chosen module by its driver and slot and selects its driver for the requests that follow; no other
// device object is opened. Status codes: 0, 2, 8 as dev_open; 6 for a driver kind or slot out of range (nothing
// opened, the driver selection unchanged).
DeviceHandle dev_open_module(ModuleId module, int32_t expected_type, DeviceError* status);

DeviceHandle dev_discover(int32_t expected_type, FoundReport found_report, int* multiple);
DeviceHandle dev_discover_w(int32_t expected_type, FoundReport found_report, int* multiple);
