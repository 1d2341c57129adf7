// What changed between two pictures of the screen, for a backend that
// shows only that (the window, the page). Pixels are compared as DAC
// indices: a palette change changes every pixel's colour, so a backend
// whose palette changed takes the whole picture instead.
#pragma once

#include <vector>

#include "platform/machine/machine.h"

namespace machine {

// A rectangle of a picture, in its pixels.
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// The rows from the first that differs to the last that does, as a
// rectangle the picture's width across; empty (height 0) when none does.
// Pictures of different sizes (a mode change) differ everywhere.
PictureRect ChangedRows(const Picture& before, const Picture& after);

// Rectangles that together hold every pixel that differs: the picture is
// cut into tiles of `tileWidth` x `tileHeight` (the last ones smaller),
// and the changed tiles of each row of tiles are joined into runs; a run
// the same as the one just above it joins that. In order, top to bottom,
// left to right; none when the pictures are the same.
std::vector<PictureRect> ChangedRects(const Picture& before, const Picture& after, int tileWidth, int tileHeight);

}  // namespace machine
