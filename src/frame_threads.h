// Thread-count handling shared by every parallel kernel.
#ifndef VANOMIR_FRAME_THREADS_H
#define VANOMIR_FRAME_THREADS_H

// The team size to ask for, given a caller's request: counts below 1 (R's NA
// included) give 1, large counts are capped at the processors and the
// runtime's thread limit so that no request can take the process down, and a
// forked child always gets 1 (the runtime's pool does not survive fork()).
// The processors are those available to the process at its first request for
// more than one thread.
int kernel_threads(int requested);

// Registers the fork guard; called once when the library is loaded.
void install_fork_guard();

#endif
