#include "pending.h"

// Not in the DDK's wdm.h; the kernel exports it.
extern "C" NTSYSAPI NTSTATUS NTAPI ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout);

struct Delayed {
  LONGLONG due;  // performance counter ticks
  NTSTATUS status;
  ULONG_PTR information;
  uint8_t* output;  // the caller's buffer, mapped
  uint32_t size;    // bytes of data after the record; 0 when the request has none
};

namespace {

constexpr ULONG kPoolTag = 0x3231355A;  // "Z512"

// Pending requests, linked through Tail.Overlay.ListEntry; DriverContext[0] is the Delayed record of a late
// one, null for a held one. Whoever unlinks a request under the lock with its cancel routine still in place
// completes it; a request whose cancel routine has started is left to that routine, unlinked and self-linked,
// so that the routine's own RemoveEntryList is harmless.
LIST_ENTRY g_held;
KSPIN_LOCK g_held_lock;

// The worker completes late requests when their time comes. It sleeps until the earliest is due, or until a
// new late request or the stop wakes it.
HANDLE g_worker;
KEVENT g_wake;
bool g_stopping;  // guarded by g_held_lock
LONGLONG g_ticks_per_second;

LONGLONG now_ticks() {
  return KeQueryPerformanceCounter(nullptr).QuadPart;
}

Delayed* delayed_of(PIRP irp) {
  return static_cast<Delayed*>(irp->Tail.Overlay.DriverContext[0]);
}

void unlink_locked(PIRP irp) {
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
}

void complete_cancelled(PIRP irp) {
  pending_delayed_free(delayed_of(irp));
  irp->IoStatus.Status = STATUS_CANCELLED;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Completes a late request as the module answered it, handing over its data.
void complete_answered(PIRP irp) {
  Delayed* d = delayed_of(irp);
  const uint8_t* data = pending_delayed_data(d);
  if (data != nullptr && d->information > 0) RtlCopyMemory(d->output, data, d->information);
  irp->IoStatus.Status = d->status;
  irp->IoStatus.Information = d->information;
  pending_delayed_free(d);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void on_cancel(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  unlink_locked(irp);
  KeReleaseSpinLock(&g_held_lock, irql);
  complete_cancelled(irp);
}

// Moves a request whose cancel routine has not started onto taken, and returns true; otherwise leaves it to
// that routine. Under the lock.
bool take_locked(PIRP irp, LIST_ENTRY* taken) {
  unlink_locked(irp);
  if (IoSetCancelRoutine(irp, nullptr) == nullptr) return false;
  InsertTailList(taken, &irp->Tail.Overlay.ListEntry);
  return true;
}

PIRP next_taken(LIST_ENTRY* taken) {
  if (IsListEmpty(taken)) return nullptr;
  return CONTAINING_RECORD(RemoveHeadList(taken), IRP, Tail.Overlay.ListEntry);
}

// Links irp, marks it pending and makes it cancellable. Returns false when it was cancelled before the cancel
// routine was in place: it is unlinked again, and the caller completes it as cancelled.
bool link_locked(PIRP irp) {
  IoMarkIrpPending(irp);
  InsertTailList(&g_held, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, on_cancel);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    unlink_locked(irp);
    return false;
  }
  return true;
}

void worker(void*) {
  for (;;) {
    LIST_ENTRY due;
    InitializeListHead(&due);
    LONGLONG next = -1;  // when the earliest late request still to come is due; -1: none
    KIRQL irql;
    KeAcquireSpinLock(&g_held_lock, &irql);
    const bool stopping = g_stopping;
    const LONGLONG now = now_ticks();
    for (LIST_ENTRY* e = g_held.Flink; e != &g_held;) {
      LIST_ENTRY* following = e->Flink;
      PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
      const Delayed* d = delayed_of(irp);
      if (d != nullptr && d->due <= now) {
        take_locked(irp, &due);
      } else if (d != nullptr && (next < 0 || d->due < next)) {
        next = d->due;
      }
      e = following;
    }
    KeReleaseSpinLock(&g_held_lock, irql);
    while (PIRP irp = next_taken(&due)) complete_answered(irp);
    if (stopping) break;

    LARGE_INTEGER timeout;
    if (next >= 0) {
      // Relative, in 100 ns units, rounded up: waking early would only cost another look.
      const LONGLONG wait = ((next - now) * 10000000 + g_ticks_per_second - 1) / g_ticks_per_second;
      timeout.QuadPart = -(wait > 0 ? wait : 1);
    }
    KeWaitForSingleObject(&g_wake, Executive, KernelMode, FALSE, next >= 0 ? &timeout : nullptr);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

}  // namespace

NTSTATUS pending_init() {
  InitializeListHead(&g_held);
  KeInitializeSpinLock(&g_held_lock);
  KeInitializeEvent(&g_wake, SynchronizationEvent, FALSE);
  g_stopping = false;
  LARGE_INTEGER frequency;
  KeQueryPerformanceCounter(&frequency);
  g_ticks_per_second = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  g_worker = nullptr;
  return PsCreateSystemThread(&g_worker, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, worker, nullptr);
}

void pending_stop() {
  pending_release_all(nullptr);
  if (g_worker == nullptr) return;
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  g_stopping = true;
  KeReleaseSpinLock(&g_held_lock, irql);
  KeSetEvent(&g_wake, IO_NO_INCREMENT, FALSE);
  // The worker only ever waits for its event, so it ends at once; the bound keeps an unload from hanging.
  LARGE_INTEGER bound;
  bound.QuadPart = -50000000LL;  // 5 s
  ZwWaitForSingleObject(g_worker, FALSE, &bound);
  ZwClose(g_worker);
  g_worker = nullptr;
  // A request that arrived while the worker stopped is completed here rather than never.
  pending_release_all(nullptr);
}

NTSTATUS pending_hold(PIRP irp) {
  irp->Tail.Overlay.DriverContext[0] = nullptr;
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  const bool linked = link_locked(irp);
  KeReleaseSpinLock(&g_held_lock, irql);
  if (!linked) complete_cancelled(irp);
  return STATUS_PENDING;
}

Delayed* pending_delayed_new(const uint8_t* output, uint32_t output_size) {
  const uint32_t size = output != nullptr ? output_size : 0;
  auto* d = static_cast<Delayed*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Delayed) + size, kPoolTag));
  if (d == nullptr) return nullptr;
  d->due = 0;
  d->status = STATUS_SUCCESS;
  d->information = 0;
  d->output = nullptr;
  d->size = size;
  if (size > 0) RtlCopyMemory(d + 1, output, size);
  return d;
}

uint8_t* pending_delayed_data(Delayed* d) {
  return d != nullptr && d->size > 0 ? reinterpret_cast<uint8_t*>(d + 1) : nullptr;
}

void pending_delayed_free(Delayed* d) {
  if (d != nullptr) ExFreePoolWithTag(d, kPoolTag);
}

NTSTATUS pending_delay(PIRP irp, Delayed* d, uint8_t* output, uint32_t delay_ms, NTSTATUS status,
                       ULONG_PTR information) {
  d->due = now_ticks() + static_cast<LONGLONG>(delay_ms) * g_ticks_per_second / 1000;
  d->status = status;
  d->information = information > d->size ? d->size : information;
  d->output = output;
  irp->Tail.Overlay.DriverContext[0] = d;
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  const bool running = g_worker != nullptr && !g_stopping;
  const bool linked = running && link_locked(irp);
  KeReleaseSpinLock(&g_held_lock, irql);
  if (linked) {
    KeSetEvent(&g_wake, IO_NO_INCREMENT, FALSE);
  } else if (running) {
    complete_cancelled(irp);
  } else {
    IoMarkIrpPending(irp);
    complete_answered(irp);  // no worker to wait for: at once
  }
  return STATUS_PENDING;
}

void pending_release_all(PFILE_OBJECT file) {
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  for (LIST_ENTRY* e = g_held.Flink; e != &g_held;) {
    LIST_ENTRY* following = e->Flink;
    PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
    if (file == nullptr || IoGetCurrentIrpStackLocation(irp)->FileObject == file) take_locked(irp, &taken);
    e = following;
  }
  KeReleaseSpinLock(&g_held_lock, irql);
  while (PIRP irp = next_taken(&taken)) complete_cancelled(irp);
}
