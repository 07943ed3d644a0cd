// A transfer of a session's flash (read, write or compare), from its call until it returns. Its progress printer is
// asked before every flash request: once it lets the transfer go on, a request is sent, and the session notes that
// the module may have changed (ModuleSession::flash_requested).
#pragma once
#include "command_entry.h"

class FlashTransfer {
 public:
  // operation: "read", "write" or "verify", as the transfer's progress events name it.
  FlashTransfer(ModuleSession* module, const char* operation);
  ~FlashTransfer();
  FlashTransfer(const FlashTransfer&) = delete;
  FlashTransfer& operator=(const FlashTransfer&) = delete;
};

// The progress printer to hand to the transfer that a FlashTransfer brackets.
int con_transfer_progress(unsigned percent);
