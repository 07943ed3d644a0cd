// One run of z512fwtool: banner, command line, the command on its module, and the exit code.
#pragma once
#include <string>
#include <vector>

// args: the arguments after the program's name, as UTF-8. Returns the process exit code.
int con_run(const std::vector<std::string>& args);
