// While a dump or an update runs, the system stays awake, and Ctrl+C, Ctrl+Break and the closing of the console
// window (or a logoff or shutdown) no longer end the process: they ask the transfer to stop at its next block, so
// that the session is closed and the outcome reported as for any aborted transfer. Outside it the system's
// default applies: Ctrl+C ends the program.
#pragma once

// Starts guarding: keeps the system awake and takes the console's control events. Inside a guard it only nests,
// and a module's thread may nest inside the guard of the run's main thread.
void con_guard_begin();
// Gives back the execution state and the console's default handling when the outermost guard ends. Nothing when
// not guarding.
void con_guard_end();
// Whether a control event has asked the running transfer to stop.
bool con_interrupted();

// A guard for as long as it lives: begun when made, ended on every way out of the scope.
class GuardedScope {
 public:
  GuardedScope() { con_guard_begin(); }
  ~GuardedScope() { con_guard_end(); }
  GuardedScope(const GuardedScope&) = delete;
  GuardedScope& operator=(const GuardedScope&) = delete;
};
