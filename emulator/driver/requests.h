// The driver's dispatch routines and the request handlers behind them.
#pragma once
#include "devices.h"
#include "kernel.h"

NTSTATUS control_device_control(PDEVICE_OBJECT device, PIRP irp);

NTSTATUS module_create(DeviceContext* context, PIRP irp);
NTSTATUS module_close(DeviceContext* context, PIRP irp);
NTSTATUS module_device_control(DeviceContext* context, PIRP irp);

extern "C" DRIVER_DISPATCH dispatch_create;
extern "C" DRIVER_DISPATCH dispatch_close;
extern "C" DRIVER_DISPATCH dispatch_cleanup;
extern "C" DRIVER_DISPATCH dispatch_device_control;
