// The programs a test ran and how each run ended. A failing test prints them after its failure, so that a run that
// ended unexpectedly shows its exit code or signal, its run time, both streams and Wine's words; a passing test
// prints nothing. run_process and LineProcess note every run.
#pragma once
#include <string>
#include <vector>

// The command line as the log names it: the program's file name (for Wine, the Windows program's) and its
// arguments, shortened.
std::string run_title(const std::vector<std::string>& argv);
void note_run(const std::string& title, const std::string& how_it_ended);
