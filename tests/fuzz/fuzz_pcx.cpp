// The PCX decoder into a block of each size the game uses.
#include <cstdint>
#include <vector>

#include "graphics/pcx.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Prepare();
  if (size < 1) return 0;
  static constexpr uint32_t kBlockSizes[] = {64000, 2560, 640, 2560 * 2};
  const uint32_t blockSize = kBlockSizes[data[0] % 4];
  fuzz::FreshMachine();
  fuzz::WriteInput("picture.pcx", data + 1, size - 1);
  // Exactly the block, so that the sanitizer sees any write past it.
  std::vector<uint8_t> block(blockSize);
  try {
    LoadPcx("picture.pcx", 0, block.data(), blockSize);
  } catch (const fuzz::HaltCalled&) {
  }
  return 0;
}
