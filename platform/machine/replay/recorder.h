// Replays: the input the emulated PC receives, written as an input script
// while the session runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// Writes `header`, then a script line for every input from now on, at the
// emulated instant it arrives, each line flushed at once. A file that
// cannot be created or written is reported once on standard error and the
// program goes on without it: the replay is an extra, not the game's data.
void StartRecording(const std::string& path, const std::string& header);
void StopRecording();
bool Recording();
// The replay as written up to now; false when none is being written or it
// cannot be read back.
bool RecordedSoFar(std::string& text);

// Called by SignatureEntered (platform.h), on the game's thread; nullptr: none.
void SetSignatureObserver(void (*observer)(std::string_view name, int32_t score));
// Called at each LevelStarted (platform.h); nullptr: nobody.
void SetLevelObserver(void (*observer)());

}  // namespace machine
