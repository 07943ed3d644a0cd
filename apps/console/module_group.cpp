#include "module_group.h"

#include <atomic>
#include <list>
#include <string>
#include <thread>

#include "console_io.h"
#include "exit_code.h"
#include "file_info.h"
#include "module_name.h"
#include "module_output.h"
#include "command_result.h"
#include "module_report.h"
#include "module_session.h"
#include "module_wait.h"
#include "run_events.h"
#include "run_tally.h"
#include "status_texts.h"
#include "system_seam.h"
#include "transfer_guard.h"
#include "z512/device/device_lock.h"
#include "z512/device/module_list.h"

namespace {

constexpr ConsoleStream kOut = ConsoleStream::out;
// As for --wait: quick enough for a person at a station, light on the bus.
constexpr uint32_t kPollIntervalMs = 250;

// A module of the run: where it is, and its handle with its lock, or why it did not open.
struct Attached {
  ModuleId id;
  DeviceHandle device = kInvalidDeviceHandle;
  DeviceError status = DEV_OK;
  DeviceLockStatus lock_status = DEV_LOCK_OK;  // DEV_LOCK_IN_USE: another program works on it
};

int not_taken(ModuleId module, void* context) {
  for (const ModuleId& id : *static_cast<const std::vector<ModuleId>*>(context)) {
    if (id.driver == module.driver && id.slot == module.slot) return 0;
  }
  return 1;
}

// Opens every attached module not among taken, the universal driver's slots first, each under its own lock, and
// keeps them open; a module that another program works on is listed without a handle.
std::vector<Attached> open_attached(std::vector<ModuleId> taken) {
  std::vector<FoundModule> found(kMaxModules);
  const int count = dev_open_all(kModuleDeviceType, not_taken, &taken, found.data(), kMaxModules);
  std::vector<Attached> attached;
  for (int i = 0; i < count; ++i) {
    Attached module;
    module.id = found[i].id;
    module.device = found[i].handle;
    if (module.device == kInvalidDeviceHandle) {
      module.status = DEV_CANNOT_OPEN;
      module.lock_status = DEV_LOCK_IN_USE;
    }
    attached.push_back(module);
  }
  return attached;
}

Attached open_chosen(ModuleId id) {
  Attached module;
  module.id = id;
  module.device = dev_open_module(id, kModuleDeviceType, &module.status, &module.lock_status);
  return module;
}

// The command on one module, on the module's own thread, its lines under its name. The module stays open: the
// thread that opened it closes it.
ModuleEnd run_on_module(const ParsedCommand& line, const Attached& module, const FileContents* firmware) {
  if (module.device == kInvalidDeviceHandle) {
    ModuleSession failed;
    failed.name = module_name_text(module.id);
    CommandResult& result = failed.result;
    result.has_error = true;
    if (module.lock_status != DEV_LOCK_OK) {
      con_write(ConsoleStream::err, con_lock_failure_text(module.lock_status));
      result.message = con_lock_failure_text(module.lock_status);
      result.message.pop_back();  // its line end
    } else {
      con_printf(ConsoleStream::err, "Cannot connect to device %s: %s\n", failed.name.c_str(),
                 device_error_text(module.status));
      result.message = "Cannot connect to device " + failed.name + ": " + device_error_text(module.status);
      result.error_code = module.status;
      result.error_text = device_error_text(module.status);
    }
    con_event_module_failed(failed.name, result.error_code, result.error_text, result.message);
    con_event_result(line, failed, CommandOutcome::failed);
    return ModuleEnd::failed;
  }
  con_report_found(dev_driver_label(module.id.driver), module.id.slot);
  ModuleSession session;
  session.id = module.id;
  session.name = module_name_text(module.id);
  session.preloaded = firmware;
  const ReportClock started = con_report_clock();
  if (!con_start_session(module.device, SessionFailure::module, &session)) {
    con_report_session_failure(line, session, started);
    return ModuleEnd::failed;
  }
  const ModuleEnd end = con_module_end(con_run_module_command(line, &session), session.result);
  return con_end_session(session, SessionFailure::module) ? end : ModuleEnd::failed;
}

// Exactly the run of one module without --all; firmware: the command's file when it was loaded before.
int run_alone(const ParsedCommand& line, const Attached& module, const FileContents* firmware) {
  if (module.device == kInvalidDeviceHandle) con_abort("%s", con_lock_failure_text(module.lock_status));
  con_report_found(dev_driver_label(module.id.driver), module.id.slot);
  ModuleSession session;
  session.id = module.id;
  session.name = module_name_text(module.id);
  if (firmware != nullptr && firmware->holds != FileHolds::nothing) session.preloaded = firmware;
  con_start_session(module.device, SessionFailure::fatal, &session);
  const CommandOutcome outcome = con_run_module_command(line, &session);
  con_close_module(session);
  return con_exit_code(outcome == CommandOutcome::succeeded ? RunOutcome::completed : RunOutcome::command_failed);
}

int summary(const RunTally& tally) {
  con_say_summary(tally, true);
  return con_exit_code(tally.failed == 0 ? RunOutcome::completed : RunOutcome::command_failed);
}

}  // namespace

int con_run_modules(const ParsedCommand& line, const std::vector<ModuleId>& chosen, FileContents* loaded) {
  // Every module is opened here, with its lock, and closed here once its thread has ended: a module's lock
  // belongs to the thread that took it.
  std::vector<Attached> modules;
  if (chosen.empty()) {
    modules = open_attached({});
    if (modules.empty()) con_abort("Cannot connect to device\n");
    if (modules.size() == 1) return run_alone(line, modules.front(), loaded);
  } else {
    for (const ModuleId& id : chosen) modules.push_back(open_chosen(id));
  }

  if (!con_load_run_firmware(line, loaded)) {
    for (const Attached& module : modules) dev_close(module.device);
    return con_exit_code(RunOutcome::command_failed);
  }
  const FileContents* firmware = line.command->firmware_file ? loaded : nullptr;

  // Ctrl+C is taken on this thread for the whole run: it aborts every module's transfer at its next block.
  con_guard_begin();
  std::vector<ModuleEnd> ends(modules.size(), ModuleEnd::failed);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    workers.emplace_back([&line, &modules, &ends, firmware, i] {
      const ModuleVoice voice(module_name_text(modules[i].id));
      ends[i] = run_on_module(line, modules[i], firmware);
    });
  }
  for (std::thread& worker : workers) worker.join();
  RunTally tally;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    dev_close(modules[i].device);
    con_printf(kOut, "%s: %s.\n", module_name_text(modules[i].id).c_str(), con_module_end_word(ends[i]));
    tally.add(ends[i]);
  }
  const int code = summary(tally);
  con_guard_end();
  return code;
}

namespace {

// One module of a station: its command, its result line, then the wait until it is removed.
struct Socket {
  ModuleId id;
  std::thread worker;
  std::atomic<bool> finished{false};
  ModuleEnd end = ModuleEnd::failed;  // read after the worker has ended
};

// On the socket's own thread: the module is opened (and locked) here, worked on, closed, and then looked for
// until it no longer opens; a module that another program has taken meanwhile is still attached.
void serve_socket(const ParsedCommand& line, Socket* socket, const FileContents* firmware) {
  const ModuleVoice voice(module_name_text(socket->id));
  const Attached module = open_chosen(socket->id);
  socket->end = run_on_module(line, module, firmware);
  dev_close(module.device);
  con_printf(kOut, "%s.\n", con_module_end_word(socket->end));
  if (!con_interrupted()) {
    con_write(kOut, "Waiting for the device to be removed...\n");
    con_event_waiting("removal", voice.name());
  }
  while (!con_interrupted()) {
    DeviceLockStatus lock_status = DEV_LOCK_OK;
    const DeviceHandle still = dev_open_module(socket->id, kModuleDeviceType, nullptr, &lock_status);
    if (still == kInvalidDeviceHandle && lock_status == DEV_LOCK_OK) break;
    dev_close(still);
    system_seam.sleep(kPollIntervalMs);
  }
  socket->finished = true;
}

}  // namespace

int con_run_station(const ParsedCommand& line, FileContents* loaded) {
  if (!con_load_run_firmware(line, loaded)) return con_exit_code(RunOutcome::command_failed);
  const FileContents* firmware = line.command->firmware_file ? loaded : nullptr;
  con_guard_begin();
  std::list<Socket> sockets;  // a list: a socket stays where it is while its thread runs
  RunTally tally;
  bool said_waiting = false;
  const auto finish = [&](Socket& socket) {
    socket.worker.join();
    tally.add(socket.end);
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
      if (module.device == kInvalidDeviceHandle) continue;  // another program works on it
      // Found here; opened again, under its lock, by its own thread.
      dev_close(module.device);
      Socket& socket = sockets.emplace_back();
      socket.id = module.id;
      socket.worker = std::thread(serve_socket, std::cref(line), &socket, firmware);
    }
    if (sockets.empty() && !said_waiting) {
      con_write(kOut, "Waiting for a device...\n");
      con_flush(kOut);
      con_event_waiting("device", std::string());
    }
    said_waiting = sockets.empty();
    system_seam.sleep(kPollIntervalMs);
  }
  for (Socket& socket : sockets) finish(socket);
  const int code = summary(tally);
  con_guard_end();
  return code;
}
