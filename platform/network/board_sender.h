// Sends the replays of signed games to the board (VURO_BOARD), on a
// thread of its own: the game hands a replay over and goes on at once, and
// nothing the network does reaches the emulated PC.
#pragma once

#include <cstdint>
#include <string>

#include "board/core/answer.h"
#include "board/core/unsent_replays.h"

namespace board {

struct SenderSettings {
  std::string url;            // VURO_BOARD, its base without a trailing '/'; empty: off
  int64_t waitMs = 2000;      // VURO_BOARD_WAIT: the end's grace for a replay in flight
  bool privateNames = false;  // VURO_BOARD_NAMES=private: the starting table's names replaced
};

// Reads VURO_BOARD, VURO_BOARD_WAIT and VURO_BOARD_NAMES (environment or settings file). On a
// bad value: false, and `error` names the setting.
bool ReadSenderSettings(SenderSettings& settings, std::string& error);

// Called from the sender's thread with a line for the player: "world rank
// 12 of 345", or why a replay waits.
using Notify = void (*)(const std::string& line);

// Starts the thread and queues what earlier runs left in unsent/. The
// current folder is the game folder. `beforeFirstSend` is told, once,
// what a replay makes public (NamesPictureNotice) when standard error is
// told it, before the first send from this folder.
void StartSender(const SenderSettings& settings, Notify notify, Notify beforeFirstSend = nullptr);
bool SenderRunning();
// A signed session's replay so far: kept in unsent/ at once, then sent;
// `signature` is the game just signed, whose rank the player is told.
void SendReplay(const std::string& replay, const Signature& signature);
// The end: waits up to the grace for the queue, then abandons what is in
// flight (it stays in unsent/) and stops the thread.
void StopSender();

}  // namespace board
