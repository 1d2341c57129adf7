// The player headers of a submission (Vuro-Player, Vuro-Signature) and the
// body they sign: the first line is the key (or "-" for none), the second
// the signature, the rest the body.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "board/player_signature.h"

namespace {

std::optional<std::string> Line(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (line == "-") return std::nullopt;
  return std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> player = Line(rest);
  const std::optional<std::string> signature = Line(rest);
  const board::PlayerCheck check = board::CheckPlayer(player, signature, rest);
  if (check.status == 0) {
    // Taken: anonymous without headers, else a key of the one spelling.
    if (check.player.has_value() != (player.has_value() || signature.has_value())) std::abort();
    if (check.player && !board::IsPlayerKey(*check.player)) std::abort();
  } else if ((check.status != 400 && check.status != 401) || check.reason.empty() || check.player) {
    std::abort();
  }
  return 0;
}
