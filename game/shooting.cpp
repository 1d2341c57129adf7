#include "game/shooting.h"

#include "animation/animation.h"
#include "game/game_state.h"
#include "game/targets.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"

namespace {

constexpr Gun kGuns[kGunCount] = {
    {"PISTOL", 1.0},
    {"MICROMAG", 0.4},
    {"SPYDER", 0.1},
};

// The aiming point is the crosshair's centre cell.
constexpr int kAimOffset = 4;

// A hit is acknowledged by palette entry 0 turning white for one retrace.
void HitFlash() {
  SetDacColour(0, 63, 63, 63);
  WaitRetrace();
  SetDacColour(0, 0, 0, 0);
}

// The box is tested at the crosshair's corner and spans one column and one
// row more than the picture.
bool BoxContains(const ObjectRecord& target, int cornerX, int cornerY) {
  const AnimationRecord& animation = Animation(target.animation);
  return target.y <= cornerY && cornerY <= target.y + animation.height && target.x <= cornerX &&
         cornerX <= target.x + animation.width;
}

}  // namespace

const Gun& GunTable(int gun) {
  if (gun < 1 || gun > kGunCount) return kGuns[0];
  return kGuns[gun - 1];
}

uint16_t PointsFor(uint8_t animation) {
  if (animation >= 1 && animation <= 4) return 25;
  if (animation >= 5 && animation <= 7) return 10;
  return 0;
}

void Shoot(int16_t cornerX, int16_t cornerY) {
  GameState& game = Game();
  game.shotTick = static_cast<int32_t>(ReadTicks());

  // Only something drawn over the backdrop this frame can be hit: the work
  // buffer then differs from the background at the aiming point.
  const int aimX = cornerX + kAimOffset;
  const int aimY = cornerY + kAimOffset;
  if (aimX < 0 || aimX >= kScreenWidth || aimY < 0 || aimY >= kScreenHeight) return;
  const int pixel = aimY * kScreenWidth + aimX;
  if (WorkBuffer().pixels[pixel] == BackgroundBuffer().pixels[pixel]) return;

  // A removal moves the next target into place i, so i stays put.
  int i = 1;
  while (i <= LiveTargets()) {
    const ObjectRecord& target = Target(i);
    if (!BoxContains(target, cornerX, cornerY)) {
      ++i;
      continue;
    }
    game.score = static_cast<uint16_t>(game.score + PointsFor(target.animation));
    RemoveTarget(i);
    HitFlash();
  }
}
