// The driver's device objects: one control device, and one per module on the bus, named as the module
// maker's drivers name theirs (\\.\Vexo<slot> universal, \\.\VexoUsb<slot> legacy).
#pragma once
#include "kernel.h"
#include "z512/emulator/core.h"

enum DeviceRole : ULONG { ROLE_CONTROL = 1, ROLE_MODULE = 2 };

struct DeviceContext {
  DeviceRole role;
  uint32_t driver;      // EmuDriver; modules only
  uint32_t slot;        // modules only
  uint32_t generation;  // the bus this module belongs to; a later load or clear makes it dead
  bool linked;          // the \DosDevices name exists
  WCHAR link[40];
};

// Marks a file object whose open the core accepted (Wine opens it even when the driver refuses).
inline void* const kOpenedMarker = reinterpret_cast<void*>(1);

NTSTATUS devices_create_control(PDRIVER_OBJECT driver);
void devices_delete_control();

// Replaces the module device objects with one per module of bus, stamped with generation. Call with the
// topology lock held (devices_lock) and not the bus lock.
void devices_rebuild(PDRIVER_OBJECT driver, const EmuBus* bus, uint32_t generation);
// Removes the name of an unplugged module, so that it no longer opens.
void devices_unlink(DeviceContext* context);
void devices_delete_modules();

// Serialises changes of the set of device objects (loads, clears, unplugs); passive level only.
void devices_lock();
void devices_unlock();
