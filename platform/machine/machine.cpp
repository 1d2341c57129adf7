// Power-on of the emulated PC and its link to the backend in charge of time
// and input.
#include "platform/machine/machine.h"

#include "platform/machine/machine_internal.h"
#include "platform/machine/replay/recorder.h"
#include "platform/platform.h"

namespace machine {

namespace {

Backend* backend = nullptr;
Profile profile;

}  // namespace

Backend* CurrentBackend() { return backend; }

void SetQuietPolls(int64_t stepNs, int64_t untilNs) { internal::quietPolls = {stepNs, untilNs}; }

void Reset(const Settings& settings, Backend* newBackend) {
  backend = newBackend;
  internal::quietPolls = {};
  profile = settings.profile;
  StopRecording();
  internal::ResetClose();
  internal::ResetClock(settings.clockStart, settings.clockMilliseconds);
  internal::ResetVideo();
  internal::ResetConsole();
  internal::ResetKeyboard();
  internal::ResetMouse();
  internal::ResetHeap(profile.memory);
  internal::ResetFiles();
  SetFaultPlan(settings.faults);
  internal::ResetProcessor();
  internal::ResetRandom();
  SetCommandLine({});
}

namespace internal {

const Profile& CurrentProfile() { return profile; }

void WaitUntil(int64_t target, WaitKind kind) {
  if (backend != nullptr && target > Now()) backend->AdvanceTo(target, kind);
  // The wait ends where it must, even if the backend came back early.
  SetNow(target);
  EnterOperation();
}

QuietPolls quietPolls;

void PollThroughBackend() {
  if (backend != nullptr) backend->Poll();
  EnterOperation();
}

}  // namespace internal

}  // namespace machine
