// Every branch of dev_ioctl, the driver state and the device names, against a scripted platform.
#include <gtest/gtest.h>

#include <string>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"
#include "fake_platform.h"
#include "z512/device/transfer.h"
#include "z512/device/wire.h"

namespace {

using Calls = std::vector<std::string>;

// One row of the dev_ioctl table: what the fake platform answers, and the status code and exact
// call trace that must follow from it.
struct IoctlCase {
  const char* name;
  FakeScript script;
  // Passed to dev_ioctl as the expected byte count, which the scripted result_bytes must equal for
  // DEV_OK. With 0 the test passes a null buffer as well.
  uint32_t output_size;
  DeviceError code;
  // Compared entry by entry, so an extra, missing or reordered platform call fails the row even
  // when the status is right.
  Calls calls;
};

// Builds a script from the answers in the order dev_ioctl asks for them. completed and error
// belong together: 0 with 997 is a request still pending, 0 with 31 is a refusal. Script fields
// not named here keep their defaults.
FakeScript script(PlatformHandle event, int completed, uint32_t error, uint32_t wait, int result_ok, uint32_t bytes) {
  FakeScript s;
  s.event = event;
  s.io_completed = completed;
  s.io_error = error;
  s.wait_result = wait;
  s.result_ok = result_ok;
  s.result_bytes = bytes;
  return s;
}

// The wait of every request: the programs' request timeout, which the branches below set.
const std::string kWait = "wait " + std::to_string(kRequestTimeoutMs);

// In the traces "result" is the query that does not wait and "result wait" is the one made after a
// cancel, which blocks until the request has ended. A timeout goes straight to the cancel, so its
// row stays DEV_TIMEOUT although the script has 16 good bytes ready. A failed wait asks for the
// result first: if the request has finished, its outcome counts, otherwise it is cancelled and
// drained. Byte counts must match exactly, so both 15 and 17 fail against 16.
const IoctlCase kIoctlCases[] = {
    {"PendingThenDone",
     script(0x70, 0, 997, 0, 1, 16),
     16,
     DEV_OK,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "result", "close 0x70"}},
    {"CompletedAtOnceGoesOnLikePending",
     script(0x70, 1, 0, 0, 1, 16),
     16,
     DEV_OK,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "result", "close 0x70"}},
    {"ZeroSizeRequest",
     script(0x70, 0, 997, 0, 1, 0),
     0,
     DEV_OK,
     {"create_event", "ioctl 0x22003E size=0 event=0x70", kWait, "result", "close 0x70"}},
    {"NoEvent", script(kPlatformNoHandle, 0, 997, 0, 1, 16), 16, DEV_INTERNAL_ERROR, {"create_event"}},
    {"Refused",
     script(0x70, 0, 31, 0, 1, 16),
     16,
     DEV_IO_ERROR,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", "close 0x70"}},
    {"TimeoutCancelsAndWaitsForTheEnd",
     script(0x70, 0, 997, kPlatformWaitTimeout, 1, 16),
     16,
     DEV_TIMEOUT,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "cancel", "result wait", "close 0x70"}},
    {"FailedWaitCancelsAndWaitsForTheEnd",
     script(0x70, 0, 997, kPlatformWaitFailed, 0, 0),
     16,
     DEV_IO_ERROR,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "result", "cancel", "result wait",
      "close 0x70"}},
    {"FailedWaitOnAFinishedRequest",
     script(0x70, 0, 997, kPlatformWaitFailed, 1, 16),
     16,
     DEV_OK,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "result", "close 0x70"}},
    {"CompletedWithFailure",
     script(0x70, 0, 997, 0, 0, 0),
     16,
     DEV_IO_ERROR,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "result", "close 0x70"}},
    {"ShortByteCount",
     script(0x70, 0, 997, 0, 1, 15),
     16,
     DEV_SIZE_MISMATCH,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "result", "close 0x70"}},
    {"LongByteCount",
     script(0x70, 1, 0, 0, 1, 17),
     16,
     DEV_SIZE_MISMATCH,
     {"create_event", "ioctl 0x22003E size=16 event=0x70", kWait, "result", "close 0x70"}},
};

class IoctlBranch : public ::testing::TestWithParam<IoctlCase> {};

// Runs one row through dev_ioctl on an adopted module, which starts with the default timeout that
// kWait spells out.
TEST_P(IoctlBranch, CodeAndSystemCalls) {
  const IoctlCase& c = GetParam();
  FakePlatform fake;
  fake.script = c.script;
  // The driver chosen here does not affect the trace, because dev_ioctl sends the code it is given
  // and not the module's own request code.
  const DeviceHandle h = dev_adopt(0x1000, ModuleId{DRIVER_UNIVERSAL, 0});
  uint8_t header[8] = {};
  uint8_t data[32] = {};
  DeviceError status = DEV_OK;
  const int ok = dev_ioctl(h, 0x22003E, header, 8, c.output_size ? data : nullptr, c.output_size, &status);
  EXPECT_EQ(ok != 0, c.code == DEV_OK);
  EXPECT_EQ(status, c.code);
  // Checked before dev_close, which would add the closing of object 0x1000 to the trace.
  EXPECT_EQ(fake.calls, c.calls);
  EXPECT_EQ(fake.events_open, 0) << "the event must be closed on every path";
  dev_close(h);
}

// Each row's name becomes the last part of its test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transport, IoctlBranch, ::testing::ValuesIn(kIoctlCases),
                         [](const ::testing::TestParamInfo<IoctlCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The handle is tested before the event is created, so there is nothing to clean up on this path.
TEST(Transport, InvalidHandleMakesNoSystemCall) {
  FakePlatform fake;
  DeviceError status = DEV_OK;
  EXPECT_EQ(dev_ioctl(kInvalidDeviceHandle, 0x22003E, nullptr, 0, nullptr, 0, &status), 0);
  EXPECT_EQ(status, DEV_NOT_OPEN);
  EXPECT_TRUE(fake.calls.empty());
}

TEST(Transport, NoStatusIsWrittenWithoutAPlace) {
  FakePlatform fake;
  // Three bytes can't match the output size of 0 below, so the request fails and its error has to
  // be reported through a null status pointer.
  fake.script.result_bytes = 3;
  const DeviceHandle h = dev_adopt(0x1000, ModuleId{DRIVER_LEGACY, 0});
  EXPECT_EQ(dev_ioctl(h, 1, nullptr, 0, nullptr, 0, nullptr), 0);  // must not crash
  dev_close(h);
}

// Each open module carries its own driver's request code and its own timeout: setting one changes no other.
TEST(Transport, EachModuleCarriesItsRequestCodeAndTimeout) {
  FakePlatform fake;
  const DeviceHandle legacy = dev_adopt(0x1000, ModuleId{DRIVER_LEGACY, 4});
  const DeviceHandle universal = dev_adopt(0x1001, ModuleId{DRIVER_UNIVERSAL, 4});
  // dev_adopt picks the code from the driver alone; the slot, 4 for both modules, plays no part.
  EXPECT_EQ(dev_request_code(legacy), kIoctlLegacyRequest);
  EXPECT_EQ(dev_request_code(universal), kIoctlUniversalRequest);
  EXPECT_EQ(dev_request_code(kInvalidDeviceHandle), 0u);
  EXPECT_EQ(dev_module_id(universal).slot, 4);
  // Slot -1 lies outside the numbers used for real modules, which start at 0, so it can't be
  // mistaken for one.
  EXPECT_EQ(dev_module_id(kInvalidDeviceHandle).slot, -1);

  dev_set_timeout(legacy, 1234);
  dev_set_timeout(kInvalidDeviceHandle, 1);  // ignored
  fake.script.result_bytes = 0;
  dev_ioctl(legacy, 1, nullptr, 0, nullptr, 0, nullptr);
  dev_ioctl(universal, 1, nullptr, 0, nullptr, 0, nullptr);
  // A request that runs to its end makes five calls: create, ioctl, wait, result, close. The first
  // wait is therefore entry 2 and the second request's wait is entry 5 + 2 = 7.
  EXPECT_EQ(fake.calls.at(2), "wait 1234");
  EXPECT_EQ(fake.calls.at(7), "wait " + std::to_string(kRequestTimeoutMs)) << "the default is the programs' timeout";
  fake.calls.clear();
  EXPECT_EQ(dev_close(legacy), 1);
  EXPECT_EQ(dev_close(universal), 1);
  EXPECT_EQ(dev_close(kInvalidDeviceHandle), 0);
  EXPECT_EQ(fake.calls, (Calls{"close 0x1000", "close 0x1001"})) << "an adopted object holds no lock";
}

// Every slot in order, its lock taken before its device object is opened and let go of after an empty slot; the
// universal driver's objects answer the type query before they count.
TEST(Discovery, SlotsTriedInOrderEachUnderItsLock) {
  FakePlatform fake;
  // Just the last name tried exists, which forces the search through all 256 names: 128 of the
  // universal driver, then 128 of the legacy one.
  fake.script.existing = {"\\\\.\\VexoUsb127"};
  // Starts at 1 so that the 0 expected below proves dev_discover wrote it.
  int multiple = 1;
  const DeviceHandle h = dev_discover(kModuleDeviceType, nullptr, &multiple);
  EXPECT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 0);
  ASSERT_EQ(fake.opened_names.size(), 256u);
  EXPECT_EQ(fake.opened_names[0], "\\\\.\\Vexo0");
  EXPECT_EQ(fake.opened_names[127], "\\\\.\\Vexo127");
  EXPECT_EQ(fake.opened_names[128], "\\\\.\\VexoUsb0");
  EXPECT_EQ(fake.opened_names[255], "\\\\.\\VexoUsb127");
  // An empty slot costs five calls. The wait here is for the slot's mutex, not for a request, and
  // the mutex is both released and closed before the next slot.
  EXPECT_EQ(Calls(fake.calls.begin(), fake.calls.begin() + 5),
            (Calls{"open_mutex Global\\Z512FirmwareUtilities.Module.vexousbu.0", "wait 500", "open \\\\.\\Vexo0",
                   "release 0x90", "close 0x90"}));
  // The trace ends with the open: the module found belongs to the legacy driver, so no type query
  // follows.
  EXPECT_EQ(Calls(fake.calls.end() - 3, fake.calls.end()),
            (Calls{"open_mutex Global\\Z512FirmwareUtilities.Module.vexousb.127", "wait 500",
                   "open \\\\.\\VexoUsb127"}))
      << "the module found keeps its lock";
  fake.calls.clear();
  dev_close(h);
  EXPECT_EQ(fake.calls, (Calls{"close 0x1000", "release 0x90", "close 0x90"})) << "the object goes before the lock";
}

// Both objects exist and the script stays the same, so the different outcomes come from the driver
// alone. A type reply of 30 turns the universal module down, while the legacy one is accepted
// without being asked.
TEST(Discovery, OpenChecksTheTypeOnTheUniversalDriverOnly) {
  FakePlatform fake;
  fake.script.existing = {"\\\\.\\Vexo9", "\\\\.\\VexoUsb9"};
  fake.script.result_bytes = 80;
  fake.script.type_reply = 30;
  DeviceError status = DEV_OK;
  EXPECT_EQ(dev_open(ModuleId{DRIVER_UNIVERSAL, 9}, kModuleDeviceType, &status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_INCOMPATIBLE);
  EXPECT_EQ(fake.calls.back(), "close 0x1000");  // the handle just opened is closed again
  fake.calls.clear();
  const DeviceHandle h = dev_open(ModuleId{DRIVER_LEGACY, 9}, kModuleDeviceType, &status);
  EXPECT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_OK);
  // The open is the whole trace: no type request is sent, and dev_open takes no lock here.
  EXPECT_EQ(fake.calls, Calls{"open \\\\.\\VexoUsb9"});
  dev_close(h);
  // Slot 10 is not among the existing names, so the open itself fails.
  EXPECT_EQ(dev_open(ModuleId{DRIVER_LEGACY, 10}, kModuleDeviceType, &status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_CANNOT_OPEN);
}

// Argument tests come first, and the first failing one decides; nothing reaches the system.
TEST(Arguments, CheckedBeforeTheHandleWithNoSystemCall) {
  FakePlatform fake;
  // Passing a bad handle along with another bad argument shows which test comes first:
  // DEV_NOT_OPEN appears just where the other arguments are good.
  const DeviceHandle bad = kInvalidDeviceHandle;
  const DeviceHandle open = dev_adopt(0x1000, ModuleId{DRIVER_LEGACY, 0});
  // One byte over the largest block, so that even the refused length of 1025 stays inside the
  // array. The 1024 case gets as far as the handle test, which shows that the limit itself is
  // allowed.
  uint8_t block[1025] = {};
  BootromInfo bootrom{0x100, 1024, 4096, {}};
  FirmwareInfo info{0, 0, 100, 0, 0};
  FirmwareInfo zero_size{0, 0, 0, 0, 0};
  // Any non-null address will do, since each write case fails before the image is read.
  uint8_t* image = reinterpret_cast<uint8_t*>(&info);
  const uint8_t kept = 0x5A;
  // Aims at a known byte so that a change of the pointer shows. fw_read_from_device clears it
  // after the parameter and size tests, and both cases that pass it fail in those.
  uint8_t* untouched = const_cast<uint8_t*>(&kept);
  struct Case {
    const char* what;
    int result;
    DeviceError expected;
  };
  // The calls all run while the table is being built, before the loop looks at it, so each needs a
  // status of its own. The index in a row must equal the row's position, because the loop pairs
  // s[i] with cases[i].
  DeviceError s[20];
  const Case cases[] = {
      {"open_session", boot_open_session(bad, &s[0]), DEV_NOT_OPEN},
      {"close_session", boot_close_session(bad, &s[1]), DEV_NOT_OPEN},
      {"get_info no record", boot_get_info(bad, nullptr, &s[2]), DEV_INVALID_PARAMETER},
      {"get_info", boot_get_info(bad, &bootrom, &s[3]), DEV_NOT_OPEN},
      {"read_info no record", boot_read_firmware_info(bad, nullptr, &s[4]), DEV_INVALID_PARAMETER},
      {"write_info no record", boot_write_firmware_info(bad, nullptr, &s[5]), DEV_INVALID_PARAMETER},
      {"write_info", boot_write_firmware_info(bad, &info, &s[6]), DEV_NOT_OPEN},
      {"read_flash no buffer", boot_read_flash(bad, nullptr, 0, 1, &s[7]), DEV_INVALID_PARAMETER},
      {"read_flash 1025", boot_read_flash(open, block, 0, 1025, &s[8]), DEV_INVALID_PARAMETER},
      {"write_flash 1025", boot_write_flash(open, block, 0, 1025, &s[9]), DEV_INVALID_PARAMETER},
      {"write_flash 1024", boot_write_flash(bad, block, 0, 1024, &s[10]), DEV_NOT_OPEN},
      {"read no bootrom", fw_read_from_device(bad, nullptr, &info, &untouched, nullptr, &s[11]), DEV_INVALID_PARAMETER},
      {"read no place", fw_read_from_device(bad, &bootrom, &info, nullptr, nullptr, &s[12]), DEV_INVALID_PARAMETER},
      {"read size 0", fw_read_from_device(bad, &bootrom, &zero_size, &untouched, nullptr, &s[13]), DEV_INVALID_SIZE},
      {"write no image", fw_write_to_device(bad, &bootrom, &info, nullptr, nullptr, &s[14]), DEV_INVALID_PARAMETER},
      {"write size 0", fw_write_to_device(bad, &bootrom, &zero_size, image, nullptr, &s[15]), DEV_INVALID_SIZE},
      {"write bad handle", fw_write_to_device(bad, &bootrom, &info, image, nullptr, &s[16]), DEV_NOT_OPEN},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(cases[i].result, 0) << cases[i].what;
    EXPECT_EQ(s[i], cases[i].expected) << cases[i].what;
  }
  EXPECT_EQ(untouched, &kept) << "codes 6 and 9 leave the caller's buffer pointer alone";
  // Must come before dev_close, which closes the adopted object through the platform.
  EXPECT_TRUE(fake.calls.empty());
  dev_close(open);
}

// The counterpart of the untouched pointer above: with good parameters and a good size the pointer
// is cleared before the handle is tested. The old value is overwritten without being freed, so a
// caller must not pass in the sole pointer to a buffer it still owns.
TEST(Arguments, ReadOnAnInvalidHandleClearsTheBufferPointer) {
  FakePlatform fake;
  BootromInfo bootrom{0x100, 1024, 4096, {}};
  FirmwareInfo info{0, 0, 100, 0, 0};
  uint8_t byte = 0;
  uint8_t* image = &byte;
  DeviceError status = DEV_OK;
  EXPECT_EQ(fw_read_from_device(kInvalidDeviceHandle, &bootrom, &info, &image, nullptr, &status), 0);
  EXPECT_EQ(status, DEV_NOT_OPEN);
  EXPECT_EQ(image, nullptr);
}

}  // namespace
