// The game sends its signed sessions to vuro-board (VURO_BOARD): a real
// server on 127.0.0.1, a port where nothing listens, and a socket that
// takes the connection and never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "board/core/base64.h"
#include "tests/board/board_support.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;
using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::EntriesOf;
using boardtest::Get;

const char* const kClock = "1998-03-05 12:00:00";

std::string Database(const std::string& name) { return (boardtest::ScratchDirectory(name) / "board.sqlite").string(); }

std::string Url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// A socket on a free port of 127.0.0.1, listening or not. The kernel
// completes the handshake of a listening one by itself: a server that
// accepts the connection and never answers.
struct Socket {
  int fd = -1;
  int port = 0;
  explicit Socket(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || (listening && listen(fd, 8) != 0))
      ADD_FAILURE() << "no socket";
    port = ntohs(address.sin_port);
  }
  ~Socket() { close(fd); }
};

// The regular files of a folder, by name.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(dir, error))
    if (item.is_regular_file()) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A player's session: the signed game of `replay` (a script as well), the
// table on the screen, Esc and Quit.
vurotest::RunOptions Session(const std::string& name, const std::string& replay, const std::string& board,
                             const std::string& waitMs = "60000") {
  vurotest::RunOptions options;
  options.dir = vurotest::GameDirectory("sender-" + name);
  options.clock = "";  // the replay's own
  options.args = {"-l"};
  options.script = replay + "wait 1000\nshot table\n" + vurotest::kTapEsc + vurotest::kMenuQuit;
  if (!board.empty()) options.env = {{"VURO_BOARD", board}, {"VURO_BOARD_WAIT", waitMs}};
  return options;
}

// A start in `dir` that signs nothing and quits: it sends what waits in
// unsent/.
vurotest::RunOptions StartOnly(const fs::path& dir, int port) {
  vurotest::RunOptions options;
  options.dir = dir;
  options.script = vurotest::kPassKeyPromptThenQuit;
  options.env = {{"VURO_BOARD", Url(port)}, {"VURO_BOARD_WAIT", "60000"}};
  return options;
}

TEST(BoardSender, ASignedSessionIsOnTheWorldTableWithItsRank) {
  const boardtest::SignedReplay first = boardtest::MakeSignedReplay(kClock, "abc");
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "xyz 9");
  ASSERT_GT(mine.score, 0) << "the sweep scored nothing";
  Board server(BoardArgs(Database("sender-rank"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  ASSERT_EQ(boardtest::Post(server.port(), "/api/entries", first.text).status, 201);

  const vurotest::RunResult run = vurotest::RunVuro(Session("rank", mine.text, Url(server.port())));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The same score as the entry before it: the earlier submission ranks
  // first. The player's only game, so the player's best.
  EXPECT_NE(run.err.find("vuro: world rank 2 of 2 \xC2\xB7 your best\n"), std::string::npos) << run.err << server.Log();
  EXPECT_EQ(EntriesOf(Get(server.port(), "/api/entries?limit=10").body),
            (std::vector<boardtest::Entry>{{1, 1, "ABC", first.score}, {2, 2, "XYZ 9", mine.score}}));
  // Sent, so nothing waits; the session itself is in the game folder.
  EXPECT_EQ(Files(run.dir / "unsent"), std::vector<std::string>{});
  const std::string session = vurotest::ReadFile(run.dir / "session.replay");
  const std::string sent = Get(server.port(), "/api/entries/2/replay").body;
  EXPECT_EQ(session.compare(0, sent.size(), sent), 0) << "the replay sent is the session up to the signature";
  EXPECT_GT(session.size(), sent.size());
}

TEST(BoardSender, WithTheBoardDownTheReplayWaitsForTheNextStart) {
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "later");
  Socket closed(false);  // bound, not listening: the connection is refused
  const vurotest::RunResult down = vurotest::RunVuro(Session("down", mine.text, Url(closed.port)));
  EXPECT_EQ(down.exitCode, 0) << down.err;
  EXPECT_NE(down.err.find("world table not reached"), std::string::npos) << down.err;
  const std::vector<std::string> waiting = Files(down.dir / "unsent");
  ASSERT_EQ(waiting.size(), 1u);
  const std::string kept = vurotest::ReadFile(down.dir / "unsent" / waiting[0]);
  EXPECT_EQ(vurotest::ReadFile(down.dir / "session.replay").compare(0, kept.size(), kept), 0);

  Board server(BoardArgs(Database("sender-later"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  vurotest::RunOptions next;
  next.dir = down.dir;
  next.tag = "next";
  next.script = vurotest::kPassKeyPromptThenQuit;
  // This time from the settings file, as a player would keep it.
  const fs::path conf = boardtest::ScratchDirectory("sender-conf") / "vuro.conf";
  vurotest::WriteFile(conf, "board = " + Url(server.port()) + "/\nboard_wait = 60000\n");
  next.env = {{"VURO_CONFIG", conf.string()}};
  const vurotest::RunResult up = vurotest::RunVuro(next);
  EXPECT_EQ(up.exitCode, 0) << up.err;
  EXPECT_NE(up.err.find("vuro: world rank 1 of 1 \xC2\xB7 your best\n"), std::string::npos) << up.err << server.Log();
  EXPECT_EQ(Files(up.dir / "unsent"), std::vector<std::string>{});
  EXPECT_EQ(EntriesOf(Get(server.port(), "/api/entries").body),
            (std::vector<boardtest::Entry>{{1, 1, "LATER", mine.score}}));
  EXPECT_EQ(Get(server.port(), "/api/entries/1/replay").body, kept);
}

// The first send makes the player's key in the game folder; a damaged one
// is said once and left alone, and the game sends anonymously.
TEST(BoardSender, TheFirstSendMakesThePlayerKeyAndADamagedOneIsKept) {
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "keyed");
  Board server(BoardArgs(Database("sender-key"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const vurotest::RunResult run = vurotest::RunVuro(Session("key", mine.text, Url(server.port())));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("vuro: world rank 1 of 1 \xC2\xB7 your best\n"), std::string::npos) << run.err << server.Log();
  struct stat info {};
  ASSERT_EQ(stat((run.dir / "player.key").c_str(), &info), 0) << "no player.key";
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string damaged = "vuro player key 1\ndamaged\n";
  vurotest::RunOptions options = Session("key-damaged", mine.text, Url(server.port()));
  vurotest::WriteFile(options.dir / "player.key", damaged);
  const vurotest::RunResult again = vurotest::RunVuro(options);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const size_t said = again.err.find("player.key is damaged");
  EXPECT_NE(said, std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("player.key is damaged", said + 1), std::string::npos) << again.err;
  // The same replay: answered with the entry of the first send, the key's
  // best, which this anonymous send is not.
  EXPECT_NE(again.err.find("vuro: world rank 1 of 1\n"), std::string::npos) << again.err << server.Log();
  EXPECT_EQ(vurotest::ReadFile(again.dir / "player.key"), damaged);
}

// The header's starting table of a replay, decoded.
std::string StartingTable(const std::string& replay) {
  const std::string prefix = "\n# file vuro.his ";
  const size_t at = replay.find(prefix);
  if (at == std::string::npos) return "";
  const size_t from = at + prefix.size();
  return board::Base64Decode(replay.substr(from, replay.find('\n', from) - from)).value_or("");
}

// board_names = private: the replay sent names nobody of the starting
// table, and the server's replay of it still signs the same entry, on the
// same row.
TEST(BoardSender, PrivateNamesSendAnonymousTableAndSignTheSameEntry) {
  const int score = boardtest::MakeSignedReplay(kClock, "probe").score;
  ASSERT_GT(score, 0);
  // Names of every length, one beyond ASCII; the new entry lands on row 3.
  const std::vector<std::string> names = {"ALICE", "BOBBYTABLES1", "\x8e", "Q", "LONG NAME 12",
                                          "X",     "YY",           "ZZZ",  "W", "VV"};
  std::vector<hiscorefile::Entry> table;
  for (int k = 0; k < 10; ++k) table.push_back({names[static_cast<size_t>(k)], k < 2 ? score + 2 - k : score - k});
  const std::string start = hiscorefile::HiscoreFile(table, 201, 87);
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "secret", start);
  ASSERT_EQ(mine.score, score);
  ASSERT_EQ(mine.row, 3);

  Board server(BoardArgs(Database("sender-private"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  vurotest::RunOptions options = Session("private", mine.text, Url(server.port()));
  options.env.push_back({"VURO_BOARD_NAMES", "private"});
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("vuro: world rank 1 of 1 \xC2\xB7 your best\n"), std::string::npos) << run.err << server.Log();
  // Said once, before the send.
  const size_t notice = run.err.find("names sent as ANONYMOUS (board_names = private)");
  EXPECT_NE(notice, std::string::npos) << run.err;
  EXPECT_LT(notice, run.err.find("world rank"));
  EXPECT_EQ(run.err.find("as it was at the start", notice + 60), std::string::npos) << run.err;

  EXPECT_EQ(EntriesOf(Get(server.port(), "/api/entries").body),
            (std::vector<boardtest::Entry>{{1, 1, "SECRET", score}}));
  const std::string sent = StartingTable(Get(server.port(), "/api/entries/1/replay").body);
  ASSERT_EQ(sent.size(), start.size());
  for (int k = 1; k <= 10; ++k) {
    const hiscorefile::Entry entry = hiscorefile::ReadEntry(sent, k);
    EXPECT_EQ(entry.name, "ANONYMOUS") << k;
    EXPECT_EQ(entry.score, table[static_cast<size_t>(k - 1)].score) << k;
  }
  // The game's own files keep the names: only what is sent changes.
  EXPECT_EQ(StartingTable(vurotest::ReadFile(run.dir / "session.replay")), start);
  EXPECT_EQ(hiscorefile::ReadEntry(vurotest::ReadFile(run.dir / "vuro.his"), 1).name, "ALICE");
}

// Without it the names go as they are, and the notice says so.
TEST(BoardSender, PublicNamesAreSaidBeforeTheFirstSend) {
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "open");
  Board server(BoardArgs(Database("sender-public"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const vurotest::RunResult first = vurotest::RunVuro(Session("public", mine.text, Url(server.port())));
  const size_t notice = first.err.find("with the names of everyone who played here; board_names = private");
  EXPECT_NE(notice, std::string::npos) << first.err;
  EXPECT_LT(notice, first.err.find("world rank"));
  // The next send from the same folder has its key: nothing more to say.
  vurotest::RunOptions next = Session("public-next", mine.text, Url(server.port()));
  next.dir = first.dir;
  next.tag = "next";
  const vurotest::RunResult second = vurotest::RunVuro(next);
  EXPECT_NE(second.err.find("world rank"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find("board_names"), std::string::npos) << second.err;
}

// A session of two games, ONE and TWO, each signed.
vurotest::RunOptions SignedTwice(const std::string& name, const std::string& board) {
  vurotest::RunOptions options;
  options.dir = vurotest::GameDirectory(name);
  // Ended at once, a game scores 0, which this table takes.
  vurotest::WriteFile(options.dir / "vuro.his", hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 7, 9));
  const std::string again = "wait 500\nkey enter\nwait 1000\n";
  options.script = vurotest::kStartGame + vurotest::kTapEsc + "type one\nkey enter\nwait 1000\n" + vurotest::kTapEsc +
                   again + vurotest::kTapEsc + "type two\nkey enter\nwait 1000\n" + vurotest::kTapEsc +
                   vurotest::kMenuQuit;
  options.env = {{"VURO_BOARD", board}, {"VURO_BOARD_WAIT", "60000"}};
  return options;
}

// Two games signed in one session: each signature sends the session so
// far, and the player is told the rank of the game just signed, as the
// table lists it.
TEST(BoardSender, EachSignatureOfASessionSendsAndTellsItsOwnRank) {
  Board server(BoardArgs(Database("sender-twice"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const vurotest::RunResult run = vurotest::RunVuro(SignedTwice("sender-twice", Url(server.port())));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(hiscorefile::ReadEntry(vurotest::ReadFile(run.dir / "vuro.his"), 2).name, "TWO");

  // Every game: the one player's two (the default view shows the best).
  const std::string list = Get(server.port(), "/api/entries?limit=100&per=game").body;
  // The second replay carries the first game again: it is on the table once.
  std::vector<std::string> names;
  for (const boardtest::Entry& entry : EntriesOf(list)) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO"})) << list;
  long long two = 0;
  for (const boardtest::Entry& entry : EntriesOf(list))
    if (entry.name == "TWO") two = entry.rank;
  ASSERT_GT(two, 0) << list;
  // TWO ties with ONE, which was first: ONE stays the player's best.
  const std::string told = "vuro: world rank " + std::to_string(two) + " of " +
                           std::to_string(boardtest::TotalOf(list)) + "\n";
  // The first signature's line comes first: it was sent first, the
  // player's first and best game.
  const size_t first = run.err.find("vuro: world rank 1 of 1 \xC2\xB7 your best\n");
  EXPECT_NE(first, std::string::npos) << run.err;
  EXPECT_NE(run.err.find(told, first == std::string::npos ? 0 : first + 1), std::string::npos) << told << run.err;
  EXPECT_EQ(Files(run.dir / "unsent"), std::vector<std::string>{});
}

// The two replays of a session that signed twice, sent the other way round
// (as they may arrive when the first one waited): the longer one takes both
// games, the shorter one adds nothing and is answered with the stored entry.
TEST(BoardSender, TheSecondReplayOfASessionFirstThenTheFirst) {
  Socket closed(false);
  const vurotest::RunResult down = vurotest::RunVuro(SignedTwice("sender-reversed", Url(closed.port)));
  EXPECT_EQ(down.exitCode, 0) << down.err;
  const std::vector<std::string> waiting = Files(down.dir / "unsent");
  ASSERT_EQ(waiting.size(), 2u);
  const std::string first = vurotest::ReadFile(down.dir / "unsent" / waiting[0]);
  const std::string second = vurotest::ReadFile(down.dir / "unsent" / waiting[1]);
  ASSERT_LT(first.size(), second.size());
  ASSERT_EQ(second.compare(0, first.size(), first), 0) << "the first replay is a prefix of the second";

  Board server(BoardArgs(Database("sender-reversed"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const boardtest::Reply both = boardtest::Post(server.port(), "/api/entries", second);
  ASSERT_EQ(both.status, 201) << both.body << server.Log();
  const std::vector<boardtest::Entry> stored = EntriesOf(both.body);
  ASSERT_EQ(stored.size(), 2u) << both.body;
  const boardtest::Reply one = boardtest::Post(server.port(), "/api/entries", first);
  ASSERT_EQ(one.status, 201) << one.body << server.Log();
  const std::vector<boardtest::Entry> again = EntriesOf(one.body);
  ASSERT_EQ(again.size(), 1u) << one.body;
  EXPECT_EQ(again[0].name, "ONE");
  EXPECT_NE(std::find(stored.begin(), stored.end(), again[0]), stored.end()) << both.body << one.body;
  const std::string list = Get(server.port(), "/api/entries?limit=100").body;
  EXPECT_EQ(boardtest::TotalOf(list), 2) << list;
  EXPECT_EQ(EntriesOf(list), stored);
  // Each again: the same answers, nothing added.
  EXPECT_EQ(EntriesOf(boardtest::Post(server.port(), "/api/entries", second).body), stored);
  EXPECT_EQ(EntriesOf(boardtest::Post(server.port(), "/api/entries", first).body), again);
  EXPECT_EQ(boardtest::TotalOf(Get(server.port(), "/api/entries").body), 2);
}

// Five replays wait: a start sends the three oldest. The server refuses
// these (they replay nothing), so they move to refused/ with its reason and
// are never sent again; the two newest still wait.
TEST(BoardSender, RefusedReplaysAreSetAsideWithTheReasonOldestFirst) {
  const fs::path dir = vurotest::GameDirectory("sender-refused");
  const std::vector<std::string> names = {"0000000000001-1-1.replay", "0000000000002-1-1.replay",
                                          "0000000000003-1-1.replay", "0000000000004-1-1.replay",
                                          "0000000000005-1-1.replay"};
  fs::create_directories(dir / "unsent");
  for (size_t i = 0; i < names.size(); ++i)
    vurotest::WriteFile(dir / "unsent" / names[names.size() - 1 - i], "# vuro replay 1\nkey enter\n");
  Board server(BoardArgs(Database("sender-refused"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  vurotest::RunOptions options = StartOnly(dir, server.port());
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("world table refused the replay (status 422"), std::string::npos) << run.err;
  EXPECT_EQ(Files(dir / "unsent"), (std::vector<std::string>{names[3], names[4]}));
  EXPECT_EQ(Files(dir / "unsent" / "refused"),
            (std::vector<std::string>{"0000000000001-1-1.reason", names[0], "0000000000002-1-1.reason", names[1],
                                      "0000000000003-1-1.reason", names[2]}));
  const std::string reason = vurotest::ReadFile(dir / "unsent" / "refused" / "0000000000001-1-1.reason");
  EXPECT_EQ(reason.rfind("status 422: ", 0), 0u) << reason;
  EXPECT_EQ(reason.back(), '\n');
  EXPECT_EQ(boardtest::TotalOf(Get(server.port(), "/api/entries?per=game").body), 0);

  // The next start sends the two left; the refused ones stay where they are.
  options.tag = "again";
  const vurotest::RunResult again = vurotest::RunVuro(options);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Files(dir / "unsent"), std::vector<std::string>{});
  EXPECT_EQ(Files(dir / "unsent" / "refused").size(), 10u);
}

// The window closed while the signature is typed enters what was typed, as
// the game always did: that entry goes to the board too.
TEST(BoardSender, AWindowClosedDuringTheSignatureSendsWhatWasTyped) {
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "shut");
  const size_t enter = mine.text.rfind("\npress enter 13\n");
  ASSERT_NE(enter, std::string::npos);
  Board server(BoardArgs(Database("sender-close"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  vurotest::RunOptions options;
  options.dir = vurotest::GameDirectory("sender-close");
  options.clock = "";
  options.args = {"-l"};
  options.script = mine.text.substr(0, enter + 1) + "close\n";
  options.env = {{"VURO_BOARD", Url(server.port())}, {"VURO_BOARD_WAIT", "60000"}};
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("vuro: world rank 1 of 1 \xC2\xB7 your best\n"), std::string::npos) << run.err << server.Log();
  EXPECT_EQ(Files(run.dir / "unsent"), std::vector<std::string>{});
  EXPECT_EQ(EntriesOf(Get(server.port(), "/api/entries").body),
            (std::vector<boardtest::Entry>{{1, 1, "SHUT", mine.score}}));
}

// A long session with much mouse motion passes 1 MiB of text: it goes
// compressed. One over what the table takes even so is set aside unsent.
TEST(BoardSender, ALongReplayGoesCompressedAndOneTooLongIsSetAside) {
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "long");
  std::string padding;
  for (int i = 0; i < 40000; ++i) padding += "# " + std::string(78, 'x') + "\n";  // 3.2 MB
  const fs::path dir = vurotest::GameDirectory("sender-long");
  fs::create_directories(dir / "unsent");
  vurotest::WriteFile(dir / "unsent" / "0000000000001-1-1.replay", mine.text + padding);
  vurotest::WriteFile(dir / "unsent" / "0000000000002-1-1.replay", mine.text + padding + padding + padding);
  Board server(BoardArgs(Database("sender-long"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  vurotest::RunOptions options = StartOnly(dir, server.port());
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("vuro: world rank 1 of 1 \xC2\xB7 your best\n"), std::string::npos) << run.err << server.Log();
  EXPECT_NE(run.err.find("too long to send"), std::string::npos) << run.err;
  EXPECT_EQ(Files(dir / "unsent"), std::vector<std::string>{});
  EXPECT_EQ(Files(dir / "unsent" / "refused"),
            (std::vector<std::string>{"0000000000002-1-1.reason", "0000000000002-1-1.replay"}));
  EXPECT_EQ(EntriesOf(Get(server.port(), "/api/entries").body),
            (std::vector<boardtest::Entry>{{1, 1, "LONG", mine.score}}));
  EXPECT_EQ(Get(server.port(), "/api/entries/1/replay").body, mine.text + padding);
}

// A server that takes the connection and never answers changes nothing the
// game does: the same screen, console, log, table and savegame as without
// VURO_BOARD, and the end waits no longer than its grace.
TEST(BoardSender, AServerThatNeverAnswersChangesNothing) {
  const boardtest::SignedReplay mine = boardtest::MakeSignedReplay(kClock, "mute");
  Socket mute(true);
  const vurotest::RunResult plain = vurotest::RunVuro(Session("plain", mine.text, ""));
  const auto start = std::chrono::steady_clock::now();
  const vurotest::RunResult sending = vurotest::RunVuro(Session("mute", mine.text, Url(mute.port), "300"));
  // The grace is 0.3 s; the transfer's own timeout, two minutes, must not
  // be what ends it. The bound leaves room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(sending.exitCode, 0) << sending.err;
  EXPECT_EQ(sending.out, plain.out);
  for (const char* file : {"table.dump", "vuro.his", "vuro001.sav", "vuro.log"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(vurotest::ReadFile(plain.dir / file).empty());
    EXPECT_EQ(vurotest::ReadFile(sending.dir / file), vurotest::ReadFile(plain.dir / file));
  }
  EXPECT_EQ(Files(sending.dir / "unsent").size(), 1u) << "not answered: it waits for the next start";
  EXPECT_FALSE(fs::exists(plain.dir / "unsent"));
  EXPECT_FALSE(fs::exists(plain.dir / "session.replay"));
}

}  // namespace
