#include "threads.h"

#include <pthread.h>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// The only mutable state of the library: set in a forked child, never reset.
volatile int in_forked_child = 0;

void on_fork_child() { in_forked_child = 1; }

}  // namespace

void install_fork_guard() { pthread_atfork(nullptr, nullptr, on_fork_child); }

int kernel_threads(int requested) {
  if (requested <= 1 || in_forked_child) return 1;
#ifdef _OPENMP
  // omp_get_num_procs() asks the system for the process's CPU affinity on
  // every call: a system call, which can cost as much as a whole small kernel
  // call. The count is read once, at the first request for more than one
  // thread, and kept for the life of the process (a forked child never
  // reaches it). Only a later change of the affinity goes unseen.
  static const int procs = omp_get_num_procs();
  int cap = procs;
  int limit = omp_get_thread_limit();
  if (limit < cap) cap = limit;
  if (cap < 1) cap = 1;
  return requested < cap ? requested : cap;
#else
  return 1;
#endif
}
