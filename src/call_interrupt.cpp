#include "call_interrupt.h"

#include <Rinternals.h>

#include <csignal>

namespace vanomir {

namespace {

void check(void *) { R_CheckUserInterrupt(); }

}  // namespace

bool interrupt_pending() {
  // R_CheckUserInterrupt() jumps when an interrupt is pending; inside
  // R_ToplevelExec that jump ends at its own context, which reports it.
  return R_ToplevelExec(check, nullptr) == FALSE;
}

Poll interrupt_poll() {
  return Poll{[](void *) { return interrupt_pending(); }, nullptr};
}

void reraise_interrupt() {
#ifndef _WIN32
  // R's handler marks the interrupt pending again; the check below acts on
  // it with R's interrupt condition.
  std::raise(SIGINT);
#endif
  R_CheckUserInterrupt();
  // Only if the signal could not be raised: the call's results are
  // incomplete, so it must not return them.
  Rf_error("the computation was interrupted");
}

}  // namespace vanomir
