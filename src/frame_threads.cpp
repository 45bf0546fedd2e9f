#include "frame_threads.h"

#include <pthread.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vanomir {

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

#if defined(__linux__) && defined(_OPENMP)
// The OpenMP runtime ends the whole process when it cannot create a thread,
// and under an address-space limit (ulimit -v) the workers' stacks are what
// runs out. Where such a limit is set, the team is cut to what the space left
// holds, counting each worker at its stack size plus a margin; the threads
// of an existing pool are counted twice, which only errs towards a smaller
// team. Other limits on threads (RLIMIT_NPROC, a cgroup's pids.max) are not
// seen here.
int fit_address_space(int threads) {
  struct rlimit as;
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return threads;
  unsigned char buf[128];
  const long n = read_proc("/proc/self/statm", buf, sizeof buf - 1);
  if (n <= 0) return threads;
  buf[n] = 0;
  unsigned long pages = 0;
  if (std::sscanf(reinterpret_cast<const char *>(buf), "%lu", &pages) != 1) return threads;
  const double used = double(pages) * double(sysconf(_SC_PAGESIZE));
  size_t stack = 0;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }
  if (stack == 0) stack = size_t(8) << 20;
  const double per_thread = double(stack) + double(size_t(4) << 20);
  const double left = double(as.rlim_cur) - used - double(size_t(64) << 20);
  const double fit = left > 0 ? left / per_thread : 0.0;
  if (fit < double(threads - 1)) return 1 + int(fit);
  return threads;
}
#endif

}  // namespace

void install_fork_guard() {
#if defined(__linux__)
  if (forked_without_exec()) in_forked_child = 1;
#endif
  pthread_atfork(nullptr, nullptr, on_fork_child);
}

int team_threads(int requested, Index n) {
  if (requested <= 1 || n < kSingleThreadBelow || in_forked_child) return 1;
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
  const int threads = requested < cap ? requested : cap;
#if defined(__linux__)
  return fit_address_space(threads);
#else
  return threads;
#endif
#else
  return 1;
#endif
}

}  // namespace vanomir
