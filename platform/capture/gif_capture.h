// Captures: every frame the emulated VGA shows, streamed into an animated
// GIF as it comes.
#pragma once

#include <string>

namespace capture {

// Starts a capture into `path` at the current emulated instant. False,
// with `error`, when the file cannot be created. A capture running already
// is finished first.
bool Start(const std::string& path, std::string& error);
// Finishes the file: the last frame, the trailer.
void Stop();
bool Active();
// 70 (the default): the screen at every retrace; 35: at every other one,
// for players who share the GIF on the web, where browsers show frames
// shorter than 2 hundredths for a tenth of a second. For the next Start.
void SetFramesPerSecond(int framesPerSecond);

// Starts a capture into the first free vuroNNNN.gif of the current folder
// and returns that name; "" with `error` when none can be made.
std::string StartNumbered(std::string& error);

}  // namespace capture
