// The in-process emulated port: the platform seam served by the emulation core, for native builds and tests.
//
// At start the port loads the scenario named by Z512_EMULATOR (unset: an empty bus); when Z512_EMULATOR_OUT
// names a folder, the state is saved there when the process ends. Tests use the functions below instead. The
// platform calls may come from several threads at once; load, clear and save only while no other thread uses it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "z512/emulator/core.h"

// Replaces the bus with the modules of a scenario file and starts a new request log. On error the bus is left
// as it was and *error holds "FILE:LINE: reason".
bool emu_port_load(const std::string& scenario_path, std::string* error);
// Empties the bus and the request log.
void emu_port_clear();
// The request log since the scenario was loaded, one line per event, without line ends.
std::vector<std::string> emu_port_log();
// Forgets the request log so far (long runs such as benchmarks).
void emu_port_clear_log();
// Saves DRIVER-SLOT.flash, DRIVER-SLOT.info and requests.log into folder.
bool emu_port_save(const std::string& folder, std::string* error);
// The module at driver and slot (its flash and descriptor), or null.
const EmuModule* emu_port_module(uint32_t driver, uint32_t slot);
// Requests started and not yet ended (a hung request, or a late one that was cancelled, stays until its end
// is collected), and device, event or mutex handles still open: all 0 after a library call that leaves nothing
// behind.
size_t emu_port_outstanding_requests();
size_t emu_port_open_events();
size_t emu_port_open_devices();
size_t emu_port_open_mutexes();
