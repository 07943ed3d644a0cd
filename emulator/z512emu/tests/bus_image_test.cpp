// The images between z512emu.exe and the driver: what the driver accepts from a load image (it must refuse
// anything malformed, whoever sent it), and the state image read back into the saved-state files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "z512/emulator/bus_image.h"
#include "z512/emulator/scenario.h"
#include "z512/emulator/wire.h"

namespace {

std::vector<ScenarioModule> parse(const std::string& text) {
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  EXPECT_TRUE(scenario_parse(text, "t", "", &modules, &error)) << scenario_error_message(error);
  return modules;
}

// The scenario text stays fixed and the slot is set afterwards. A maximum of 40 with 16-byte pages
// gives 48 bytes of flash, three pages, which is why the tests below take 48 as a file that still
// fits and 49 as one too large.
ScenarioModule module_with_file(uint32_t slot, size_t file_size) {
  ScenarioModule m = parse("[module]\ndriver = legacy\nslot = 0\npage_size = 16\nmax_firmware_size = 40\n")[0];
  m.config.slot = slot;
  for (size_t i = 0; i < file_size; ++i) m.flash_file.push_back(static_cast<uint8_t>(i + 1));
  return m;
}

// Walks an image as the driver does; the number of modules, or -1 when the driver would refuse it.
int driver_walk(const std::vector<uint8_t>& image, std::vector<std::vector<uint8_t>>* files = nullptr) {
  // One offset runs through both calls: wire_load_begin sets it and each wire_load_next moves it
  // on, so the modules can only be read in order.
  uint32_t count = 0;
  uint64_t offset = 0;
  if (!wire_load_begin(image.data(), image.size(), &count, &offset)) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    WireLoadModule module;
    const uint8_t* file = nullptr;
    if (!wire_load_next(image.data(), image.size(), &offset, &module, &file)) return -1;
    if (files != nullptr) files->emplace_back(file, file + module.file_size);
  }
  // The modules must end exactly where the image does, so bytes left over refuse it as well. An
  // empty bus gives 0, which stays distinct from -1.
  return offset == image.size() ? static_cast<int>(count) : -1;
}

TEST(LoadImage, CarriesEveryModuleAndItsFlashFile) {
  // The sizes cover an empty file, one that ends inside a page and one that fills the flash, so a
  // wrong step from one record to the next would show in what follows.
  const std::vector<ScenarioModule> modules = {module_with_file(1, 0), module_with_file(2, 13),
                                               module_with_file(3, 48)};
  std::vector<std::vector<uint8_t>> files;
  EXPECT_EQ(driver_walk(bus_image_from_scenario(modules), &files), 3);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], modules[0].flash_file);
  EXPECT_EQ(files[1], modules[1].flash_file);
  EXPECT_EQ(files[2], modules[2].flash_file);
}

TEST(LoadImage, EmptyBusIsValid) {
  EXPECT_EQ(driver_walk(bus_image_from_scenario({})), 0);
}

// Each damage must make the driver refuse the image rather than read outside it or hand the core nonsense.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>* image);
};

// Copies in the host's byte order with no bounds check, so at + 4 must lie within the image.
// memcpy makes no demand on alignment.
void set32(std::vector<uint8_t>* image, size_t at, uint32_t v) {
  std::memcpy(image->data() + at, &v, 4);
}
void set64(std::vector<uint8_t>* image, size_t at, uint64_t v) {
  std::memcpy(image->data() + at, &v, 8);
}
constexpr size_t kFirst = sizeof(WireLoadHeader);
constexpr size_t kFileSize = kFirst + offsetof(WireLoadModule, file_size);
// Offsets within the config are added straight to kFirst, which holds only while EmuModuleConfig
// is the first member of WireLoadModule.
constexpr size_t kFaults = kFirst + offsetof(EmuModuleConfig, faults);
constexpr size_t kLatency = kFirst + offsetof(EmuModuleConfig, latency_ms);

// Every case starts from one module with a 40-byte file. The size that wraps is 2^64 - 4: added to
// an offset it comes out 4 below that offset, so a plain sum compared with the image size would
// let it through.
const Damage kDamages[] = {
    {"bad magic", [](std::vector<uint8_t>* i) { (*i)[0] ^= 1; }},
    {"more modules than sent", [](std::vector<uint8_t>* i) { set32(i, 4, 2); }},
    {"module count above the bus", [](std::vector<uint8_t>* i) { set32(i, 4, kEmuMaxModules + 1); }},
    {"cut inside the record", [](std::vector<uint8_t>* i) { i->resize(kFirst + 100); }},
    {"cut inside the flash bytes", [](std::vector<uint8_t>* i) { i->resize(i->size() - 9); }},
    {"bytes after the last module", [](std::vector<uint8_t>* i) { i->resize(i->size() + 8); }},
    {"file larger than flash", [](std::vector<uint8_t>* i) { set64(i, kFileSize, 49); }},
    {"file size that wraps", [](std::vector<uint8_t>* i) { set64(i, kFileSize, ~uint64_t{0} - 3); }},
    {"driver out of range", [](std::vector<uint8_t>* i) { set32(i, kFirst, 2); }},
    {"slot out of range", [](std::vector<uint8_t>* i) { set32(i, kFirst + 4, 128); }},
    {"too many faults", [](std::vector<uint8_t>* i) { set32(i, kFaults - 4, kEmuMaxFaults + 1); }},
    {"unknown fault kind",
     [](std::vector<uint8_t>* i) {
       // The scenario gives no faults, so the count, the 32 bits just before the array, is raised
       // to 1 to make the first entry live. Its first byte is the kind, the second the request.
       set32(i, kFaults - 4, 1);
       (*i)[kFaults] = 0;  // "ok" is an outcome, not a fault
       (*i)[kFaults + 1] = EMU_REQ_GET_INFO;
     }},
    {"fault on opening a handle",
     [](std::vector<uint8_t>* i) {
       set32(i, kFaults - 4, 1);
       (*i)[kFaults] = EMU_FAULT_FAIL;
       (*i)[kFaults + 1] = EMU_REQ_HANDLE_OPEN;
     }},
    {"fault on a request beyond the names",
     [](std::vector<uint8_t>* i) {
       set32(i, kFaults - 4, 1);
       (*i)[kFaults] = EMU_FAULT_FAIL;
       (*i)[kFaults + 1] = EMU_REQ_COUNT;
     }},
    {"corrupt fault on another request than write_flash",
     [](std::vector<uint8_t>* i) {
       set32(i, kFaults - 4, 1);
       (*i)[kFaults] = EMU_FAULT_CORRUPT;
       (*i)[kFaults + 1] = EMU_REQ_READ_FLASH;
     }},
    {"latency above the longest", [](std::vector<uint8_t>* i) { set32(i, kLatency, kEmuMaxLatencyMs + 1); }},
};

TEST(LoadImage, DriverRefusesDamagedImages) {
  const std::vector<uint8_t> good = bus_image_from_scenario({module_with_file(7, 40)});
  // Only if the undamaged image passes does a -1 below point to the damage.
  ASSERT_EQ(driver_walk(good), 1);
  for (const Damage& d : kDamages) {
    std::vector<uint8_t> image = good;
    d.apply(&image);
    EXPECT_EQ(driver_walk(image), -1) << d.name;
  }
}

// A bus as the driver holds it, written into a state image and read back by z512emu.
TEST(StateImage, RoundTripsModulesAndLog) {
  const std::vector<ScenarioModule> modules = {module_with_file(4, 5), module_with_file(9, 0)};
  static EmuBus bus;
  emu_bus_init(&bus, nullptr, nullptr);
  // The bus is given pointers to these buffers. When the outer vector grows it moves the inner
  // ones, whose heap storage stays where it is, so the pointers remain valid.
  std::vector<std::vector<uint8_t>> flashes;
  for (const ScenarioModule& m : modules) {
    flashes.emplace_back(emu_flash_size(&m.config));
    emu_flash_fill(flashes.back().data(), flashes.back().size(), m.flash_file.data(), m.flash_file.size());
    ASSERT_TRUE(emu_bus_add(&bus, &m.config, flashes.back().data(), flashes.back().size()));
  }
  bus.modules[1].unplugged = 1;
  bus.modules[1].descriptor.crc32 = 0xCAFEF00D;
  const EmuEvent events[2] = {{0, 4, EMU_REQ_HANDLE_OPEN, EMU_OUTCOME_OK, 0, 0, 0, 0, 0, 0},
                              {0, 4, EMU_REQ_READ_FLASH, EMU_OUTCOME_SHORT, 1, 1, 1, 0x10, 0x0300, 16}};

  std::vector<uint8_t> image(wire_state_size(&bus, 2));
  // Writes all but the events and returns the offset where they belong; 2 is the number of events
  // to follow and 3 the number lost, checked after the read-back.
  const uint64_t at = wire_state_write_modules(&bus, 2, 3, image.data());
  ASSERT_EQ(at + sizeof events, image.size());
  std::memcpy(image.data() + at, events, sizeof events);

  SavedBus saved;
  std::string error;
  ASSERT_TRUE(bus_image_read_state(image, &saved, &error)) << error;
  ASSERT_EQ(saved.modules.size(), 2u);
  EXPECT_EQ(saved.modules[0].flash, flashes[0]);
  EXPECT_EQ(saved.modules[0].config.slot, 4u);
  EXPECT_TRUE(saved.modules[1].unplugged);
  EXPECT_EQ(saved.modules[1].descriptor.crc32, 0xCAFEF00Du);
  ASSERT_EQ(saved.events.size(), 2u);
  EXPECT_EQ(saved.events[1].index, 0x0300);
  EXPECT_EQ(saved.events_lost, 3u);

  // Any cut of the image is noticed.
  for (size_t cut : {size_t{0}, size_t{20}, image.size() - 16 - 1, image.size() - 1}) {
    // The cuts run from an empty image to one that lacks only its last byte.
    std::vector<uint8_t> shorter(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(bus_image_read_state(shorter, &saved, &error)) << cut;
  }
}

}  // namespace
