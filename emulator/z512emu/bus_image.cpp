/*
 * Turns parsed scenario modules into the byte image the driver loads, and the driver's state image
 * back into modules and log events that can be saved to a folder. Both images start with a header
 * carrying a magic number, and each module's record is followed by its flash bytes, padded to a
 * multiple of 8. In the state image the log events come last and must fill the rest exactly.
 */
#include "z512/emulator/bus_image.h"

#include <cstring>

#include "z512/emulator/request_log.h"
#include "z512/emulator/saved_state.h"
#include "z512/emulator/wire.h"

namespace {

// Appends size bytes, then zeros up to a multiple of 8.
void append_padded(std::vector<uint8_t>* image, const void* bytes, size_t size) {
  const size_t at = image->size();
  image->resize(at + wire_pad8(size), 0);
  // An empty vector may return a null data(), which memcpy must not be given even for a size of 0.
  if (size > 0) std::memcpy(image->data() + at, bytes, size);
}

// Copies a record out of the image at *offset and advances past it; false when the image is too short.
template <typename Record>
bool take_record(const std::vector<uint8_t>& image, size_t* offset, Record* record) {
  if (image.size() - *offset < sizeof *record) return false;
  std::memcpy(record, image.data() + *offset, sizeof *record);
  *offset += sizeof *record;
  return true;
}

}  // namespace

std::vector<uint8_t> bus_image_from_scenario(const std::vector<ScenarioModule>& modules) {
  std::vector<uint8_t> image;
  WireLoadHeader header{kWireLoadMagic, static_cast<uint32_t>(modules.size())};
  append_padded(&image, &header, sizeof header);
  for (const ScenarioModule& m : modules) {
    WireLoadModule record;
    std::memset(&record, 0, sizeof record);
    record.config = m.config;
    // The size without padding: a 2500-byte file says 2500 here and takes 2504 in the image.
    record.file_size = m.flash_file.size();
    append_padded(&image, &record, sizeof record);
    append_padded(&image, m.flash_file.data(), m.flash_file.size());
  }
  return image;
}

// The result counts only when true is returned: after damage in a later module, bus still holds
// the modules read before it.
bool bus_image_read_state(const std::vector<uint8_t>& image, SavedBus* bus, std::string* error) {
  *bus = SavedBus();
  size_t offset = 0;
  WireStateHeader header;
  if (!take_record(image, &offset, &header) || header.magic != kWireStateMagic ||
      header.module_count > kEmuMaxModules) {
    *error = "the driver's state has no valid header";
    return false;
  }
  for (uint32_t i = 0; i < header.module_count; ++i) {
    WireStateModule record;
    if (!take_record(image, &offset, &record) || wire_pad8(record.flash_size) > image.size() - offset) {
      *error = "the driver's state is cut short in a module";
      return false;
    }
    SavedModule m;
    m.config = record.config;
    m.descriptor = record.descriptor;
    m.unplugged = record.unplugged != 0;
    m.flash.assign(image.begin() + static_cast<std::ptrdiff_t>(offset),
                   image.begin() + static_cast<std::ptrdiff_t>(offset + record.flash_size));
    offset += wire_pad8(record.flash_size);
    bus->modules.push_back(std::move(m));
  }
  // Dividing the rest avoids multiplying a count that comes from the image, which could overflow;
  // the remainder test rejects a partial event, which the quotient alone would miss.
  if ((image.size() - offset) / sizeof(EmuEvent) != header.event_count || (image.size() - offset) % sizeof(EmuEvent)) {
    *error = "the driver's state holds another number of log events than it says";
    return false;
  }
  bus->events.resize(header.event_count);
  if (header.event_count > 0) std::memcpy(bus->events.data(), image.data() + offset, image.size() - offset);
  bus->events_lost = header.events_lost;
  return true;
}

// The log is written after the modules, so a module that fails to save leaves it unwritten.
bool bus_state_save(const SavedBus& bus, const std::string& folder, std::string* error) {
  for (const SavedModule& saved : bus.modules) {
    EmuModule module;
    std::memset(&module, 0, sizeof module);
    module.config = saved.config;
    module.flash = const_cast<uint8_t*>(saved.flash.data());  // only read while saving
    module.flash_size = saved.flash.size();
    module.descriptor = saved.descriptor;
    module.unplugged = saved.unplugged ? 1 : 0;
    if (!emu_save_module(folder, module, error)) return false;
  }
  std::string log;
  for (const EmuEvent& event : bus.events) log += emu_event_line(event) + "\n";
  return emu_save_log(folder, log, error);
}
