#include "platform/sdl/frame_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace sdl {

namespace {

constexpr int kOne = 128;  // a whole weight: 7 bits, as SDL's stretch has

}  // namespace

std::vector<FrameScaler::Tap> FrameScaler::Taps(int size, int factor, int target, bool linear) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(0, target)));
  const int enlarged = size * factor;
  if (size <= 0 || factor <= 0 || target <= 0) return taps;
  if (!linear) {
    // Nearest: the source pixel under each target pixel's centre, in
    // 16.16 fixed point.
    const uint32_t step = (static_cast<uint32_t>(enlarged) << 16) / static_cast<uint32_t>(target);
    uint32_t position = step / 2;
    for (Tap& tap : taps) {
      tap.first = tap.second = std::min(enlarged - 1, static_cast<int>(position >> 16)) / factor;
      position += step;
    }
    return taps;
  }
  // Linear: the target pixel's centre in the source, rounded as SDL
  // rounds it (to match pixman), its two neighbours and a 7-bit fraction;
  // the edges take the edge pixel alone.
  const int step = static_cast<int>((static_cast<uint32_t>(enlarged) << 16) / static_cast<uint32_t>(target));
  const int64_t half = int64_t{step} * 0x8000;
  const int start = static_cast<int>((half + 0x8000) >> 16) - 0x8000;
  int64_t position = start;
  for (Tap& tap : taps) {
    int first = 0, second = 0, weight = 0;
    if (position < 0) {
      first = second = 0;
    } else if (static_cast<int>(position >> 16) > enlarged - 2) {
      first = second = enlarged - 1;
    } else {
      first = static_cast<int>(position >> 16);
      second = first + 1;
      weight = static_cast<int>((position >> 9) & (kOne - 1));
    }
    tap.first = first / factor;
    tap.second = second / factor;
    // The same pixel twice: its colour, whatever the weight.
    tap.weight = tap.first == tap.second ? 0 : weight;
    position += step;
  }
  return taps;
}

std::vector<std::pair<int, int>> FrameScaler::Reaches(const std::vector<Tap>& taps, int size) {
  std::vector<std::pair<int, int>> reaches(static_cast<size_t>(std::max(0, size)), {0, 0});
  for (int out = 0; out < static_cast<int>(taps.size()); ++out) {
    const Tap& tap = taps[static_cast<size_t>(out)];
    for (int in = tap.first; in <= tap.second; ++in) {
      auto& [first, end] = reaches[static_cast<size_t>(in)];
      if (first == end) first = out;
      end = out + 1;
    }
  }
  return reaches;
}

void FrameScaler::SetLayout(int width, int height, int fx, int fy, int targetWidth, int targetHeight, bool linear) {
  width_ = width;
  height_ = height;
  fx_ = fx;
  fy_ = fy;
  targetWidth_ = targetWidth;
  targetHeight_ = targetHeight;
  linear_ = linear;
  columns_ = Taps(width, fx, targetWidth, linear);
  rows_ = Taps(height, fy, targetHeight, linear);
  columnReach_ = Reaches(columns_, width);
  rowReach_ = Reaches(rows_, height);
  columnsPlain_ = std::all_of(columns_.begin(), columns_.end(), [](const Tap& t) { return t.weight == 0; });
  drawn_ = false;
}

bool FrameScaler::Matches(int width, int height, int fx, int fy, int targetWidth, int targetHeight, bool linear) const {
  return width == width_ && height == height_ && fx == fx_ && fy == fy_ && targetWidth == targetWidth_ &&
         targetHeight == targetHeight_ && linear == linear_;
}

std::pair<int, int> FrameScaler::Span(const std::vector<std::pair<int, int>>& reaches, int from, int to) {
  // The taps go forward: the first one read and the last one read are
  // the ends (some in between may be read by none when the picture shrinks).
  from = std::max(0, from);
  to = std::min(to, static_cast<int>(reaches.size()));
  auto read = [&](int in) { return reaches[static_cast<size_t>(in)].first != reaches[static_cast<size_t>(in)].second; };
  while (from < to && !read(from)) ++from;
  while (to > from && !read(to - 1)) --to;
  if (from == to) return {0, 0};
  return {reaches[static_cast<size_t>(from)].first, reaches[static_cast<size_t>(to - 1)].second};
}

Rect FrameScaler::Reach(const machine::PictureRect& changed) const {
  const auto [x0, x1] = Span(columnReach_, changed.x, changed.x + changed.width);
  const auto [y0, y1] = Span(rowReach_, changed.y, changed.y + changed.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

void FrameScaler::SumRow(const machine::Picture& picture, const Palette& palette, int row, int x0, int x1, int from,
                         int to, std::vector<uint16_t>& sums) const {
  if (sums.size() < static_cast<size_t>(x1 - x0) * 4) sums.resize(static_cast<size_t>(x1 - x0) * 4);
  const uint8_t* line = picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(picture.width);
  uint16_t* out = sums.data() + static_cast<size_t>(from - x0) * 4;
  for (int x = from; x < to; ++x, out += 4) {
    const Tap& tap = columns_[static_cast<size_t>(x)];
    const uint32_t a = palette[line[tap.first]], b = palette[line[tap.second]];
    const uint32_t wa = static_cast<uint32_t>(kOne - tap.weight), wb = static_cast<uint32_t>(tap.weight);
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint16_t>((a >> (8 * k) & 0xFF) * wa + (b >> (8 * k) & 0xFF) * wb);
  }
}

void FrameScaler::ColourRow(const machine::Picture& picture, const Palette& palette, int row, int x0, int x1, int from,
                            int to, std::vector<uint32_t>& colours) const {
  if (colours.size() < static_cast<size_t>(x1 - x0)) colours.resize(static_cast<size_t>(x1 - x0));
  const uint8_t* line = picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(picture.width);
  uint32_t* out = colours.data() - x0;
  for (int x = from; x < to; ++x) out[x] = palette[line[columns_[static_cast<size_t>(x)].first]];
}

void FrameScaler::Draw(const machine::Picture& picture, const Palette& palette, const Rect& part, uint8_t* pixels,
                       int pitch) {
  if (picture.width != width_ || picture.height != height_ ||
      picture.pixels.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_))
    return;
  const int x0 = std::max(0, part.x), x1 = std::min(targetWidth_, part.x + part.w);
  const int y0 = std::max(0, part.y), y1 = std::min(targetHeight_, part.y + part.h);
  if (x1 <= x0 || y1 <= y0) return;
  if (columnsPlain_) DrawPlainRows(picture, palette, x0, x1, y0, y1, pixels, pitch, nullptr);
  else
    DrawBlendedRows(picture, palette, x0, x1, y0, y1, pixels, pitch, nullptr);
}

Rect FrameScaler::DrawChanged(const machine::Picture& before, const machine::Picture& picture, const Palette& palette,
                              const machine::PictureRect& changed, uint8_t* pixels, int pitch) {
  const size_t size = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (picture.width != width_ || picture.height != height_ || picture.pixels.size() != size || before.width != width_ ||
      before.height != height_ || before.pixels.size() != size)
    return {};
  const int cx0 = std::max(0, changed.x), cx1 = std::min(width_, changed.x + changed.width);
  const int cy0 = std::max(0, changed.y), cy1 = std::min(height_, changed.y + changed.height);
  if (cx1 <= cx0 || cy1 <= cy0) return {};
  // Each picture row's changed columns, as the target columns they reach;
  // the hull of them all in the picture.
  changedColumns_.top = cy0;
  changedColumns_.reach.assign(static_cast<size_t>(cy1 - cy0), {0, 0});
  int left = cx1, right = cx0, top = cy1, bottom = cy0;
  for (int y = cy0; y < cy1; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
    const uint8_t* was = before.pixels.data() + row;
    const uint8_t* is = picture.pixels.data() + row;
    if (std::memcmp(was + cx0, is + cx0, static_cast<size_t>(cx1 - cx0)) == 0) continue;
    int first = cx0, end = cx1;
    while (was[first] == is[first]) ++first;
    while (was[end - 1] == is[end - 1]) --end;
    changedColumns_.reach[static_cast<size_t>(y - cy0)] = Span(columnReach_, first, end);
    left = std::min(left, first);
    right = std::max(right, end);
    top = std::min(top, y);
    bottom = y + 1;
  }
  if (right <= left) return {};
  const Rect part = Reach({left, top, right - left, bottom - top});
  if (part.w <= 0 || part.h <= 0) return {};
  if (columnsPlain_)
    DrawPlainRows(picture, palette, part.x, part.x + part.w, part.y, part.y + part.h, pixels, pitch, &changedColumns_);
  else
    DrawBlendedRows(picture, palette, part.x, part.x + part.w, part.y, part.y + part.h, pixels, pitch,
                    &changedColumns_);
  return part;
}

namespace {

// Output rows y0..y1, columns x0..x1: `narrow(tap, from, to)` cuts an
// output row's columns to those it must draw (none: from == to); a row
// that reads what the row above read is a copy of it (the same columns:
// they depend on the tap alone); otherwise `fill(row, line)` makes the
// line of a picture row across x0..x1 (the last two are kept: the rows an
// output row blends come in turn) and `draw(out, tap, upper, lower, from,
// to)` draws columns from..to (counted from x0) of the row from the line
// of its first picture row and, where it blends, of its second.
template <typename Tap, typename Line, typename Narrow, typename Fill, typename DrawRow>
void WalkRows(const std::vector<Tap>& rows, int x0, int x1, int y0, int y1, uint8_t* pixels, int pitch, Line& upper,
              Line& lower, Narrow narrow, Fill fill, DrawRow draw) {
  int upperRow = -1, lowerRow = -1;  // the picture rows whose lines are in `upper` and `lower`
  const Tap* previous = nullptr;     // the output row above, drawn in this walk
  for (int y = y0; y < y1; ++y) {
    const Tap& tap = rows[static_cast<size_t>(y)];
    int from = x0, to = x1;
    narrow(tap, from, to);
    if (from >= to) {
      previous = nullptr;
      continue;
    }
    auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch);
    if (previous != nullptr && previous->first == tap.first && previous->second == tap.second &&
        previous->weight == tap.weight) {
      std::memcpy(out + from, reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y - 1) * pitch) + from,
                  static_cast<size_t>(to - from) * sizeof(uint32_t));
      continue;
    }
    previous = &tap;
    if (tap.first != upperRow) {
      if (tap.first == lowerRow) {
        std::swap(upper, lower);
        std::swap(upperRow, lowerRow);
      } else {
        fill(tap.first, upper);
        upperRow = tap.first;
      }
    }
    if (tap.weight != 0 && tap.second != lowerRow) {
      fill(tap.second, lower);
      lowerRow = tap.second;
    }
    draw(reinterpret_cast<uint8_t*>(out + x0), tap, upper, lower, from - x0, to - x0);
  }
}

// The columns of an output row that read a changed pixel: those of its
// first picture row and, where it blends, of its second (their hull).
template <typename Tap, typename Changed>
void Narrow(const Changed* changed, const Tap& tap, int& from, int& to) {
  if (changed == nullptr) return;
  auto at = [&](int row) -> std::pair<int, int> {
    const int i = row - changed->top;
    if (i < 0 || i >= static_cast<int>(changed->reach.size())) return {0, 0};
    return changed->reach[static_cast<size_t>(i)];
  };
  std::pair<int, int> span = at(tap.first);
  if (tap.weight != 0) {
    const std::pair<int, int> second = at(tap.second);
    if (span.first == span.second) span = second;
    else if (second.first != second.second)
      span = {std::min(span.first, second.first), std::max(span.second, second.second)};
  }
  from = std::max(from, span.first);
  to = std::min(to, span.second);
}

// The columns of a picture row's line that an output row may read: an
// output row blends two neighbouring picture rows, so those that the row
// and its two neighbours changed.
template <typename Changed>
void FillRange(const Changed* changed, int row, int& from, int& to) {
  if (changed == nullptr) return;
  int first = 0, end = 0;
  for (int i = row - 1 - changed->top; i <= row + 1 - changed->top; ++i) {
    if (i < 0 || i >= static_cast<int>(changed->reach.size())) continue;
    const auto [inFirst, inEnd] = changed->reach[static_cast<size_t>(i)];
    if (inFirst == inEnd) continue;
    if (first == end) first = inFirst, end = inEnd;
    first = std::min(first, inFirst);
    end = std::max(end, inEnd);
  }
  from = std::max(from, first);
  to = std::min(to, end);
}

}  // namespace

// Most output rows are a picture row's colours as they are; the rows
// between two picture rows blend them, (c0 * (128 - w) + c1 * w) / 128
// for each component, which is what the two steps of the 7-bit weights
// give when the columns blend nothing.
void FrameScaler::DrawPlainRows(const machine::Picture& picture, const Palette& palette, int x0, int x1, int y0, int y1,
                                uint8_t* pixels, int pitch, const ChangedColumns* changed) {
  WalkRows(
      rows_, x0, x1, y0, y1, pixels, pitch, upperColours_, lowerColours_,
      [&](const Tap& tap, int& from, int& to) { Narrow(changed, tap, from, to); },
      [&](int row, std::vector<uint32_t>& line) {
        int from = x0, to = x1;
        FillRange(changed, row, from, to);
        if (from < to) ColourRow(picture, palette, row, x0, x1, from, to, line);
      },
      [&](uint8_t* out, const Tap& tap, const std::vector<uint32_t>& upperLine, const std::vector<uint32_t>& lowerLine,
          int from, int to) {
        const size_t first = 4 * static_cast<size_t>(from), end = 4 * static_cast<size_t>(to);
        const auto* upper = reinterpret_cast<const uint8_t*>(upperLine.data());
        if (tap.weight == 0) {
          std::memcpy(out + first, upper + first, end - first);
          return;
        }
        const auto* lower = reinterpret_cast<const uint8_t*>(lowerLine.data());
        const unsigned wa = static_cast<unsigned>(kOne - tap.weight), wb = static_cast<unsigned>(tap.weight);
        for (size_t i = first; i < end; ++i) out[i] = static_cast<uint8_t>((upper[i] * wa + lower[i] * wb) >> 7);
      });
}

// Where the columns blend too: the sums across, then the weights down,
// shifted by 14 bits at the end, as SDL's SSE stretch does.
void FrameScaler::DrawBlendedRows(const machine::Picture& picture, const Palette& palette, int x0, int x1, int y0,
                                  int y1, uint8_t* pixels, int pitch, const ChangedColumns* changed) {
  WalkRows(
      rows_, x0, x1, y0, y1, pixels, pitch, upper_, lower_,
      [&](const Tap& tap, int& from, int& to) { Narrow(changed, tap, from, to); },
      [&](int row, std::vector<uint16_t>& sums) {
        int from = x0, to = x1;
        FillRange(changed, row, from, to);
        if (from < to) SumRow(picture, palette, row, x0, x1, from, to, sums);
      },
      [&](uint8_t* out, const Tap& tap, const std::vector<uint16_t>& upperSums, const std::vector<uint16_t>& lowerSums,
          int from, int to) {
        const size_t first = 4 * static_cast<size_t>(from), end = 4 * static_cast<size_t>(to);
        const uint16_t* upper = upperSums.data();
        if (tap.weight == 0) {
          for (size_t i = first; i < end; ++i) out[i] = static_cast<uint8_t>(upper[i] >> 7);
          return;
        }
        const uint16_t* lower = lowerSums.data();
        const uint32_t wa = static_cast<uint32_t>(kOne - tap.weight), wb = static_cast<uint32_t>(tap.weight);
        for (size_t i = first; i < end; ++i) out[i] = static_cast<uint8_t>((upper[i] * wa + lower[i] * wb) >> 14);
      });
}

std::vector<Rect> FrameScaler::UpdateFrom(const machine::Picture* before, const Palette* beforePalette,
                                          const machine::Picture& picture, const Palette& palette, bool whole,
                                          uint8_t* pixels, int pitch) {
  std::vector<Rect> parts;
  whole = whole || before == nullptr || beforePalette == nullptr || palette != *beforePalette ||
          picture.width != before->width || picture.height != before->height;
  if (whole) {
    parts.push_back({0, 0, targetWidth_, targetHeight_});
    Draw(picture, palette, parts.back(), pixels, pitch);
    return parts;
  }
  // The tiles find where the changes are; in each, only the pixels that
  // differ are drawn (a moving sprite leaves most of its tiles' pixels as
  // they were), and the part handed on is what those reach.
  for (const machine::PictureRect& changed : machine::ChangedRects(*before, picture, kTileWidth, kTileHeight))
    if (const Rect part = DrawChanged(*before, picture, palette, changed, pixels, pitch); part.w > 0 && part.h > 0)
      parts.push_back(part);
  return parts;
}

std::vector<Rect> FrameScaler::Update(const machine::Picture& picture, const Palette& palette, bool whole,
                                      uint8_t* pixels, int pitch) {
  std::vector<Rect> parts = UpdateFrom(drawn_ ? &last_ : nullptr, drawn_ ? &lastPalette_ : nullptr, picture, palette,
                                       whole, pixels, pitch);
  last_.width = picture.width;
  last_.height = picture.height;
  last_.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  lastPalette_ = palette;
  drawn_ = true;
  return parts;
}

}  // namespace sdl
