// What the world table takes, shared by its server and the game's sender.
#pragma once

#include <cstddef>

namespace worldtable {

// A request's body as sent, compressed or not.
constexpr size_t kMaxBodyBytes = size_t{1} << 20;
// The replay in it once a Content-Encoding (gzip) is undone: a long session
// with much mouse motion passes 1 MiB of text, but compresses tenfold.
constexpr size_t kMaxReplayBytes = size_t{8} << 20;

}  // namespace worldtable
