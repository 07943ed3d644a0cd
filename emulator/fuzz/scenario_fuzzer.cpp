// Any text through the scenario parser. A scenario it accepts must describe modules the emulation core takes
// as they are; one it refuses must leave no module and say on which line and why. Flash files are served from
// memory: this program is linked with --wrap=fopen, and while the parser runs every file it opens holds the
// input's bytes after its first NUL (no NUL: no file can be read), so no fuzzed path ever reaches the disk.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "z512/emulator/core.h"
#include "z512/emulator/scenario.h"

extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode);

namespace {

constexpr const char* kFileName = "fuzz.scenario";
constexpr uint64_t kLargestFlashToLoad = 1 << 20;

bool parsing = false;
const std::string* flash_file = nullptr;  // null: every file is missing

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "scenario fuzzer: %s\n", what);
  std::abort();
}

unsigned line_count(const std::string& text) {
  unsigned lines = 1;
  for (const char c : text) lines += c == '\n';
  return lines;
}

bool printable(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
  }
  return true;
}

void check_module(const ScenarioModule& module) {
  const EmuModuleConfig& c = module.config;
  require(c.driver == EMU_DRIVER_LEGACY || c.driver == EMU_DRIVER_UNIVERSAL, "a module on no driver");
  require(c.slot < kEmuSlotCount, "a module beyond the last slot");
  require(c.name[0] != '\0', "a module without a name");
  const size_t name_length = strnlen(c.name, sizeof c.name);
  require(printable(reinterpret_cast<const uint8_t*>(c.name), name_length), "a name that is not ASCII");
  for (size_t i = name_length; i < sizeof c.name; ++i) require(c.name[i] == '\0', "a name not NUL-padded");
  require(printable(c.tag, sizeof c.tag), "a tag that is not ASCII");
  require(c.fault_count <= kEmuMaxFaults, "more faults than a module holds");
  for (uint32_t i = 0; i < c.fault_count; ++i) {
    const EmuFault& f = c.faults[i];
    require(f.kind >= EMU_FAULT_HANG && f.kind <= EMU_FAULT_UNPLUG, "a fault of no kind");
    require(f.request == EMU_REQ_ANY || (f.request > EMU_REQ_HANDLE_CLOSE && f.request < EMU_REQ_COUNT),
            "a fault on a request it cannot hit");
  }
  require(c.latency_ms <= kEmuMaxLatencyMs, "a latency above the longest");
  require(module.flash_file.size() <= emu_flash_size(&c), "a flash file larger than the flash");
}

// Every module of an accepted scenario goes onto a bus, as the hosts put it there.
void load_bus(const std::vector<ScenarioModule>& modules) {
  static EmuBus bus;
  emu_bus_init(&bus, nullptr, nullptr);
  std::vector<std::vector<uint8_t>> flashes;
  for (const ScenarioModule& module : modules) {
    const uint64_t flash_size = emu_flash_size(&module.config);
    if (flash_size > kLargestFlashToLoad) continue;
    flashes.emplace_back(flash_size);
    uint8_t* flash = flashes.back().data();
    emu_flash_fill(flash, flash_size, module.flash_file.data(), module.flash_file.size());
    require(emu_bus_add(&bus, &module.config, flash, flash_size), "the bus refused an accepted module");
  }
  emu_bus_clear(&bus);
}

}  // namespace

std::FILE* __wrap_fopen(const char* path, const char* mode) {
  if (!parsing) return __real_fopen(path, mode);
  if (flash_file == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  return fmemopen(const_cast<char*>(flash_file->data()), flash_file->size(), "rb");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  const std::string flash = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  flash_file = nul == std::string::npos ? nullptr : &flash;

  std::vector<ScenarioModule> modules(1);  // not empty: a refusal must clear it
  ScenarioError error;
  parsing = true;
  const bool ok = scenario_parse(text, kFileName, "memory", &modules, &error);
  parsing = false;

  if (!ok) {
    require(modules.empty(), "a refused scenario left modules");
    require(error.file == kFileName, "an error names another file");
    require(error.line >= 1 && error.line <= line_count(text), "an error on a line the text does not have");
    require(!error.reason.empty(), "an error without a reason");
    const std::string message = scenario_error_message(error);
    require(message.compare(0, error.file.size() + 1, error.file + ":") == 0, "an error message not FILE:LINE:");
    return 0;
  }
  for (size_t i = 0; i < modules.size(); ++i) {
    check_module(modules[i]);
    for (size_t j = 0; j < i; ++j) {
      require(modules[j].config.driver != modules[i].config.driver || modules[j].config.slot != modules[i].config.slot,
              "two modules at one driver and slot");
    }
  }
  load_bus(modules);
  return 0;
}
