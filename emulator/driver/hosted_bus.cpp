/*
 * Holds the emulated bus and its request log in nonpaged memory and replaces them as a pair. A
 * load builds a complete bus off to the side, hosted_bus_swap_locked exchanges it for the current
 * one under the spin lock, and the caller frees the old pair with hosted_bus_release. Between
 * swaps append_event extends a chunked list, which hosted_bus_state_write_locked copies out in
 * order.
 */
#include "hosted_bus.h"

#include "z512/emulator/wire.h"

HostedBus g_hosted;

namespace {

constexpr ULONG kPoolTag = 0x3231355A;  // "Z512"
constexpr uint32_t kChunkEvents = 4096;
// A runaway client must not exhaust memory through the log: past this it counts what it drops.
constexpr uint64_t kMaxLogEvents = 16u * 1024 * 1024;
// Requests reach 16 MiB of flash; larger flashes only cost memory, so the driver declines them.
constexpr uint64_t kMaxFlashPerModule = 64u * 1024 * 1024;
constexpr uint64_t kMaxFlashTotal = 512u * 1024 * 1024;

}  // namespace

// Only the tail chunk can be partly filled; used bounds what is read, so events is left
// uninitialised.
struct EventChunk {
  EventChunk* next;
  uint32_t used;
  EmuEvent events[kChunkEvents];
};

namespace {

void* pool_alloc(uint64_t size) {
  // Refuses a 64-bit size that SIZE_T cannot hold on a 32-bit build, where the cast would cut it
  // short.
  if (size == 0 || size > ~SIZE_T{0}) return nullptr;
  return ExAllocatePoolWithTag(NonPagedPool, static_cast<SIZE_T>(size), kPoolTag);
}

void pool_free(void* p) {
  if (p != nullptr) ExFreePoolWithTag(p, kPoolTag);
}

// The core's log sink; runs under the lock.
void append_event(void* context, const EmuEvent* event) {
  auto* h = static_cast<HostedBus*>(context);
  if (h->log_count >= kMaxLogEvents) {
    ++h->log_lost;
    return;
  }
  // The first event after a load needs a chunk, and so does each one that finds the tail full:
  // event 4097 opens the second. If the allocation fails, only this event is dropped and the next
  // one tries again.
  if (h->log_tail == nullptr || h->log_tail->used == kChunkEvents) {
    auto* chunk = static_cast<EventChunk*>(pool_alloc(sizeof(EventChunk)));
    if (chunk == nullptr) {
      ++h->log_lost;
      return;
    }
    chunk->next = nullptr;
    chunk->used = 0;
    if (h->log_tail != nullptr) {
      h->log_tail->next = chunk;
    } else {
      h->log_head = chunk;
    }
    h->log_tail = chunk;
  }
  h->log_tail->events[h->log_tail->used++] = *event;
  ++h->log_count;
}

EmuBus* new_bus() {
  auto* bus = static_cast<EmuBus*>(pool_alloc(sizeof(EmuBus)));
  if (bus != nullptr) emu_bus_init(bus, append_event, &g_hosted);
  return bus;
}

}  // namespace

EmuBus* hosted_bus_new_empty() {
  return new_bus();
}

NTSTATUS hosted_bus_init() {
  KeInitializeSpinLock(&g_hosted.lock);
  g_hosted.bus = new_bus();
  g_hosted.generation = 1;
  g_hosted.log_head = g_hosted.log_tail = nullptr;
  g_hosted.log_count = g_hosted.log_lost = 0;
  return g_hosted.bus != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

// Also runs when DriverEntry fails, with bus and log possibly null, which hosted_bus_release
// accepts.
void hosted_bus_free() {
  hosted_bus_release(g_hosted.bus, g_hosted.log_head);
  g_hosted.bus = nullptr;
  g_hosted.log_head = g_hosted.log_tail = nullptr;
}

NTSTATUS hosted_bus_build(const uint8_t* image, uint64_t size, EmuBus** built) {
  *built = nullptr;
  uint32_t count = 0;
  uint64_t offset = 0;
  if (!wire_load_begin(image, size, &count, &offset)) return STATUS_INVALID_PARAMETER;
  EmuBus* bus = new_bus();
  if (bus == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  uint64_t total_flash = 0;
  NTSTATUS status = STATUS_SUCCESS;
  for (uint32_t i = 0; i < count && NT_SUCCESS(status); ++i) {
    WireLoadModule module;
    const uint8_t* file = nullptr;
    if (!wire_load_next(image, size, &offset, &module, &file)) {
      status = STATUS_INVALID_PARAMETER;
      break;
    }
    const uint64_t flash_size = emu_flash_size(&module.config);
    // The per-module test comes first, which also keeps the sum from overflowing. Eight modules of
    // 64 MiB reach 512 MiB exactly and pass; a ninth with any flash is declined.
    if (flash_size > kMaxFlashPerModule || total_flash + flash_size > kMaxFlashTotal) {
      status = STATUS_INSUFFICIENT_RESOURCES;
      break;
    }
    // A zero-sized flash still gets a byte of memory, so that a present module never has a null flash.
    auto* flash = static_cast<uint8_t*>(pool_alloc(flash_size == 0 ? 1 : flash_size));
    if (flash == nullptr) {
      status = STATUS_INSUFFICIENT_RESOURCES;
      break;
    }
    emu_flash_fill(flash, flash_size, file, module.file_size);
    // Once added, the flash belongs to bus and hosted_bus_release frees it; a refused one must be
    // freed here.
    if (!emu_bus_add(bus, &module.config, flash, flash_size)) {
      pool_free(flash);
      status = STATUS_OBJECT_NAME_COLLISION;  // the only check left after validation: a taken slot
    }
    total_flash += flash_size;
  }
  // Bytes left over after the last module make the image invalid.
  if (NT_SUCCESS(status) && offset != size) status = STATUS_INVALID_PARAMETER;
  if (!NT_SUCCESS(status)) {
    hosted_bus_release(bus, nullptr);
    return status;
  }
  *built = bus;
  return STATUS_SUCCESS;
}

// Ownership of the old bus and log passes to the caller; the raised generation makes the existing
// module device objects dead.
void hosted_bus_swap_locked(EmuBus* next, EmuBus** previous, EventChunk** previous_log) {
  *previous = g_hosted.bus;
  *previous_log = g_hosted.log_head;
  g_hosted.bus = next;
  ++g_hosted.generation;
  g_hosted.log_head = g_hosted.log_tail = nullptr;
  g_hosted.log_count = g_hosted.log_lost = 0;
}

void hosted_bus_release(EmuBus* bus, EventChunk* log) {
  if (bus != nullptr) {
    for (uint32_t i = 0; i < bus->count && i < kEmuMaxModules; ++i) pool_free(bus->modules[i].flash);
    pool_free(bus);
  }
  while (log != nullptr) {
    EventChunk* next = log->next;
    pool_free(log);
    log = next;
  }
}

uint64_t hosted_bus_state_size_locked() {
  return wire_state_size(g_hosted.bus, g_hosted.log_count);
}

// Needs room in out for hosted_bus_state_size_locked bytes, measured in the same lock hold. Events
// follow the modules chunk by chunk: 5000 of them are copied as 4096 and then 904.
void hosted_bus_state_write_locked(uint8_t* out) {
  uint64_t offset = wire_state_write_modules(g_hosted.bus, g_hosted.log_count, g_hosted.log_lost, out);
  for (const EventChunk* c = g_hosted.log_head; c != nullptr; c = c->next) {
    const uint64_t bytes = uint64_t{c->used} * sizeof(EmuEvent);
    RtlCopyMemory(out + offset, c->events, static_cast<SIZE_T>(bytes));
    offset += bytes;
  }
}
