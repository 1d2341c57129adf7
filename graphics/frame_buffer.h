// 320x200 pages of palette indices, the picture buffers and the crosshair.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct FrameBuffer {
  uint8_t pixels[kScreenBytes];
};
static_assert(sizeof(FrameBuffer) == 64000);

constexpr int kGunWidth = 64;
constexpr int kGunHeight = 40;
constexpr uint32_t kGunPictureBytes = kGunWidth * kGunHeight;

// The visible mode-13h page.
FrameBuffer& DisplayPage();
// The pages the start-up allocates and ShutDown releases.
FrameBuffer& WorkBuffer();
FrameBuffer& BackgroundBuffer();
uint8_t* GunPictureBuffer();  // 64x40, stride 64

// Allocates the work buffer, the gun picture buffer and the background
// buffer in that order, each cleared over its own size.
void AllocatePictureBuffers();
void ReleasePictureBuffers();

void ClearBuffer(FrameBuffer& target);
void CopyBuffer(const FrameBuffer& source, FrameBuffer& destination);

constexpr uint8_t kCrosshairShapes = 5;
// Crosshair shape number 1..kCrosshairShapes; 1 after the start-up.
uint8_t CrosshairShape();
void SetCrosshairShape(uint8_t shape);
// The current shape's 9x9 square with its top-left cell at (x, y), clipped.
void DrawCrosshair(int16_t x, int16_t y, uint8_t colour, FrameBuffer& target);
