#include "flash_transfer.h"

#include "console_io.h"
#include "run_events.h"

namespace {

// The transfer that runs on this thread: a run over several modules transfers on each module's thread at once.
struct Transferring {
  ModuleSession* module = nullptr;
  const char* operation = nullptr;
  int reported = -1;  // the last percent reported as an event
};
thread_local Transferring g_transferring;

}  // namespace

FlashTransfer::FlashTransfer(ModuleSession* module, const char* operation) {
  g_transferring = Transferring{module, operation, -1};
}

FlashTransfer::~FlashTransfer() {
  g_transferring = Transferring{};
}

int con_transfer_progress(unsigned percent) {
  Transferring& transfer = g_transferring;
  const int now = static_cast<int>(percent & 0xFF);
  if (transfer.module != nullptr && now > transfer.reported) {
    transfer.reported = now;
    con_event_progress(transfer.module->name, transfer.operation, static_cast<unsigned>(now));
  }
  if (con_progress(percent) == 0) return 0;
  if (transfer.module != nullptr) transfer.module->flash_requested = true;
  return 1;
}
