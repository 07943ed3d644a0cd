// Ending a call with its status: written to the optional out-parameter, and the call's nonzero-on-success result.
#pragma once
#include "z512/device/device_error.h"
#include "z512/status_out.h"

inline int report(DeviceError* status, DeviceError code) {
  set_status(status, code);
  return code == DEV_OK;
}
