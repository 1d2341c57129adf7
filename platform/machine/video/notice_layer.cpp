/*
 * Keeps one timed notice, with at most one more waiting behind it, and turns its text into a box
 * and square dots that a backend can draw. Time comes only from the callers' `nowNs`: a notice
 * whose time is over stays stored until TextAt is called, which drops it or brings on the waiting
 * one. `version_` goes up whenever the stored text is set or removed, so a backend can tell when a
 * new LayOutNotice is due. DrawNotice puts such a layout into pixels and keeps no state of its
 * own.
 */
#include "platform/machine/video/notice_layer.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "board/core/cp437.h"
#include "board/core/shown_text.h"
#include "platform/machine/video/text_font.h"

namespace machine {

void NoticeLayer::Show(std::string_view text, int64_t nowNs, int64_t forNs) {
  if (whole_ && !text_.empty() && nowNs < untilNs_) {
    // An empty text or a time of 0 leaves `next_` empty, which withdraws whatever was waiting; the
    // whole notice itself stays.
    next_.assign(forNs > 0 ? text : "");
    nextForNs_ = forNs;
    return;
  }
  ShowWhole(text, nowNs, forNs);
  // ShowWhole has just set this, so it is reset after the call; a later Show may then replace this
  // notice at once.
  whole_ = false;
}

void NoticeLayer::ShowWhole(std::string_view text, int64_t nowNs, int64_t forNs) {
  next_.clear();
  if (text.empty() || forNs <= 0) {
    Clear();
    return;
  }
  text_.assign(text);
  untilNs_ = nowNs + forNs;
  whole_ = true;
  ++version_;
}

void NoticeLayer::Clear() {
  whole_ = false;
  next_.clear();
  if (text_.empty()) return;
  text_.clear();
  ++version_;
}

const std::string& NoticeLayer::TextAt(int64_t nowNs) {
  if (text_.empty() || nowNs < untilNs_) return text_;
  if (next_.empty()) {
    Clear();
    return text_;
  }
  // The waiting notice shows from the whole one's end, for its own time.
  text_ = std::move(next_);
  // A moved-from string has no specified value, and an empty `next_` is what says that nothing
  // waits.
  next_.clear();
  // Counted from the old end, not from `nowNs`. If the whole notice ended at 10 s and the waiting
  // one has 2 s, a first call at 13 s gets an end of 12 s, and the check below clears it without
  // its ever showing.
  untilNs_ += nextForNs_;
  whole_ = false;
  ++version_;
  if (nowNs >= untilNs_) Clear();
  return text_;
}

namespace {

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
// A notice longer than this is cut: it is a line to read at a glance.
constexpr size_t kMostLines = 3;

// UTF-8 as the font's code page, a byte a column; what it lacks, and
// bytes that are no UTF-8, as '?'.
std::string InCodePage(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 1;
    if (at + length > text.size()) length = 1;
    const std::optional<uint8_t> byte = board::cp437::TypedByte(text.substr(at, length));
    out += byte ? static_cast<char>(*byte) : '?';
    // A broken sequence costs one byte: what follows may be whole.
    at += byte ? length : 1;
  }
  return out;
}

}  // namespace

NoticeDrawing LayOutNotice(std::string_view text, const NoticeRect& picture) {
  NoticeDrawing drawing;
  if (text.empty() || picture.w <= 0 || picture.h <= 0) return drawing;
  // One game pixel in output pixels, at least 1. A 960x600 picture gives 3, so the padding is 12
  // and 6, a column takes 24, and (960 - 24) / 24 = 39 columns fit.
  const int dot = std::max(1, picture.h / 200);
  const int padX = 4 * dot, padY = 2 * dot;
  const int columns = std::max(1, (picture.w - 2 * padX) / (kGlyphWidth * dot));
  // Converted before it is wrapped, so that one byte is one column and `size()` is a line's width.
  std::vector<std::string> lines = board::WrapAtSpaces(InCodePage(text), static_cast<size_t>(columns));
  if (lines.size() > kMostLines) lines.resize(kMostLines);
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  NoticeRect& box = drawing.box;
  box.w = std::min(picture.w, static_cast<int>(widest) * kGlyphWidth * dot + 2 * padX);
  box.h = std::min(picture.h, static_cast<int>(lines.size()) * kGlyphHeight * dot + 2 * padY);
  box.x = picture.x + (picture.w - box.w) / 2;
  // Near the bottom, clear of the edge: the game's own text is at the top.
  box.y = picture.y + std::max(0, picture.h - box.h - 6 * dot);
  int top = box.y + padY;
  for (const std::string& line : lines) {
    // Each line is centred by itself. Ten characters in that 960-wide picture start at (960 - 240)
    // / 2 = 360, which is 12 inside a box 264 wide that starts at 348.
    int left = picture.x + (picture.w - static_cast<int>(line.size()) * kGlyphWidth * dot) / 2;
    for (const char c : line) {
      const Glyph& glyph = TextGlyph(static_cast<unsigned char>(c));
      for (int row = 0; row < kGlyphHeight; ++row)
        for (int bit = 0; bit < kGlyphWidth; ++bit)
          if ((glyph[static_cast<size_t>(row)] >> (7 - bit) & 1) != 0)
            drawing.dots.push_back({left + bit * dot, top + row * dot, dot, dot});
      left += kGlyphWidth * dot;
    }
    top += kGlyphHeight * dot;
  }
  return drawing;
}

void DrawNotice(uint32_t* pixels, int width, int height, int pitch, const NoticeDrawing& drawing) {
  const auto clipped = [&](const NoticeRect& r) {
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    // A rectangle wholly outside the output comes out with width or height 0, so the loops below
    // do nothing for it.
    const int x1 = std::min(width, r.x + r.w), y1 = std::min(height, r.y + r.h);
    return NoticeRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  };
  // The box goes before the dots, or it would dim them too. It works on the pixels already there:
  // 255 becomes 79, and 24 if dimmed again, so the picture has to be drawn afresh before each
  // call.
  const NoticeRect box = clipped(drawing.box);
  for (int y = box.y; y < box.y + box.h; ++y) {
    uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = box.x; x < box.x + box.w; ++x) {
      const uint32_t p = row[x];
      row[x] = (p & 0xFF000000u) | DimmedComponent(p >> 16 & 0xFF) << 16 | DimmedComponent(p >> 8 & 0xFF) << 8 |
               DimmedComponent(p & 0xFF);
    }
  }
  for (const NoticeRect& dot : drawing.dots) {
    const NoticeRect d = clipped(dot);
    for (int y = d.y; y < d.y + d.h; ++y) {
      uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
      for (int x = d.x; x < d.x + d.w; ++x) row[x] |= 0x00FFFFFFu;
    }
  }
}

}  // namespace machine
