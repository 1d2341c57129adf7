// The game folder's unsent/: replays of signed games waiting for the world
// table, and what an answer makes of them. Shared by the native sender
// (libcurl) and the page's (fetch), so both keep and refuse alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/answer.h"
#include "board/core/api.h"

namespace board {

// Where the replays wait: the game folder's unsent/, refusals in
// unsent/refused/ with a .reason file beside each.
constexpr char kUnsentFolder[] = "unsent";
constexpr char kRefusedFolder[] = "unsent/refused";
// At most this many replays of earlier runs go at each start, oldest first.
constexpr int kResendPerStart = 3;

// Keeps `replay` in unsent/ under a new name sortable by age (milliseconds
// since 1970, then `run` and a count); the name, or "" with errno set.
std::string KeepUnsent(const std::string& replay, int run);

// The replays waiting, oldest first.
std::vector<std::string> WaitingReplays();

// The replay `name` of unsent/ to send: false when it is gone (another
// game sent it) or over the limit (then refused here, `line` says so).
bool TakeUnsent(const std::string& name, std::string& replay, std::string& line);

// Moves the replay `name` to unsent/refused/ as more than the table takes
// (kMaxReplayBytes, or kMaxBodyBytes as sent); the line for the player.
std::string SetAsideTooLong(const std::string& name);

// What came back for a replay: the HTTP status (0: none) and body, or why
// there was no answer.
struct Answer {
  long status = 0;
  std::string body;
  std::string failure;
};
// Deletes, keeps or refuses the replay `name` by the answer's fate. The
// line for the player; `rank` set when the table took it and named the
// entry of `signature`, whose total the caller may ask (WorldRankLine).
// Its playerBest is left set only when `player` (the key it was sent with,
// as the answer writes it; "" anonymous) is the entry's: a replay sent
// again, anonymously or from another device, is answered with the entry
// stored first, which is somebody else's.
// `later` ends the line of a replay not sent: where it waits, in the
// player's words (the page has no folders to show).
constexpr char kWaitsInFolder[] = "the replay waits in unsent/ for the next start";
constexpr char kWaitsForVisit[] = "the game will be sent at the next visit";
std::string Settle(const std::string& name, const Answer& answer, const std::optional<Signature>& signature,
                   std::string_view player, std::optional<AnsweredEntry>& rank, const char* later = kWaitsInFolder);
// "world rank R of T", or "world rank R" without a total; the total never
// less than the rank (another server may lag behind). " \u00B7 your best"
// (UTF-8) after it for the player's best entry.
std::string WorldRankLine(int64_t rank, std::optional<int64_t> total, bool playerBest = false);

// Over the picture before the first send, in fewer words than the
// terminal's notice: what a replay makes public.
std::string NamesPictureNotice(bool privateNames);

}  // namespace board
