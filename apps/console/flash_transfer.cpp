#include "flash_transfer.h"

#include "console_io.h"

namespace {

// The session whose transfer runs. One per thread: a run over several modules transfers on each module's thread
// at once.
thread_local ModuleSession* g_transferring = nullptr;

}  // namespace

FlashTransfer::FlashTransfer(ModuleSession* module) {
  g_transferring = module;
}

FlashTransfer::~FlashTransfer() {
  g_transferring = nullptr;
}

int con_transfer_progress(unsigned percent) {
  if (con_progress(percent) == 0) return 0;
  if (g_transferring != nullptr) g_transferring->flash_requested = true;
  return 1;
}
