// The platform seam over the emulation core, in-process. Requests complete inside the I/O control call,
// except a hung one, which stays pending until it is cancelled and its end collected: the wait for it times
// out at once. A request to a module with latency completes that long after it was made: a wait long enough
// for it sleeps until then, a shorter one times out at once, as for a hung request. Nothing else sleeps.
//
// Several threads may call at once, each talking to its own module: one lock guards the port, and a wait for a
// late request sleeps without it, so a module's latency holds back only the thread waiting on that module. Named
// mutexes belong to the thread that took them, as on the system, so a thread stands in for another program.
#include "z512/emulator/emulator_port.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "z512/device/platform.h"
#include "z512/emulator/request_log.h"
#include "z512/emulator/saved_state.h"
#include "z512/emulator/scenario.h"

namespace {

constexpr PlatformHandle kDeviceBase = 0x1000;
constexpr PlatformHandle kEventBase = 0x100000;
constexpr PlatformHandle kMutexBase = 0x10000000;
constexpr PlatformHandle kHandleStep = 4;

// System codes the emulated calls report, as the system would.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorNotOwner = 288;
constexpr std::uintptr_t kStatusSuccess = 0;
constexpr std::uintptr_t kStatusPending = 0x103;
constexpr std::uintptr_t kStatusUnsuccessful = 0xC0000001;
constexpr std::uintptr_t kStatusCancelled = 0xC0000120;

struct Device {
  bool open;
  uint32_t driver;
  uint32_t slot;
};

using Clock = std::chrono::steady_clock;

// A request that has not ended: hung, or waiting for its module's latency to pass.
struct Pending {
  PlatformOverlapped* record;
  PlatformHandle device;
  PlatformHandle event;  // signalled when it ends; kPlatformNoHandle once the caller closed it
  bool cancelled;
  bool hung;  // ends only by its cancel
  // A late request: when it completes, how, and the caller's output buffer with what the module put there
  // meanwhile (the caller sees it only once the request has completed).
  Clock::time_point due;
  std::uintptr_t status;
  uint32_t moved;
  uint8_t* output;
  std::vector<uint8_t> data;
};

// Handles are indexes into these tables; freed entries are reused, as the system reuses handle values.
template <typename T>
struct HandleTable {
  std::vector<T> entries;
  std::vector<bool> in_use;
  std::vector<size_t> free_list;
  size_t open_count = 0;

  size_t add(const T& value) {
    size_t i;
    if (!free_list.empty()) {
      i = free_list.back();
      free_list.pop_back();
      entries[i] = value;
      in_use[i] = true;
    } else {
      i = entries.size();
      entries.push_back(value);
      in_use.push_back(true);
    }
    ++open_count;
    return i;
  }
  T* find(size_t i) { return i < entries.size() && in_use[i] ? &entries[i] : nullptr; }
  void remove(size_t i) {
    in_use[i] = false;
    free_list.push_back(i);
    --open_count;
  }
};

// A named mutex taken: by which thread, and how often.
struct Owner {
  std::thread::id thread;
  uint32_t count;
};

struct Port {
  std::mutex lock;                 // guards everything below
  std::condition_variable freed;  // a named mutex was released or its last handle closed
  EmuBus bus;
  std::vector<std::vector<uint8_t>> flash;  // one per module of the bus
  std::vector<EmuEvent> events;
  HandleTable<Device> devices;
  HandleTable<uint8_t> signalled;  // the events: 1 when signalled
  // Named mutexes: each handle names one; a name is owned as often as it was waited for and not yet released.
  HandleTable<std::wstring> mutexes;
  std::map<std::wstring, Owner> owned;
  std::vector<Pending> pending;
  // The scenario file of Z512_EMULATOR and how it looked when it was loaded; empty when none is watched.
  std::string watched;
  std::string watched_stamp;
};

// The calling thread's last system error, as the system keeps it.
thread_local uint32_t g_last_error = 0;

void record_event(void* context, const EmuEvent* event) {
  static_cast<Port*>(context)->events.push_back(*event);
}

Port& port() {
  // Allocated once and never freed, so that saving at exit never meets a destroyed port.
  static Port* const instance = [] {
    Port* p = new Port();
    emu_bus_init(&p->bus, record_event, p);
    return p;
  }();
  return *instance;
}

bool in_range(PlatformHandle h, PlatformHandle base, size_t* index) {
  if (h < base || (h - base) % kHandleStep != 0) return false;
  *index = static_cast<size_t>((h - base) / kHandleStep);
  return true;
}

Device* find_device(PlatformHandle h) {
  size_t i = 0;
  return in_range(h, kDeviceBase, &i) && h < kEventBase ? port().devices.find(i) : nullptr;
}

uint8_t* find_event(PlatformHandle h) {
  size_t i = 0;
  return in_range(h, kEventBase, &i) && h < kMutexBase ? port().signalled.find(i) : nullptr;
}

std::wstring* find_mutex(PlatformHandle h) {
  size_t i = 0;
  return in_range(h, kMutexBase, &i) ? port().mutexes.find(i) : nullptr;
}

void signal(PlatformHandle event) {
  if (uint8_t* e = find_event(event)) *e = 1;
}

// Completes the late request pending[i] as its module answered it, and forgets it.
void complete_late(size_t i) {
  Port& p = port();
  Pending& r = p.pending[i];
  if (r.moved > 0) std::memcpy(r.output, r.data.data(), r.moved);
  r.record->internal = r.status;
  r.record->internal_high = r.moved;
  signal(r.event);
  p.pending.erase(p.pending.begin() + static_cast<std::ptrdiff_t>(i));
}

// Sleeps until due without the port's lock, so that other threads' requests go on meanwhile.
void sleep_unlocked(std::unique_lock<std::mutex>& held, Clock::time_point due) {
  held.unlock();
  std::this_thread::sleep_until(due);
  held.lock();
}

// Completes the late request of record, if it is still pending: only its own thread waits on it, but the list may
// have changed while that thread slept.
void complete_late_record(Port& p, const PlatformOverlapped* record) {
  for (size_t i = 0; i < p.pending.size(); ++i) {
    if (p.pending[i].record == record) {
      complete_late(i);
      return;
    }
  }
}

// "\\.\Vexo<slot>" or "\\.\VexoUsb<slot>" with the slot in decimal without leading zeros.
bool parse_device_name(const wchar_t* name, uint32_t* driver, uint32_t* slot) {
  std::string narrow;
  for (; *name != 0; ++name) {
    if (static_cast<uint32_t>(*name) > 0x7F) return false;
    narrow += static_cast<char>(*name);
  }
  std::string digits;
  if (narrow.rfind("\\\\.\\VexoUsb", 0) == 0) {
    *driver = EMU_DRIVER_LEGACY;
    digits = narrow.substr(11);
  } else if (narrow.rfind("\\\\.\\Vexo", 0) == 0) {
    *driver = EMU_DRIVER_UNIVERSAL;
    digits = narrow.substr(8);
  } else {
    return false;
  }
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  *slot = value;
  return true;
}

// The modification time and size of a file, or empty when it cannot be read.
std::string file_stamp(const std::string& path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::string();
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::string();
  return std::to_string(time.time_since_epoch().count()) + "/" + std::to_string(size);
}

void load_watched(Port& p) {
  p.watched_stamp = file_stamp(p.watched);
  std::string error;
  if (!emu_port_load(p.watched, &error)) {
    // The emulated hardware has no other voice: a broken scenario must not look like an empty bus.
    std::fprintf(stderr, "z512 emulator: %s\n", error.c_str());
    emu_port_clear();
  }
}

// Modules come and go while a program runs when the scenario file changes: it is loaded again at the next open
// of a device object made while none is open, as a module is plugged in or pulled out between two sessions.
void reload_if_changed(Port& p) {
  if (p.watched.empty() || p.devices.open_count != 0 || file_stamp(p.watched) == p.watched_stamp) return;
  load_watched(p);
}

PlatformHandle port_open_device_w(const wchar_t* name) {
  Port& p = port();
  const std::lock_guard<std::mutex> guard(p.lock);
  reload_if_changed(p);
  uint32_t driver = 0;
  uint32_t slot = 0;
  if (name == nullptr || !parse_device_name(name, &driver, &slot) || emu_open(&p.bus, driver, slot) != EMU_OPEN_OK) {
    g_last_error = kErrorFileNotFound;
    return kPlatformInvalidHandle;
  }
  return kDeviceBase + p.devices.add(Device{true, driver, slot}) * kHandleStep;
}

PlatformHandle port_create_event() {
  Port& p = port();
  const std::lock_guard<std::mutex> guard(p.lock);
  return kEventBase + p.signalled.add(0) * kHandleStep;
}

int port_device_io_control(PlatformHandle device, uint32_t code, const void* input, uint32_t input_size, void* output,
                           uint32_t output_size, uint32_t* bytes, PlatformOverlapped* record) {
  Port& p = port();
  const std::lock_guard<std::mutex> guard(p.lock);
  const Device* d = find_device(device);
  if (d == nullptr) {
    g_last_error = kErrorInvalidHandle;
    return 0;
  }
  const Clock::time_point made = Clock::now();
  // A module with latency works on a copy of the output buffer: the caller gets the data only when the
  // request completes, and not at all when it is cancelled first.
  const EmuModule* module = emu_bus_find(&p.bus, d->driver, d->slot);
  auto* caller_output = static_cast<uint8_t*>(output);
  std::vector<uint8_t> data;
  uint8_t* served = caller_output;
  if (module != nullptr && module->config.latency_ms > 0 && caller_output != nullptr) {
    data.assign(caller_output, caller_output + output_size);
    served = data.data();
  }
  uint32_t moved = 0;
  uint32_t delay_ms = 0;
  const EmuOutcome outcome = emu_ioctl(&p.bus, d->driver, d->slot, code, static_cast<const uint8_t*>(input), input_size,
                                       served, output_size, &moved, &delay_ms);
  *bytes = 0;
  if (caller_output == nullptr) moved = 0;  // nothing to copy back, whatever the module counted
  if (delay_ms > 0) {
    const bool succeeded = outcome == EMU_OUTCOME_OK || outcome == EMU_OUTCOME_SHORT || outcome == EMU_OUTCOME_CORRUPT;
    record->internal = kStatusPending;
    record->internal_high = 0;
    p.pending.push_back(Pending{record, device, record->event, false, false, made + std::chrono::milliseconds(delay_ms),
                                succeeded ? kStatusSuccess : kStatusUnsuccessful, succeeded ? moved : 0, caller_output,
                                std::move(data)});
    g_last_error = kPlatformErrorIoPending;
    return 0;
  }
  if (served != caller_output && moved > 0) std::memcpy(caller_output, served, moved);
  switch (outcome) {
    case EMU_OUTCOME_OK:
    case EMU_OUTCOME_SHORT:
    case EMU_OUTCOME_CORRUPT:
      record->internal = kStatusSuccess;
      record->internal_high = moved;
      *bytes = moved;
      signal(record->event);
      return 1;
    case EMU_OUTCOME_REFUSE:
      g_last_error = kErrorGenFailure;
      return 0;
    case EMU_OUTCOME_HANG:
      record->internal = kStatusPending;
      record->internal_high = 0;
      p.pending.push_back(Pending{record, device, record->event, false, true, {}, 0, 0, nullptr, {}});
      g_last_error = kPlatformErrorIoPending;
      return 0;
    default:  // completed with failure, after going pending
      record->internal = kStatusUnsuccessful;
      record->internal_high = 0;
      signal(record->event);
      g_last_error = kPlatformErrorIoPending;
      return 0;
  }
}

uint32_t port_last_error() {
  return g_last_error;
}

// Waits up to milliseconds for the named mutex to be free of other threads, and takes it; its owner may take it
// again and then releases it as often, as on the system.
uint32_t wait_mutex(Port& p, std::unique_lock<std::mutex>& held, const std::wstring& name, uint32_t milliseconds) {
  const std::thread::id self = std::this_thread::get_id();
  const auto free_for_us = [&] {
    const auto owner = p.owned.find(name);
    return owner == p.owned.end() || owner->second.count == 0 || owner->second.thread == self;
  };
  if (!p.freed.wait_for(held, std::chrono::milliseconds(milliseconds), free_for_us)) return kPlatformWaitTimeout;
  Owner& owner = p.owned[name];
  if (owner.count == 0) owner.thread = self;
  ++owner.count;
  return kPlatformWaitObject0;
}

uint32_t port_wait(PlatformHandle object, uint32_t milliseconds) {
  Port& p = port();
  std::unique_lock<std::mutex> held(p.lock);
  if (const std::wstring* name = find_mutex(object)) return wait_mutex(p, held, std::wstring(*name), milliseconds);
  const uint8_t* e = find_event(object);
  if (e == nullptr) {
    g_last_error = kErrorInvalidHandle;
    return kPlatformWaitFailed;
  }
  if (*e != 0) return kPlatformWaitObject0;
  // A late request the wait outlasts: the wait really lasts until it completes, without the port's lock.
  for (size_t i = 0; i < p.pending.size(); ++i) {
    const Pending& r = p.pending[i];
    if (r.event != object || r.hung || r.cancelled) continue;
    if (r.due - Clock::now() > std::chrono::milliseconds(milliseconds)) break;
    const PlatformOverlapped* record = r.record;
    sleep_unlocked(held, r.due);
    complete_late_record(p, record);
    return kPlatformWaitObject0;
  }
  return kPlatformWaitTimeout;
}

int port_overlapped_result(PlatformHandle /*device*/, PlatformOverlapped* record, uint32_t* bytes, int wait) {
  Port& p = port();
  std::unique_lock<std::mutex> held(p.lock);
  *bytes = 0;
  for (size_t i = 0; i < p.pending.size(); ++i) {
    if (p.pending[i].record != record) continue;
    Pending& r = p.pending[i];
    // A late request not cancelled completes in its time; waiting for it takes until then.
    if (!r.hung && !r.cancelled && (wait || Clock::now() >= r.due)) {
      sleep_unlocked(held, r.due);
      complete_late_record(p, record);
      break;
    }
    // A hung request ends only by its cancel; waiting for one not cancelled would never return, so report
    // it as still running and leave it outstanding for the tests to see.
    if (!wait || !r.cancelled) {
      g_last_error = kPlatformErrorIoIncomplete;
      return 0;
    }
    record->internal = kStatusCancelled;
    record->internal_high = 0;
    signal(record->event);
    p.pending.erase(p.pending.begin() + static_cast<std::ptrdiff_t>(i));
    g_last_error = kPlatformErrorOperationAborted;
    return 0;
  }
  *bytes = static_cast<uint32_t>(record->internal_high);
  if (record->internal == kStatusSuccess) return 1;
  g_last_error = record->internal == kStatusCancelled ? kPlatformErrorOperationAborted : kErrorGenFailure;
  return 0;
}

int port_cancel(PlatformHandle device) {
  Port& p = port();
  const std::lock_guard<std::mutex> guard(p.lock);
  if (find_device(device) == nullptr) {
    g_last_error = kErrorInvalidHandle;
    return 0;
  }
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i < p.pending.size();) {
    Pending& r = p.pending[i];
    if (r.device == device && !r.hung && !r.cancelled && now >= r.due) {
      complete_late(i);  // it completed before the cancel came
      continue;
    }
    if (r.device == device) r.cancelled = true;
    ++i;
  }
  return 1;
}

int port_close(PlatformHandle handle) {
  Port& p = port();
  const std::lock_guard<std::mutex> guard(p.lock);
  size_t i = 0;
  if (const Device* d = find_device(handle)) {
    emu_close(&p.bus, d->driver, d->slot);
    in_range(handle, kDeviceBase, &i);
    p.devices.remove(i);
    return 1;
  }
  if (const std::wstring* name = find_mutex(handle)) {
    const std::wstring closed = *name;
    in_range(handle, kMutexBase, &i);
    p.mutexes.remove(i);
    // The mutex ends with its last handle.
    bool named_elsewhere = false;
    for (size_t m = 0; m < p.mutexes.entries.size(); ++m) {
      if (p.mutexes.in_use[m] && p.mutexes.entries[m] == closed) named_elsewhere = true;
    }
    if (!named_elsewhere) {
      p.owned.erase(closed);
      p.freed.notify_all();
    }
    return 1;
  }
  if (find_event(handle) != nullptr) {
    in_range(handle, kEventBase, &i);
    p.signalled.remove(i);
    // A request still running keeps no hold on the handle value, which a new event may take over.
    for (Pending& r : p.pending) {
      if (r.event == handle) r.event = kPlatformNoHandle;
    }
    return 1;
  }
  g_last_error = kErrorInvalidHandle;
  return 0;
}

PlatformHandle port_open_mutex(const wchar_t* name) {
  Port& p = port();
  const std::lock_guard<std::mutex> guard(p.lock);
  if (name == nullptr) {
    g_last_error = kErrorInvalidParameter;
    return kPlatformNoHandle;
  }
  return kMutexBase + p.mutexes.add(name) * kHandleStep;
}

int port_release_mutex(PlatformHandle mutex) {
  Port& p = port();
  const std::lock_guard<std::mutex> guard(p.lock);
  const std::wstring* name = find_mutex(mutex);
  if (name == nullptr) {
    g_last_error = kErrorInvalidHandle;
    return 0;
  }
  auto owned = p.owned.find(*name);
  if (owned == p.owned.end() || owned->second.count == 0 || owned->second.thread != std::this_thread::get_id()) {
    g_last_error = kErrorNotOwner;
    return 0;
  }
  if (--owned->second.count == 0) p.freed.notify_all();
  return 1;
}

std::string log_text() {
  std::string text;
  for (const EmuEvent& e : port().events) text += emu_event_line(e) + "\n";
  return text;
}

void save_at_exit() {
  const char* folder = std::getenv("Z512_EMULATOR_OUT");
  std::string error;
  if (folder != nullptr && *folder != '\0' && !emu_port_save(folder, &error)) {
    std::fprintf(stderr, "z512 emulator: %s\n", error.c_str());
  }
}

// Native programs get their modules from the environment, before main runs.
struct LoadFromEnvironment {
  LoadFromEnvironment() {
    Port& p = port();
    const char* scenario = std::getenv("Z512_EMULATOR");
    if (scenario != nullptr && *scenario != '\0') {
      p.watched = scenario;
      load_watched(p);
    }
    const char* folder = std::getenv("Z512_EMULATOR_OUT");
    if (folder != nullptr && *folder != '\0') std::atexit(save_at_exit);
  }
} load_from_environment;

constexpr PlatformTable kPortPlatform = {
    port_open_device_w, port_create_event, port_device_io_control,
    port_last_error,    port_wait,         port_overlapped_result,
    port_cancel,        port_close,        port_open_mutex,
    port_release_mutex,
};

}  // namespace

PlatformTable platform_table = kPortPlatform;

const PlatformTable& platform_table_defaults() {
  return kPortPlatform;
}

bool emu_port_load(const std::string& scenario_path, std::string* error) {
  std::vector<ScenarioModule> modules;
  ScenarioError parse_error;
  if (!scenario_load(scenario_path, &modules, &parse_error)) {
    *error = scenario_error_message(parse_error);
    return false;
  }
  std::vector<std::vector<uint8_t>> flash(modules.size());
  for (size_t i = 0; i < modules.size(); ++i) {
    const uint64_t size = emu_flash_size(&modules[i].config);
    try {
      flash[i].resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
      *error = scenario_path + ": the flash of " + std::to_string(size) + " bytes cannot be allocated";
      return false;
    }
    emu_flash_fill(flash[i].data(), size, modules[i].flash_file.data(), modules[i].flash_file.size());
  }
  Port& p = port();
  emu_bus_clear(&p.bus);
  p.flash = std::move(flash);
  p.events.clear();
  for (size_t i = 0; i < modules.size(); ++i) {
    emu_bus_add(&p.bus, &modules[i].config, p.flash[i].data(), p.flash[i].size());
  }
  return true;
}

void emu_port_clear() {
  Port& p = port();
  emu_bus_clear(&p.bus);
  p.flash.clear();
  p.events.clear();
}

void emu_port_clear_log() {
  const std::lock_guard<std::mutex> guard(port().lock);
  port().events.clear();
}

std::vector<std::string> emu_port_log() {
  const std::lock_guard<std::mutex> guard(port().lock);
  std::vector<std::string> lines;
  for (const EmuEvent& e : port().events) lines.push_back(emu_event_line(e));
  return lines;
}

bool emu_port_save(const std::string& folder, std::string* error) {
  return emu_save_bus(folder, port().bus, log_text(), error);
}

const EmuModule* emu_port_module(uint32_t driver, uint32_t slot) {
  return emu_bus_find(&port().bus, driver, slot);
}

size_t emu_port_outstanding_requests() {
  const std::lock_guard<std::mutex> guard(port().lock);
  return port().pending.size();
}
size_t emu_port_open_events() {
  const std::lock_guard<std::mutex> guard(port().lock);
  return port().signalled.open_count;
}
size_t emu_port_open_mutexes() {
  const std::lock_guard<std::mutex> guard(port().lock);
  return port().mutexes.open_count;
}
size_t emu_port_open_devices() {
  const std::lock_guard<std::mutex> guard(port().lock);
  return port().devices.open_count;
}
