// The notice over the page's picture (platform/machine/video/notice_layer.h): a
// canvas of its own laid over the screen's, so that the screen's canvas
// keeps the game's picture alone.
#pragma once

#include <cstdint>
#include <string>

namespace web {

// `text` over the picture for `forNs` of host time, in place of any notice
// before; from the program or from the page's callbacks (a world rank).
// The board's first-send notice goes here too.
// `whole`: a notice of a few lines no later one cuts short (they wait for
// its end), as the window's (NoticeLayer::ShowWhole).
void ShowNotice(const std::string& text, int64_t forNs, bool whole = false);

// Draws the notice anew when it changed or the picture (width x height,
// the screen canvas's pixels) did; at each present.
void PresentNotice(int width, int height);

// Milliseconds until the notice ends by itself, -1 when none shows.
int64_t NoticeDueMs();

// The notice canvas no longer shows what was last drawn (a checkpoint of a
// watched replay came back): the next present draws it anew.
void ForgetNoticeDrawn();

}  // namespace web
