// The driver's dispatch routines and the request handlers behind them.
#pragma once
#include "devices.h"
#include "kernel.h"

// Completes irp at once with status and information; returns status for the dispatch routine.
NTSTATUS complete_now(PIRP irp, NTSTATUS status, ULONG_PTR information);
// Completes irp after marking it pending, as a device that answers asynchronously does; returns STATUS_PENDING.
NTSTATUS complete_pended(PIRP irp, NTSTATUS status, ULONG_PTR information);

NTSTATUS control_device_control(PDEVICE_OBJECT device, PIRP irp);

NTSTATUS module_create(DeviceContext* context, PIRP irp);
NTSTATUS module_close(DeviceContext* context, PIRP irp);
NTSTATUS module_device_control(DeviceContext* context, PIRP irp);

extern "C" DRIVER_DISPATCH dispatch_create;
extern "C" DRIVER_DISPATCH dispatch_close;
extern "C" DRIVER_DISPATCH dispatch_cleanup;
extern "C" DRIVER_DISPATCH dispatch_device_control;
