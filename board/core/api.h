// What a request to the board is, for its server and the game's senders
// alike: the limits of its body and the names of its headers (docs/board.md).
#pragma once

#include <cstddef>

namespace board {

// A request's body as sent, compressed or not.
constexpr size_t kMaxBodyBytes = size_t{1} << 20;
// The replay in it once a Content-Encoding (gzip) is undone: a long session
// with much mouse motion passes 1 MiB of text, but compresses tenfold.
constexpr size_t kMaxReplayBytes = size_t{8} << 20;

// The player's key and the replay's signature, both unpadded base64url.
inline constexpr const char* kPlayerHeader = "Vuro-Player";
inline constexpr const char* kSignatureHeader = "Vuro-Signature";

}  // namespace board
