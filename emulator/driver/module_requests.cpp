// A module's device object: opening, closing and the module's I/O controls, served by the core.
#include "completion.h"
#include "hosted_bus.h"
#include "pending.h"
#include "requests.h"
#include "z512/emulator/core.h"

namespace {

// True when the request addresses the bus that is loaded now, not one a later load or clear replaced.
bool current(const DeviceContext* context) {
  return context->generation == g_hosted.generation;
}

// Buffers as the transfer method of the code delivers them. Only direct I/O hands over the caller's output
// buffer; for the other methods the core gets none, which is fine because it serves no such code.
struct Buffers {
  const uint8_t* input;
  uint8_t* output;
  bool mapped;  // false: the output buffer could not be mapped
};

Buffers buffers_of(PIRP irp, ULONG code, ULONG input_size, ULONG output_size) {
  Buffers b = {nullptr, nullptr, true};
  const ULONG method = code & 3;
  if (method == METHOD_BUFFERED || method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) {
    if (input_size > 0) b.input = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  }
  if ((method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) && output_size > 0) {
    if (irp->MdlAddress != nullptr) {
      b.output = static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    }
    b.mapped = b.output != nullptr;
  }
  return b;
}

}  // namespace

NTSTATUS module_create(DeviceContext* context, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  KIRQL irql;
  KeAcquireSpinLock(&g_hosted.lock, &irql);
  EmuOpenResult result = EMU_OPEN_ABSENT;
  if (current(context)) result = emu_open(g_hosted.bus, context->driver, context->slot);
  KeReleaseSpinLock(&g_hosted.lock, irql);
  if (result != EMU_OPEN_OK) return complete_now(irp, STATUS_NO_SUCH_DEVICE, 0);
  if (file != nullptr) file->FsContext = kOpenedMarker;
  return complete_now(irp, STATUS_SUCCESS, 0);
}

NTSTATUS module_close(DeviceContext* context, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  // A handle whose open the core refused was never a handle of the module: its close is not logged.
  if (file != nullptr && file->FsContext == kOpenedMarker) {
    KIRQL irql;
    KeAcquireSpinLock(&g_hosted.lock, &irql);
    if (current(context)) emu_close(g_hosted.bus, context->driver, context->slot);
    KeReleaseSpinLock(&g_hosted.lock, irql);
  }
  return complete_now(irp, STATUS_SUCCESS, 0);
}

NTSTATUS module_device_control(DeviceContext* context, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const ULONG input_size = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG output_size = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (stack->FileObject == nullptr || stack->FileObject->FsContext != kOpenedMarker) {
    return complete_now(irp, STATUS_INVALID_HANDLE, 0);
  }
  const Buffers b = buffers_of(irp, code, input_size, output_size);
  if (!b.mapped) return complete_pended(irp, STATUS_INSUFFICIENT_RESOURCES, 0);

  KIRQL irql;
  KeAcquireSpinLock(&g_hosted.lock, &irql);
  uint32_t moved = 0;
  uint32_t delay_ms = 0;
  EmuOutcome outcome = EMU_OUTCOME_FAIL;
  Delayed* late = nullptr;
  const bool live = current(context);
  if (live) {
    // A module with latency works on a copy of the caller's buffer, handed over when the request completes.
    // Without memory for the copy the request is served and completed at once.
    uint8_t* served = b.output;
    const EmuModule* module = emu_bus_find(g_hosted.bus, context->driver, context->slot);
    if (module != nullptr && module->config.latency_ms > 0) {
      late = pending_delayed_new(b.output, output_size);
      if (late != nullptr && b.output != nullptr) served = pending_delayed_data(late);
    }
    outcome = emu_ioctl(g_hosted.bus, context->driver, context->slot, code, b.input, input_size, served, output_size,
                        &moved, &delay_ms);
  }
  KeReleaseSpinLock(&g_hosted.lock, irql);
  if (!live) return complete_now(irp, STATUS_NO_SUCH_DEVICE, 0);

  // Without an output buffer of the caller's there is nothing to copy back, whatever the core counted.
  const ULONG_PTR information = b.output != nullptr ? moved : 0;
  if (late != nullptr && delay_ms == 0) {
    // Refused or hung: answered at once after all.
    if (information > 0) RtlCopyMemory(b.output, pending_delayed_data(late), information);
    pending_delayed_free(late);
    late = nullptr;
  }
  // The module has acted and logged; a module with latency completes the request that much later, whatever
  // its outcome.
  const auto complete = [irp, late, &b, delay_ms](NTSTATUS status, ULONG_PTR info) {
    return late != nullptr ? pending_delay(irp, late, b.output, delay_ms, status, info)
                           : complete_pended(irp, status, info);
  };
  switch (outcome) {
    case EMU_OUTCOME_OK:
    case EMU_OUTCOME_SHORT:
    case EMU_OUTCOME_CORRUPT:
      return complete(STATUS_SUCCESS, information);
    case EMU_OUTCOME_REFUSE:
      return complete_now(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    case EMU_OUTCOME_HANG:
      return pending_hold(irp);
    case EMU_OUTCOME_UNPLUG:
      // The module is gone: from now on its name no longer opens.
      devices_lock();
      if (current(context)) devices_unlink(context);
      devices_unlock();
      return complete(STATUS_DEVICE_DOES_NOT_EXIST, 0);
    case EMU_OUTCOME_FAIL:
    default:
      return complete(STATUS_UNSUCCESSFUL, 0);
  }
}
