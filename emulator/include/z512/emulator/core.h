// The emulated module's boot loader and the two driver generations in front of it, as one host-neutral core.
//
// The same source files build into user-mode programs (the in-process port) and into a kernel-mode driver, so
// the core uses no exceptions, no RTTI, no library calls and no memory of its own: the host owns the bus record
// and every module's flash, and receives each log event as a small binary record through a callback.
//
// Hosting it:
//   1. Keep one EmuBus (about 100 KiB; zero it or call emu_bus_init before use).
//   2. For each module of a scenario: allocate emu_flash_size(config) bytes, fill them with emu_flash_fill
//      (erased, then the flash file's bytes), then emu_bus_add.
//   3. On opening a device object: emu_open. On closing it: emu_close.
//   4. On a device I/O control: emu_ioctl, then complete the request as the returned outcome says
//      (see EmuOutcome), *delay_ms after it arrived.
//   5. To save the state: read bus->modules[i].config, .flash, .flash_size and .descriptor directly.
// The core never blocks and keeps no pointer to the host's request buffers after a call returns.
#pragma once
#include <stdint.h>

enum EmuDriver : uint32_t {
  EMU_DRIVER_LEGACY = 0,     // \\.\VexoUsb<slot>, request code 0x220012
  EMU_DRIVER_UNIVERSAL = 1,  // \\.\Vexo<slot>, request code 0x22003E, type query 0x22005E
};

constexpr uint32_t kEmuLegacyRequestCode = 0x220012;
constexpr uint32_t kEmuUniversalRequestCode = 0x22003E;
constexpr uint32_t kEmuTypeQueryCode = 0x22005E;
constexpr uint32_t kEmuSlotCount = 128;
constexpr uint32_t kEmuMaxModules = 2 * kEmuSlotCount;  // every slot of both drivers
constexpr uint32_t kEmuMaxFaults = 32;                  // fault lines per module
constexpr uint32_t kEmuMaxLatencyMs = 10000;            // the longest a module takes over a request

// The request names of the log, in a fixed order (also the index of the occurrence counters).
enum EmuRequest : uint8_t {
  EMU_REQ_HANDLE_OPEN = 0,
  EMU_REQ_HANDLE_CLOSE,
  EMU_REQ_TYPE_QUERY,
  EMU_REQ_SESSION_OPEN,
  EMU_REQ_SESSION_TOKEN,
  EMU_REQ_SESSION_CLOSE,
  EMU_REQ_GET_INFO,
  EMU_REQ_READ_INFO,
  EMU_REQ_WRITE_INFO,
  EMU_REQ_READ_FLASH,
  EMU_REQ_WRITE_FLASH,
  EMU_REQ_UNKNOWN,
  EMU_REQ_COUNT,
  EMU_REQ_ANY = 0xFF,  // a fault that matches every request (never handle_open or handle_close)
};

// What happened to a request; also the log's outcome field. How the host completes the request:
//   OK     completes successfully, moving *bytes_moved bytes (the data size)
//   SHORT  completes successfully, moving *bytes_moved bytes (one fewer than the data size)
//   FAIL   completes with failure, moving nothing
//   UNPLUG completes with failure, moving nothing (the module is gone)
//   REFUSE the I/O control call fails at once, without going pending
//   HANG   stays pending until the host cancels it; then it completes as cancelled
//   CORRUPT completes successfully like OK; the module stored the block with its first byte inverted
enum EmuOutcome : uint8_t {
  EMU_OUTCOME_OK = 0,
  EMU_OUTCOME_HANG,
  EMU_OUTCOME_FAIL,
  EMU_OUTCOME_REFUSE,
  EMU_OUTCOME_SHORT,
  EMU_OUTCOME_UNPLUG,
  EMU_OUTCOME_CORRUPT,
};

enum EmuFaultKind : uint8_t {
  EMU_FAULT_HANG = EMU_OUTCOME_HANG,
  EMU_FAULT_FAIL = EMU_OUTCOME_FAIL,
  EMU_FAULT_REFUSE = EMU_OUTCOME_REFUSE,
  EMU_FAULT_SHORT = EMU_OUTCOME_SHORT,
  EMU_FAULT_UNPLUG = EMU_OUTCOME_UNPLUG,
  EMU_FAULT_CORRUPT = EMU_OUTCOME_CORRUPT,  // write_flash only
};

struct EmuFault {
  uint8_t kind;         // EmuFaultKind
  uint8_t request;      // EmuRequest, or EMU_REQ_ANY
  uint8_t reserved[2];  // zero
  uint32_t occurrence;  // 1-based occurrence of the request on this module; 0: every occurrence
};

// The five descriptor fields in wire order.
struct EmuDescriptor {
  uint32_t version;
  uint32_t date;
  uint32_t size;
  uint32_t crc32;
  uint32_t mode;
};

enum EmuReadbackField : uint32_t {
  EMU_READBACK_VERSION = 1u << 0,
  EMU_READBACK_DATE = 1u << 1,
  EMU_READBACK_SIZE = 1u << 2,
  EMU_READBACK_CRC32 = 1u << 3,
  EMU_READBACK_MODE = 1u << 4,
};

// One module as a scenario describes it. Plain bytes with a fixed layout and no pointers, so a user-mode
// program can fill it and hand it to a driver as is; the flash file's bytes travel separately.
struct EmuModuleConfig {
  uint32_t driver;  // EmuDriver
  uint32_t slot;    // 0..127
  uint32_t type;    // device type in the type-query reply
  char name[8];     // NUL-padded; 8 characters fill it with no NUL
  uint16_t bootrom_version;
  uint16_t page_size;
  uint32_t max_firmware_size;
  uint8_t tag[4];            // bytes 0..3 of the session-open reply
  uint32_t token;            // bytes 4..7 of the session-open reply, little-endian
  EmuDescriptor descriptor;  // the descriptor stored at load time
  uint32_t readback_fields;  // EmuReadbackField bits
  EmuDescriptor readback;    // values of the fields named in readback_fields
  uint32_t fault_count;      // faults in use, in scenario order; the first that matches wins
  EmuFault faults[kEmuMaxFaults];
  uint32_t latency_ms;  // 0..kEmuMaxLatencyMs: how long after its arrival every request completes
};
static_assert(sizeof(EmuModuleConfig) == 344, "the configuration travels as bytes: keep its layout");

// One log event; the host formats it as a text line.
struct EmuEvent {
  uint8_t driver;  // EmuDriver
  uint8_t slot;
  uint8_t request;     // EmuRequest
  uint8_t outcome;     // EmuOutcome
  uint8_t has_header;  // 1: direction, value and index are shown
  uint8_t has_size;    // 0 for handle_open and handle_close
  uint16_t direction;
  uint16_t value;
  uint16_t index;
  uint32_t size;  // the data (output buffer) size
};

using EmuEventSink = void (*)(void* context, const EmuEvent* event);

// A module on the bus: its configuration and its live state. Read freely; change only through the functions.
struct EmuModule {
  EmuModuleConfig config;
  uint8_t* flash;                       // host memory of flash_size bytes
  uint64_t flash_size;                  // emu_flash_size(config)
  EmuDescriptor descriptor;             // as stored now
  uint32_t occurrences[EMU_REQ_COUNT];  // requests seen per name, whatever their outcome
  uint32_t any_occurrences;             // requests seen of every name except handle_open/handle_close
  uint8_t unplugged;
  uint8_t reserved[7];
};

struct EmuBus {
  EmuModule modules[kEmuMaxModules];
  uint32_t count;
  EmuEventSink sink;  // may be null: no log
  void* sink_context;
};

enum EmuOpenResult : uint8_t {
  EMU_OPEN_OK = 0,         // logged as handle_open ok
  EMU_OPEN_ABSENT = 1,     // no module at this driver and slot; not logged
  EMU_OPEN_UNPLUGGED = 2,  // the module is gone; logged as handle_open unplug
};

// Flash size of a module: max_firmware_size rounded up to a whole page (page_size 0: exactly that).
uint64_t emu_flash_size(const EmuModuleConfig* config);
// Erases flash to 0xFF, then copies the flash file's bytes from address 0 (file_size <= flash_size).
void emu_flash_fill(uint8_t* flash, uint64_t flash_size, const uint8_t* file, uint64_t file_size);

// Empties the bus and sets where log events go.
void emu_bus_init(EmuBus* bus, EmuEventSink sink, void* sink_context);
// Removes every module; the host then frees their flash. The sink stays.
void emu_bus_clear(EmuBus* bus);
// Adds a module whose flash the host has filled. Returns 0 (and adds nothing) when the bus is full, the driver,
// slot, fault count or latency is out of range, the slot is taken, or flash_size differs from
// emu_flash_size(config).
int emu_bus_add(EmuBus* bus, const EmuModuleConfig* config, uint8_t* flash, uint64_t flash_size);
// The module at driver and slot, or null.
EmuModule* emu_bus_find(EmuBus* bus, uint32_t driver, uint32_t slot);

// Opening and closing a device object of a module.
EmuOpenResult emu_open(EmuBus* bus, uint32_t driver, uint32_t slot);
void emu_close(EmuBus* bus, uint32_t driver, uint32_t slot);

// Serves one device I/O control on the device object of driver and slot. input and output may be null when
// their size is 0. The output buffer carries the data both ways; *bytes_moved says how much of it moved.
// The module acts and the event is logged now; *delay_ms says how long after its arrival the host completes
// the request: the module's latency for an outcome that completes (OK, SHORT, FAIL, UNPLUG), 0 for REFUSE
// (refused at once) and HANG (never completes). A module that is no longer on the bus gives EMU_OUTCOME_FAIL
// at once, not logged.
EmuOutcome emu_ioctl(EmuBus* bus, uint32_t driver, uint32_t slot, uint32_t code, const uint8_t* input,
                     uint32_t input_size, uint8_t* output, uint32_t output_size, uint32_t* bytes_moved,
                     uint32_t* delay_ms);
