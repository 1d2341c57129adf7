// The player's key: an Ed25519 key pair made at the first send and kept in
// the game folder (player.key), so that the board can tell this
// device's games from everyone else's without an account. Every replay
// sent carries the public half and the signature of the replay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/api.h"

namespace board {

inline constexpr const char* kPlayerKeyFile = "player.key";

struct PlayerKey {
  std::string publicKey;  // 32 bytes
  std::string secretKey;  // 64 bytes: libsodium's seed and public key
};

// player.key's text: a first line naming the layout, then the 32-byte seed
// in unpadded base64url.
std::string PlayerKeyText(std::string_view seed);
// The seed of player.key's text; nothing for anything else.
std::optional<std::string> PlayerKeySeed(std::string_view text);

// RFC 4648 base64url without padding.
std::string Base64Url(std::string_view bytes);

struct KeyLoad {
  std::optional<PlayerKey> key;  // none: send anonymously
  bool made = false;             // this call made player.key
  std::string problem;           // why there is no key (a damaged file, no libsodium)
};

// The key of `path`, made there when there is none: written to a temporary
// file (mode 0600), synced and renamed without replacing (a key another
// game made first is taken instead). A file there that is not a key is
// never overwritten: no key, and the problem says why.
KeyLoad LoadOrMakePlayerKey(const std::string& path);

// The headers a replay goes with: the public key and the signature of
// `body`, the replay's bytes (before the gzip it travels in).
std::vector<std::string> SignedHeaders(const PlayerKey& key, std::string_view body);

}  // namespace board
