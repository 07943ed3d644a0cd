// Finding and opening the module: discovery of the one attached module, or one chosen by driver and slot, and the
// request timeout. The wire level beneath (I/O control codes, single requests, opening by slot) is in wire.h.
#pragma once
#include <cstdint>

#include "z512/device/device_error.h"

// An opened device object: a Windows HANDLE, or the emulated port's handle. Invalid: all ones.
using DeviceHandle = std::uintptr_t;
constexpr DeviceHandle kInvalidDeviceHandle = ~DeviceHandle{0};

// The device type that the universal driver reports for this module; every program opens only objects of it.
constexpr int32_t kModuleDeviceType = 31;
// How long the programs let one request to the module run before giving it up.
constexpr uint32_t kRequestTimeoutMs = 2000;

enum DriverKind : uint32_t {
  DRIVER_LEGACY = 0,     // "vexousb", \\.\VexoUsb<slot>, request code 0x220012
  DRIVER_UNIVERSAL = 1,  // "vexousbu", \\.\Vexo<slot>, request code 0x22003E, type query 0x22005E
};

// Slots 0 to kSlotCount - 1 on each driver.
constexpr int32_t kSlotCount = 128;

// A module by where it sits: its driver kind and its slot on that driver.
struct ModuleId {
  uint32_t driver;  // DriverKind
  int32_t slot;
};

// Called for every device object that opens during discovery, with the driver label and the slot.
using FoundReport = void (*)(const char* label, int slot);

// Sets the timeout of every later request, in milliseconds (kRequestTimeoutMs in the programs).
void dev_set_timeout(uint32_t milliseconds);
// The DriverKind that discovery or dev_open_module selected last, which later requests use.
uint32_t dev_current_driver();

// Closes a device object; nonzero when the system reports success. The invalid handle is not tested for.
int dev_close(DeviceHandle handle);

// The driver's label as discovery reports it ("vexousbu", "vexousb"); nullptr for any other kind.
const char* dev_driver_label(uint32_t driver);

// Opens one chosen module by its driver and slot and selects its driver for the requests that follow; no other
// device object is opened. Status: DEV_OK, DEV_CANNOT_OPEN or DEV_INCOMPATIBLE as dev_open; DEV_INVALID_PARAMETER
// for a driver kind or slot out of range (nothing opened, the driver selection unchanged).
DeviceHandle dev_open_module(ModuleId module, int32_t expected_type, DeviceError* status);

// Finds the one attached module of the expected type, the universal driver's slots first, and returns it opened
// with its driver selected; the invalid handle when there is none, or when there are several (*multiple set).
// found_report (optional) hears of every object that opens; multiple is optional.
DeviceHandle dev_discover(int32_t expected_type, FoundReport found_report, int* multiple);
