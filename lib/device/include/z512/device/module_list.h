// Every module attached, on both drivers, with what the query of one module answers: for listing them and for
// choosing one when several are attached (dev_open_module then opens the chosen one alone).
#pragma once
#include <cstdint>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"
#include "z512/firmware/firmware_info.h"

// The request of a module's query that failed.
enum ModuleQueryStep : uint32_t {
  QUERY_ANSWERED = 0,       // every request answered
  QUERY_SESSION_OPEN = 1,   // the session could not be opened
  QUERY_BOOTROM_INFO = 2,   // the boot loader information could not be read
  QUERY_FIRMWARE_INFO = 3,  // the firmware descriptor could not be read
  QUERY_SESSION_CLOSE = 4,  // everything was read, but the session did not close
};

struct ModuleEntry {
  ModuleId id;
  uint32_t failed_step;  // ModuleQueryStep
  DeviceError status;    // the failed request's code; DEV_OK when answered
  BootromInfo bootrom;   // valid when the step that reads it was passed; otherwise all zero
  FirmwareInfo firmware;
};

// Room for a module in every slot of both drivers.
constexpr int kMaxModules = 2 * kSlotCount;

// Lists the modules of the expected type: the universal driver's slots 0 to 127, then the legacy driver's. Each
// module is opened, sent the query (session open, boot loader information, firmware descriptor, session close; the
// session is closed after a failure too) and closed, before the next one is opened; a module whose query fails
// gets its entry all the same. Stops when capacity entries are filled, before opening another module. Returns the
// number of entries. The driver listed last stays selected.
int dev_list_modules(int32_t expected_type, ModuleEntry* modules, int capacity);
