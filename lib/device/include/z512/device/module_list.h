// A module's query (session open, boot loader information, firmware descriptor, session close), the one that the
// console's session, its list and the window's Connect send; and every module attached, on both drivers, with what
// the query answered, for listing them and for choosing one when several are attached.
#pragma once
#include <cstdint>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"
#include "z512/firmware/firmware_info.h"

// The request of a module's query that failed, or why the module was not asked.
enum ModuleQueryStep : uint32_t {
  QUERY_ANSWERED = 0,       // every request answered
  QUERY_SESSION_OPEN = 1,   // the session could not be opened
  QUERY_BOOTROM_INFO = 2,   // the boot loader information could not be read
  QUERY_FIRMWARE_INFO = 3,  // the firmware descriptor could not be read
  QUERY_SESSION_CLOSE = 4,  // everything was read, but the session did not close
  QUERY_OTHER_DEVICE = 5,   // the boot loader names another device than the one asked for (DEV_INCOMPATIBLE)
  QUERY_IN_USE = 6,         // another program holds the module's lock: nothing was opened or sent
};

struct ModuleEntry {
  ModuleId id;
  uint32_t failed_step;  // ModuleQueryStep
  DeviceError status;    // the failed request's code; DEV_OK when answered or in use
  BootromInfo bootrom;   // valid when the step that reads it was passed; otherwise all zero
  FirmwareInfo firmware;
};

// How a query runs; all zero: the list's query.
struct ModuleQuery {
  // Nonzero: after a full answer the session stays open for a command; the caller closes it.
  uint32_t keep_session;
  // Nonzero: after a failure the session is left as it is (a run that ends there); zero: it is closed.
  uint32_t leave_on_failure;
  // When given, a boot loader naming another device fails with QUERY_OTHER_DEVICE before the descriptor is read.
  const char* device_name;
  // Optional: told once the boot loader information is in, before the descriptor is asked for.
  void (*bootrom_read)(const ModuleEntry* entry, void* context);
  void* context;
};

// Sends the query to an open module and fills entry (its id too). Nonzero when every request was answered
// (QUERY_ANSWERED).
int dev_query_module(DeviceHandle handle, const ModuleQuery* how, ModuleEntry* entry);

// Room for a module in every slot of both drivers.
constexpr int kMaxModules = 2 * kSlotCount;

// Lists the modules of the expected type: the universal driver's slots 0 to 127, then the legacy driver's. Each
// module is locked, opened, sent the query (closing the session after a failure too), closed and let go of, before
// the next one; a module whose query fails gets its entry all the same, and so does a module in use by another
// program (QUERY_IN_USE, not opened). Stops when capacity entries are filled, before trying another slot. Returns
// the number of entries.
int dev_list_modules(int32_t expected_type, ModuleEntry* modules, int capacity);
