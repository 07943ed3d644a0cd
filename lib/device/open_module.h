// The record behind a DeviceHandle, and the walk over the slots that discovery, the list and dev_open_all share.
#pragma once
#include <cstdint>

#include "z512/device/device.h"
#include "z512/device/device_lock.h"
#include "z512/device/platform.h"

struct DeviceModule {
  PlatformHandle object;  // the device object
  ModuleId id;
  uint32_t request_code;  // the driver kind's
  uint32_t timeout_ms;
  DeviceLock lock;  // kNoDeviceLock when opened without it (wire level)
};

// One walk over a driver kind's slots 0 to 127. For each slot the filter lets through, the module's lock is
// taken and its device object opened; a slot that does not open is let go of and skipped. visit hears of each
// attached module: open with its lock (the visitor owns it), or kInvalidDeviceHandle when another program holds
// its lock. visit returns false to end the walk.
struct SlotWalk {
  int32_t expected_type;
  SlotFilter filter;  // null: every slot
  void* filter_context;
  bool (*visit)(ModuleId module, DeviceHandle handle, void* context);
  void* context;
};

// Walks one driver kind; false when the visitor ended the walk.
bool walk_slots(uint32_t kind, const SlotWalk& walk);
