#include "animation/animation.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/pcx.h"
#include "platform/platform.h"

namespace {

constexpr int kFrameTableEntries = 512;
constexpr uint32_t kMaxFrameBytes = 65535;  // frame sizes are 16-bit quantities
constexpr uint16_t kRangeCheckError = 201;

// The play field: where animations appear and the crosshair's centre moves.
constexpr int kFieldLeft = 7, kFieldRight = 311;
constexpr int kFieldTop = 40, kFieldBottom = 195;

static_assert(std::endian::native == std::endian::little, "the header is read as stored");

#pragma pack(push, 1)
struct AnimationHeader {
  char identifier[9];        // "animation", no length byte
  uint16_t frameCountField;  // one more than the frames to load
  uint16_t width;
  uint16_t height;
  uint32_t frameOffsets[kFrameTableEntries];  // entry k at index k - 1
  uint8_t sizeTagLength;
  char sizeTag[16];
  uint8_t attribute;
  uint8_t unused[32];
};
#pragma pack(pop)
static_assert(sizeof(AnimationHeader) == kAnimationHeaderBytes);

// Shared by every load: holds the header of the last file read.
AnimationHeader header;

AnimationRecord animationTable[kAnimationCount];

bool SizeTagIs(std::string_view tag) {
  return header.sizeTagLength == tag.size() && std::string_view(header.sizeTag, header.sizeTagLength) == tag;
}

void ApplySizeTag() {
  if (SizeTagIs("32x20_vuro")) {
    header.width = 32;
    header.height = 20;
  } else if (SizeTagIs("64x40_vuro")) {
    header.width = 64;
    header.height = 40;
  }
}

constexpr int kBlendBlock = 16;

// Opaque pixels replace the page's, index 0 keeps it: a select rather
// than a branch, over blocks of a fixed size, so that the compiler makes
// vector code of it. The frame and the page never overlap.
template <int kBlock>
void BlendBlock(const uint8_t* __restrict from, uint8_t* __restrict to) {
  for (int k = 0; k < kBlock; ++k) {
    const uint8_t p = from[k];
    to[k] = p != 0 ? p : to[k];
  }
}

// One row of `count` pixels: whole blocks, the rest in blocks of half the
// size and so down to 8, then pixel by pixel. Nothing is read back that
// the row has just written, which would stall the stores.
template <int kBlock>
void BlendRow(const uint8_t* __restrict from, uint8_t* __restrict to, int count) {
  int j = 0;
  for (; j + kBlock <= count; j += kBlock) BlendBlock<kBlock>(from + j, to + j);
  if constexpr (kBlock > 8) {
    BlendRow<kBlock / 2>(from + j, to + j, count - j);
  } else {
    for (; j < count; ++j)
      if (from[j] != 0) to[j] = from[j];
  }
}

void DrawFrameRows(const uint8_t* source, int sourceStride, uint8_t* destination, int rows, int count) {
  for (int i = 0; i < rows; ++i)
    BlendRow<kBlendBlock>(source + i * sourceStride, destination + i * kScreenWidth, count);
}

}  // namespace

AnimationRecord& Animation(int number) {
  if (number < 1 || number > kAnimationCount) RuntimeError(kRangeCheckError);
  return animationTable[number - 1];
}

void ReadAnimationHeader(std::string_view fileName) {
  FileHandle file;
  if (FileOpenRead(fileName, file) != 0) return;
  IoCheck(FileRead(file, &header, sizeof header));
  ApplySizeTag();
  IoCheck(FileClose(file));
}

bool LoadAnimation(std::string_view fileName, AnimationRecord& record) {
  FileHandle file;
  if (FileOpenRead(fileName, file) != 0) return false;
  ReadAnimationHeader(fileName);

  const auto frames = static_cast<uint16_t>(header.frameCountField - 1);
  const uint32_t frameBytes = uint32_t{header.width} * header.height;
  const bool acceptable = std::string_view(header.identifier, sizeof header.identifier) == "animation" &&
                          uint64_t{FreeMemory()} >= uint64_t{frames} * frameBytes && frames <= kMaxFrames &&
                          // Larger frames cannot be sized in 16 bits; such files are refused
                          // rather than decoded into blocks too small for them.
                          frameBytes <= kMaxFrameBytes;
  if (!acceptable) {
    IoCheck(FileClose(file));
    return false;
  }

  for (int k = 1; k <= frames; ++k) {
    auto* block = static_cast<uint8_t*>(AllocateBlock(frameBytes));
    // A frame smaller than its block leaves the rest transparent.
    if (frameBytes > 0) std::memset(block, 0, frameBytes);
    record.frames[k] = block;
    LoadPcx(fileName, header.frameOffsets[k - 1], block, frameBytes);
  }
  IoCheck(FileClose(file));

  record.frameCount = static_cast<uint8_t>(frames);
  record.currentFrame = 1;
  record.x = 0;
  record.y = 0;
  record.width = header.width;
  record.height = header.height;
  record.attribute = header.attribute;
  FindFrameBoxes(record);
  return true;
}

void FindFrameBoxes(AnimationRecord& record) {
  const int width = record.width;
  const int height = record.height;
  const int frames = std::min<int>(record.frameCount, kMaxFrames);
  for (int k = 1; k <= frames; ++k) {
    const uint8_t* pixels = record.frames[k];
    int firstRow = height, endRow = 0, firstColumn = width, endColumn = 0;
    for (int i = 0; pixels != nullptr && i < height; ++i) {
      const uint8_t* row = pixels + i * width;
      int first = 0;
      while (first < width && row[first] == 0) ++first;
      if (first == width) continue;
      int end = width;
      while (row[end - 1] == 0) --end;
      firstRow = std::min(firstRow, i);
      endRow = i + 1;
      firstColumn = std::min(firstColumn, first);
      endColumn = std::max(endColumn, end);
    }
    if (firstRow >= endRow) {
      record.boxes[k] = FrameBox{0, 0, 0, 0};
      continue;
    }
    // Widened to whole vector blocks where the frame allows: the
    // transparent pixels taken in change nothing, and whole blocks are
    // cheaper than a tail.
    const int columns = std::min(width, (endColumn - firstColumn + kBlendBlock - 1) / kBlendBlock * kBlendBlock);
    firstColumn = std::min(firstColumn, width - columns);
    record.boxes[k] = FrameBox{static_cast<uint16_t>(firstRow), static_cast<uint16_t>(endRow),
                               static_cast<uint16_t>(firstColumn), static_cast<uint16_t>(firstColumn + columns)};
  }
  record.boxed = true;
}

void FreeAnimation(AnimationRecord& record) {
  const uint32_t frameBytes = uint32_t{record.width} * record.height;
  for (int k = 1; k <= record.frameCount; ++k) {
    if (record.frames[k] == nullptr) continue;
    ReleaseBlock(record.frames[k], frameBytes);
    record.frames[k] = nullptr;
  }
}

void DrawAnimation(AnimationRecord& record, FrameBuffer& target) {
  const int frame = record.currentFrame;
  // The table has room for 100 frames, whatever a record made by hand says.
  const int frames = std::min<int>(record.frameCount, kMaxFrames);
  const uint8_t* pixels = frame >= 1 && frame <= frames ? record.frames[frame] : nullptr;
  if (pixels != nullptr) {
    const int width = record.width;
    const FrameBox box = record.boxed ? record.boxes[frame] : FrameBox{0, record.height, 0, record.width};
    // The play field is clipped once, for the whole frame.
    const int firstRow = std::max<int>(box.firstRow, kFieldTop - record.y);
    const int endRow = std::min<int>(box.endRow, kFieldBottom + 1 - record.y);
    const int firstColumn = std::max<int>(box.firstColumn, kFieldLeft - record.x);
    const int endColumn = std::min<int>(box.endColumn, kFieldRight + 1 - record.x);
    if (firstRow < endRow && firstColumn < endColumn)
      DrawFrameRows(pixels + firstRow * width + firstColumn, width,
                    target.pixels + (record.y + firstRow) * kScreenWidth + record.x + firstColumn, endRow - firstRow,
                    endColumn - firstColumn);
  }
  record.currentFrame = static_cast<uint8_t>(record.currentFrame + 1);
  if (record.currentFrame > record.frameCount) record.currentFrame = 1;
}

void SetAnimationPosition(AnimationRecord& record, int16_t x, int16_t y) {
  record.x = x;
  record.y = y;
}

void SetAnimationFrame(AnimationRecord& record, uint8_t frame) {
  record.currentFrame = frame;
  // Equality, not greater-than: the last frame is never chosen this way.
  if (record.currentFrame == record.frameCount) record.currentFrame = 1;
}
