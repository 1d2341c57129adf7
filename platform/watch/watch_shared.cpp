/*
 * Sets up and guards a block of memory that several processes share, and moves screens in and out
 * of it. A waiter reads its word under the mutex, lets the mutex go and sleeps in the kernel on
 * that word; a teller, holding the mutex, moves the word on and then wakes its sleepers.
 */
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/watch/watch_shared.h"

namespace watch {

void InitShared(Shared& block) {
  // Goes before the mutex is made: it zeroes the block and sets the fields' defaults, which would
  // wipe a mutex already there.
  new (&block) Shared();
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&block.mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Lock::Lock(Shared& block) : block_(block) {
  // The copy that held it was killed between two steps of its own; what
  // it guards is whole at every unlock, and it was parked, so go on.
  if (pthread_mutex_lock(&block_.mutex) == EOWNERDEAD) pthread_mutex_consistent(&block_.mutex);
}

Lock::~Lock() { pthread_mutex_unlock(&block_.mutex); }

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

bool WaitForChange(Shared& block, std::atomic<uint32_t>& word, int64_t timeoutNs) {
  // Read before the unlock: if the word moves on before the sleep starts, the kernel sees it
  // differs from `seen` and returns at once, so no news is missed.
  const uint32_t seen = word.load();
  pthread_mutex_unlock(&block.mutex);
  timespec timeout{timeoutNs / 1000000000, timeoutNs % 1000000000};
  const long result = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen,
                              timeoutNs < 0 ? nullptr : &timeout, nullptr, 0);
  // A signal or a word already changed also counts as true, so callers check their condition
  // again.
  const bool timedOut = result != 0 && errno == ETIMEDOUT;
  if (pthread_mutex_lock(&block.mutex) == EOWNERDEAD) pthread_mutex_consistent(&block.mutex);
  return !timedOut;
}

void TellChange(std::atomic<uint32_t>& word) {
  word.fetch_add(1);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void CopyScreen(const machine::ScreenState& from, SharedScreen& to, int64_t ns) {
  to.ns = ns;
  to.mode = from.mode;
  to.columns = from.columns;
  to.cursorColumn = from.cursorColumn;
  to.cursorRow = from.cursorRow;
  // Bytes past this count keep an older screen's data; ScreenOf reads only up to it.
  to.bytes = static_cast<uint32_t>(std::min<size_t>(from.memory.size(), sizeof to.memory));
  std::memcpy(to.memory, from.memory.data(), to.bytes);
  std::memcpy(to.dac, from.dac.data(), machine::kDacBytes);
}

machine::ScreenState ScreenOf(const SharedScreen& shared) {
  machine::ScreenState state;
  state.mode = shared.mode;
  state.columns = shared.columns;
  state.cursorColumn = shared.cursorColumn;
  state.cursorRow = shared.cursorRow;
  state.memory.assign(shared.memory, shared.memory + shared.bytes);
  std::memcpy(state.dac.data(), shared.dac, machine::kDacBytes);
  return state;
}

}  // namespace watch
