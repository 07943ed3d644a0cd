// The emulated boot loader. Kernel-hostable: no library calls, so copies and fills are plain loops.
#include "z512/emulator/core.h"

#include "z512/byte_order.h"

namespace {

constexpr uint16_t kRequestNumber = 15;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kTypeQueryReplySize = 80;
// The module type is a 32-bit number at bytes 36 to 39 of the 80-byte type query reply; the rest
// of that reply is zero.
constexpr uint32_t kTypeOffset = 36;
constexpr uint32_t kMaxFlashBlock = 1024;

// Copies upwards, so the target must not overlap the source from above. With a count of 0 neither
// pointer is touched and both may be null.
void copy_bytes(uint8_t* to, const uint8_t* from, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) to[i] = from[i];
}

void fill_bytes(uint8_t* to, uint8_t value, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) to[i] = value;
}

// Five little-endian words, 20 bytes in all. The order must match get_descriptor, and the size
// must match what expected_size gives for READ_INFO and WRITE_INFO.
void put_descriptor(uint8_t* p, const EmuDescriptor& d) {
  store_le32(p, d.version);
  store_le32(p + 4, d.date);
  store_le32(p + 8, d.size);
  store_le32(p + 12, d.crc32);
  store_le32(p + 16, d.mode);
}

EmuDescriptor get_descriptor(const uint8_t* p) {
  EmuDescriptor d;
  d.version = load_le32(p);
  d.date = load_le32(p + 4);
  d.size = load_le32(p + 8);
  d.crc32 = load_le32(p + 12);
  d.mode = load_le32(p + 16);
  return d;
}

// Replaces the chosen fields of a descriptor the host has just written, so a later READ_INFO
// returns the configured values for them. It runs only on WRITE_INFO; the descriptor a module
// starts with is not changed by it.
void apply_readback(const EmuModuleConfig& config, EmuDescriptor* d) {
  const uint32_t fields = config.readback_fields;
  if (fields & EMU_READBACK_VERSION) d->version = config.readback.version;
  if (fields & EMU_READBACK_DATE) d->date = config.readback.date;
  if (fields & EMU_READBACK_SIZE) d->size = config.readback.size;
  if (fields & EMU_READBACK_CRC32) d->crc32 = config.readback.crc32;
  if (fields & EMU_READBACK_MODE) d->mode = config.readback.mode;
}

// A boot loader request as its header says, before anything is checked against its data.
struct Decoded {
  EmuRequest request;
  // 0 for type queries, handle events and malformed requests; direction, value and index are then
  // zero and mean nothing.
  uint8_t has_header;
  uint16_t direction;
  uint16_t value;
  uint16_t index;
};

// Direction 1 sends data to the host, 0 takes data from it, and the same index can mean different
// things: 0x0300 reads flash in direction 1 and closes the session in direction 0.
EmuRequest request_of_header(uint16_t direction, uint16_t request, uint16_t value, uint16_t index) {
  if (request != kRequestNumber || direction > 1) return EMU_REQ_UNKNOWN;
  const uint16_t command = index >> 8;
  if (direction == 1) {
    // Flash commands are matched before value is required to be 0, because they carry address bits
    // in value and in the low byte of index. With the tests swapped, only blocks at multiples of
    // 64 KiB could be read.
    if (command == 0x03) return EMU_REQ_READ_FLASH;
    if (value != 0) return EMU_REQ_UNKNOWN;
    if (index == 0x0000) return EMU_REQ_SESSION_OPEN;
    if (index == 0x0100) return EMU_REQ_GET_INFO;
    if (index == 0x0200) return EMU_REQ_READ_INFO;
    return EMU_REQ_UNKNOWN;
  }
  if (command == 0x01) return EMU_REQ_WRITE_FLASH;
  if (value != 0) return EMU_REQ_UNKNOWN;
  if (index == 0x0000) return EMU_REQ_SESSION_TOKEN;
  if (index == 0x0200) return EMU_REQ_WRITE_INFO;
  if (index == 0x0300) return EMU_REQ_SESSION_CLOSE;
  return EMU_REQ_UNKNOWN;
}

// Only the universal driver knows the type query, which has no header. Other requests need the
// driver's own code and exactly 8 header bytes: direction, request number, value and index, each
// 16 bits in little-endian order. Anything else stays EMU_REQ_UNKNOWN, which is still counted and
// reported.
Decoded decode(const EmuModule& module, uint32_t code, const uint8_t* input, uint32_t input_size) {
  Decoded d = {EMU_REQ_UNKNOWN, 0, 0, 0, 0};
  const bool universal = module.config.driver == EMU_DRIVER_UNIVERSAL;
  if (universal && code == kEmuTypeQueryCode) {
    d.request = EMU_REQ_TYPE_QUERY;
    return d;
  }
  const uint32_t request_code = universal ? kEmuUniversalRequestCode : kEmuLegacyRequestCode;
  if (code != request_code || input_size != kHeaderSize || input == nullptr) return d;
  d.has_header = 1;
  d.direction = load_le16(input);
  d.value = load_le16(input + 4);
  d.index = load_le16(input + 6);
  d.request = request_of_header(d.direction, load_le16(input + 2), d.value, d.index);
  return d;
}

// A true result means output_size is at least 1, which the short and corrupt faults rely on when
// they use output_size - 1 or the first byte.
bool has_data(const Decoded& d, uint32_t output_size) {
  return d.request != EMU_REQ_SESSION_CLOSE && output_size > 0;
}

// The first fault of the module that hits this occurrence of the request, or null.
const EmuFault* matching_fault(const EmuModule& module, EmuRequest request, uint32_t occurrence,
                               uint32_t any_occurrence, bool data) {
  for (uint32_t i = 0; i < module.config.fault_count && i < kEmuMaxFaults; ++i) {
    const EmuFault& f = module.config.faults[i];
    uint32_t seen;
    if (f.request == EMU_REQ_ANY) {
      // A fault on any request counts all requests of the module, whatever their kind.
      seen = any_occurrence;
    } else if (f.request == request) {
      seen = occurrence;
    } else {
      continue;
    }
    // Occurrences count from 1, and 0 in the fault means each one. A fault that does not apply is
    // passed over, so a later one in the list can still hit; of several that apply, the first
    // wins.
    if (f.occurrence != 0 && f.occurrence != seen) continue;
    if (f.kind == EMU_FAULT_SHORT && !data) continue;  // nothing to cut short
    // Nothing to spoil but a block of flash written.
    if (f.kind == EMU_FAULT_CORRUPT && (request != EMU_REQ_WRITE_FLASH || !data)) continue;
    return &f;
  }
  return nullptr;
}

// The event lives on this function's stack, so the sink must copy what it wants to keep. Without a
// sink nothing is reported.
void emit(EmuBus* bus, const EmuModule& module, const Decoded& d, uint8_t has_size, uint32_t size, EmuOutcome outcome) {
  if (bus->sink == nullptr) return;
  EmuEvent e;
  e.driver = static_cast<uint8_t>(module.config.driver);
  e.slot = static_cast<uint8_t>(module.config.slot);
  e.request = d.request;
  e.outcome = outcome;
  e.has_header = d.has_header;
  e.has_size = has_size;
  e.direction = d.direction;
  e.value = d.value;
  e.index = d.index;
  e.size = size;
  bus->sink(bus->sink_context, &e);
}

void emit_handle(EmuBus* bus, const EmuModule& module, EmuRequest request, EmuOutcome outcome) {
  const Decoded d = {request, 0, 0, 0, 0};
  emit(bus, module, d, 0, 0, outcome);
}

// The data a request expects, or -1 when any size up to one flash block is taken.
int32_t expected_size(EmuRequest request) {
  // The largest fixed size is the 80 bytes of the type query, and serve_short sizes its reply
  // buffer by it.
  switch (request) {
    case EMU_REQ_TYPE_QUERY:
      return kTypeQueryReplySize;
    case EMU_REQ_SESSION_OPEN:
      return 8;
    case EMU_REQ_SESSION_TOKEN:
      return 4;
    case EMU_REQ_SESSION_CLOSE:
      return 0;
    case EMU_REQ_GET_INFO:
      return 16;
    case EMU_REQ_READ_INFO:
    case EMU_REQ_WRITE_INFO:
      return 20;
    default:
      return -1;
  }
}

// Builds the reply of a request that sends data to the host into reply, without changing module state.
void build_reply(const EmuModule& module, EmuRequest request, uint8_t* reply) {
  // The caller must have checked that reply holds expected_size bytes, as nothing is checked here.
  const EmuModuleConfig& c = module.config;
  switch (request) {
    case EMU_REQ_TYPE_QUERY:
      fill_bytes(reply, 0, kTypeQueryReplySize);
      store_le32(reply + kTypeOffset, c.type);
      break;
    case EMU_REQ_SESSION_OPEN:
      // The host has to send this token back in SESSION_TOKEN, where serve compares it.
      copy_bytes(reply, c.tag, 4);
      store_le32(reply + 4, c.token);
      break;
    case EMU_REQ_GET_INFO:
      // The fields take 2 + 2 + 4 + 8 = 16 bytes. The name fills its 8 bytes without a terminator
      // being added.
      store_le16(reply, c.bootrom_version);
      store_le16(reply + 2, c.page_size);
      store_le32(reply + 4, c.max_firmware_size);
      copy_bytes(reply + 8, reinterpret_cast<const uint8_t*>(c.name), 8);
      break;
    case EMU_REQ_READ_INFO:
      put_descriptor(reply, module.descriptor);
      break;
    default:
      break;
  }
}

// Serves a request no fault hit. Returns OK or FAIL.
EmuOutcome serve(EmuModule* module, const Decoded& d, uint8_t* output, uint32_t output_size) {
  // output carries data both ways: replies are written to it, and for writes and the token it
  // holds what the host sends. No session state is kept, so flash and descriptor requests work
  // without an opened session.
  const int32_t expected = expected_size(d.request);
  if (d.request == EMU_REQ_UNKNOWN) return EMU_OUTCOME_FAIL;
  if (expected >= 0 && output_size != static_cast<uint32_t>(expected)) return EMU_OUTCOME_FAIL;
  // A null buffer passes only with size 0, so the cases below can use output whenever there is
  // data.
  if (output_size > 0 && output == nullptr) return EMU_OUTCOME_FAIL;

  switch (d.request) {
    case EMU_REQ_TYPE_QUERY:
    case EMU_REQ_SESSION_OPEN:
    case EMU_REQ_GET_INFO:
    case EMU_REQ_READ_INFO:
      build_reply(*module, d.request, output);
      return EMU_OUTCOME_OK;
    case EMU_REQ_SESSION_TOKEN:
      return load_le32(output) == module->config.token ? EMU_OUTCOME_OK : EMU_OUTCOME_FAIL;
    case EMU_REQ_SESSION_CLOSE:
      return EMU_OUTCOME_OK;
    case EMU_REQ_WRITE_INFO: {
      EmuDescriptor stored = get_descriptor(output);
      apply_readback(module->config, &stored);
      module->descriptor = stored;
      return EMU_OUTCOME_OK;
    }
    case EMU_REQ_READ_FLASH:
    case EMU_REQ_WRITE_FLASH: {
      if (output_size > kMaxFlashBlock) return EMU_OUTCOME_FAIL;
      // The address has 24 bits: value 0x1234 with index 0x0102 gives 0x021234.
      const uint64_t address = d.value | (static_cast<uint64_t>(d.index & 0xFF) << 16);
      // The sum is 64 bits wide and cannot wrap. A block that ends exactly at flash_size is still
      // accepted.
      if (address + output_size > module->flash_size) return EMU_OUTCOME_FAIL;
      if (d.request == EMU_REQ_READ_FLASH) {
        copy_bytes(output, module->flash + address, output_size);
      } else {
        copy_bytes(module->flash + address, output, output_size);
      }
      return EMU_OUTCOME_OK;
    }
    default:
      return EMU_OUTCOME_FAIL;
  }
}

// A short reply still delivers all but the last byte of what the module would have sent; a short write
// stores nothing, as a request hit by a fault changes no module state.
void serve_short(const EmuModule& module, const Decoded& d, uint8_t* output, uint32_t output_size) {
  // Keeps output_size - 1 from wrapping below zero.
  if (output == nullptr || output_size == 0) return;
  switch (d.request) {
    case EMU_REQ_READ_FLASH: {
      const uint64_t address = d.value | (static_cast<uint64_t>(d.index & 0xFF) << 16);
      if (output_size <= kMaxFlashBlock && address + output_size <= module.flash_size) {
        // A request for 1024 bytes gets 1023, and the last byte of the host's buffer stays as it
        // was.
        copy_bytes(output, module.flash + address, output_size - 1);
      }
      return;
    }
    case EMU_REQ_TYPE_QUERY:
    case EMU_REQ_SESSION_OPEN:
    case EMU_REQ_GET_INFO:
    case EMU_REQ_READ_INFO: {
      if (output_size != static_cast<uint32_t>(expected_size(d.request))) return;
      // The reply is built in full here first, so that its last byte never reaches the host's
      // buffer.
      uint8_t reply[kTypeQueryReplySize];
      build_reply(module, d.request, reply);
      copy_bytes(output, reply, output_size - 1);
      return;
    }
    default:
      return;
  }
}

// A flash cell that did not take the write: the block is stored with its first byte inverted, and the request
// completes as if all went well. A block the module cannot take at all fails as it would without the fault.
EmuOutcome serve_corrupt(EmuModule* module, const Decoded& d, uint8_t* output, uint32_t output_size,
                         uint32_t* bytes_moved) {
  // The normal write does the checks on range and size, so the address used below is known to lie
  // in the flash.
  if (serve(module, d, output, output_size) != EMU_OUTCOME_OK) return EMU_OUTCOME_FAIL;
  const uint64_t address = d.value | (static_cast<uint64_t>(d.index & 0xFF) << 16);
  // matching_fault lets this fault through only for a flash write with data, so there is a first
  // byte. A written 0x3A is stored as 0xC5, and the host finds out only by reading back.
  module->flash[address] = static_cast<uint8_t>(~output[0]);
  *bytes_moved = output_size;
  return EMU_OUTCOME_CORRUPT;
}

}  // namespace

// Rounds the firmware size up to whole pages: 1000 bytes with pages of 512 give (1000 + 511) / 512
// = 2 pages, 1024 bytes. A page size of 0 means no rounding, and 64-bit arithmetic keeps the sum
// from overflowing.
uint64_t emu_flash_size(const EmuModuleConfig* config) {
  const uint64_t max = config->max_firmware_size;
  const uint64_t page = config->page_size;
  if (page == 0) return max;
  return (max + page - 1) / page * page;
}

// A file longer than the flash is cut, and what a shorter one leaves free stays 0xFF. A null file
// gives blank flash.
void emu_flash_fill(uint8_t* flash, uint64_t flash_size, const uint8_t* file, uint64_t file_size) {
  if (file_size > flash_size) file_size = flash_size;
  fill_bytes(flash, 0xFF, flash_size);
  if (file != nullptr) copy_bytes(flash, file, file_size);
}

// The modules array is left as it is, since lookups stop at count.
void emu_bus_init(EmuBus* bus, EmuEventSink sink, void* sink_context) {
  bus->count = 0;
  bus->sink = sink;
  bus->sink_context = sink_context;
}

// Forgets the modules but keeps the sink. Their flash is not freed; it stays with whoever passed
// it in.
void emu_bus_clear(EmuBus* bus) {
  bus->count = 0;
}

EmuModule* emu_bus_find(EmuBus* bus, uint32_t driver, uint32_t slot) {
  for (uint32_t i = 0; i < bus->count; ++i) {
    EmuModule& m = bus->modules[i];
    if (m.config.driver == driver && m.config.slot == slot) return &m;
  }
  return nullptr;
}

// Returns 1 on success and 0 on refusal. The checks come before the first write, so a refused
// module leaves the bus unchanged. The bus keeps the flash pointer and writes through it, so that
// memory must outlive the module's place on the bus.
int emu_bus_add(EmuBus* bus, const EmuModuleConfig* config, uint8_t* flash, uint64_t flash_size) {
  if (bus->count >= kEmuMaxModules) return 0;
  if (config->driver > EMU_DRIVER_UNIVERSAL || config->slot >= kEmuSlotCount) return 0;
  if (config->fault_count > kEmuMaxFaults || config->latency_ms > kEmuMaxLatencyMs) return 0;
  if (emu_bus_find(bus, config->driver, config->slot) != nullptr) return 0;
  if (flash_size != emu_flash_size(config) || (flash == nullptr && flash_size != 0)) return 0;
  EmuModule& m = bus->modules[bus->count];
  copy_bytes(reinterpret_cast<uint8_t*>(&m.config), reinterpret_cast<const uint8_t*>(config), sizeof *config);
  m.flash = flash;
  m.flash_size = flash_size;
  // This copy changes with WRITE_INFO, while config.descriptor keeps the starting value.
  m.descriptor = config->descriptor;
  for (uint32_t i = 0; i < EMU_REQ_COUNT; ++i) m.occurrences[i] = 0;
  m.any_occurrences = 0;
  m.unplugged = 0;
  fill_bytes(m.reserved, 0, sizeof m.reserved);
  // Raised last, so emu_bus_find sees the module only once it is filled in.
  ++bus->count;
  return 1;
}

// An absent module causes no event, as there is none to report for. Opening is only reported: it
// touches no counters, and emu_ioctl does not ask whether it happened.
EmuOpenResult emu_open(EmuBus* bus, uint32_t driver, uint32_t slot) {
  EmuModule* m = emu_bus_find(bus, driver, slot);
  if (m == nullptr) return EMU_OPEN_ABSENT;
  if (m->unplugged) {
    emit_handle(bus, *m, EMU_REQ_HANDLE_OPEN, EMU_OUTCOME_UNPLUG);
    return EMU_OPEN_UNPLUGGED;
  }
  emit_handle(bus, *m, EMU_REQ_HANDLE_OPEN, EMU_OUTCOME_OK);
  return EMU_OPEN_OK;
}

void emu_close(EmuBus* bus, uint32_t driver, uint32_t slot) {
  EmuModule* m = emu_bus_find(bus, driver, slot);
  // Closing is reported as OK even after an unplug.
  if (m != nullptr) emit_handle(bus, *m, EMU_REQ_HANDLE_CLOSE, EMU_OUTCOME_OK);
}

// Decodes a request, counts it, lets a fault or serve decide the outcome, then reports it. Nothing
// waits here: the caller gets the latency in delay_ms and must do the waiting itself.
EmuOutcome emu_ioctl(EmuBus* bus, uint32_t driver, uint32_t slot, uint32_t code, const uint8_t* input,
                     uint32_t input_size, uint8_t* output, uint32_t output_size, uint32_t* bytes_moved,
                     uint32_t* delay_ms) {
  *bytes_moved = 0;
  *delay_ms = 0;
  EmuModule* m = emu_bus_find(bus, driver, slot);
  if (m == nullptr) return EMU_OUTCOME_FAIL;

  const Decoded d = decode(*m, code, input, input_size);
  // Counted before the faults are matched, so failed, faulted and unplugged requests count too and
  // the first request is number 1.
  const uint32_t occurrence = ++m->occurrences[d.request];
  const uint32_t any_occurrence = ++m->any_occurrences;

  EmuOutcome outcome;
  const EmuFault* fault =
      m->unplugged ? nullptr : matching_fault(*m, d.request, occurrence, any_occurrence, has_data(d, output_size));
  if (m->unplugged) {
    outcome = EMU_OUTCOME_UNPLUG;
  } else if (fault != nullptr) {
    // The cast needs fault kinds and outcomes to share their numeric values.
    outcome = static_cast<EmuOutcome>(fault->kind);
    // The flag stays set, so later requests end as unplugged without looking at the faults or the
    // module.
    if (outcome == EMU_OUTCOME_UNPLUG) m->unplugged = 1;
    if (outcome == EMU_OUTCOME_CORRUPT) outcome = serve_corrupt(m, d, output, output_size, bytes_moved);
    if (outcome == EMU_OUTCOME_SHORT) {
      serve_short(*m, d, output, output_size);
      *bytes_moved = output_size - 1;
    }
  } else {
    outcome = serve(m, d, output, output_size);
    if (outcome == EMU_OUTCOME_OK) *bytes_moved = output_size;
  }
  // The reported size is what the host asked for, not the bytes moved.
  emit(bus, *m, d, 1, output_size, outcome);
  // A refused or hung request carries no latency.
  if (outcome != EMU_OUTCOME_REFUSE && outcome != EMU_OUTCOME_HANG) *delay_ms = m->config.latency_ms;
  return outcome;
}
