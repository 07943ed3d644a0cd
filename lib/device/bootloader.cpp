// The boot loader's requests: each one dev_ioctl with an 8-byte header in and the data in the output buffer.
#include "z512/device/bootloader.h"

#include "records.h"
#include "status.h"
#include "z512/device/wire.h"

namespace {

constexpr uint16_t kRequestNumber = 15;
constexpr uint16_t kToHost = 1;
constexpr uint16_t kToModule = 0;
constexpr uint16_t kCommandSession = 0x0000;
constexpr uint16_t kCommandInfo = 0x0100;  // to host: boot loader information
constexpr uint16_t kCommandDescriptor = 0x0200;
constexpr uint16_t kCommandClose = 0x0300;       // to module: session close
constexpr uint16_t kCommandReadFlash = 0x0300;   // to host
constexpr uint16_t kCommandWriteFlash = 0x0100;  // to module
constexpr uint8_t kTag[4] = {'I', 'N', 'I', 'T'};
constexpr uint32_t kMaxFlashBlock = 1024;

int send(DeviceHandle handle, uint16_t direction, uint16_t value, uint16_t index, void* data, uint32_t size,
         DeviceError* status) {
  uint8_t header[kRequestHeaderSize];
  encode_request_header(RequestHeader{direction, kRequestNumber, value, index}, header);
  return dev_ioctl(handle, dev_request_code(handle), header, sizeof header, data, size, status);
}

// Flash requests carry the address's low 16 bits in value and bits 16..23 beside the command; bits 24..31 drop.
int send_flash(DeviceHandle handle, uint16_t direction, uint16_t command, void* data, uint32_t address, uint32_t length,
               DeviceError* status) {
  const uint16_t value = static_cast<uint16_t>(address & 0xFFFF);
  const uint16_t index = static_cast<uint16_t>(command | ((address >> 16) & 0xFF));
  return send(handle, direction, value, index, data, length, status);
}

}  // namespace

int boot_open_session(DeviceHandle handle, DeviceError* status) {
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  uint8_t reply[8] = {};
  if (!send(handle, kToHost, 0, kCommandSession, reply, sizeof reply, status)) return 0;
  for (int i = 0; i < 4; ++i) {
    if (reply[i] != kTag[i]) return report(status, DEV_INCOMPATIBLE);
  }
  // The module wants its own bytes back, exactly as it sent them.
  if (!send(handle, kToModule, 0, kCommandSession, reply + 4, 4, status)) return 0;
  return report(status, DEV_OK);
}

int boot_close_session(DeviceHandle handle, DeviceError* status) {
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  if (!send(handle, kToModule, 0, kCommandClose, nullptr, 0, status)) return 0;
  return report(status, DEV_OK);
}

int boot_get_info(DeviceHandle handle, BootromInfo* info, DeviceError* status) {
  if (info == nullptr) return report(status, DEV_INVALID_PARAMETER);
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  uint8_t bytes[kBootromInfoSize] = {};
  if (!send(handle, kToHost, 0, kCommandInfo, bytes, sizeof bytes, status)) return 0;
  bytes[kBootromInfoSize - 1] = 0;  // the name may fill its 8 bytes: keep it a C string
  decode_bootrom_info(bytes, info);
  return report(status, DEV_OK);
}

int boot_read_firmware_info(DeviceHandle handle, FirmwareInfo* info, DeviceError* status) {
  if (info == nullptr) return report(status, DEV_INVALID_PARAMETER);
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  uint8_t bytes[kFirmwareInfoSize] = {};
  if (!send(handle, kToHost, 0, kCommandDescriptor, bytes, sizeof bytes, status)) return 0;
  decode_firmware_info(bytes, info);
  return report(status, DEV_OK);
}

int boot_write_firmware_info(DeviceHandle handle, const FirmwareInfo* info, DeviceError* status) {
  if (info == nullptr) return report(status, DEV_INVALID_PARAMETER);
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  uint8_t bytes[kFirmwareInfoSize];
  encode_firmware_info(*info, bytes);
  if (!send(handle, kToModule, 0, kCommandDescriptor, bytes, sizeof bytes, status)) return 0;
  return report(status, DEV_OK);
}

int boot_read_flash(DeviceHandle handle, void* buffer, uint32_t address, uint32_t length, DeviceError* status) {
  if (buffer == nullptr || length > kMaxFlashBlock) return report(status, DEV_INVALID_PARAMETER);
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  if (!send_flash(handle, kToHost, kCommandReadFlash, buffer, address, length, status)) return 0;
  return report(status, DEV_OK);
}

int boot_write_flash(DeviceHandle handle, const void* buffer, uint32_t address, uint32_t length, DeviceError* status) {
  if (buffer == nullptr || length > kMaxFlashBlock) return report(status, DEV_INVALID_PARAMETER);
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  // The driver only reads the block; the output slot is where the transfer's data travels either way.
  if (!send_flash(handle, kToModule, kCommandWriteFlash, const_cast<void*>(buffer), address, length, status)) {
    return 0;
  }
  return report(status, DEV_OK);
}
