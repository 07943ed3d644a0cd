// One timed request at a time on an open module, and the open module's record: nothing here is process state.
#include <new>

#include "open_module.h"
#include "status.h"
#include "z512/device/wire.h"

namespace {

// After a cancel the request may still be running: wait until it has ended, so that it no longer uses the
// record, the event or the caller's buffer once we return.
void cancel_and_drain(PlatformHandle object, PlatformOverlapped* record) {
  uint32_t ignored = 0;
  platform_table.cancel(object);
  platform_table.overlapped_result(object, record, &ignored, 1);
}

}  // namespace

DeviceHandle dev_adopt(PlatformHandle object, ModuleId module) {
  const uint32_t code = module.driver == DRIVER_UNIVERSAL ? kIoctlUniversalRequest : kIoctlLegacyRequest;
  return new (std::nothrow) DeviceModule{object, module, code, kRequestTimeoutMs, kNoDeviceLock};
}

int dev_close(DeviceHandle handle) {
  if (handle == kInvalidDeviceHandle) return 0;
  const int closed = platform_table.close(handle->object);
  // The lock goes after the object: no other program may open the module while this one still has it open.
  dev_unlock(handle->lock);
  delete handle;
  return closed;
}

void dev_set_timeout(DeviceHandle handle, uint32_t milliseconds) {
  if (handle != kInvalidDeviceHandle) handle->timeout_ms = milliseconds;
}

ModuleId dev_module_id(DeviceHandle handle) {
  return handle != kInvalidDeviceHandle ? handle->id : ModuleId{DRIVER_LEGACY, -1};
}

uint32_t dev_request_code(DeviceHandle handle) {
  return handle != kInvalidDeviceHandle ? handle->request_code : 0;
}

int dev_ioctl(DeviceHandle handle, uint32_t code, const void* input, uint32_t input_size, void* output,
              uint32_t output_size, DeviceError* status) {
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  const PlatformHandle object = handle->object;

  PlatformOverlapped record{};
  record.event = platform_table.create_event();
  if (record.event == kPlatformNoHandle) return report(status, DEV_INTERNAL_ERROR);

  uint32_t bytes = 0;
  if (!platform_table.device_io_control(object, code, input, input_size, output, output_size, &bytes, &record) &&
      platform_table.last_error() != kPlatformErrorIoPending) {
    platform_table.close(record.event);
    return report(status, DEV_IO_ERROR);
  }

  const uint32_t waited = platform_table.wait(record.event, handle->timeout_ms);
  if (waited == kPlatformWaitTimeout) {
    cancel_and_drain(object, &record);
    platform_table.close(record.event);
    return report(status, DEV_TIMEOUT);
  }
  if (!platform_table.overlapped_result(object, &record, &bytes, 0)) {
    // A wait that failed leaves the request possibly running, as a timeout does.
    if (waited != kPlatformWaitObject0) cancel_and_drain(object, &record);
    platform_table.close(record.event);
    return report(status, DEV_IO_ERROR);
  }
  platform_table.close(record.event);
  if (bytes != output_size) return report(status, DEV_SIZE_MISMATCH);
  return report(status, DEV_OK);
}
