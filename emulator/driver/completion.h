// Completing a request: the two ways a handler ends an IRP that it does not leave pending.
#pragma once
#include "kernel.h"

// Completes irp at once with status and information; returns status for the dispatch routine.
NTSTATUS complete_now(PIRP irp, NTSTATUS status, ULONG_PTR information);
// Completes irp after marking it pending, as a device that answers asynchronously does; returns STATUS_PENDING.
NTSTATUS complete_pended(PIRP irp, NTSTATUS status, ULONG_PTR information);
