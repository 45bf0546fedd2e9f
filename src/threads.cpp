#include "threads.h"

#include <pthread.h>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// The only mutable state of the library: set in a forked child, never reset.
volatile int in_forked_child = 0;

void on_fork_child() { in_forked_child = 1; }

#if defined(__linux__)
// Reads at most `cap` bytes of a /proc file; -1 if it cannot be read.
long read_proc(const char *path, unsigned char *buf, long cap) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long got = 0;
  while (got < cap) {
    const ssize_t r = read(fd, buf + got, static_cast<size_t>(cap - got));
    if (r < 0) {
      got = -1;
      break;
    }
    if (r == 0) break;
    got += r;
  }
  close(fd);
  return got;
}

// True when this process is a fork of its parent that has not called exec:
// the kernel copies the auxiliary vector (the loader's base address, the
// vDSO, the stack's random bytes) on fork and makes a new one on exec, whose
// addresses differ under address-space randomisation. A library loaded for
// the first time in a child of parallel::mclapply cannot have seen the fork
// through pthread_atfork, yet the OpenMP runtime it shares may carry a thread
// pool of the parent's that no longer exists. With randomisation off, an
// exec'd child of the same program may look forked: it then runs on one
// thread, which is slow but safe.
bool forked_without_exec() {
  const pid_t parent = getppid();
  if (parent <= 1) return false;
  unsigned char mine[4096], theirs[4096];
  const long n = read_proc("/proc/self/auxv", mine, sizeof mine);
  if (n <= 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/auxv", static_cast<long>(parent));
  const long m = read_proc(path, theirs, sizeof theirs);
  return m == n && std::memcmp(mine, theirs, static_cast<size_t>(n)) == 0;
}
#endif

}  // namespace

void install_fork_guard() {
#if defined(__linux__)
  if (forked_without_exec()) in_forked_child = 1;
#endif
  pthread_atfork(nullptr, nullptr, on_fork_child);
}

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
