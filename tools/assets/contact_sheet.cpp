/*
 * Lays out the backdrop, the gun, the palette and the frames of each animation on one RGB image
 * and writes it as a PNG. The image is allocated at its full size, so the layout is worked out
 * once for the height and then repeated while drawing. The two passes must use the same
 * arithmetic, or the last rows would be cut off or leave empty space.
 */
#include "tools/assets/contact_sheet.h"

#include "board/core/dac_colour.h"
#include "tools/assets/palette.h"
#include "tools/assets/png_file.h"

namespace assets {
namespace {

struct Rgb8 {
  uint8_t r, g, b;
};

// As the game shows a DAC entry.
Rgb8 Shown(uint8_t index) {
  const Rgb& c = GamePalette()[index];
  return {board::DacTo8Bit(c.r), board::DacTo8Bit(c.g), board::DacTo8Bit(c.b)};
}

// Rows run from the top, three bytes a pixel without padding.
class Sheet {
 public:
  Sheet(int width, int height) : width_(width), height_(height), rgb_(static_cast<size_t>(width) * height * 3) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Put(x, y, {28, 28, 32});
  }

  // Points outside the sheet are dropped, so a picture that overhangs is clipped.
  void Put(int x, int y, Rgb8 c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }

  // Columns scaled by `scale`, rows by 1.2 * scale, as on a 4:3 screen.
  // Index 0 of a frame shows as a checkerboard.
  void Draw(const Picture& picture, int left, int top, int scale, bool transparentZero) {
    const int outHeight = ScaledHeight(picture.height, scale);
    for (int oy = 0; oy < outHeight; ++oy) {
      // The inverse of ScaledHeight, always below the picture's height. At scale 2, twelve output
      // rows show five source rows, repeated 3, 2, 3, 2 and 2 times.
      const int y = oy * 5 / (6 * scale);
      for (int ox = 0; ox < picture.width * scale; ++ox) {
        const uint8_t index = picture.At(ox / scale, y);
        if (index == 0 && transparentZero) {
          const bool dark = ((ox / 4) + (oy / 4)) % 2 == 0;
          Put(left + ox, top + oy, dark ? Rgb8{44, 44, 50} : Rgb8{60, 60, 68});
        } else {
          Put(left + ox, top + oy, Shown(index));
        }
      }
    }
  }

  // Multiplies before dividing, to lose only the final fraction: 200 rows at scale 2 give 480.
  static int ScaledHeight(int height, int scale) { return height * scale * 6 / 5; }

  bool Write(const std::string& path, std::string& error) const {
    return WritePng(path, width_, height_, 3, rgb_, error);
  }

 private:
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

constexpr int kMargin = 16, kGap = 8, kWidth = 1600;

}  // namespace

bool WriteContactSheet(const std::string& path, const Picture& preparedBackdrop, const Picture& gun,
                       const std::vector<Animation>& animations, std::string& error) {
  constexpr int kFrameScale = 2;
  // Lay out first, to know the height.
  const int backdropHeight = Sheet::ScaledHeight(preparedBackdrop.height, 2);
  int height = kMargin + backdropHeight + kMargin;
  for (const Animation& a : animations) {
    const int pitch = a.width * kFrameScale + kGap;
    // The last frame of a row needs no gap after it, so one is added to the space. Frames 32 wide
    // have a pitch of 72, and 1576 / 72 gives 21 a row. Widths up to 784 still give at least one.
    const int perRow = (kWidth - 2 * kMargin + kGap) / pitch;
    // Rounded up: 22 frames at 21 a row take 2 rows, and no frames take none.
    const int rows = (static_cast<int>(a.frames.size()) + perRow - 1) / perRow;
    height += rows * (Sheet::ScaledHeight(a.height, kFrameScale) + kGap) + kMargin;
  }
  Sheet sheet(kWidth, height);
  sheet.Draw(preparedBackdrop, kMargin, kMargin, 2, false);
  int left = kMargin + preparedBackdrop.width * 2 + 2 * kMargin;
  sheet.Draw(gun, left, kMargin, 4, true);
  // The palette, sixteen entries a row.
  const int swatch = 18, paletteTop = kMargin + Sheet::ScaledHeight(gun.height, 4) + kMargin;
  for (int i = 0; i < 256; ++i)
    for (int y = 0; y < swatch - 2; ++y)
      for (int x = 0; x < swatch - 2; ++x)
        sheet.Put(left + (i % 16) * swatch + x, paletteTop + (i / 16) * swatch + y, Shown(static_cast<uint8_t>(i)));

  int top = kMargin + backdropHeight + kMargin;
  for (const Animation& a : animations) {
    const int pitch = a.width * kFrameScale + kGap;
    const int perRow = (kWidth - 2 * kMargin + kGap) / pitch;
    const int rowPitch = Sheet::ScaledHeight(a.height, kFrameScale) + kGap;
    for (size_t k = 0; k < a.frames.size(); ++k)
      sheet.Draw(a.frames[k], kMargin + static_cast<int>(k % perRow) * pitch,
                 top + static_cast<int>(k / perRow) * rowPitch, kFrameScale, true);
    const int rows = (static_cast<int>(a.frames.size()) + perRow - 1) / perRow;
    // Must advance by just what the height loop added for this animation.
    top += rows * rowPitch + kMargin;
  }
  return sheet.Write(path, error);
}

}  // namespace assets
