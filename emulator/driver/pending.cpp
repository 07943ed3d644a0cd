#include "pending.h"

namespace {

// Held requests, linked through Tail.Overlay.ListEntry. A request whose cancel routine has started is
// unlinked and self-linked by whoever gets to it first, so the other side's RemoveEntryList is harmless.
LIST_ENTRY g_held;
KSPIN_LOCK g_held_lock;

void complete_cancelled(PIRP irp) {
  irp->IoStatus.Status = STATUS_CANCELLED;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void on_cancel(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&g_held_lock, irql);
  complete_cancelled(irp);
}

}  // namespace

void pending_init() {
  InitializeListHead(&g_held);
  KeInitializeSpinLock(&g_held_lock);
}

NTSTATUS pending_hold(PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  IoMarkIrpPending(irp);
  InsertTailList(&g_held, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, on_cancel);
  // Cancelled before the routine was in place: nobody else will complete it.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&g_held_lock, irql);
    complete_cancelled(irp);
    return STATUS_PENDING;
  }
  KeReleaseSpinLock(&g_held_lock, irql);
  return STATUS_PENDING;
}

void pending_release_all(PFILE_OBJECT file) {
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  KIRQL irql;
  KeAcquireSpinLock(&g_held_lock, &irql);
  for (LIST_ENTRY* e = g_held.Flink; e != &g_held;) {
    LIST_ENTRY* next = e->Flink;
    PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
    if (file == nullptr || IoGetCurrentIrpStackLocation(irp)->FileObject == file) {
      RemoveEntryList(e);
      if (IoSetCancelRoutine(irp, nullptr) != nullptr) {
        InsertTailList(&taken, e);
      } else {
        InitializeListHead(e);  // its cancel routine is running and completes it
      }
    }
    e = next;
  }
  KeReleaseSpinLock(&g_held_lock, irql);
  while (!IsListEmpty(&taken)) {
    LIST_ENTRY* e = RemoveHeadList(&taken);
    complete_cancelled(CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry));
  }
}
