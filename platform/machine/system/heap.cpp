// The run-time heap's accounting: the `memory` setting, minus every block
// now allocated, each rounded up to 16 bytes as the heap manager does.
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr uint16_t kInvalidPointer = 204;  // the run-time library's error

uint64_t capacity = 0;
uint64_t used = 0;
using BlockMap = std::unordered_map<void*, uint64_t>;  // block -> rounded size
// Never destroyed: a program that halts holding blocks (as DOS programs
// may) still has them on record, not leaked, while the process ends.
BlockMap& blocks = *new BlockMap;
// Blocks of an earlier power-on (tests reset the machine many times): they
// may still be released, without touching the new heap's count.
BlockMap& earlierBlocks = *new BlockMap;

constexpr uint64_t kBlockAlignment = 64;

uint64_t Rounded(uint32_t size) { return (static_cast<uint64_t>(size) + 15) / 16 * 16; }

}  // namespace

namespace internal {

void ResetHeap(uint32_t memory) {
  earlierBlocks.merge(blocks);
  blocks.clear();
  capacity = memory;
  used = 0;
}

}  // namespace internal

void ReleaseHeldBlocks() {
  for (BlockMap* map : {&blocks, &earlierBlocks}) {
    for (auto& [block, size] : *map) std::free(block);
    map->clear();
  }
  used = 0;
}

}  // namespace machine

uint32_t FreeMemory() {
  machine::internal::EnterOperation();
  return static_cast<uint32_t>(machine::capacity - machine::used);
}

void* AllocateBlock(uint32_t size) {
  machine::internal::EnterOperation();
  uint64_t rounded = machine::Rounded(size);
  if (rounded > machine::capacity - machine::used) RuntimeError(kHeapOverflow);
  // Cache-line aligned, so that copies between pages (the game's frames)
  // run at the machine's full speed; the emulated count keeps DOS's 16.
  const uint64_t alignment = machine::kBlockAlignment;
  void* block = std::aligned_alloc(alignment, std::max<uint64_t>(1, (rounded + alignment - 1) / alignment) * alignment);
  if (block == nullptr) RuntimeError(kHeapOverflow);
  machine::used += rounded;
  machine::blocks.emplace(block, rounded);
  return block;
}

void ReleaseBlock(void* block, uint32_t size) {
  machine::internal::EnterOperation();
  uint64_t rounded = machine::Rounded(size);
  auto found = machine::blocks.find(block);
  if (found != machine::blocks.end()) {
    // A size other than the allocated one would corrupt the count.
    if (found->second != rounded) RuntimeError(machine::kInvalidPointer);
    machine::used -= rounded;
    machine::blocks.erase(found);
    std::free(block);
    return;
  }
  auto earlier = machine::earlierBlocks.find(block);
  if (earlier == machine::earlierBlocks.end() || earlier->second != rounded) {
    RuntimeError(machine::kInvalidPointer);
  }
  machine::earlierBlocks.erase(earlier);
  std::free(block);
}
