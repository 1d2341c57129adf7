// The board's answers as the game reads them, natively and in the
// page: whatever comes back, a rank is from 1, a total is not negative and
// a refusal's reason is short printable ASCII.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "board/core/answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  for (const std::optional<board::Signature>& signature :
       {std::optional<board::Signature>(), std::optional<board::Signature>({"ABC", 120})}) {
    const std::optional<int64_t> rank = board::RankOfSigned(answer, signature);
    if (rank && *rank < 1) std::abort();
    // "your best" only with a key to be whose; the key is ASCII.
    const std::optional<board::AnsweredEntry> entry = board::SignedEntry(answer, signature);
    if (entry.has_value() != rank.has_value() || (entry && entry->rank != *rank)) std::abort();
    if (entry && entry->playerBest && entry->player.empty()) std::abort();
    if (entry)
      for (const char c : entry->player)
        if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  const std::optional<int64_t> total = board::TotalEntries(answer);
  if (total && *total < 0) std::abort();
  const std::string reason = board::ErrorReason(answer);
  if (reason.size() > 200) std::abort();
  for (const char c : reason)
    if (c < 0x20 || c > 0x7E) std::abort();
  return 0;
}
