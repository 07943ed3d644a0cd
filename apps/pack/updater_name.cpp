/*
 * Wraps the firmware's name tag into the updater's file name.
 */
#include "updater_name.h"

#include "z512/firmware/firmware_text.h"

std::string updater_name(const FirmwareInfo& firmware) {
  return "z512fwgui_" + fw_name_tag(firmware) + ".exe";
}
