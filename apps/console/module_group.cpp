#include "module_group.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "console_io.h"
#include "exit_code.h"
#include "module_name.h"
#include "module_output.h"
#include "module_session.h"
#include "status_texts.h"
#include "system_seam.h"
#include "transfer_guard.h"
#include "z512/device/device_lock.h"

namespace {

constexpr ConsoleStream kOut = ConsoleStream::out;
// As for --wait: quick enough for a person at a station, light on the bus.
constexpr uint32_t kPollIntervalMs = 250;

struct Attached {
  ModuleId id;
  DeviceHandle device;
};

// Opens every attached module not yet taken, the universal driver's slots first, and keeps them open.
std::vector<Attached> open_attached(const std::vector<ModuleId>& taken) {
  std::vector<Attached> attached;
  for (const uint32_t driver : {DRIVER_UNIVERSAL, DRIVER_LEGACY}) {
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
      bool in_use = false;
      for (const ModuleId& id : taken) in_use = in_use || (id.driver == driver && id.slot == slot);
      if (in_use) continue;
      const ModuleId id{driver, slot};
      const DeviceHandle device = dev_open_module(id, kModuleDeviceType, nullptr);
      if (device != kInvalidDeviceHandle) attached.push_back({id, device});
    }
  }
  return attached;
}

// The command on one module, on the module's own thread, its lines under its name; device: the module already
// opened, or the invalid handle to open it here. Closes what it opened. True when the command passed.
bool run_on_module(const ParsedCommand& line, ModuleId id, DeviceHandle device) {
  if (device == kInvalidDeviceHandle) {
    DeviceError status = DEV_OK;
    device = dev_open_module(id, kModuleDeviceType, &status);
    if (device == kInvalidDeviceHandle) {
      con_printf(ConsoleStream::err, "Cannot connect to device %s: %s\n", con_module_name(id).c_str(),
                 device_error_text(status));
      return false;
    }
  }
  con_report_found(dev_driver_label(id.driver), id.slot);
  ModuleSession module;
  bool passed = con_start_session(device, SessionFailure::module, &module);
  if (passed) {
    passed = line.command->run(line, &module) == CommandOutcome::succeeded;
    passed = con_end_session(module, SessionFailure::module) && passed;
  }
  dev_close(device);
  return passed;
}

// Exactly the run of one module without --all.
int run_alone(const ParsedCommand& line, const Attached& module, DeviceLock lock) {
  con_report_found(dev_driver_label(module.id.driver), module.id.slot);
  ModuleSession session;
  session.lock = lock;
  con_start_session(module.device, SessionFailure::fatal, &session);
  const CommandOutcome outcome = line.command->run(line, &session);
  con_close_module(session);
  return con_exit_code(outcome == CommandOutcome::succeeded ? RunOutcome::completed : RunOutcome::command_failed);
}

int summary(unsigned done, unsigned failed) {
  con_printf(kOut, "Devices done: %u, passed: %u, failed: %u.\n", done, done - failed, failed);
  con_flush(kOut);
  return con_exit_code(failed == 0 ? RunOutcome::completed : RunOutcome::command_failed);
}

void report_result(const std::string& name, bool passed) {
  con_printf(kOut, "%s: %s.\n", name.c_str(), passed ? "passed" : "failed");
}

}  // namespace

int con_run_modules(const ParsedCommand& line, const std::vector<ModuleId>& chosen) {
  const DeviceLock lock = con_take_device_lock();
  dev_set_timeout(kRequestTimeoutMs);
  std::vector<Attached> modules;
  if (chosen.empty()) {
    modules = open_attached({});
    if (modules.empty()) con_abort("Cannot connect to device\n");
    if (modules.size() == 1) return run_alone(line, modules.front(), lock);
  } else {
    for (const ModuleId& id : chosen) modules.push_back({id, kInvalidDeviceHandle});
  }

  // Ctrl+C is taken on this thread for the whole run: it aborts every module's transfer at its next block.
  con_guard_begin();
  std::vector<char> passed(modules.size(), 0);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    workers.emplace_back([&line, &modules, &passed, i] {
      const ModuleVoice voice(con_module_name(modules[i].id));
      passed[i] = run_on_module(line, modules[i].id, modules[i].device) ? 1 : 0;
    });
  }
  for (std::thread& worker : workers) worker.join();
  unsigned failed = 0;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    report_result(con_module_name(modules[i].id), passed[i] != 0);
    if (passed[i] == 0) ++failed;
  }
  const int code = summary(static_cast<unsigned>(modules.size()), failed);
  con_guard_end();
  dev_unlock(lock);
  return code;
}

namespace {

// One module of a station: its command, its result line, then the wait until it is removed.
struct Socket {
  ModuleId id;
  std::thread worker;
  std::atomic<bool> finished{false};
  bool passed = false;  // read after the worker has ended
};

void serve_socket(const ParsedCommand& line, Socket* socket, DeviceHandle device) {
  const std::string name = con_module_name(socket->id);
  const ModuleVoice voice(name);
  socket->passed = run_on_module(line, socket->id, device);
  con_write(kOut, socket->passed ? "passed.\n" : "failed.\n");
  if (!con_interrupted()) con_write(kOut, "Waiting for the device to be removed...\n");
  while (!con_interrupted()) {
    const DeviceHandle still = dev_open_module(socket->id, kModuleDeviceType, nullptr);
    if (still == kInvalidDeviceHandle) break;
    dev_close(still);
    system_seam.sleep(kPollIntervalMs);
  }
  socket->finished = true;
}

}  // namespace

int con_run_station(const ParsedCommand& line) {
  const DeviceLock lock = con_take_device_lock();
  dev_set_timeout(kRequestTimeoutMs);
  con_guard_begin();
  std::list<Socket> sockets;  // a list: a socket stays where it is while its thread runs
  unsigned done = 0;
  unsigned failed = 0;
  bool said_waiting = false;
  const auto finish = [&](Socket& socket) {
    socket.worker.join();
    ++done;
    if (!socket.passed) ++failed;
  };
  while (!con_interrupted()) {
    for (auto socket = sockets.begin(); socket != sockets.end();) {
      if (!socket->finished) {
        ++socket;
        continue;
      }
      finish(*socket);
      socket = sockets.erase(socket);
    }
    std::vector<ModuleId> taken;
    for (const Socket& socket : sockets) taken.push_back(socket.id);
    for (const Attached& module : open_attached(taken)) {
      Socket& socket = sockets.emplace_back();
      socket.id = module.id;
      socket.worker = std::thread(serve_socket, std::cref(line), &socket, module.device);
    }
    if (sockets.empty() && !said_waiting) {
      con_write(kOut, "Waiting for a device...\n");
      con_flush(kOut);
    }
    said_waiting = sockets.empty();
    system_seam.sleep(kPollIntervalMs);
  }
  for (Socket& socket : sockets) finish(socket);
  const int code = summary(done, failed);
  con_guard_end();
  dev_unlock(lock);
  return code;
}
