/*
 * Creates and removes the named device objects through which programs reach the control interface
 * and the emulated modules. create_device fills a DeviceContext in the device extension, g_modules
 * remembers the module devices by driver and slot, and delete_device removes both link and object.
 * devices_create_control must run before the rest because it also initialises the mutex behind
 * devices_lock.
 */
#include "devices.h"
#include "z512/emulator/control.h"
#include "z512/emulator/core.h"

namespace {

PDEVICE_OBJECT g_control = nullptr;
PDEVICE_OBJECT g_modules[2][kEmuSlotCount] = {};
// A mutex, because IoCreateDevice and IoDeleteDevice cannot run at the IRQL a spin lock raises to.
KMUTEX g_topology;

// "\Device\Vexo5", "\DosDevices\VexoUsb5" and the like, into a buffer of 40 characters.
void format_name(WCHAR* out, const WCHAR* prefix, uint32_t driver, uint32_t slot) {
  const WCHAR* stem = driver == EMU_DRIVER_UNIVERSAL ? L"Vexo" : L"VexoUsb";
  size_t n = 0;
  for (const WCHAR* p = prefix; *p != 0; ++p) out[n++] = *p;
  for (const WCHAR* p = stem; *p != 0; ++p) out[n++] = *p;
  WCHAR digits[4];
  size_t d = 0;
  // Digits are collected lowest first and written in reverse: slot 12 gives 2, then 1, and comes
  // out as 12. The body runs once even for slot 0, which yields 0.
  do {
    digits[d++] = static_cast<WCHAR>(L'0' + slot % 10);
    slot /= 10;
  } while (slot != 0 && d < 4);
  while (d > 0) out[n++] = digits[--d];
  out[n] = 0;
}

PDEVICE_OBJECT create_device(PDRIVER_OBJECT driver, const WCHAR* device_name, const WCHAR* link_name, DeviceRole role) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, device_name);
  PDEVICE_OBJECT device = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(DeviceContext), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device))) {
    return nullptr;
  }
  auto* context = static_cast<DeviceContext*>(device->DeviceExtension);
  RtlZeroMemory(context, sizeof *context);
  context->role = role;
  size_t n = 0;
  for (; link_name[n] != 0 && n + 1 < sizeof context->link / sizeof context->link[0]; ++n) {
    context->link[n] = link_name[n];
  }
  context->link[n] = 0;
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, context->link);
  // A failed link is not fatal: the device object is kept, and linked stays false so that
  // devices_unlink skips it.
  context->linked = NT_SUCCESS(IoCreateSymbolicLink(&link, &name));
  device->Flags |= DO_DIRECT_IO;
  // Windows refuses opens while this flag is set, and clears it by itself only for devices created
  // in DriverEntry.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return device;
}

void delete_device(PDEVICE_OBJECT device) {
  auto* context = static_cast<DeviceContext*>(device->DeviceExtension);
  devices_unlink(context);
  // Generations start at 1, so 0 disowns the object, which outlives IoDeleteDevice while a handle
  // is open.
  context->generation = 0;
  IoDeleteDevice(device);
}

}  // namespace

NTSTATUS devices_create_control(PDRIVER_OBJECT driver) {
  KeInitializeMutex(&g_topology, 0);
  g_control = create_device(driver, Z512EMU_CONTROL_DEVICE_NAME, Z512EMU_CONTROL_LINK_NAME, ROLE_CONTROL);
  return g_control != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void devices_delete_control() {
  if (g_control != nullptr) delete_device(g_control);
  g_control = nullptr;
}

void devices_rebuild(PDRIVER_OBJECT driver, const EmuBus* bus, uint32_t generation) {
  // The old names must go first, since a module in the same slot of the new bus would collide with
  // them.
  devices_delete_modules();
  for (uint32_t i = 0; i < bus->count; ++i) {
    const EmuModuleConfig& c = bus->modules[i].config;
    WCHAR device_name[40];
    WCHAR link_name[40];
    format_name(device_name, L"\\Device\\", c.driver, c.slot);
    format_name(link_name, L"\\DosDevices\\", c.driver, c.slot);
    PDEVICE_OBJECT device = create_device(driver, device_name, link_name, ROLE_MODULE);
    if (device == nullptr) continue;  // that module cannot be opened, as if it were absent
    auto* context = static_cast<DeviceContext*>(device->DeviceExtension);
    context->driver = c.driver;
    context->slot = c.slot;
    context->generation = generation;
    g_modules[c.driver][c.slot] = device;
  }
}

void devices_unlink(DeviceContext* context) {
  // Makes a second call harmless, as when the device of an unplugged module is deleted later.
  if (!context->linked) return;
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, context->link);
  IoDeleteSymbolicLink(&link);
  context->linked = false;
}

void devices_delete_modules() {
  for (auto& row : g_modules) {
    for (PDEVICE_OBJECT& device : row) {
      if (device != nullptr) delete_device(device);
      device = nullptr;
    }
  }
}

void devices_lock() {
  KeWaitForSingleObject(&g_topology, Executive, KernelMode, FALSE, nullptr);
}

void devices_unlock() {
  KeReleaseMutex(&g_topology, FALSE);
}
