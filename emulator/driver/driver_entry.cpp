// z512emu.sys: the emulated module behind the device names of the module maker's drivers, so that the
// unchanged Windows programs meet it through CreateFile and DeviceIoControl.
#include "hosted_bus.h"
#include "pending.h"
#include "requests.h"

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

void unload(PDRIVER_OBJECT) {
  pending_stop();
  devices_lock();
  devices_delete_modules();
  devices_delete_control();
  devices_unlock();
  hosted_bus_free();
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  NTSTATUS status = pending_init();
  if (NT_SUCCESS(status)) status = hosted_bus_init();
  if (NT_SUCCESS(status)) status = devices_create_control(driver);
  if (!NT_SUCCESS(status)) {
    pending_stop();
    hosted_bus_free();
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = dispatch_create;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatch_close;
  driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch_cleanup;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch_device_control;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
