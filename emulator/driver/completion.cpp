/*
 * Finishes an IRP with its final status and byte count; the caller must not touch it afterwards.
 */
#include "completion.h"

NTSTATUS complete_now(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS complete_pended(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  // The mark must come before completion, after which irp may be gone.
  IoMarkIrpPending(irp);
  complete_now(irp, status, information);
  return STATUS_PENDING;
}
