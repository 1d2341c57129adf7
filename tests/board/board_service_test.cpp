// vuro-board as an operator runs it: the settings file and --check-config,
// backup while the table is written, reverify after a table was tampered
// with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/store.h"
#include "tests/board/board_support.h"

namespace {

namespace fs = std::filesystem;
using boardtest::Board;
using boardtest::BoardArgs;

// The reverify test gives this same string to MakeSignedReplay and to AddReplay, so the stored row
// and the replay text agree on the clock.
const char* const kClock = "1998-03-05 12:00:00";

// The status stays -1 when the program did not exit by itself, for instance when a signal killed
// it; 127 means execv failed.
struct Ran {
  int status = -1;
  std::string out, err;  // on a terminal: both in `out`
};

// A file that cannot be opened reads as the empty string, so a caller sees a failed comparison and
// not an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// vuro-board with these arguments, to its end; `terminal`: its standard
// output and error are a pseudo-terminal.
Ran RunBoard(std::vector<std::string> args, bool terminal = false) {
  const fs::path dir = boardtest::ScratchDirectory("run");
  std::vector<std::string> argv = {VURO_BOARD_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // execv wants a null-terminated array of char pointers. These point into the strings of `argv`,
  // which must not grow or change once they are taken.
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  Ran ran;
  int master = -1;
  // Both calls return 0 in the child. forkpty also makes the new terminal the child's standard
  // input, output and error, and leaves the parent the `master` end to read from.
  const pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid == 0) {
    if (!terminal) {
      // O_TRUNC matters when the folder already holds output: a shorter text would otherwise keep
      // the tail of a longer one.
      const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      // Reading standard input gives end of file at once, so the program cannot wait on the
      // terminal the tests were started from.
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    execv(pointers[0], pointers.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers the child
    // copied from the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  // The terminal is drained before waitpid: its buffer is small, and a child blocked on a full one
  // would not exit. On Linux the read fails with EIO once the child's side is closed, so the loop
  // ends on -1 as well as on 0.
  if (terminal) {
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) ran.out.append(buffer, static_cast<size_t>(n));
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after waitpid, when the program has ended and its output is complete.
  if (!terminal) {
    ran.out = Slurp(dir / "out");
    ran.err = Slurp(dir / "err");
  }
  return ran;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so a
// program started next reads the whole text.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The ASSERT leaves only this function, not the test that called it. sqlite3_exec leaves `error`
// null on success, and sqlite3_free takes null.
void Sql(const fs::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string Integrity(const fs::path& database) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "";
          return 0;
        },
        &result, nullptr);
  }
  sqlite3_close(db);
  return result;
}

// A final newline adds no empty line: "a\nb\n" gives two lines and "" gives none, so no output
// compares equal to an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BoardService, CheckConfigReportsEveryBadLineAndTheFileFeedsTheServer) {
  const fs::path dir = boardtest::ScratchDirectory("check-config");
  Write(dir / "bad.conf", "port = 99999\nverifers = 2\n# fine\nhost = 127.0.0.1\nnonsense\n");
  Write(dir / "good.conf", "rate-burst = 5\nverifiers = 1\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err;
  } cases[] = {
      {{"--check-config", "--config", (dir / "bad.conf").string()},
       64,
       {"vuro-board: " + (dir / "bad.conf").string() + ":1: port: not a whole number from 0 to 65535: '99999'",
        "vuro-board: " + (dir / "bad.conf").string() + ":2: unknown setting 'verifers' (verifiers?)",
        "vuro-board: " + (dir / "bad.conf").string() + ":5: 'nonsense' is not NAME = value"}},
      {{"--config", (dir / "good.conf").string(), "--check-config"},
       0,
       {"vuro-board: the settings are good (" + (dir / "good.conf").string() + ")"}},
      {{"--check-config", "--config", (dir / "missing.conf").string()},
       64,
       {"vuro-board: " + (dir / "missing.conf").string() + ": cannot read it: No such file or directory"}},
      // Serving with a bad file refuses to start, with the same lines.
      {{"--config", (dir / "bad.conf").string(), "--port", "0"},
       64,
       {"vuro-board: " + (dir / "bad.conf").string() + ":1: port: not a whole number from 0 to 65535: '99999'",
        "vuro-board: " + (dir / "bad.conf").string() + ":2: unknown setting 'verifers' (verifiers?)",
        "vuro-board: " + (dir / "bad.conf").string() + ":5: 'nonsense' is not NAME = value"}},
  };
  // Standard error is compared as a whole, so an extra message fails the case just as a lacking
  // one does.
  for (const Case& c : cases) {
    const Ran ran = RunBoard(c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(Lines(ran.err), c.err);
  }
  // VURO_BOARD_CONFIG names the file too.
  setenv("VURO_BOARD_CONFIG", (dir / "bad.conf").c_str(), 1);
  EXPECT_EQ(RunBoard({"--check-config"}).status, 64);
  // The variable is set in the test process itself and inherited by what it starts, so it has to
  // go before the next run.
  unsetenv("VURO_BOARD_CONFIG");
  const Ran version = RunBoard({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vuro-board 1.0~beta\n");
}

// The port file serves as the probe because the winning source shows on disk: each source names a
// different file, and the one that gets written tells which was obeyed.
TEST(BoardService, TheServerTakesTheFlagThenTheVariableThenTheFile) {
  const fs::path dir = boardtest::ScratchDirectory("precedence");
  Write(dir / "board.conf", "port-file = " + (dir / "from-file").string() + "\n");
  struct Case {
    const char* variable;  // VURO_BOARD_PORT_FILE, when set
    const char* flag;      // --port-file, when given
    const char* written;
  } cases[] = {
      {nullptr, nullptr, "from-file"},
      {"from-variable", nullptr, "from-variable"},
      {"from-variable", "from-flag", "from-flag"},
  };
  for (const Case& c : cases) {
    // Existence is the evidence below, so files left by the case before must go first.
    for (const char* name : {"from-file", "from-variable", "from-flag"}) fs::remove(dir / name);
    if (c.variable) setenv("VURO_BOARD_PORT_FILE", (dir / c.variable).c_str(), 1);
    std::vector<std::string> more = {"--config", (dir / "board.conf").string()};
    if (c.flag) more.insert(more.end(), {"--port-file", (dir / c.flag).string()});
    Board server(BoardArgs(dir / "board.sqlite", more));
    // Unset as soon as the server has started and ahead of the ASSERT, which may leave the test
    // and would let the variable reach later ones.
    unsetenv("VURO_BOARD_PORT_FILE");
    ASSERT_GT(server.port(), 0) << server.Log();
    EXPECT_EQ(boardtest::Get(server.port(), "/healthz").status, 200);
    EXPECT_EQ(Slurp(dir / c.written), std::to_string(server.port()) + "\n") << c.written;
    // Exactly one file may exist. In the last case that is from-flag, while from-variable and
    // from-file must be absent: a source that loses is ignored, not obeyed as well.
    for (const char* name : {"from-file", "from-variable", "from-flag"})
      EXPECT_EQ(fs::exists(dir / name), std::string(name) == c.written) << name;
    EXPECT_EQ(server.Stop(), 0);
  }
}

// A SIGTERM between the listening line and the server's loop (systemctl
// stop just after a start) was lost: the server went on serving.
TEST(BoardService, AStopRightAfterTheStartIsNotLost) {
  const fs::path dir = boardtest::ScratchDirectory("stop-at-start");
  // The moment between the two is short, so one round could pass by luck. The rounds share one
  // database, and the first failure ends the test.
  for (int i = 0; i < 20; ++i) {
    Board server(BoardArgs(dir / "board.sqlite"));
    ASSERT_GT(server.port(), 0) << server.Log();
    ASSERT_EQ(server.Stop(), 0) << server.Log();
  }
}

TEST(BoardService, BackupWhileWritesGoOnHoldsEveryEntryAnsweredBefore) {
  const fs::path dir = boardtest::ScratchDirectory("backup");
  const fs::path database = dir / "board.sqlite";
  const std::unique_ptr<board::Store> store = board::OpenStore(database.string());
  // Enough pages that the copy takes a while.
  const std::string padding(4000, 'x');
  // About 200 times 4000 bytes, some 800 kB of replay text, each under a key of its own.
  for (int i = 0; i < 200; ++i)
    store->AddReplay("seed" + std::to_string(i), "# vuro replay 1\n#" + padding + std::to_string(i) + "\n",
                     "1998-01-01 00:00:00.000", "2026-12-25T00:00:00Z", {{"SEED " + std::to_string(i), i}});

  // A writer that goes on until the copy is made, as a server would.
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by `mutex`. The writer appends only after AddReplay has returned, so whatever is in
  // here had been answered by then.
  std::vector<board::StoredEntry> answered;
  // Atomic because the writer's loop reads it without holding the mutex.
  std::atomic<bool> stop{false};
  // The writer opens a store of its own, so the two threads share no store object, and it takes
  // the mutex only after the write is done.
  std::thread writer([&] {
    const std::unique_ptr<board::Store> own = board::OpenStore(database.string());
    for (int i = 0; !stop; ++i) {
      const std::vector<board::StoredEntry> entries =
          own->AddReplay("w" + std::to_string(i), "# vuro replay 1\n#" + padding + "w" + std::to_string(i) + "\n",
                         "1998-01-01 00:00:00.000", "2026-12-25T00:00:00Z", {{"W" + std::to_string(i), 1000 + i}});
      std::lock_guard lock(mutex);
      answered.insert(answered.end(), entries.begin(), entries.end());
      changed.notify_all();
    }
  });
  std::vector<board::StoredEntry> before;
  {
    std::unique_lock lock(mutex);
    // The predicate covers both a spurious wakeup and twenty entries already there before the wait
    // began.
    changed.wait(lock, [&] { return answered.size() >= 20; });
    // This copy fixes what the backup owes: its entries were all answered before the backup
    // program starts. Later ones may or may not be in the file.
    before = answered;
  }
  // The settings after the command word, as before it.
  const Ran ran = RunBoard({"backup", (dir / "copy.sqlite").string(), "--database", database.string()});
  size_t during = 0;
  {
    std::lock_guard lock(mutex);
    // `answered` only grows, so the unsigned difference cannot wrap. The number depends on timing
    // and is therefore printed, not checked.
    during = answered.size() - before.size();
  }
  const Ran again = RunBoard({"--database", database.string(), "backup", (dir / "again.sqlite").string()});
  stop = true;
  // The writer is joined before the ASSERTs: a fatal one returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  writer.join();
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_EQ(again.status, 0) << again.err;
  std::cerr << "entries written while the first copy was made: " << during << "\n";

  for (const char* name : {"copy.sqlite", "again.sqlite"}) {
    const fs::path copy = dir / name;
    EXPECT_EQ(Integrity(copy), "ok") << name;
    // Pages left in a write-ahead log would be lacking from the copy when it is moved alone. This
    // is looked at before OpenStore opens the copy.
    EXPECT_FALSE(fs::exists(copy.string() + "-wal")) << name;
    const std::unique_ptr<board::Store> copied = board::OpenStore(copy.string());
    // With the least `before` of 20 entries this asks for 220. More is fine, since the writer went
    // on during the copy.
    EXPECT_GE(copied->CountEntries(), static_cast<int64_t>(200 + before.size()));
    for (const board::StoredEntry& entry : before) {
      // Entries must keep their ids in the copy, not just their names and scores. The ASSERT
      // guards the dereferences that follow.
      const std::optional<board::StoredEntry> found = copied->FindEntry(entry.id);
      ASSERT_TRUE(found) << name << ": entry " << entry.id;
      EXPECT_EQ(found->name, entry.name);
      EXPECT_EQ(found->score, entry.score);
    }
    // One moment's table: every entry the copy holds has its replay.
    for (const board::StoredEntry& entry : copied->ListEntries(100, 0))
      EXPECT_TRUE(copied->ReplayOf(entry.id)) << name << ": entry " << entry.id;
  }
  // No scratch copy is left beside them.
  for (const auto& file : fs::directory_iterator(dir))
    EXPECT_EQ(file.path().filename().string().find(".part-"), std::string::npos) << file.path();
}

TEST(BoardService, BackupRefusesPostgresAndAMissingTable) {
  const fs::path dir = boardtest::ScratchDirectory("backup-refused");
  const Ran postgres = RunBoard({"backup", (dir / "copy").string(), "--database", "postgresql://board@/board"});
  EXPECT_EQ(postgres.status, 64);
  EXPECT_NE(postgres.err.find("pg_dump"), std::string::npos) << postgres.err;
  const Ran missing = RunBoard({"backup", (dir / "copy").string(), "--database", (dir / "none.sqlite").string()});
  EXPECT_EQ(missing.status, 74);
  EXPECT_NE(missing.err.find("no SQLite table at " + (dir / "none.sqlite").string()), std::string::npos) << missing.err;
  // SQLite by default creates a database it is asked to open, so a mistyped path could yield an
  // empty table and a backup of nothing. Neither file may appear.
  EXPECT_FALSE(fs::exists(dir / "none.sqlite"));
  EXPECT_FALSE(fs::exists(dir / "copy"));
  const Ran noFile = RunBoard({"backup"});
  EXPECT_EQ(noFile.status, 64);
  EXPECT_NE(noFile.err.find("backup takes one FILE"), std::string::npos) << noFile.err;
}

TEST(BoardService, ReverifyListsExactlyTheTamperedEntry) {
  const boardtest::SignedReplay abc = boardtest::MakeSignedReplay(kClock, "abc");
  const boardtest::SignedReplay xyz = boardtest::MakeSignedReplay(kClock, "xyz 9");
  ASSERT_GT(abc.score, 0) << "the sweep scored nothing";
  // The expected ranks rest on the scores: entry 1 leads while untouched, and 100 more points lift
  // entry 2 past it. If both replays scored 500, the raised one would be listed with 600 and as
  // now signing 500.
  struct Case {
    const char* what;
    std::string sql;     // the tampering
    std::string listed;  // the line reverify prints, empty for none
  } cases[] = {
      {"untouched", "", ""},
      {"a score raised", "UPDATE entries SET score = score + 100 WHERE id = 2",
       "entry 2 (rank 1) 'XYZ 9' " + std::to_string(xyz.score + 100) + ": the replay now signs 'XYZ 9' " +
           std::to_string(xyz.score)},
      {"a name changed", "UPDATE entries SET name = 'ME' WHERE id = 1",
       "entry 1 (rank 1) 'ME' " + std::to_string(abc.score) + ": the replay now signs 'ABC' " +
           std::to_string(abc.score)},
  };
  for (const Case& c : cases) {
    // A fresh database for each case, so tampering does not carry over and the ids start again at
    // 1.
    const fs::path database = boardtest::ScratchDirectory(std::string("reverify-") + c.what) / "board.sqlite";
    {
      // The block closes the store before the tampering and before reverify opens the table. ABC
      // goes in first and becomes entry 1, XYZ 9 entry 2, the ids the SQL above relies on.
      const std::unique_ptr<board::Store> store = board::OpenStore(database.string());
      store->AddReplay(board::Sha256Hex(abc.text), abc.text, kClock, "2026-12-25T00:00:00Z", {{"ABC", abc.score}});
      store->AddReplay(board::Sha256Hex(xyz.text), xyz.text, kClock, "2026-12-25T00:00:01Z", {{"XYZ 9", xyz.score}});
    }
    if (!c.sql.empty()) Sql(database, c.sql);
    // Scratch folders of its own: other servers on this machine may clear
    // those of /tmp they take for a killed server's.
    const std::string work = database.parent_path().string();
    const Ran ran = RunBoard(
        {"reverify", "--database", database.string(), "--vuro", VURO_BINARY, "--data", VURO_DATA_DIR, "--work", work});
    // Status 1 reports entries that no longer match, 0 a table that does.
    EXPECT_EQ(ran.status, c.listed.empty() ? 0 : 1) << c.what << ": " << ran.err;
    // The whole output is compared, so listing the untampered entry too would fail.
    EXPECT_EQ(Lines(ran.out), c.listed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.listed})
        << c.what;
    // No progress line when standard error is no terminal.
    EXPECT_EQ(ran.err.find('\r'), std::string::npos) << c.what;
    if (c.listed.empty()) {
      // On a terminal, a progress line to the last entry.
      const Ran shown = RunBoard({"--database", database.string(), "--vuro", VURO_BINARY, "--data", VURO_DATA_DIR,
                                  "--work", work, "reverify"},
                                 true);
      EXPECT_EQ(shown.status, 0) << shown.out;
      // Searched for rather than compared, because the terminal carries both streams and the
      // carriage return lets each progress text overwrite the last. The final one must reach both
      // entries.
      EXPECT_NE(shown.out.find("\rreverify: 2 of 2 entries"), std::string::npos) << shown.out;
    }
  }
}

}  // namespace
