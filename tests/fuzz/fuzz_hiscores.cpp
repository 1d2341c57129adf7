// The hiscore loader, an insertion of a long name, then the display (with a
// signature when the score qualifies).
#include <cstdint>
#include <cstring>

#include "game/game_state.h"
#include "graphics/frame_buffer.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Prepare();
  if (size < 2) return 0;
  // Esc comes after the slide: the wait reads the last scan code only.
  fuzz::FreshMachine("key a\nkey enter\nwait 3000\npress esc\n");
  fuzz::WriteInput("vuro.his", data + 2, size - 2);
  try {
    AllocatePictureBuffers();
    LoadHiscores("vuro.his");
    Game().score = static_cast<uint16_t>(data[0] | data[1] << 8);
    InsertHiscore("FUZZYNAMEISTOOLONG", Game().score);
    ShowHiscores();
  } catch (const fuzz::HaltCalled&) {
  }
  return 0;
}
