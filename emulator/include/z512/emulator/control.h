// The emulator driver's control device: how z512emu.exe loads, saves and clears the emulated bus.
// Shared by the driver and user-mode programs; plain values only, no Windows headers needed.
#pragma once
#include <stdint.h>

#define Z512EMU_CONTROL_DEVICE_NAME L"\\Device\\Z512EmuControl"
#define Z512EMU_CONTROL_LINK_NAME L"\\DosDevices\\Z512EmuControl"
#define Z512EMU_CONTROL_PATH "\\\\.\\Z512EmuControl"

// CTL_CODE(FILE_DEVICE_UNKNOWN, function, method, FILE_ANY_ACCESS), spelled out so this header needs no SDK.
constexpr uint32_t emu_control_code(uint32_t function, uint32_t method) {
  return (0x22u << 16) | (function << 2) | method;
}
constexpr uint32_t kMethodBuffered = 0;
constexpr uint32_t kMethodOutDirect = 2;

// Input: a load image (wire.h). Replaces the bus as a whole, or leaves it as it was.
constexpr uint32_t kEmuControlLoad = emu_control_code(0x801, kMethodBuffered);
// No buffers. Empties the bus and the request log.
constexpr uint32_t kEmuControlClear = emu_control_code(0x802, kMethodBuffered);
// Output: 8 bytes, the size of the state image as it is now.
constexpr uint32_t kEmuControlStateSize = emu_control_code(0x803, kMethodBuffered);
// Output: the state image (wire.h); fails with "buffer too small" when the state has grown since asked.
constexpr uint32_t kEmuControlState = emu_control_code(0x804, kMethodOutDirect);
