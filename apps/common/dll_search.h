// Keeps every DLL that lies beside a program or in its current folder out of that program: the programs load
// system DLLs from the system folder only.
#pragma once

#ifdef _WIN32
// The first statement of every program's entry point, before anything loads a DLL: restricts the DLL search to the
// system folder, or on a loader too old for that (Windows 7 without its 2011 update), at least takes the current
// folder out of it. Whatever the outcome, the program goes on.
void restrict_dll_search();
#else
inline void restrict_dll_search() {}
#endif
