/*
 * Queries the attached modules in one call, then makes a line for each entry, which is printed and
 * also sent as an event without the module's name. The event's words are cut out by position, so
 * every form of the line must keep the padded name, one space and a closing line break.
 */
#include "list_command.h"

#include <cstdio>

#include "console_io.h"
#include "console_text.h"
#include "module_name.h"
#include "module_output.h"
#include "module_session.h"
#include "run_events.h"
#include "status_texts.h"
#include "z512/firmware/firmware_text.h"

namespace {

constexpr int kNameColumnWidth = 12;  // "vexousbu:127"

}  // namespace

std::string con_module_line(const ModuleEntry& module) {
  char text[256];
  const std::string name = module_name_text(module.id);
  // Tested before the general failure, which would match it too, because this line carries no
  // status text.
  if (module.failed_step == QUERY_IN_USE) {
    std::snprintf(text, sizeof text, "%-*s %s\n", kNameColumnWidth, name.c_str(),
                  con_query_failure_text(module.failed_step));
    return text;
  }
  if (module.failed_step != QUERY_ANSWERED) {
    std::snprintf(text, sizeof text, "%-*s %s: %s\n", kNameColumnWidth, name.c_str(),
                  con_query_failure_text(module.failed_step), device_error_text(module.status));
    return text;
  }
  const BootromInfo& bootrom = module.bootrom;
  const int written =
      std::snprintf(text, sizeof text, "%-*s device %s, bootrom %s, ", kNameColumnWidth, name.c_str(),
                    boot_device_name_text(bootrom, '?').c_str(), fw_version_text(bootrom.bootrom_version).c_str());
  std::string line(text, static_cast<std::size_t>(written));
  const FirmwareInfo& firmware = module.firmware;
  // The module did answer, so size 0 changes its line but does not make the command fail.
  if (firmware.size == 0) return line + "no valid firmware\n";
  return line + "firmware " + fw_descriptor_text(firmware, true) + "\n";
}

CommandOutcome con_list(const ParsedCommand&, ModuleSession*) {
  static ModuleEntry modules[kMaxModules];
  const int count = dev_list_modules(kModuleDeviceType, modules, kMaxModules);
  if (count == 0) con_abort("Cannot connect to device\n");
  // A failed query does not stop the loop: the remaining modules are still listed, and the failure
  // shows in the outcome.
  bool all_answered = true;
  for (int i = 0; i < count; ++i) {
    // For a 30-character line the event gets 16 characters from index 13, which leaves out the
    // line break at index 29.
    const std::string text = con_module_line(modules[i]);
    con_write(ConsoleStream::out, text.c_str());
    // The line's words after the module's name, for a module that did not answer.
    con_event_listed(modules[i], text.substr(kNameColumnWidth + 1, text.size() - kNameColumnWidth - 2));
    // A module in use by another program was not asked: that is no failure of it.
    const uint32_t step = modules[i].failed_step;
    if (step != QUERY_ANSWERED && step != QUERY_IN_USE) all_answered = false;
  }
  return all_answered ? CommandOutcome::succeeded : CommandOutcome::failed;
}
