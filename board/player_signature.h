// Who sent a replay: the player key of the request's headers (docs/board.md,
// "Players"), checked against the body before anything is verified.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board/core/api.h"

namespace board {

struct PlayerCheck {
  int status = 0;                     // 0: take the replay; else 400 or 401
  std::string reason;                 // for a refusal
  std::optional<std::string> player;  // the key as sent (base64url); none: anonymous
};

// `player` and `signature` are the headers' values, none when absent. No
// header: anonymous. A key or signature that is not unpadded base64url of
// 32 or 64 bytes, or one header without the other: 400. A signature that
// is not the key's of exactly `body`: 401.
PlayerCheck CheckPlayer(const std::optional<std::string>& player, const std::optional<std::string>& signature,
                        std::string_view body);

// A key as the table shows it in paths: 43 characters of base64url.
bool IsPlayerKey(std::string_view text);

}  // namespace board
