// One timed request at a time, and the process-wide driver selection and timeout.
#include "z512/device/platform.h"
#include "z512/device/wire.h"
#include "status.h"

namespace {

// Process state: legacy driver and a 4 s timeout until the callers choose.
uint32_t current_kind = DRIVER_LEGACY;
uint32_t request_code = kIoctlLegacyRequest;
uint32_t request_timeout_ms = 4000;

// After a cancel the request may still be running: wait until it has ended, so that it no longer uses the
// record, the event or the caller's buffer once we return.
void cancel_and_drain(DeviceHandle handle, PlatformOverlapped* record) {
  uint32_t ignored = 0;
  platform_table.cancel(handle);
  platform_table.overlapped_result(handle, record, &ignored, 1);
}

}  // namespace

void dev_select_driver(uint32_t kind) {
  if (kind == DRIVER_LEGACY) {
    current_kind = DRIVER_LEGACY;
    request_code = kIoctlLegacyRequest;
  } else if (kind == DRIVER_UNIVERSAL) {
    current_kind = DRIVER_UNIVERSAL;
    request_code = kIoctlUniversalRequest;
  }
}

uint32_t dev_current_driver() {
  return current_kind;
}
void dev_set_timeout(uint32_t milliseconds) {
  request_timeout_ms = milliseconds;
}
uint32_t dev_request_code() {
  return request_code;
}

int dev_ioctl(DeviceHandle handle, uint32_t code, const void* input, uint32_t input_size, void* output,
              uint32_t output_size, DeviceError* status) {
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);

  PlatformOverlapped record{};
  record.event = platform_table.create_event();
  if (record.event == kPlatformNoHandle) return report(status, DEV_INTERNAL_ERROR);

  uint32_t bytes = 0;
  if (!platform_table.device_io_control(handle, code, input, input_size, output, output_size, &bytes, &record) &&
      platform_table.last_error() != kPlatformErrorIoPending) {
    platform_table.close(record.event);
    return report(status, DEV_IO_ERROR);
  }

  const uint32_t waited = platform_table.wait(record.event, request_timeout_ms);
  if (waited == kPlatformWaitTimeout) {
    cancel_and_drain(handle, &record);
    platform_table.close(record.event);
    return report(status, DEV_TIMEOUT);
  }
  if (!platform_table.overlapped_result(handle, &record, &bytes, 0)) {
    // A wait that failed leaves the request possibly running, as a timeout does.
    if (waited != kPlatformWaitObject0) cancel_and_drain(handle, &record);
    platform_table.close(record.event);
    return report(status, DEV_IO_ERROR);
  }
  platform_table.close(record.event);
  if (bytes != output_size) return report(status, DEV_SIZE_MISMATCH);
  return report(status, DEV_OK);
}
