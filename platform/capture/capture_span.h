// A clip: a capture limited to a span of emulated time, started and
// stopped from the clock, so the encoder knows nothing of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace capture {

// Captures into `path` from `fromNs` (unset or passed: now) to `toNs`
// (unset: the program's end). The first frame is the whole screen at
// `fromNs`. False, with `error`, when the file cannot be written; a clip
// that starts later is checked now and written from its start.
bool StartSpan(const std::string& path, std::optional<int64_t> fromNs, std::optional<int64_t> toNs, std::string& error);

}  // namespace capture
