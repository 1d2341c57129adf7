// The screen as a person would see it, as DAC indices: mode 13h as it is,
// the text modes drawn cell by cell with the text font.
#include <cstddef>

#include "platform/machine/machine.h"
#include "platform/machine/text_font.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr int kCellHeight = 16;
constexpr int kTextWidth = 720;
constexpr int kTextHeight = kTextRows * kCellHeight;

// A VGA's ninth column repeats the eighth for the line-drawing codes, so
// that horizontal lines join; otherwise it is background.
bool ExtendsIntoNinthColumn(uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

Picture RenderText() {
  Picture picture;
  picture.width = kTextWidth;
  picture.height = kTextHeight;
  picture.pixels.assign(static_cast<size_t>(kTextWidth) * kTextHeight, 0);
  const int columns = TextColumns();
  const int pixelWidth = columns == 40 ? 2 : 1;  // 40 columns: 18-pixel cells
  const int cellWidth = 9 * pixelWidth;
  const uint8_t* text = Text();
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Each cell is two bytes, the code and then the attribute: row 2, column 3 of 80 columns
      // lies at 2 * (160 + 3) = 326.
      const size_t cell = 2 * (static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column));
      const uint8_t code = text[cell];
      const uint8_t attribute = text[cell + 1];
      const uint8_t foreground = TextColourDacIndex(attribute & 0x0F);
      // All four upper bits choose the background, so bit 7 gives a colour here and not blinking:
      // 0x9E is colour 14 on colour 9.
      const uint8_t background = TextColourDacIndex(attribute >> 4);
      const Glyph& glyph = TextGlyph(code);
      for (int y = 0; y < kCellHeight; ++y) {
        const uint8_t bits = glyph[static_cast<size_t>(y)];
        uint8_t* line = picture.pixels.data() + static_cast<size_t>(row * kCellHeight + y) * kTextWidth +
                        static_cast<size_t>(column * cellWidth);
        for (int x = 0; x < 9; ++x) {
          bool set;
          // The glyph has only eight bits a line; at x = 8 the mask would be 0, so the ninth
          // column is decided separately.
          if (x < 8)
            set = (bits & (0x80 >> x)) != 0;
          else
            set = ExtendsIntoNinthColumn(code) && (bits & 0x01) != 0;
          const uint8_t colour = set ? foreground : background;
          for (int repeat = 0; repeat < pixelWidth; ++repeat) line[x * pixelWidth + repeat] = colour;
        }
      }
    }
  }
  return picture;
}

}  // namespace

Picture RenderScreen() {
  if (Mode() == kGraphicsMode) {
    Picture picture;
    picture.width = kScreenWidth;
    picture.height = kScreenHeight;
    // The pixels are copied, so later drawing does not alter the picture. They are DAC indices
    // already, whereas text attributes first go through TextColourDacIndex.
    picture.pixels.assign(Display(), Display() + kScreenBytes);
    return picture;
  }
  return RenderText();
}

}  // namespace machine
