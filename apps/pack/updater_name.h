// The default name of a one-click updater: the windowed program's name, the firmware's version and its date.
#pragma once
#include <string>

#include "z512/firmware/firmware_info.h"

// "z512fwgui_<major><minor:02>_<date:08X>.exe", e.g. z512fwgui_106_20091201.exe for 1.06 of 1 December 2009.
std::string updater_name(const FirmwareInfo& firmware);
