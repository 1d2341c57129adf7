// Animation files, loaded records and their drawing.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/frame_buffer.h"

constexpr int kMaxFrames = 100;
constexpr int kAnimationHeaderBytes = 2113;
constexpr int kAnimationCount = 8;

// Where a frame's opaque pixels lie: rows [firstRow, endRow), columns
// [firstColumn, endColumn); nothing when firstRow == endRow.
struct FrameBox {
  uint16_t firstRow, endRow, firstColumn, endColumn;
};

struct AnimationRecord {
  uint8_t frameCount;
  uint8_t currentFrame;  // from 1
  int16_t x, y;
  uint16_t width, height;
  uint8_t attribute;
  uint8_t* frames[kMaxFrames + 1];  // entries 1..frameCount; W*H bytes each
  // Set by the loader, so that drawing skips what is transparent anyway.
  // False (a record made by hand, or frames changed since) draws whole frames.
  bool boxed;
  FrameBox boxes[kMaxFrames + 1];  // entries 1..frameCount
};

// Record n (1..8) of the animation table.
AnimationRecord& Animation(int number);

// Leaves the file's header, with its size tag applied, in the one header
// block every load shares; a file that cannot be opened leaves it as it was.
void ReadAnimationHeader(std::string_view fileName);
// False, with nothing allocated and the record untouched, for a file that
// cannot be opened, is no animation, needs more than the free memory, has a
// frame-count field of 0 or above 101, or frames above 65535 bytes.
bool LoadAnimation(std::string_view fileName, AnimationRecord& record);
// Releases frame blocks 1..frameCount; the other fields keep their values.
void FreeAnimation(AnimationRecord& record);
// Finds the boxes of frames 1..frameCount and sets `boxed` (the loader
// calls it once the frames are decoded).
void FindFrameBoxes(AnimationRecord& record);

// The current frame at (x, y), clipped to the play field (columns 7..311,
// rows 40..195), index 0 transparent; then the next frame. A record without
// that frame draws nothing.
void DrawAnimation(AnimationRecord& record, FrameBuffer& target);
void SetAnimationPosition(AnimationRecord& record, int16_t x, int16_t y);
void SetAnimationFrame(AnimationRecord& record, uint8_t frame);
