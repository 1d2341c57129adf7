/*
 * Decides from two request headers and the raw body who sent a replay, by an Ed25519 signature.
 * CheckPlayer goes from cheap to costly: which headers are there, then their decoding, then the
 * signature itself. Nothing is kept between calls.
 */
#include "board/player_signature.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "board/core/base64.h"
#include "board/http/message.h"

namespace board {

namespace {

std::optional<std::string> Decode(std::string_view text, size_t bytes) { return board::Base64UrlDecode(text, bytes); }

bool Verifies(const std::string& key, const std::string& signature, std::string_view body) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing and takes the whole message in one
  // call.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL can return a negative value for an error, so only exactly 1 counts as verified.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
}

PlayerCheck Refuse(int status, std::string reason) {
  PlayerCheck check;
  check.status = status;
  check.reason = std::move(reason);
  return check;
}

}  // namespace

// Tells the form only, and takes the text as it is, without the trimming that CheckPlayer does.
bool IsPlayerKey(std::string_view text) { return Decode(text, 32).has_value(); }

PlayerCheck CheckPlayer(const std::optional<std::string>& player, const std::optional<std::string>& signature,
                        std::string_view body) {
  if (!player && !signature) return {};
  const std::string playerName = kPlayerHeader, signatureName = kSignatureHeader;
  if (!player) return Refuse(400, signatureName + " comes without " + playerName);
  if (!signature) return Refuse(400, playerName + " comes without " + signatureName);
  // A view into `player`, copied only on success. The trimmed text is what is returned, so spaces
  // around a key do not make another player.
  const std::string_view keyText = http::TrimWhitespace(*player);
  const std::optional<std::string> key = Decode(keyText, 32);
  if (!key) return Refuse(400, playerName + " is not a key: 43 characters of base64url (32 bytes) are expected");
  const std::optional<std::string> bytes = Decode(http::TrimWhitespace(*signature), 64);
  if (!bytes)
    return Refuse(400, signatureName + " is not a signature: 86 characters of base64url (64 bytes) are expected");
  // Verifies also gives false when OpenSSL cannot load the key or set up the check, so those cases
  // end in 401 too.
  if (!Verifies(*key, *bytes, body))
    return Refuse(401, signatureName + " is not this key's signature of this replay; nothing is stored");
  PlayerCheck check;
  check.player = std::string(keyText);
  return check;
}

}  // namespace board
