// Requests the emulated module answers late (a module with latency) or never (the "hang" fault): they stay
// pending with a cancel routine until their time comes, the caller cancels them, its process ends, or the bus
// they were sent to goes away. Late requests are completed by one worker thread of the driver.
#pragma once
#include <stdint.h>

#include "kernel.h"

// Starts the worker; at driver start, before any request.
NTSTATUS pending_init();
// Ends every pending request as cancelled and stops the worker; at driver unload (or a failed start).
void pending_stop();

// Leaves irp pending with a cancel routine; returns STATUS_PENDING for the dispatch routine to return.
NTSTATUS pending_hold(PIRP irp);

// A request the module answers late. Its data stays in the record until the request completes, so that the
// caller sees it then, and never when the request is cancelled first.
struct Delayed;
// A record for a request whose data travels through output (output_size bytes; null: no data), holding a copy
// of those bytes for the module to work on; null when memory is short. Callable at dispatch level.
Delayed* pending_delayed_new(const uint8_t* output, uint32_t output_size);
// The record's copy of the data, or null when the request has none.
uint8_t* pending_delayed_data(Delayed* d);
void pending_delayed_free(Delayed* d);
// Leaves irp pending with a cancel routine and, delay_ms from now, hands the first information bytes of d's
// data to output and completes it with status and information, unless it ends as cancelled first. Takes d.
// Returns STATUS_PENDING.
NTSTATUS pending_delay(PIRP irp, Delayed* d, uint8_t* output, uint32_t delay_ms, NTSTATUS status,
                       ULONG_PTR information);

// Completes as cancelled every held or late request, or only those of one file object (when file is not null).
void pending_release_all(PFILE_OBJECT file);
