// The byte images that carry a bus to the driver (load) and its state back (save).
//
// Load image:  WireLoadHeader, then per module a WireLoadModule followed by its flash file's bytes.
// State image: WireStateHeader, then per module a WireStateModule followed by its whole flash, then the
//              request log as EmuEvent records.
// Every record and every byte run starts at a multiple of 8. The code is kernel-hostable: the driver reads
// load images that any user-mode program may send, so every size is checked before it is trusted.
#pragma once
#include <stdint.h>

#include "z512/emulator/core.h"

constexpr uint32_t kWireLoadMagic = 0x444C355A;   // "Z5LD"
constexpr uint32_t kWireStateMagic = 0x5453355A;  // "Z5ST"

struct WireLoadHeader {
  uint32_t magic;
  uint32_t module_count;
};

struct WireLoadModule {
  EmuModuleConfig config;
  uint64_t file_size;  // flash file bytes that follow; at most emu_flash_size(config)
};

struct WireStateHeader {
  uint32_t magic;
  uint32_t module_count;
  uint64_t event_count;
  uint64_t events_lost;  // events the driver could not keep (out of memory)
};

struct WireStateModule {
  EmuModuleConfig config;
  uint32_t unplugged;
  EmuDescriptor descriptor;
  uint64_t flash_size;  // flash bytes that follow
};

static_assert(sizeof(WireLoadHeader) == 8 && sizeof(WireLoadModule) == 352, "wire layout");
static_assert(sizeof(WireStateHeader) == 24 && sizeof(WireStateModule) == 376, "wire layout");
static_assert(sizeof(EmuEvent) == 16, "wire layout");

// n rounded up to a multiple of 8; saturates instead of wrapping.
uint64_t wire_pad8(uint64_t n);

// A configuration the core can serve safely: driver, slot, fault count, fault kinds and requests, and latency
// in range.
bool wire_config_valid(const EmuModuleConfig* config);

// Walks a load image. Start with *offset 0 after wire_load_begin; each call checks the next module record
// and its flash bytes against the image bounds and the configuration, and advances *offset past them.
bool wire_load_begin(const uint8_t* image, uint64_t size, uint32_t* module_count, uint64_t* offset);
bool wire_load_next(const uint8_t* image, uint64_t size, uint64_t* offset, WireLoadModule* module,
                    const uint8_t** file);

// Size of the state image of a bus with event_count log events; 0 if it would not fit in 64 bits.
uint64_t wire_state_size(const EmuBus* bus, uint64_t event_count);
// Writes the state image up to its log into out (of wire_state_size bytes) and returns how many bytes that
// took; the caller appends the event_count EmuEvent records there, in log order.
uint64_t wire_state_write_modules(const EmuBus* bus, uint64_t event_count, uint64_t events_lost, uint8_t* out);
