/*
 * Writes an emulated bus to a folder as plain files: a flash dump and an info line for each
 * module, then the request log. The save functions create the folder themselves, so they can be
 * called in any order. Each step returns false at the first failure and leaves the reason in
 * *error; files already written stay in place.
 */
#include "z512/emulator/saved_state.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "names.h"

namespace {

bool make_folder(const std::string& folder, std::string* error) {
#ifdef _WIN32
  const int made = mkdir(folder.c_str());
#else
  const int made = mkdir(folder.c_str(), 0777);
#endif
  // A folder that already exists counts as success, so several saves can share one. Only the last
  // part of the path is created; its parent must exist.
  if (made == 0 || errno == EEXIST) return true;
  *error = "cannot create folder " + folder + ": " + std::strerror(errno);
  return false;
}

bool write_file(const std::string& path, const void* data, uint64_t size, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  bool ok = true;
  // fwrite takes size_t; write in chunks so a flash above 4 GiB on a 32-bit host cannot truncate.
  while (ok && size > 0) {
    const size_t chunk = size > (1u << 20) ? (1u << 20) : static_cast<size_t>(size);
    ok = std::fwrite(bytes, 1, chunk, file) == chunk;
    bytes += chunk;
    size -= chunk;
  }
  // The close comes first in the expression so that it also runs after a failed write. Its result
  // matters because buffered bytes may reach the disk only then.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace

std::string emu_info_line(const EmuDescriptor& d) {
  char line[128];
  std::snprintf(line, sizeof line, "version=0x%08lX date=0x%08lX size=%lu crc32=0x%08lX mode=0x%08lX\n",
                static_cast<unsigned long>(d.version), static_cast<unsigned long>(d.date),
                static_cast<unsigned long>(d.size), static_cast<unsigned long>(d.crc32),
                static_cast<unsigned long>(d.mode));
  return line;
}

std::string emu_module_stem(uint32_t driver, uint32_t slot) {
  const char* name = emu_driver_name(driver);
  return std::string(name != nullptr ? name : "driver") + "-" + std::to_string(slot);
}

bool emu_save_module(const std::string& folder, const EmuModule& module, std::string* error) {
  if (!make_folder(folder, error)) return false;
  const std::string stem = folder + "/" + emu_module_stem(module.config.driver, module.config.slot);
  const std::string info = emu_info_line(module.descriptor);
  // The info file is written only once the flash file is complete.
  return write_file(stem + ".flash", module.flash, module.flash_size, error) &&
         write_file(stem + ".info", info.data(), info.size(), error);
}

bool emu_save_log(const std::string& folder, const std::string& log_text, std::string* error) {
  return make_folder(folder, error) && write_file(folder + "/requests.log", log_text.data(), log_text.size(), error);
}

bool emu_save_bus(const std::string& folder, const EmuBus& bus, const std::string& log_text, std::string* error) {
  for (uint32_t i = 0; i < bus.count; ++i) {
    // The first module that fails ends the save, and the log is then not written.
    if (!emu_save_module(folder, bus.modules[i], error)) return false;
  }
  return emu_save_log(folder, log_text, error);
}
