// Close requests (window closed, SIGINT, SIGTERM, SIGHUP), acted on at the next
// platform operation so that the game can end in its own order.
#include <atomic>
#include <csignal>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace internal {
std::atomic<int> closeRequested{0};
}  // namespace internal

using internal::closeRequested;

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
void (*closeHandler)() = nullptr;
bool handlerRunning = false;

extern "C" void OnSignal(int) { RequestClose(); }

}  // namespace

void RequestClose() { closeRequested.store(1, std::memory_order_relaxed); }

bool CloseRequested() { return closeRequested.load(std::memory_order_relaxed) != 0; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal: the player has gone, the table must still be saved.
  sigaction(SIGHUP, &action, nullptr);
  // A closed pipe on standard output is a failed console write, not death.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // Past a file-size limit a write fails (EFBIG) and the save reports it as
  // a full disk, instead of the process dying unseen.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace internal {

void ActOnCloseRequest() {
  // A second request while the handler runs: no more waiting.
  if (handlerRunning || closeHandler == nullptr) Halt(0);
  closeRequested.store(0, std::memory_order_relaxed);
  handlerRunning = true;
  closeHandler();
  Halt(0);
}

bool Closing() { return handlerRunning; }

void ResetClose() {
  closeRequested.store(0, std::memory_order_relaxed);
  closeHandler = nullptr;
  handlerRunning = false;
}

}  // namespace internal

}  // namespace machine

void SetCloseHandler(void (*handler)()) {
  machine::internal::EnterOperation();
  machine::closeHandler = handler;
}
