// Scenario files: the modules of an emulated bus, their faults and their flash contents.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "z512/emulator/core.h"

struct ScenarioModule {
  EmuModuleConfig config;
  std::vector<uint8_t> flash_file;  // bytes that fill flash from address 0; empty: flash erased
};

struct ScenarioError {
  std::string file;
  unsigned line = 0;  // 0: the file as a whole
  std::string reason;
};

// "FILE:LINE: reason", or "FILE: reason" for line 0.
std::string scenario_error_message(const ScenarioError& error);

// Parses the text of a scenario file named file_name; flash paths are taken relative to folder.
// On error, *modules is left empty and *error says where and why.
bool scenario_parse(const std::string& text, const std::string& file_name, const std::string& folder,
                    std::vector<ScenarioModule>* modules, ScenarioError* error);
// Reads and parses a scenario file.
bool scenario_load(const std::string& path, std::vector<ScenarioModule>* modules, ScenarioError* error);
