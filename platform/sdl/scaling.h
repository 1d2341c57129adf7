// Where the emulated screen goes in the window: a 4:3 picture, as a VGA
// monitor shows every mode, letterboxed in whatever size the window has.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sdl {

enum class ScaleMode {
  kSharp,    // whole-pixel nearest-neighbour upscale, then one short linear step to fit
  kInteger,  // whole multiples only, nearest-neighbour, no fitting
  kNearest,  // nearest-neighbour straight to the fitted size
  kSmooth,   // linear straight to the fitted size
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct Layout {
  Rect target;  // in output pixels
  // kSharp: the picture is first enlarged, nearest-neighbour, to this size
  // (whole multiples of the picture); 0 when there is no such step (the
  // output has room for no more than one of it in either direction).
  int prescaleWidth = 0, prescaleHeight = 0;
  bool linear = false;  // the filter of the last step onto the window
  bool operator==(const Layout&) const = default;
};

// The largest 4:3 rectangle centred in `outputWidth` x `outputHeight`.
inline Rect Letterbox(int outputWidth, int outputHeight) {
  Rect box;
  if (outputWidth <= 0 || outputHeight <= 0) return box;
  if (int64_t{outputWidth} * 3 <= int64_t{outputHeight} * 4) {
    box.w = outputWidth;
    box.h = static_cast<int>(int64_t{outputWidth} * 3 / 4);
  } else {
    box.h = outputHeight;
    box.w = static_cast<int>(int64_t{outputHeight} * 4 / 3);
  }
  box.x = (outputWidth - box.w) / 2;
  box.y = (outputHeight - box.h) / 2;
  return box;
}

namespace detail {

// Whole factors for the integer mode: for each vertical factor, largest
// first, the horizontal one that brings the shape nearest to 4:3; the
// first pair that fits. A narrow window gets a smaller picture, never a
// squashed one.
inline void IntegerFactors(int width, int height, int outputWidth, int outputHeight, int& fx, int& fy) {
  fx = fy = 0;
  auto aspectError = [&](int candidateX, int candidateY) {
    return std::abs(std::log(double(candidateX * width) / double(candidateY * height) * 3.0 / 4.0));
  };
  for (int candidateY = outputHeight / height; candidateY >= 1; --candidateY) {
    const double ideal = candidateY * 4.0 * height / (3.0 * width);
    int candidateX = std::max(1, static_cast<int>(ideal));
    if (aspectError(candidateX + 1, candidateY) < aspectError(candidateX, candidateY)) ++candidateX;
    if (candidateX * width <= outputWidth) {
      fx = candidateX;
      fy = candidateY;
      return;
    }
  }
}

// Sharp scaling's whole factor in one direction: the largest that fits;
// where that is 1 but the picture must still grow, 2, so that the linear
// step shrinks a little instead of stretching a pixel over two.
inline int SharpFactor(int size, int target) {
  const int whole = std::max(1, target / size);
  return whole == 1 && target > size ? 2 : whole;
}

}  // namespace detail

// The layout of a `width` x `height` picture in the output.
inline Layout ComputeLayout(ScaleMode mode, int width, int height, int outputWidth, int outputHeight) {
  Layout layout;
  const Rect box = Letterbox(outputWidth, outputHeight);
  layout.target = box;
  if (width <= 0 || height <= 0 || box.w == 0) return layout;
  switch (mode) {
    case ScaleMode::kSmooth: layout.linear = true; return layout;
    case ScaleMode::kNearest: return layout;
    case ScaleMode::kSharp: {
      const int fx = detail::SharpFactor(width, box.w);
      const int fy = detail::SharpFactor(height, box.h);
      layout.linear = true;
      // Once in each direction is no enlargement: the step is left out.
      if (fx == 1 && fy == 1) return layout;
      layout.prescaleWidth = fx * width;
      layout.prescaleHeight = fy * height;
      return layout;
    }
    case ScaleMode::kInteger: {
      int fx = 0, fy = 0;
      detail::IntegerFactors(width, height, outputWidth, outputHeight, fx, fy);
      // A window smaller than the picture gets it fitted instead.
      if (fx == 0 || fy == 0) return layout;
      layout.target.w = fx * width;
      layout.target.h = fy * height;
      layout.target.x = (outputWidth - layout.target.w) / 2;
      layout.target.y = (outputHeight - layout.target.h) / 2;
      return layout;
    }
  }
  return layout;
}

struct PointerUnits {
  int32_t x = 0, y = 0;
  bool over = false;  // the pointer is over the picture
  bool operator==(const PointerUnits&) const = default;
};

// Where a pointer at (`px`, `py`) output pixels is in the mouse driver's
// units over a `width` x `height` picture shown in `target`: two units a
// column across mode 13h's 320 (640 in all), one a row; clamped to the
// picture's edges when the pointer is beside it.
inline PointerUnits PointerOnPicture(int64_t px, int64_t py, const Rect& target, int width, int height) {
  PointerUnits units;
  if (target.w <= 0 || target.h <= 0 || width <= 0 || height <= 0) return units;
  units.over = px >= target.x && px < target.x + target.w && py >= target.y && py < target.y + target.h;
  const int64_t column = std::clamp<int64_t>((px - target.x) * width / target.w, 0, width - 1);
  const int64_t row = std::clamp<int64_t>((py - target.y) * height / target.h, 0, height - 1);
  units.x = static_cast<int32_t>(2 * column);
  units.y = static_cast<int32_t>(row);
  return units;
}

}  // namespace sdl
