// What the board's server answers, read defensively: the bytes come
// from the network and may be anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace board {

// Answers longer than this are cut off and count as unreadable.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// One entry of a 201 answer, {"entries":[{"id","name","score","rank"}]}.
struct AnsweredEntry {
  int64_t id = 0;
  std::string name;  // ASCII; anything else as '?'
  int64_t score = 0;
  int64_t rank = 0;    // from 1
  std::string player;  // "player", the key of whoever sent it; "" anonymous
  // Its player's best entry ("player_rank" a rank; an anonymous game is a
  // player of its own, so then it says nothing).
  bool playerBest = false;
};
struct Signature {
  std::string name;
  int32_t score = 0;
};
// The rank of the game just signed in a 201 answer: of the entries with
// its name and score, the newest (the largest id: a replay of a session
// carries every game signed in it so far); without such an entry, or with
// no signature known (a replay of an earlier run), the newest entry's.
// Nothing when the text is not such an answer or holds no entry with a
// whole id and a rank from 1.
std::optional<int64_t> RankOfSigned(std::string_view json, const std::optional<Signature>& signature);
// The same entry whole: its rank and whether it is the player's best.
std::optional<AnsweredEntry> SignedEntry(std::string_view json, const std::optional<Signature>& signature);
// "total" of GET /api/entries, {"total":N,"entries":[...]}.
std::optional<int64_t> TotalEntries(std::string_view json);
// "error" of a refusal, {"error":"..."}: printable ASCII only, at most 200
// characters; empty when there is none.
std::string ErrorReason(std::string_view json);

// What becomes of a replay after an answer with this HTTP status
// (0: no answer at all).
enum class Fate {
  kAccepted,  // 201: on the table
  kRetry,     // no answer, 408, 429, 5xx, anything unexpected: stays in unsent/
  kRefused,   // any other 4xx: never sent again
};
Fate FateOf(long status);

// VURO_BOARD's value: http:// or https://, a host, no query or fragment,
// no blanks or control characters. The base URL without a trailing '/',
// or false with `error`.
bool ParseBoardUrl(std::string_view text, std::string& base, std::string& error);

}  // namespace board
