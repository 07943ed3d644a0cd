// The console program's version, as its banner and its records show it.
#pragma once

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
// "z512fwtool 1.00": the program and its version, as a report names them.
constexpr const char kProgramAndVersion[] = "z512fwtool 1.00";
