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

// Starts a capture into the first free vuroNNNN.gif of the current folder
// and returns that name; "" with `error` when none can be made.
std::string StartNumbered(std::string& error);

}  // namespace capture
