// The VGA as the BIOS leaves it: the mode, display and text memory, and the
// DAC with its index/data port behaviour and each mode's default colours.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr int kMaxTextBytes = kTextRows * 80 * 2;

uint8_t mode = kTextMode80;
// On a cache line, like the pages of the heap: whole-page copies run faster.
alignas(64) std::array<uint8_t, kScreenBytes> display{};
std::array<uint8_t, kMaxTextBytes> text{};
internal::TextCursor cursor;

// The DAC: 256 entries of 6-bit red, green, blue. The ports address it one
// component at a time; an index port write restarts the component count.
struct DacPorts {
  std::array<uint8_t, 768> entries{};
  uint8_t writeIndex = 0;
  uint8_t readIndex = 0;
  int writeComponent = 0;
  int readComponent = 0;
} dac;

void OutWriteIndex(uint8_t index) {  // port 3C8h
  dac.writeIndex = index;
  dac.writeComponent = 0;
}

void OutReadIndex(uint8_t index) {  // port 3C7h
  dac.readIndex = index;
  dac.readComponent = 0;
}

void OutData(uint8_t value) {  // port 3C9h, written
  dac.entries[dac.writeIndex * 3 + dac.writeComponent] = value & 0x3F;
  if (++dac.writeComponent == 3) {
    dac.writeComponent = 0;
    ++dac.writeIndex;  // wraps at 256 like the hardware
  }
}

uint8_t InData() {  // port 3C9h, read
  uint8_t value = dac.entries[dac.readIndex * 3 + dac.readComponent];
  if (++dac.readComponent == 3) {
    dac.readComponent = 0;
    ++dac.readIndex;
  }
  return value;
}

void SetEntry(int index, uint8_t red, uint8_t green, uint8_t blue) {
  dac.entries[index * 3] = red;
  dac.entries[index * 3 + 1] = green;
  dac.entries[index * 3 + 2] = blue;
}

// Text modes: the 64 EGA colours, bits 0-2 the primary blue, green, red
// (42 each), bits 3-5 the secondary ones (21 each).
void LoadTextPalette() {
  dac.entries.fill(0);
  for (int i = 0; i < 64; ++i) {
    auto component = [i](int primaryBit, int secondaryBit) {
      return static_cast<uint8_t>(42 * ((i >> primaryBit) & 1) + 21 * ((i >> secondaryBit) & 1));
    };
    SetEntry(i, component(2, 5), component(1, 4), component(0, 3));
  }
}

// Mode 13h: the VGA BIOS's 256-colour table.
void LoadGraphicsPalette() {
  static constexpr uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Nine blocks of a 24-hue wheel: three intensities, three saturations.
  // Each row: the five component steps from the low to the high value.
  static constexpr uint8_t kSteps[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                           {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                           {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // The wheel from blue over magenta, red, yellow and green back to cyan,
  // as step numbers of red, green, blue.
  static constexpr uint8_t kWheel[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                            {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                            {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                            {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  dac.entries.fill(0);
  for (int i = 0; i < 16; ++i) SetEntry(i, kCga[i][0], kCga[i][1], kCga[i][2]);
  for (int i = 0; i < 16; ++i) SetEntry(16 + i, kGreys[i], kGreys[i], kGreys[i]);
  for (int block = 0; block < 9; ++block) {
    for (int hue = 0; hue < 24; ++hue) {
      const uint8_t* step = kSteps[block];
      SetEntry(32 + block * 24 + hue, step[kWheel[hue][0]], step[kWheel[hue][1]], step[kWheel[hue][2]]);
    }
  }
  // Entries 248-255 stay black.
}

void ClearText() {
  for (int i = 0; i < kMaxTextBytes; i += 2) {
    text[i] = ' ';
    text[i + 1] = 0x07;
  }
}

}  // namespace

uint8_t Mode() { return mode; }
int TextColumns() { return mode == kTextMode40 ? 40 : 80; }
const uint8_t* Display() { return display.data(); }
const uint8_t* Text() { return text.data(); }
int CursorColumn() { return cursor.column; }
int CursorRow() { return cursor.row; }
const uint8_t* Dac() { return dac.entries.data(); }

uint8_t TextColourDacIndex(uint8_t colour) {
  static constexpr uint8_t kIndex[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  return kIndex[colour & 0x0F];
}

namespace internal {

TextCursor& Cursor() { return cursor; }
uint8_t* TextMemory() { return text.data(); }

void ResetVideo() {
  mode = kTextMode80;
  display.fill(0);
  ClearText();
  cursor = {};
  dac = {};
  LoadTextPalette();
}

}  // namespace internal

}  // namespace machine

using machine::internal::EnterOperation;

void SetVideoMode(uint8_t newMode) {
  EnterOperation();
  // The BIOS ignores a mode it does not know.
  if (newMode != kTextMode40 && newMode != kTextMode80 && newMode != kGraphicsMode) return;
  machine::mode = newMode;
  machine::display.fill(0);
  machine::ClearText();
  machine::cursor = {};
  machine::internal::ConsoleCursorHomed();
  if (newMode == kGraphicsMode) {
    machine::LoadGraphicsPalette();
  } else {
    machine::LoadTextPalette();
  }
}

uint8_t CurrentVideoMode() {
  EnterOperation();
  return machine::mode;
}

uint8_t* DisplayMemory() {
  EnterOperation();
  return machine::display.data();
}

uint8_t* TextPage() {
  EnterOperation();
  return machine::text.data();
}

void SetDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  EnterOperation();
  machine::OutWriteIndex(index);
  machine::OutData(red);
  machine::OutData(green);
  machine::OutData(blue);
}

void GetDacColour(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  EnterOperation();
  machine::OutReadIndex(index);
  red = machine::InData();
  green = machine::InData();
  blue = machine::InData();
}

void SetDacBlock(uint8_t first, uint16_t count, const uint8_t* table) {
  EnterOperation();
  // The BIOS streams the triples through the data port: past entry 255 the
  // index wraps to 0.
  machine::OutWriteIndex(first);
  for (uint32_t i = 0; i < static_cast<uint32_t>(count) * 3; ++i) machine::OutData(table[i]);
}

namespace machine {

void ShowScreen(const ScreenState& state) {
  mode = state.mode;
  const size_t bytes = state.memory.size();
  if (state.IsText()) {
    std::memcpy(text.data(), state.memory.data(), std::min(bytes, text.size()));
    cursor = {std::max(state.cursorColumn, 0), std::max(state.cursorRow, 0)};
  } else {
    std::memcpy(display.data(), state.memory.data(), std::min(bytes, display.size()));
  }
  std::memcpy(dac.entries.data(), state.dac.data(), kDacBytes);
}

}  // namespace machine
