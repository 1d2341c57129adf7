// Animation files, loaded records and their drawing.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/frame_buffer.h"

constexpr int kMaxFrames = 100;
constexpr int kAnimationHeaderBytes = 2113;
constexpr int kAnimationCount = 8;

struct AnimationRecord {
  uint8_t frameCount;
  uint8_t currentFrame;  // from 1
  int16_t x, y;
  uint16_t width, height;
  uint8_t attribute;
  uint8_t* frames[kMaxFrames + 1];  // entries 1..frameCount; W*H bytes each
};

// Record n (1..8) of the animation table.
AnimationRecord& Animation(int number);

void ReadAnimationHeader(std::string_view fileName);
bool LoadAnimation(std::string_view fileName, AnimationRecord& record);
void FreeAnimation(AnimationRecord& record);

// The play field: columns 7..311, rows 40..195.
void DrawAnimation(AnimationRecord& record, FrameBuffer& target);
void SetAnimationPosition(AnimationRecord& record, int16_t x, int16_t y);
void SetAnimationFrame(AnimationRecord& record, uint8_t frame);
