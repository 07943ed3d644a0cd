// Ending what a test started in a process group of its own, without ending Wine's shared programs.
#pragma once
#include <sys/types.h>

// Sends signal_number to every process of the group, but for Wine's own programs (those that run from
// C:\windows\system32, such as the desktop process explorer.exe): Wine starts them from the program that first
// needs them, so they land in that program's group, yet every later program of the Wine session uses them, and
// Wine ends them itself once they are no longer used.
void signal_group_but_wine_programs(pid_t group, int signal_number);
