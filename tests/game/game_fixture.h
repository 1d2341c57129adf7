// A fresh emulated PC in mode 13h with the picture buffers and eight small
// stand-in animations, for the game's unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "animation/animation.h"
#include "game/game_state.h"
#include "game/targets.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "tests/support/machine_fixture.h"

namespace gametest {

constexpr uint8_t kBackdropColour = 100;
constexpr uint8_t kTargetColour = 50;

class GameTest : public ::testing::Test {
 protected:
  void Start(std::string_view script = {}, const std::string& clock = "1998-03-05 12:00:00") {
    vurotest::StartMachine(script, {}, clock);
    SetVideoMode(kGraphicsMode);
    AllocatePictureBuffers();
    for (auto& pixel : BackgroundBuffer().pixels) pixel = kBackdropColour;
    CopyBuffer(BackgroundBuffer(), WorkBuffer());
    for (int n = 1; n <= kAnimationCount; ++n) SetAnimation(n, 6, 32, 20, kTargetColour);
    Game() = GameState{.score = 0, .timeLeft = 0, .gun = 1, .shotTick = 0, .level = 1, .lastTargetCount = 0};
    SetLiveTargets(0);
  }

  void TearDown() override {
    ReleasePictureBuffers();
    for (int n = 1; n <= kAnimationCount; ++n) Animation(n) = AnimationRecord{};
  }

  // Animation n: `frames` frames of w x h pixels, every pixel `colour`.
  void SetAnimation(int n, uint8_t frames, uint16_t w, uint16_t h, uint8_t colour) {
    auto& blocks = frameBlocks_[n - 1];
    blocks.assign(frames, std::vector<uint8_t>(size_t{w} * h, colour));
    AnimationRecord& record = Animation(n);
    record = AnimationRecord{};
    record.frameCount = frames;
    record.currentFrame = 1;
    record.width = w;
    record.height = h;
    for (int k = 1; k <= frames; ++k) record.frames[k] = blocks[k - 1].data();
  }

  // Appends a target that stands still (path 0 only turns its angle).
  static void AddStillTarget(uint8_t animation, int16_t x, int16_t y) {
    SetLiveTargets(static_cast<uint8_t>(LiveTargets() + 1));
    Target(LiveTargets()) = ObjectRecord{
        .animation = animation, .frame = 0, .path = 0, .angle = 0, .x = x, .y = y, .startX = x, .startY = y};
  }

 private:
  std::vector<std::vector<uint8_t>> frameBlocks_[kAnimationCount];
};

}  // namespace gametest
