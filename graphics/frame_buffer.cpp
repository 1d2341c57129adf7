/*
 * Holds three off-screen picture buffers and draws the crosshair into a page. The work, background
 * and gun picture buffers sit behind file-level pointers that are null until
 * AllocatePictureBuffers runs and again after ReleasePictureBuffers, so the page references they
 * give are usable only in between. The display is reached through the same FrameBuffer type, which
 * lets clearing and copying serve it too; those two then report the write to the platform.
 */
#include "graphics/frame_buffer.h"

#include <cstring>

namespace {

FrameBuffer* workBuffer = nullptr;
FrameBuffer* backgroundBuffer = nullptr;
uint8_t* gunPictureBuffer = nullptr;

uint8_t crosshairShape = 1;

constexpr int kCrosshairSize = 9;

// The shapes as drawn on screen: '#' is a set cell. The centre cell is
// clear in every shape so the aiming point itself stays visible.
constexpr const char* kCrosshairRows[kCrosshairShapes][kCrosshairSize] = {
    {".........", "....#....", "....#....", "...#.#...", ".##...##.", "...#.#...", "....#....", "....#....",
     "........."},
    {"....#....", "....#....", "....#....", "...###...", "####.####", "...###...", "....#....", "....#....",
     "....#...."},
    {"#..###..#", ".#.....#.", "..#...#..", "#..#.#..#", "#.......#", "#..#.#..#", "..#...#..", ".#.....#.",
     "#..###..#"},
    {"...###...", "..#.#.#..", ".#..#..#.", "#...#...#", "####.####", "#...#...#", ".#..#..#.", "..#.#.#..",
     "...###..."},
    {".#######.", "##.....##", "#.#...#.#", "#..###..#", "#..#.#..#", "#..###..#", "#.#...#.#", "##.....##",
     ".#######."},
};

using ShapeTable = uint8_t[kCrosshairShapes][kCrosshairSize][kCrosshairSize];

// Turns the text rows into 0/1 cells during compilation, so drawing tests a byte and no start-up
// step is needed.
struct CrosshairTable {
  ShapeTable cells{};
  constexpr CrosshairTable() {
    for (int n = 0; n < kCrosshairShapes; ++n)
      for (int i = 0; i < kCrosshairSize; ++i)
        for (int j = 0; j < kCrosshairSize; ++j) cells[n][i][j] = kCrosshairRows[n][i][j] == '#' ? 1 : 0;
  }
};
constexpr CrosshairTable kCrosshair;

// Compares addresses, so the write is reported only when the destination is the display itself;
// off-screen pages pass silently.
void NoteDisplayWrite(const FrameBuffer& destination) {
  if (destination.pixels == DisplayMemory()) DisplayWritten(kScreenBytes);
}

FrameBuffer* AllocatePage() {
  auto* page = static_cast<FrameBuffer*>(AllocateBlock(sizeof(FrameBuffer)));
  ClearBuffer(*page);
  return page;
}

}  // namespace

FrameBuffer& DisplayPage() { return *reinterpret_cast<FrameBuffer*>(DisplayMemory()); }

FrameBuffer& WorkBuffer() { return *workBuffer; }
FrameBuffer& BackgroundBuffer() { return *backgroundBuffer; }
uint8_t* GunPictureBuffer() { return gunPictureBuffer; }

void AllocatePictureBuffers() {
  workBuffer = AllocatePage();
  gunPictureBuffer = static_cast<uint8_t*>(AllocateBlock(kGunPictureBytes));
  std::memset(gunPictureBuffer, 0, kGunPictureBytes);
  backgroundBuffer = AllocatePage();
}

// The null checks and the reset make a second call, or one before allocation, release nothing;
// each size matches the one allocated.
void ReleasePictureBuffers() {
  if (workBuffer != nullptr) ReleaseBlock(workBuffer, sizeof(FrameBuffer));
  if (gunPictureBuffer != nullptr) ReleaseBlock(gunPictureBuffer, kGunPictureBytes);
  if (backgroundBuffer != nullptr) ReleaseBlock(backgroundBuffer, sizeof(FrameBuffer));
  workBuffer = nullptr;
  gunPictureBuffer = nullptr;
  backgroundBuffer = nullptr;
}

void ClearBuffer(FrameBuffer& target) {
  std::memset(target.pixels, 0, kScreenBytes);
  NoteDisplayWrite(target);
}

void CopyBuffer(const FrameBuffer& source, FrameBuffer& destination) {
  std::memcpy(destination.pixels, source.pixels, kScreenBytes);
  NoteDisplayWrite(destination);
}

uint8_t CrosshairShape() { return crosshairShape; }
// Stores any number unchecked; DrawCrosshair tests the range.
void SetCrosshairShape(uint8_t shape) { crosshairShape = shape; }

void DrawCrosshair(int16_t x, int16_t y, uint8_t colour, FrameBuffer& target) {
  // A shape number the menu never produces has no cells to draw.
  if (crosshairShape < 1 || crosshairShape > kCrosshairShapes) return;
  const auto& shape = kCrosshair.cells[crosshairShape - 1];
  for (int i = 0; i < kCrosshairSize; ++i) {
    // A negative coordinate wraps to a large unsigned value, so one comparison clips both edges:
    // with y = -3, i = 0 gives 65533 and is skipped, while i = 3 lands on screen row 0.
    const auto row = static_cast<uint16_t>(y + i);
    if (row >= kScreenHeight) continue;
    for (int j = 0; j < kCrosshairSize; ++j) {
      const auto column = static_cast<uint16_t>(x + j);
      if (shape[i][j] == 0 || column >= kScreenWidth) continue;
      target.pixels[row * kScreenWidth + column] = colour;
    }
  }
}
