// The emulated bus as the driver hosts it: the core's bus record, the modules' flash, the request log, and the
// lock that serialises every call into the core. Device objects and pending requests live elsewhere.
#pragma once
#include "kernel.h"
#include "z512/emulator/core.h"

struct EventChunk;

struct HostedBus {
  KSPIN_LOCK lock;       // guards everything below; held for every core call
  EmuBus* bus;           // nonpaged
  uint32_t generation;   // changes with every load and clear; device objects of older ones are dead
  EventChunk* log_head;  // the request log since the bus was loaded, in order
  EventChunk* log_tail;
  uint64_t log_count;
  uint64_t log_lost;  // events dropped when the log could not grow
};

extern HostedBus g_hosted;

NTSTATUS hosted_bus_init();
void hosted_bus_free();

// A new bus record with no modules, logging into the hosted log; null when memory is short.
EmuBus* hosted_bus_new_empty();
// Builds a bus from a load image. On success the caller swaps it in with hosted_bus_swap and later frees
// what it gets back with hosted_bus_release.
NTSTATUS hosted_bus_build(const uint8_t* image, uint64_t size, EmuBus** built);
// Under the lock: makes next the current bus, starts an empty log, returns the previous bus and log.
void hosted_bus_swap_locked(EmuBus* next, EmuBus** previous, EventChunk** previous_log);
// Frees a bus record, its flash and a detached log.
void hosted_bus_release(EmuBus* bus, EventChunk* log);

// Under the lock: the state image's size, and writing it.
uint64_t hosted_bus_state_size_locked();
void hosted_bus_state_write_locked(uint8_t* out);
