// The control device: load, clear and save the emulated bus for z512emu.exe.
#include "completion.h"
#include "hosted_bus.h"
#include "pending.h"
#include "requests.h"
#include "z512/emulator/control.h"

namespace {

// Makes next (may be null: an empty bus) the bus the device objects serve. Requests held on the old bus
// end as cancelled; its device objects go, so handles to them fail from now on.
NTSTATUS replace_bus(PDRIVER_OBJECT driver, EmuBus* next) {
  // The empty bus is allocated before any lock is taken, so running out of memory leaves the
  // current bus in service.
  if (next == nullptr) {
    next = hosted_bus_new_empty();
    if (next == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  }
  devices_lock();
  EmuBus* previous = nullptr;
  EventChunk* previous_log = nullptr;
  KIRQL irql;
  KeAcquireSpinLock(&g_hosted.lock, &irql);
  hosted_bus_swap_locked(next, &previous, &previous_log);
  // Copied under the lock so that the new device objects carry the number that belongs to next.
  const uint32_t generation = g_hosted.generation;
  // The spin lock ends here because creating and deleting device objects needs a lower IRQL than
  // it imposes; the topology lock still keeps out another load or clear.
  KeReleaseSpinLock(&g_hosted.lock, irql);
  pending_release_all(nullptr);
  devices_rebuild(driver, next, generation);
  devices_unlock();
  // The swap has detached the old bus and log from g_hosted, so they are freed last, with no lock
  // held.
  hosted_bus_release(previous, previous_log);
  return STATUS_SUCCESS;
}

NTSTATUS load(PDRIVER_OBJECT driver, PIRP irp, ULONG input_size) {
  const auto* image = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (image == nullptr) return STATUS_INVALID_PARAMETER;
  EmuBus* next = nullptr;
  // The whole bus is built first: a bad image or a failed allocation returns with the current bus
  // untouched.
  const NTSTATUS status = hosted_bus_build(image, input_size, &next);
  if (!NT_SUCCESS(status)) return status;
  return replace_bus(driver, next);
}

NTSTATUS state_size(PIRP irp, ULONG output_size, ULONG_PTR* information) {
  if (output_size < sizeof(uint64_t) || irp->AssociatedIrp.SystemBuffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
  KIRQL irql;
  KeAcquireSpinLock(&g_hosted.lock, &irql);
  // The size is exact only while the lock is held: an event logged afterwards makes the state
  // larger, and state then refuses a buffer of this size.
  const uint64_t size = hosted_bus_state_size_locked();
  KeReleaseSpinLock(&g_hosted.lock, irql);
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &size, sizeof size);
  *information = sizeof size;
  return STATUS_SUCCESS;
}

NTSTATUS state(PIRP irp, ULONG output_size, ULONG_PTR* information) {
  uint8_t* out = nullptr;
  if (irp->MdlAddress != nullptr) {
    out = static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  }
  if (out == nullptr) return STATUS_BUFFER_TOO_SMALL;
  KIRQL irql;
  KeAcquireSpinLock(&g_hosted.lock, &irql);
  // Measured again in the same lock hold as the write, so the log cannot grow between the check
  // and the copy.
  const uint64_t size = hosted_bus_state_size_locked();
  const bool fits = size != 0 && size <= output_size;
  if (fits) hosted_bus_state_write_locked(out);
  KeReleaseSpinLock(&g_hosted.lock, irql);
  if (!fits) return STATUS_BUFFER_TOO_SMALL;
  *information = static_cast<ULONG_PTR>(size);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS control_device_control(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const ULONG input_size = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG output_size = stack->Parameters.DeviceIoControl.OutputBufferLength;
  // Stays 0 unless state_size or state succeeds, so loads, clears and failed requests report no
  // bytes returned.
  ULONG_PTR information = 0;
  NTSTATUS status;
  if (code == kEmuControlLoad) {
    status = load(device->DriverObject, irp, input_size);
  } else if (code == kEmuControlClear) {
    status = replace_bus(device->DriverObject, nullptr);
  } else if (code == kEmuControlStateSize) {
    status = state_size(irp, output_size, &information);
  } else if (code == kEmuControlState) {
    status = state(irp, output_size, &information);
  } else {
    status = STATUS_INVALID_DEVICE_REQUEST;
  }
  return complete_now(irp, status, information);
}
