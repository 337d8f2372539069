/*
 * Gives waiting procedures canned answers; each wait_key is counted, so endless asking ends in an
 * exception thrown out of it, while poll_key reports no key and is not counted.
 */
#include "cli/batch_console.h"

#include "platform/console/keys.h"
#include "platform/core/program_end.h"

namespace kx::cli {

BatchConsole::BatchConsole() : clock_(system_clock()) {}

void BatchConsole::present() {
  if (hook_) hook_();
}

void BatchConsole::count_read() {
  if (++reads_ > kMaxReads)
    throw ProgramEnd{2, "the command needed an answer at the keyboard; it has ended."};
}

int BatchConsole::poll_key() { return 0; }

int BatchConsole::wait_key(double timeout_ticks) {
  count_read();
  last_key_ = timeout_ticks < 0 ? 'N' : keys::kEsc;
  return last_key_;
}

}  // namespace kx::cli
