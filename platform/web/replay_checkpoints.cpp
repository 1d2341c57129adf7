#include "platform/web/replay_checkpoints.h"

#include <emscripten.h>
#include <emscripten/stack.h>

#include <unistd.h>

#include <vector>

#include "platform/machine/machine.h"
#include "platform/web/page_notice.h"
#include "platform/web/page_presenter.h"
#include "platform/web/replay_checkpoints_library.h"

extern "C" void stackRestore(uintptr_t sp);

namespace {

constexpr int64_t kIntervalNs = int64_t{5} * 1000000000;

// The slot of the next checkpoint due (in linear memory: a restored run
// has its checkpoint's value).
int64_t nextSlot = 0;

uintptr_t Break() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

}  // namespace

// Sets the stack pointer to a checkpoint's (its stack was unwound there).
extern "C" EMSCRIPTEN_KEEPALIVE void vuro_checkpoint_stack(uintptr_t sp) { stackRestore(sp); }

namespace web {

bool CheckpointHere(int64_t nowNs, Resumed& resumed) {
  if (nowNs < nextSlot * kIntervalNs) return false;
  const int64_t slot = nowNs / kIntervalNs;
  nextSlot = slot + 1;
  if (vuro_checkpoint_wanted(static_cast<int>(slot)) == 0) return false;
  // The picture at this moment, for the seek bar's preview.
  const machine::Picture picture = machine::RenderScreen();
  const std::vector<uint8_t> rgba = WholeRgba(picture, machine::Colours(machine::Dac()));
  const uintptr_t sp = emscripten_stack_get_current();
  if (vuro_checkpoint_take(static_cast<int>(slot), static_cast<double>(nowNs), Break(), sp, rgba.data(), picture.width,
                           picture.height) == 0)
    return false;
  resumed.targetNs = static_cast<int64_t>(vuro_checkpoint_wish(0));
  resumed.paused = vuro_checkpoint_wish(1) != 0;
  resumed.speed = vuro_checkpoint_wish(2);
  ForgetNoticeDrawn();
  vuro_checkpoint_resumed();
  return true;
}

int64_t CheckpointBefore(int64_t ns) { return static_cast<int64_t>(vuro_checkpoint_before(static_cast<double>(ns))); }

void RestoreCheckpoint(int64_t targetNs, bool paused, double speed) {
  vuro_checkpoint_restore(static_cast<double>(targetNs), Break(), paused ? 1 : 0, speed);
}

void DropCheckpoints() { vuro_checkpoints_drop(); }

}  // namespace web
