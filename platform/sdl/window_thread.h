// The window thread: owns everything of SDL, presents the frames the
// program's thread leaves in the mailbox and posts host input there.
#pragma once

#include <future>
#include <string>

#include "platform/sdl/between_threads.h"
#include "platform/sdl/window_settings.h"

namespace sdl {

// Opens the window and reports "" or the error through `opened`; then runs
// until the mailbox says quit.
void RunWindowThread(Mailbox& mailbox, const WindowSettings& settings, std::promise<std::string> opened);

}  // namespace sdl
