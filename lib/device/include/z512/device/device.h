// Finding and opening modules. An open module (DeviceHandle) carries everything its requests need: its device
// object, driver kind, request code, request timeout and its lock, so that threads can each talk to a module on
// either driver at once; the library keeps no state of the process between calls. The wire level beneath (I/O
// control codes, single requests, opening without the lock) is in wire.h.
#pragma once
#include <cstdint>

#include "z512/device/device_error.h"

// The device type that the universal driver reports for this module; every program opens only objects of it.
constexpr int32_t kModuleDeviceType = 31;
// How long one request to the module may run before it is given up: every open module starts with it.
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

// An open module; its record is the library's own. Invalid: null.
struct DeviceModule;
using DeviceHandle = DeviceModule*;
constexpr DeviceHandle kInvalidDeviceHandle = nullptr;

// Why a module's lock was not taken (device_lock.h).
enum DeviceLockStatus : int32_t;

// Called for every device object that opens during discovery, with the driver label and the slot.
using FoundReport = void (*)(const char* label, int slot);

// Threads. Each open module may be used by one thread at a time, and different modules by different threads at
// once. The lock an open module holds belongs to the thread that opened it: close the module on that thread.

// Sets the timeout of this module's later requests, in milliseconds; the invalid handle is ignored.
void dev_set_timeout(DeviceHandle handle, uint32_t milliseconds);
// Which module the handle is open on; {DRIVER_LEGACY, -1} for the invalid handle.
ModuleId dev_module_id(DeviceHandle handle);

// Closes the device object, then lets go of the module's lock, and frees the handle; nonzero when the system
// reports success. The invalid handle gives 0 and touches nothing.
int dev_close(DeviceHandle handle);

// The driver's label as discovery reports it ("vexousbu", "vexousb"); nullptr for any other kind.
const char* dev_driver_label(uint32_t driver);

// Opens one chosen module: takes its lock (waiting up to kDeviceLockWaitMs), then opens its device object and,
// on the universal driver, checks its type; no other device object is opened. Status: DEV_OK, DEV_CANNOT_OPEN or
// DEV_INCOMPATIBLE; DEV_INVALID_PARAMETER for a driver kind or slot out of range; DEV_NO_MEMORY. When another
// program holds the lock, or the lock cannot be made, nothing is opened: status DEV_CANNOT_OPEN and lock_status
// (optional) DEV_LOCK_IN_USE or DEV_LOCK_FAILED; otherwise lock_status is DEV_LOCK_OK.
DeviceHandle dev_open_module(ModuleId module, int32_t expected_type, DeviceError* status,
                             DeviceLockStatus* lock_status = nullptr);

// Finds the one attached module of the expected type, the universal driver's slots first, and returns it open
// with its lock held. A slot whose lock another program holds is not opened: it counts as an attached module in
// use. The invalid handle when there is none; when there are several (*multiple set; each module open meanwhile
// is closed); or when the only one is in use (*in_use set). found_report (optional) hears of every object that
// opens; multiple and in_use are optional.
DeviceHandle dev_discover(int32_t expected_type, FoundReport found_report, int* multiple, int* in_use = nullptr);

// Which slots a walk tries: nonzero to try the module there (null filter: every slot).
using SlotFilter = int (*)(ModuleId module, void* context);

// An attached module as dev_open_all found it.
struct FoundModule {
  ModuleId id;
  DeviceHandle handle;  // open with its lock held; kInvalidDeviceHandle: another program holds its lock
};

// Opens every attached module of the expected type on the slots that filter lets through, the universal
// driver's slots 0 to 127 first, then the legacy driver's, each under its own lock, and leaves them open for the
// caller to close (on this thread). A module in use by another program gets an entry with no handle. Stops when
// capacity entries are filled, before trying another slot. Returns the number of entries.
int dev_open_all(int32_t expected_type, SlotFilter filter, void* context, FoundModule* found, int capacity);
