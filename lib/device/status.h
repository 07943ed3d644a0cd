// Writing the optional status out-parameter: nothing is written when the caller passes none.
#pragma once
#include "z512/device/device_error.h"

inline int report(DeviceError* status, DeviceError code) {
  if (status != nullptr) *status = code;
  return code == DEV_OK;
}
