// User interrupts in long native calls.
//
// Loops on R's thread whose frame holds no C++ object call
// R_CheckUserInterrupt() every kInterruptChunk elements: R may jump out of
// such a frame, and the result it has protected is released as usual.
// Parallel regions cannot be left that way; they poll interrupt_pending(),
// which never jumps, and the entry point calls reraise_interrupt() once the
// region and every C++ object of the call are gone.
#ifndef VANOMIR_CALL_INTERRUPT_H
#define VANOMIR_CALL_INTERRUPT_H

#include <R_ext/Utils.h>

#include "frame_index.h"

namespace vanomir {

// Elements between two checks: well under a millisecond of work for the
// cheapest routine, a few tens of milliseconds for the dearest.
constexpr int kInterruptChunk = 8192;

// True when the user has asked for an interrupt. The request is taken up in
// the process: call reraise_interrupt() to hand it on.
bool interrupt_pending();

// interrupt_pending() as the Poll that entries hand to their kernels.
Poll interrupt_poll();

// Raises the interrupt that interrupt_pending() took up, so that the caller's
// handlers see R's interrupt condition. Call it only from a frame that holds
// no C++ object; it does not return.
void reraise_interrupt();

}  // namespace vanomir

#endif
