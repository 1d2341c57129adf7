// The animation loader, header and frames from one input, then every frame
// drawn at the edges of the play field.
#include <cstdint>

#include "animation/animation.h"
#include "graphics/frame_buffer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Prepare();
  fuzz::FreshMachine();
  fuzz::WriteInput("fuzz.mif", data, size);
  AnimationRecord record{};
  try {
    if (LoadAnimation("fuzz.mif", record)) {
      static FrameBuffer page;
      static constexpr int16_t kPlaces[][2] = {{0, 0}, {-40, 30}, {300, 190}, {150, 100}};
      for (const auto& place : kPlaces) {
        for (int frame = 0; frame <= record.frameCount + 1; ++frame) {
          SetAnimationFrame(record, static_cast<uint8_t>(frame));
          SetAnimationPosition(record, place[0], place[1]);
          DrawAnimation(record, page);
        }
      }
      FreeAnimation(record);
    }
  } catch (const fuzz::HaltCalled&) {
  }
  return 0;
}
