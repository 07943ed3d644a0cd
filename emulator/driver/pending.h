// Requests the emulated module never answers (the "hang" fault): they stay pending until the caller
// cancels them, its process ends, or the bus they were sent to goes away.
#pragma once
#include "kernel.h"

void pending_init();
// Leaves irp pending with a cancel routine; returns STATUS_PENDING for the dispatch routine to return.
NTSTATUS pending_hold(PIRP irp);
// Completes as cancelled every held request, or only those of one file object (when file is not null).
void pending_release_all(PFILE_OBJECT file);
