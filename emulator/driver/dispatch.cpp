#include "completion.h"
#include "pending.h"
#include "requests.h"

namespace {

DeviceContext* context_of(PDEVICE_OBJECT device) {
  return static_cast<DeviceContext*>(device->DeviceExtension);
}

}  // namespace

extern "C" NTSTATUS dispatch_create(PDEVICE_OBJECT device, PIRP irp) {
  DeviceContext* context = context_of(device);
  if (context->role == ROLE_MODULE) return module_create(context, irp);
  return complete_now(irp, STATUS_SUCCESS, 0);
}

extern "C" NTSTATUS dispatch_close(PDEVICE_OBJECT device, PIRP irp) {
  DeviceContext* context = context_of(device);
  if (context->role == ROLE_MODULE) return module_close(context, irp);
  return complete_now(irp, STATUS_SUCCESS, 0);
}

// Windows sends this when the last handle of a file object closes; Wine never does, and cancels a closed
// handle's requests only when its process ends.
extern "C" NTSTATUS dispatch_cleanup(PDEVICE_OBJECT, PIRP irp) {
  pending_release_all(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return complete_now(irp, STATUS_SUCCESS, 0);
}

extern "C" NTSTATUS dispatch_device_control(PDEVICE_OBJECT device, PIRP irp) {
  DeviceContext* context = context_of(device);
  if (context->role == ROLE_MODULE) return module_device_control(context, irp);
  return control_device_control(device, irp);
}
