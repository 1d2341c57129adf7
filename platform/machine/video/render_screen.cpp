// The screen as a person would see it, as DAC indices: mode 13h as it is,
// the text modes drawn cell by cell with the text font; and the colours
// the DAC gives them.
#include <algorithm>
#include <cstddef>

#include "platform/machine/machine.h"
#include "platform/machine/video/text_font.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr int kCellHeight = 16;
// Both text widths fill this: 80 cells of 9 pixels or 40 of 18.
constexpr int kTextWidth = 720;
constexpr int kTextHeight = kTextRows * kCellHeight;
// Counted from 0 within the 16 lines of a cell, so the cursor is a bar with one free line below
// it.
constexpr int kCursorFirstLine = 13, kCursorLastLine = 14;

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
      // Two bytes a cell, the character and then its attribute.
      const size_t cell = 2 * (static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column));
      const uint8_t code = text[cell];
      const uint8_t attribute = text[cell + 1];
      const uint8_t foreground = TextColourDacIndex(attribute & 0x0F);
      // All four high bits go to the background, so bit 7 picks a colour here and nothing blinks.
      // Attribute 0x1F is colour 15 on colour 1.
      const uint8_t background = TextColourDacIndex(attribute >> 4);
      const Glyph& glyph = TextGlyph(code);
      for (int y = 0; y < kCellHeight; ++y) {
        const uint8_t bits = glyph[static_cast<size_t>(y)];
        // The first of the cell's pixels on this line. With 40 columns the last cell starts at 39
        // * 18 = 702 and ends at the picture's edge, 720.
        uint8_t* line = picture.pixels.data() + static_cast<size_t>(row * kCellHeight + y) * kTextWidth +
                        static_cast<size_t>(column * cellWidth);
        // The font has eight bits a row, the leftmost in 0x80; the ninth pixel has no bit of its
        // own and is worked out from the code.
        for (int x = 0; x < 9; ++x) {
          bool set;
          if (x < 8) set = (bits & (0x80 >> x)) != 0;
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

// In graphics mode, or with the position off the page, the result is a default TextCursor. The
// range check also keeps the read of the attribute inside the page.
TextCursor CurrentTextCursor() {
  TextCursor cursor;
  if (Mode() == kGraphicsMode) return cursor;
  const int columns = TextColumns(), column = CursorColumn(), row = CursorRow();
  if (row < 0 || row >= kTextRows || column < 0 || column >= columns) return cursor;
  const uint8_t attribute = Text()[2 * static_cast<size_t>(row * columns + column) + 1];
  cursor.column = column;
  cursor.row = row;
  cursor.columns = columns;
  // The cursor takes the foreground colour of the cell it stands on.
  cursor.colour = TextColourDacIndex(attribute & 0x0F);
  return cursor;
}

void DrawTextCursor(Picture& picture, const TextCursor& cursor) {
  if (cursor.row < 0 || cursor.column < 0 || cursor.columns <= 0) return;
  // Only a picture of the text page's size is drawn on, so a cursor kept from a text mode leaves a
  // picture of another size alone.
  if (picture.width != kTextWidth || picture.height != kTextHeight) return;
  const int cellWidth = kTextWidth / cursor.columns;
  for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
    uint8_t* out = picture.pixels.data() + static_cast<size_t>(cursor.row * kCellHeight + line) * kTextWidth +
                   static_cast<size_t>(cursor.column * cellWidth);
    std::fill(out, out + cellWidth, cursor.colour);
  }
}

// The cursor goes on last, over the finished cells, and only into the returned copy; the text page
// is not touched.
Picture RenderScreen(bool cursorOn) {
  Picture picture = RenderScreen();
  if (cursorOn) DrawTextCursor(picture, CurrentTextCursor());
  return picture;
}

// `dac` must hold 768 bytes, red, green and blue for each entry: entry 255 is read from bytes 765
// to 767.
std::array<Colour, 256> Colours(const uint8_t* dac) {
  std::array<Colour, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = {DacTo8Bit(dac[3 * i]), DacTo8Bit(dac[3 * i + 1]), DacTo8Bit(dac[3 * i + 2])};
  return colours;
}

Picture RenderScreen() {
  Picture picture;
  RenderScreen(picture);
  return picture;
}

void RenderScreen(Picture& picture) {
  if (Mode() == kGraphicsMode) {
    picture.width = kScreenWidth;
    picture.height = kScreenHeight;
    // Assigning into the caller's vector lets a picture that is used again keep its storage from
    // frame to frame.
    picture.pixels.assign(Display(), Display() + kScreenBytes);
    return;
  }
  picture = RenderText();
}

}  // namespace machine
