/*
 * Keeps one notice for the page and paints it on a canvas separate from the screen's picture.
 * ShowNotice stores the text and wakes a sleeping program, PresentNotice paints at the next
 * present, and NoticeDueMs tells how long a sleep may last before the notice must change. The
 * state below remembers what was last drawn, so presents with nothing new cost no painting.
 */
#include "platform/web/page_notice.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/machine/video/notice_layer.h"
#include "platform/web/page_library.h"

namespace {

machine::NoticeLayer notice;
// All bits set stands for nothing drawn yet, so the first present does not match and draws.
uint64_t drawnVersion = ~uint64_t{0};
int drawnWidth = 0, drawnHeight = 0;
std::vector<uint32_t> pixels;

int64_t HostNs() { return static_cast<int64_t>(emscripten_get_now() * 1e6); }

// Black at alpha 176 (the window's dimming, done by the browser's
// compositing here) and white dots, as RGBA bytes read as words.
constexpr uint32_t kBox = 0xB0000000u, kDot = 0xFFFFFFFFu;

// Clips the rectangle to the picture, so parts outside write nothing: x = -2 with w = 5 paints
// columns 0 to 2. `pixels` must already hold width * height words.
void Fill(const machine::NoticeRect& r, uint32_t colour, int width, int height) {
  for (int y = std::max(0, r.y); y < std::min(height, r.y + r.h); ++y)
    for (int x = std::max(0, r.x); x < std::min(width, r.x + r.w); ++x)
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = colour;
}

}  // namespace

namespace web {

void ShowNotice(const std::string& text, int64_t forNs, bool whole) {
  if (whole) {
    notice.ShowWhole(text, HostNs(), forNs);
  } else {
    notice.Show(text, HostNs(), forNs);
  }
  vuro_wake();  // a sleep for a key ends, and the next present draws it
}

void PresentNotice(int width, int height) {
  const std::string& text = notice.TextAt(HostNs());
  if (notice.Version() == drawnVersion && width == drawnWidth && height == drawnHeight) return;
  drawnVersion = notice.Version();
  drawnWidth = width;
  drawnHeight = height;
  if (text.empty() || width <= 0 || height <= 0) {
    vuro_draw_notice(nullptr, width, height);
    return;
  }
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const machine::NoticeDrawing drawing = machine::LayOutNotice(text, {0, 0, width, height});
  Fill(drawing.box, kBox, width, height);
  for (const machine::NoticeRect& dot : drawing.dots) Fill(dot, kDot, width, height);
  vuro_draw_notice(reinterpret_cast<const uint8_t*>(pixels.data()), width, height);
}

void ForgetNoticeDrawn() { drawnVersion = ~uint64_t{0}; }

int64_t NoticeDueMs() {
  const int64_t next = notice.NextChangeNs();
  if (next == machine::NoticeLayer::kNever) return -1;
  // Rounded up, so a sleep does not end just before the change: 1200000 ns left gives 2 ms. At
  // least 1, since a change already due must not look like the -1 for none.
  return std::max<int64_t>(1, (next - HostNs() + 999999) / 1000000);
}

}  // namespace web
