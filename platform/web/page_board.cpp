#include "platform/web/page_board.h"

#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string_view>

#include "board/core/answer.h"
#include "board/core/unsent_replays.h"
#include "platform/machine/files/host_file.h"
#include "platform/machine/replay/private_names.h"
#include "platform/machine/replay/recorder.h"
#include "platform/machine/replay/replay_files.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"
#include "platform/machine/settings/settings_file.h"
#include "platform/machine/video/notice_layer.h"
#include "platform/web/page_board_library.h"
#include "platform/web/page_notice.h"

namespace {

constexpr int kProbeTimeoutMs = 3000;
constexpr char kProbeFile[] = "/tmp/board-probe.json";
constexpr char kSessionReplay[] = "session.replay";
// The board that last answered this page's start-up: offline (an
// installed page), it is taken to be there still, and signed games wait
// in unsent/ for a visit that reaches it. A dot file: never a replay.
constexpr char kTableSeenFile[] = "unsent/.world-table";
bool tableSeenWritten = false;  // to reach the storage once the program runs

// Under the canvas, and over the picture for a while (in fullscreen the
// line under it is not seen).
void vuro_board_tell(const char* line, int rank) {
  vuro_board_tell_page(line, rank);
  web::ShowNotice(line, machine::kLongNoticeNs);
}

std::string Taken(char* raw) {
  std::string text = raw;
  std::free(raw);
  return text;
}

// The signatures of this visit's replays, by a key the page hands back.
std::map<int, board::Signature> signatures;
int lastSignature = 0;
std::string taken;  // the replay vuro_board_take read, for the page to post
// Whether the entry vuro_board_settle ranked is the player's best, for the
// line vuro_board_ranked makes next (the page sends one replay at a time).
bool rankedBest = false;

// What the browser said, as plain text of a bounded length.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 200)) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

// On the game's thread, at a signature: the replay so far into unsent/
// and the storage, then handed to the page's sender.
void SendSessionSoFar(std::string_view name, int32_t score) {
  std::string replay;
  if (!machine::RecordedSoFar(replay)) return;
  // Tabs of one site share unsent/: each names its replays by a visit of its own.
  static const int visit = static_cast<int>(std::random_device{}() % 1000000000u);
  // board_names=private: what is kept to go is what goes.
  const char* names = machine::Setting("VURO_BOARD_NAMES");
  if (names != nullptr && std::string_view(names) == "private") replay = machine::WithPrivateNames(replay);
  const std::string kept = board::KeepUnsent(replay, visit);
  if (kept.empty()) {
    std::fprintf(stderr, "vuro: the world table's replay cannot be kept in %s/; it is not sent\n",
                 board::kUnsentFolder);
    return;
  }
  if (machine::Backend* backend = machine::CurrentBackend()) backend->PersistFiles();
  signatures[++lastSignature] = {std::string(name), score};
  vuro_board_send(kept.c_str(), lastSignature);
}

}  // namespace

// The page's sender calls these between the game's steps.
extern "C" {

// Reads the replay `name` of unsent/ for the page to post: its size, or -1
// when there is none to send (gone, or over the limit and set aside).
EMSCRIPTEN_KEEPALIVE int vuro_board_take(const char* name) {
  std::string line;
  if (board::TakeUnsent(name, taken, line)) return static_cast<int>(taken.size());
  if (!line.empty()) vuro_board_tell(line.c_str(), 0);
  return -1;
}

EMSCRIPTEN_KEEPALIVE const char* vuro_board_taken() { return taken.data(); }

// The answer to a replay: the file deleted, kept or refused, the player
// told. The rank of the signed game when the page is to ask the total.
// `player`: the key it went with ("" anonymous).
EMSCRIPTEN_KEEPALIVE int vuro_board_settle(const char* name, const char* body, const char* failure, const char* player,
                                           int status, int signedKey) {
  taken.clear();
  std::optional<board::Signature> signature;
  if (const auto found = signatures.find(signedKey); found != signatures.end()) signature = found->second;
  std::optional<board::AnsweredEntry> rank;
  const std::string line = board::Settle(name,
                                         {status, std::string(body).substr(0, board::kMaxAnswerBytes),
                                          Printable(failure)},
                                         signature, player, rank, board::kWaitsForVisit);
  signatures.erase(signedKey);
  rankedBest = rank && rank->playerBest;
  if (rank && rank->rank > 0 && rank->rank < (int64_t{1} << 31)) return static_cast<int>(rank->rank);
  vuro_board_tell(line.c_str(), 0);
  return 0;
}

// The table's total came (or did not: empty `body`).
EMSCRIPTEN_KEEPALIVE void vuro_board_ranked(const char* body, int rank) {
  vuro_board_tell(board::WorldRankLine(rank, board::TotalEntries(body), rankedBest).c_str(), rank);
}

// Before the first send (board.js's sayNames): what a replay makes public,
// over the picture as well as under it.
EMSCRIPTEN_KEEPALIVE void vuro_board_names_notice(int privateNames) {
  web::ShowNotice(board::NamesPictureNotice(privateNames != 0), machine::kReadingNoticeNs, true);
}

}  // extern "C"

namespace web {

std::string ServingBoard() { return Taken(vuro_serving_board()); }

std::string BoardOfPage(const PageSettings& page) {
  std::string base, error;
  if (page.board) return page.board->empty() || !board::ParseBoardUrl(*page.board, base, error) ? "" : base;
  const std::string serving = ServingBoard();
  if (serving.empty()) return "";
  // Only a board answers this with its total.
  const int status = vuro_fetch_into((serving + "/api/entries?limit=1").c_str(), kProbeFile,
                                     static_cast<int>(board::kMaxAnswerBytes), kProbeTimeoutMs);
  emscripten_sleep(0);  // on from a timer, as after a flush
  std::string answer;
  const bool board = status == 200 && machine::ReadHostFile(kProbeFile, answer) == 0 &&
                     board::TotalEntries(answer).has_value();
  std::remove(kProbeFile);
  std::string seen;
  const bool seenBefore = machine::ReadHostFile(kTableSeenFile, seen) == 0 && seen == serving + "\n";
  if (board && !seenBefore) {
    mkdir(board::kUnsentFolder, 0777);
    if (FILE* file = std::fopen(kTableSeenFile, "wb")) {
      std::fprintf(file, "%s\n", serving.c_str());
      tableSeenWritten = std::fclose(file) == 0;
    }
  }
  // No answer at all (offline, or the table down): an answer that is no
  // board's says the address is not one.
  if (!board && status == 0 && seenBefore) {
    std::fprintf(stderr, "vuro: world table: no answer from %s; signed games wait in %s/ for the next visit\n",
                 serving.c_str(), board::kUnsentFolder);
    return serving;
  }
  return board ? serving : "";
}

void StartSending(const std::string& board, const machine::Settings& settings,
                  const std::vector<std::string>& switches) {
  if (board.empty()) return;
  vuro_board_use(board.c_str());
  // A new file, not the old one cut short, as natively.
  std::remove(kSessionReplay);
  int64_t seconds = 0;
  int milliseconds = 0;
  machine::ClockStart(seconds, milliseconds);
  machine::StartRecording(kSessionReplay, machine::ReplayHeaderText(seconds, milliseconds, settings.profile, switches,
                                                                    machine::FoundHiscoreFile()));
  machine::SetSignatureObserver(&SendSessionSoFar);
  std::vector<std::string> waiting = board::WaitingReplays();
  if (waiting.size() > static_cast<size_t>(board::kResendPerStart)) waiting.resize(board::kResendPerStart);
  for (const std::string& name : waiting) vuro_board_send(name.c_str(), 0);
  if (machine::Backend* backend = machine::CurrentBackend(); backend && tableSeenWritten) backend->PersistFiles();
}

}  // namespace web
