/*
 * Checks and walks a load image, and measures and writes a state image, with its own byte loops
 * for copying and zeroing. A load starts with wire_load_begin, whose offset each wire_load_next
 * call then moves past one module record and its file bytes. For a state, wire_state_size gives
 * the buffer size and wire_state_write_modules fills in all but the events, so the bus must not
 * change between the two calls.
 */
#include "z512/emulator/wire.h"

namespace {

void copy_bytes(void* to, const void* from, uint64_t count) {
  auto* t = static_cast<uint8_t*>(to);
  const auto* f = static_cast<const uint8_t*>(from);
  for (uint64_t i = 0; i < count; ++i) t[i] = f[i];
}

void zero_bytes(void* to, uint64_t count) {
  auto* t = static_cast<uint8_t*>(to);
  for (uint64_t i = 0; i < count; ++i) t[i] = 0;
}

// A corrupt fault must name write_flash itself; paired with EMU_REQ_ANY it is refused.
bool fault_valid(const EmuFault& fault) {
  const bool kind_ok = fault.kind == EMU_FAULT_HANG || fault.kind == EMU_FAULT_FAIL || fault.kind == EMU_FAULT_REFUSE ||
                       fault.kind == EMU_FAULT_SHORT || fault.kind == EMU_FAULT_UNPLUG ||
                       (fault.kind == EMU_FAULT_CORRUPT && fault.request == EMU_REQ_WRITE_FLASH);
  // Faults hit requests only, never the opening or closing of a handle.
  const bool request_ok =
      fault.request == EMU_REQ_ANY || (fault.request > EMU_REQ_HANDLE_CLOSE && fault.request < EMU_REQ_COUNT);
  return kind_ok && request_ok;
}

// True when [offset, offset + length) lies inside size, without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t size) {
  // Subtracting avoids a wrapping sum: offset 8, length 2^64-1 and size 16 would add up to 7, but
  // here the length is compared with 8 and refused.
  return offset <= size && length <= size - offset;
}

}  // namespace

uint64_t wire_pad8(uint64_t n) {
  // 13 becomes 16 and 16 stays 16; within 7 of the maximum the result stops at 2^64-8 instead of
  // wrapping to 0.
  return n > ~uint64_t{0} - 7 ? ~uint64_t{0} & ~uint64_t{7} : (n + 7) & ~uint64_t{7};
}

bool wire_config_valid(const EmuModuleConfig* config) {
  if (config->driver > EMU_DRIVER_UNIVERSAL || config->slot >= kEmuSlotCount) return false;
  // The fault count must be bounded before the loop below uses it to index faults.
  if (config->fault_count > kEmuMaxFaults || config->latency_ms > kEmuMaxLatencyMs) return false;
  for (uint32_t i = 0; i < config->fault_count; ++i) {
    if (!fault_valid(config->faults[i])) return false;
  }
  return true;
}

bool wire_load_begin(const uint8_t* image, uint64_t size, uint32_t* module_count, uint64_t* offset) {
  WireLoadHeader header;
  if (image == nullptr || size < sizeof header) return false;
  copy_bytes(&header, image, sizeof header);
  if (header.magic != kWireLoadMagic || header.module_count > kEmuMaxModules) return false;
  *module_count = header.module_count;
  *offset = sizeof header;
  return true;
}

// On success file points into image, so image must outlive it. On failure offset stays put, though
// module may already be overwritten.
bool wire_load_next(const uint8_t* image, uint64_t size, uint64_t* offset, WireLoadModule* module,
                    const uint8_t** file) {
  if (!fits(*offset, sizeof *module, size)) return false;
  copy_bytes(module, image + *offset, sizeof *module);
  if (!wire_config_valid(&module->config)) return false;
  // Keeps the file within the flash, as emu_flash_fill requires.
  if (module->file_size > emu_flash_size(&module->config)) return false;
  const uint64_t data = *offset + sizeof *module;
  if (!fits(data, module->file_size, size)) return false;
  *file = image + data;
  // The last module's bytes need no padding after them.
  const uint64_t padded = wire_pad8(module->file_size);
  *offset = fits(data, padded, size) ? data + padded : size;
  return true;
}

// Returns 0 when the total would overflow; a real size is never 0, as it includes the header.
uint64_t wire_state_size(const EmuBus* bus, uint64_t event_count) {
  const uint64_t max = ~uint64_t{0};
  uint64_t total = sizeof(WireStateHeader);
  for (uint32_t i = 0; i < bus->count && i < kEmuMaxModules; ++i) {
    const uint64_t flash = wire_pad8(bus->modules[i].flash_size);
    if (flash > max - total - sizeof(WireStateModule)) return 0;
    total += sizeof(WireStateModule) + flash;
  }
  if (event_count > (max - total) / sizeof(EmuEvent)) return 0;
  return total + event_count * sizeof(EmuEvent);
}

// Returns the offset just past the last module's flash, where the event records belong.
uint64_t wire_state_write_modules(const EmuBus* bus, uint64_t event_count, uint64_t events_lost, uint8_t* out) {
  WireStateHeader header;
  header.magic = kWireStateMagic;
  header.module_count = bus->count;
  header.event_count = event_count;
  header.events_lost = events_lost;
  copy_bytes(out, &header, sizeof header);
  uint64_t offset = sizeof header;
  for (uint32_t i = 0; i < bus->count && i < kEmuMaxModules; ++i) {
    const EmuModule& m = bus->modules[i];
    WireStateModule record;
    // Clears any padding too, so no stale memory leaves in the image.
    zero_bytes(&record, sizeof record);
    copy_bytes(&record.config, &m.config, sizeof record.config);
    record.unplugged = m.unplugged;
    record.descriptor = m.descriptor;
    record.flash_size = m.flash_size;
    copy_bytes(out + offset, &record, sizeof record);
    offset += sizeof record;
    copy_bytes(out + offset, m.flash, m.flash_size);
    zero_bytes(out + offset + m.flash_size, wire_pad8(m.flash_size) - m.flash_size);
    offset += wire_pad8(m.flash_size);
  }
  return offset;
}
