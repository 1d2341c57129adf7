/*
 * Runs the start menu: each pass redraws the whole screen from the background buffer, reads a key
 * and applies it to the selection or a setting, so a change shows on the next pass. Only START and
 * QUIT end the loop. The mouse speed is kept here and StartLevel reads it through MouseSpeed to
 * set the mouse ratio; the crosshair shape is held outside and only stepped on here.
 */
#include "game/menu.h"

#include <string>
#include <string_view>

#include "graphics/font.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "services/event_log.h"
#include "services/number_text.h"

namespace {

constexpr int kItemCount = 4;
// Padded on the left to 12 characters so that the items end in one column.
constexpr std::string_view kMenuItems[kItemCount] = {
    "       START",
    " MOUSE SPEED",
    "MOUSE CURSOR",
    "        QUIT",
};
// Items count from 1, so the text of item n is kMenuItems[n - 1].
constexpr int kItemStart = 1;
constexpr int kItemMouseSpeed = 2;
constexpr int kItemMouseCursor = 3;
constexpr int kItemQuit = 4;

constexpr int16_t kItemX = 30;
constexpr uint8_t kItemColour = 1;
constexpr uint8_t kHighlightColour = 15;
constexpr uint8_t kSettingColour = 240;

constexpr uint8_t kCursorUp = 72;
constexpr uint8_t kCursorDown = 80;

uint8_t mouseSpeed = kMouseSlow;

// Item 1 lies at 108, item 2 at 116, the fixed row where DrawMenu puts SLOW or FAST; moving the
// items means moving that too.
int16_t ItemY(int item) { return static_cast<int16_t>(100 + 8 * item); }

void DrawMenu(FrameBuffer& page) {
  for (int item = 1; item <= kItemCount; ++item) DrawText(kMenuItems[item - 1], kItemX, ItemY(item), kItemColour, page);
  if (mouseSpeed == kMouseSlow) DrawText("SLOW", 105, 116, kSettingColour, page);
  if (mouseSpeed == kMouseFast) DrawText("FAST", 105, 116, kSettingColour, page);
  DrawCrosshair(110, 123, kSettingColour, page);
}

// Draws over the same text, so it must follow DrawMenu.
void DrawMenuHighlight(int selected, FrameBuffer& page) {
  DrawText(kMenuItems[selected - 1], kItemX, ItemY(selected), kHighlightColour, page);
}

}  // namespace

uint8_t MouseSpeed() { return mouseSpeed; }

uint8_t RunMenu() {
  LogLine("[menu] started.");
  uint8_t result = kMenuStart;
  int selected = kItemStart;
  // Each call starts again at slow, while the crosshair shape carries over.
  mouseSpeed = kMouseSlow;
  bool ended = false;
  while (!ended) {
    FrameBuffer& display = DisplayPage();
    CopyBuffer(BackgroundBuffer(), display);
    DrawMenu(display);
    DrawMenuHighlight(selected, display);

    const uint8_t key = ReadKey();
    if (key == kEnterKey) {
      switch (selected) {
        case kItemStart:
          result = kMenuStart;
          ended = true;
          break;
        case kItemMouseSpeed: mouseSpeed = mouseSpeed == kMouseSlow ? kMouseFast : kMouseSlow; break;
        case kItemMouseCursor: {
          const int next = CrosshairShape() + 1;
          // Shapes run from 1 to kCrosshairShapes, then wrap to 1.
          SetCrosshairShape(static_cast<uint8_t>(next > kCrosshairShapes ? 1 : next));
          break;
        }
        case kItemQuit:
          result = kMenuQuit;
          ended = true;
          break;
      }
    } else if (key == kExtendedKey) {
      // The scan code is a second read; left unread, it would be taken for a key of its own on the
      // next pass.
      const uint8_t scanCode = ReadKey();
      if (scanCode == kCursorUp) selected = selected == 1 ? kItemCount : selected - 1;
      if (scanCode == kCursorDown) selected = selected == kItemCount ? 1 : selected + 1;
    }
  }
  LogLine("[menu] " + NumberToText(result) + " returned.");
  return result;
}
