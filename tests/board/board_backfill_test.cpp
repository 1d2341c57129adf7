// Entries stored before pictures were kept, given theirs: the store's
// FillSignature, and `vuro-board reverify --fill-pictures` on a table of
// the last release while a server serves it, in both databases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "board/store.h"
#include "tests/board/board_support.h"
#include "tests/board/store_support.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using board::StoredEntry;

// Checks that entries lacking the moment or picture of their signature get them, and that nothing
// else about any entry moves. Each test runs once per database, with a snapshot of all a reader
// can see taken before and after a fill. The first test calls the store directly; the second
// writes an older table by SQL, starts a server on it and runs the command line program beside
// that server. The order counts there: the snapshot to compare against is taken only after the
// server has started and migrated the table. The expected moment and picture come from submitting
// the same replay to a second server with an empty database.
const char* const kClock = "1998-03-05 12:00:00";
// One key for all entries that have a player. The four entries of the first test therefore belong
// to one player, which is why its player view counts 1.
const std::string kKey(43, 'Q');

// The parameter names the database, and where_ tells the store, the SQL helpers and the server
// alike where it is.
class BoardBackfill : public testing::TestWithParam<const char*> {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test goes on with an empty
  // where_.
  void SetUp() override {
    if (sqlite()) {
      where_ = (boardtest::ScratchDirectory("backfill") / "board.sqlite").string();
    } else {
      // where_ is a URL on this object's server, so the object is a member and lasts as long as
      // the fixture, not just as long as SetUp.
      postgres_ = std::make_unique<boardtest::Postgres>();
      ASSERT_TRUE(postgres_->ok()) << postgres_->error();
      where_ = postgres_->Url("backfill");
    }
  }
  // The parameter is a char pointer; wrapping it in a string makes this compare the text and not
  // the addresses.
  bool sqlite() const { return std::string(GetParam()) == "sqlite"; }
  // Stays null when the test runs on SQLite.
  std::unique_ptr<boardtest::Postgres> postgres_;
  // A file path for SQLite, a URL for PostgreSQL.
  std::string where_;
};

// Everything of an entry a reader sees, the picture's bytes included.
using Seen = std::tuple<int64_t, int64_t, std::string, int32_t, std::string, std::string, std::optional<std::string>,
                        bool, int64_t, std::optional<int64_t>, std::optional<std::string>>;
// The tests pick fields by position, so this order must stay in step with them: 0 is the id, 1 and
// 8 the two ranks, 9 the moment, 10 the picture's bytes.
Seen SeenOf(board::Store& store, const StoredEntry& e) {
  return {e.id,
          e.rank,
          e.name,
          e.score,
          e.played,
          e.submitted,
          e.player,
          e.best,
          e.playerRank,
          e.signedNs,
          store.PictureOf(e.id)};
}
// Snapshots keep the order of the list, so two of them can be compared index by index. An entry
// listed but not found again is left out, which is why callers check the size first.
std::vector<Seen> Everything(board::Store& store) {
  std::vector<Seen> seen;
  // Up to 100 entries from the start; the tests never store more than four.
  for (const StoredEntry& listed : store.ListEntries(100, 0))
    if (const std::optional<StoredEntry> one = store.FindEntry(listed.id)) seen.push_back(SeenOf(store, *one));
  return seen;
}

// Four entries cover the combinations of moment and picture, and an id that does not exist covers
// the rest.
TEST_P(BoardBackfill, OnlyWhatIsMissingIsWrittenAndOnlyBesideAnEntry) {
  std::unique_ptr<board::Store> store = board::OpenStore(where_);
  // The eight bytes that open a PNG file, then text to tell the two apart: 8 + 7 = 15 and 8 + 6 =
  // 14 bytes. Only equality of the bytes is checked, so they need not be whole pictures.
  const std::string png("\x89PNG\r\n\x1a\n stored", 15), other("\x89PNG\r\n\x1a\n other", 14);
  // momentOnly starts with neither value, just like bare; its case below offers a moment with an
  // empty picture.
  board::NewEntry bare("BARE", 40), timed("TIMED", 30), whole("WHOLE", 20), momentOnly("MOMENT", 10);
  timed.signedNs = 5000;
  whole.signedNs = 6000;
  whole.picture = png;
  // The cases below take ids by index, so the ids must come back in the order of this list.
  const auto ids = store->AddReplay("h", "# body\n", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z",
                                    {bare, timed, whole, momentOnly}, kKey);
  ASSERT_EQ(ids.size(), 4u);
  const std::vector<Seen> before = Everything(*store);
  // The rows run in order and build on each other. Row one writes 7000 and `other` to the first
  // entry; row two offers 8000 and `png` to the same entry, must report no change, and still finds
  // 7000 and `other`.
  struct Case {
    const char* what;
    int64_t id;
    int64_t ns;
    std::string picture;
    bool changed;
    std::optional<int64_t> ns_after;
    std::optional<std::string> picture_after;
  } cases[] = {
      {"neither", ids[0].id, 7000, other, true, 7000, other},
      {"again, other values", ids[0].id, 8000, png, false, 7000, other},
      {"a moment, no picture", ids[1].id, 9999, other, true, 5000, other},
      {"both", ids[2].id, 1, other, false, 6000, png},
      {"no picture made", ids[3].id, 4000, "", true, 4000, std::nullopt},
      {"gone", 999, 1, other, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The result is true when at least one value was written. The timed entry keeps its 5000
    // although 9999 is offered, yet the call returns true because the picture was missing.
    EXPECT_EQ(store->FillSignature(c.id, c.ns, c.picture), c.changed) << c.what;
    const std::optional<StoredEntry> entry = store->FindEntry(c.id);
    // An entry that does not exist reads as no moment here, which is what the last row expects.
    EXPECT_EQ(entry ? entry->signedNs : std::nullopt, c.ns_after) << c.what;
    // What the entry says about having a picture has to agree with what PictureOf returns.
    EXPECT_EQ(entry && entry->picture, c.picture_after.has_value()) << c.what;
    EXPECT_EQ(store->PictureOf(c.id), c.picture_after) << c.what;
  }
  // Two pictures filled in and one stored from the start. The empty picture must add no row, and
  // neither must the id 999, which has no entry to belong to.
  EXPECT_EQ(boardtest::QuerySql(where_, sqlite(), "SELECT COUNT(*) FROM pictures"), "3");
  // Nothing else of any entry moved: ranks, names, dates, players.
  const std::vector<Seen> after = Everything(*store);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(std::get<0>(after[i]), std::get<0>(before[i]));
    // Fields 1 to 8 are compared and 9 and 10 left out, since the moment and the picture are what
    // the fills may change.
    EXPECT_EQ(std::make_tuple(std::get<1>(after[i]), std::get<2>(after[i]), std::get<3>(after[i]),
                              std::get<4>(after[i]), std::get<5>(after[i]), std::get<6>(after[i]),
                              std::get<7>(after[i]), std::get<8>(after[i])),
              std::make_tuple(std::get<1>(before[i]), std::get<2>(before[i]), std::get<3>(before[i]),
                              std::get<4>(before[i]), std::get<5>(before[i]), std::get<6>(before[i]),
                              std::get<7>(before[i]), std::get<8>(before[i])));
  }
  EXPECT_EQ(store->CountEntries(), 4);
  EXPECT_EQ(store->CountEntries(board::View::kPlayer), 1);
}

// A status of -1 stands for a program that did not exit by itself, such as one ended by a signal.
struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs the board program to its end with its output sent to files. Unlike a pipe, a file cannot
// fill up and block the child while the parent waits for it to exit.
Ran RunBoard(std::vector<std::string> args) {
  const fs::path dir = boardtest::ScratchDirectory("backfill-run");
  std::vector<std::string> argv = {VURO_BOARD_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // These point into the strings of argv, which must not change or go away before execv; the null
  // pointer marks the end of the list.
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input reads as empty, so the program cannot wait for a terminal.
    const int null = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(null, 0);
    execv(pointers[0], pointers.data());
    // Reached only if execv fails. _exit leaves without running the exit handlers or flushing the
    // output buffers copied from the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ran ran;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = vurotest::ReadFile(dir / "out");
  ran.err = vurotest::ReadFile(dir / "err");
  return ran;
}

// Bytes as an SQL literal of either database.
std::string Bytes(bool sqlite, const std::string& bytes) {
  // For example, the two bytes of "A\n" become 410a, written as X'410a' for SQLite and
  // decode('410a', 'hex') for PostgreSQL.
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a byte above 127 held in a signed char would give a negative index.
  for (unsigned char c : bytes) hex += {kHex[c >> 4], kHex[c & 15]};
  return sqlite ? "X'" + hex + "'" : "decode('" + hex + "', 'hex')";
}

// What a new submission of the replay gets: its entry's moment and picture.
struct Submitted {
  int64_t signedNs = 0;
  std::string picture;
};
// Submits the replay to a server with a fresh database, so its first entry has id 1.
Submitted SubmittedNow(const std::string& replay) {
  const fs::path dir = boardtest::ScratchDirectory("backfill-fresh");
  Submitted got;
  {
    // The inner block ends the server object's life before the store opens the same file.
    boardtest::Board server(
        boardtest::BoardArgs(dir / "board.sqlite", {"--rate-exempt-loopback", "--work", dir.string()}));
    EXPECT_GT(server.port(), 0) << server.Log();
    const boardtest::Reply posted = boardtest::Post(server.port(), "/api/entries", replay);
    EXPECT_EQ(posted.status, 201) << posted.body;
  }
  const std::unique_ptr<board::Store> store = board::OpenStore((dir / "board.sqlite").string());
  const std::optional<StoredEntry> entry = store->FindEntry(1);
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing. On
  // failure the picture stays empty or the comparison fails in the caller.
  EXPECT_TRUE(entry && entry->signedNs && entry->picture);
  if (entry && entry->signedNs) got.signedNs = *entry->signedNs;
  got.picture = store->PictureOf(1).value_or("");
  return got;
}

// A table of the last release with two games: one that signs the same, one
// whose score was changed since. Migrated by a server that keeps serving
// it, reverify looks, then fills in, then finds nothing more to do.
TEST_P(BoardBackfill, ReverifyFillsInTheEntriesOfTheLastReleaseOnce) {
  // Entry 1 belongs to this replay and keeps the score it really signs.
  const boardtest::SignedReplay kept = boardtest::MakeSignedReplay(kClock, "old");
  const boardtest::SignedReplay changed = boardtest::MakeSignedReplay(kClock, "two 2");
  ASSERT_GT(kept.score, 0) << "the sweep scored nothing";
  const bool lite = sqlite();
  // The body goes in as a byte literal, so quotes and line breaks in it need no escaping. `player`
  // is pasted as SQL and must arrive already quoted, or as NULL.
  auto replayRow = [&](const std::string& hash, const std::string& body, const std::string& submitted,
                       const std::string& player) {
    return "('" + hash + "', " + Bytes(lite, body) + ", '1998-03-05 12:00:00.000', '" + submitted + "', '" +
           board::SessionOf(body) + "', " + std::to_string(body.size()) + ", " + player + ")";
  };
  // 100 more than the replay signs, so that reverify must report entry 2 and leave it unfilled.
  const std::string raised = std::to_string(changed.score + 100), score = std::to_string(kept.score);
  // The count tables are written by hand too and must agree with the two entries: one entry at
  // each score, two in total, and both the best of their player.
  boardtest::ExecSql(where_, lite,
                     boardtest::ReleaseThreeSchema(lite) +
                         "INSERT INTO replays(hash, body, played, submitted, session, size, player) VALUES " +
                         replayRow(board::Sha256Hex(kept.text), kept.text, "2026-12-25T00:00:00Z", "'" + kKey + "'") +
                         ", " +
                         replayRow(board::Sha256Hex(changed.text), changed.text, "2026-12-25T00:00:01Z", "NULL") +
                         ";"
                         "INSERT INTO entries(replay_id, position, name, score, player, best) VALUES"
                         "(1, 1, 'OLD', " +
                         score + ", '" + kKey + "', 1), (2, 1, 'TWO 2', " + raised +
                         ", NULL, 1);"
                         "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES (1, 1, 1), (2, 1, 2);"
                         "INSERT INTO entry_scores(score, n) VALUES (" +
                         score + ", 1), (" + raised +
                         ", 1);"
                         "INSERT INTO entry_total(one, n) VALUES (1, 2);"
                         "INSERT INTO best_scores(score, n) VALUES (" +
                         score + ", 1), (" + raised +
                         ", 1);"
                         "INSERT INTO best_total(one, n) VALUES (1, 2);");
  const Submitted fresh = SubmittedNow(kept.text);
  ASSERT_FALSE(fresh.picture.empty());

  const fs::path work = boardtest::ScratchDirectory("backfill-work");
  // The server and reverify get a work directory each, so neither meets the other's files.
  fs::create_directories(work / "server");
  fs::create_directories(work / "reverify");
  boardtest::Board server(
      boardtest::BoardArgs(where_, {"--rate-exempt-loopback", "--work", (work / "server").string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  std::unique_ptr<board::Store> store = board::OpenStore(where_);
  EXPECT_EQ(boardtest::QuerySql(where_, lite, lite ? "PRAGMA user_version" : "SELECT version FROM board_schema"), "4");
  const std::vector<Seen> migrated = Everything(*store);
  ASSERT_EQ(migrated.size(), 2u);
  const std::vector<std::string> args = {"reverify",    "--database", where_,
                                         "--vuro",      VURO_BINARY,  "--data",
                                         VURO_DATA_DIR, "--work",     (work / "reverify").string()};
  // The exact line expected from every run below, since no run corrects entry 2.
  const std::string listed = "entry 2 (rank 1) 'TWO 2' " + raised + ": the replay now signs 'TWO 2' " +
                             std::to_string(changed.score) + "\n";

  // A check alone writes nothing, and says what --fill-pictures would do.
  const Ran check = RunBoard(args);
  // The status is 1 because entry 2 does not match its replay. It stays 1 after a fill for the
  // same reason.
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_EQ(check.out, listed);
  EXPECT_NE(check.err.find("1 entry signs the same but has no moment or picture of the signature"), std::string::npos)
      << check.err;
  EXPECT_EQ(Everything(*store), migrated);

  // Filled in while the server takes a new game.
  std::vector<std::string> filling = args;
  filling.push_back("--fill-pictures");
  const boardtest::SignedReplay meanwhile = boardtest::MakeSignedReplay(kClock, "new");
  boardtest::Reply posted;
  // The thread writes `posted`, which is read only after the join.
  std::thread sender([&] { posted = boardtest::Post(server.port(), "/api/entries", meanwhile.text); });
  const Ran fill = RunBoard(filling);
  sender.join();
  EXPECT_EQ(posted.status, 201) << posted.body;
  EXPECT_EQ(fill.status, 1) << fill.err;
  EXPECT_EQ(fill.out, listed);
  EXPECT_NE(fill.err.find("the moment and picture of the signature filled in for 1 entry\n"), std::string::npos)
      << fill.err;

  // The kept game's entry: what a submission of its replay gets today, and
  // nothing else of it changed; the changed game's entry untouched.
  const std::optional<StoredEntry> filled = store->FindEntry(1);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->signedNs, fresh.signedNs);
  EXPECT_EQ(store->PictureOf(1), fresh.picture);
  std::vector<Seen> expected = migrated;
  // Builds the expected table from the migrated one by changing just the two filled fields of
  // entry 1.
  for (Seen& seen : expected)
    if (std::get<0>(seen) == 1) {
      std::get<9>(seen) = fresh.signedNs;
      std::get<10>(seen) = fresh.picture;
    }
  std::vector<Seen> now = Everything(*store);
  ASSERT_EQ(now.size(), 3u);
  const int64_t newId = boardtest::EntriesOf(posted.body).at(0).id;
  // The entry sent meanwhile is taken out by the id its reply gave, which leaves the two old ones
  // to compare.
  std::erase_if(now, [&](const Seen& seen) { return std::get<0>(seen) == newId; });
  // The new game ranks among them: compare all but the ranks.
  ASSERT_EQ(now.size(), expected.size());
  for (size_t i = 0; i < now.size(); ++i) {
    // The new game may have pushed the others down, so both ranks are copied over before the
    // comparison.
    std::get<1>(now[i]) = std::get<1>(expected[i]);
    std::get<8>(now[i]) = std::get<8>(expected[i]);
  }
  EXPECT_EQ(now, expected);
  // The running server serves it at once.
  const boardtest::Reply picture = boardtest::Get(server.port(), "/api/entries/1/picture.png");
  EXPECT_EQ(picture.status, 200) << picture.body;
  EXPECT_EQ(picture.body, fresh.picture);
  // Entry 2 was not filled, so it still has no picture to serve.
  EXPECT_EQ(boardtest::Get(server.port(), "/api/entries/2/picture.png").status, 404);

  // A second run finds nothing to do and changes nothing.
  const std::vector<Seen> once = Everything(*store);
  const Ran again = RunBoard(filling);
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_EQ(again.out, listed);
  EXPECT_NE(again.err.find("filled in for 0 entries\n"), std::string::npos) << again.err;
  EXPECT_EQ(Everything(*store), once);
  const Ran checked = RunBoard(args);
  EXPECT_EQ(checked.out, listed);
  // With nothing left to fill, a plain check drops the remark about missing moments and pictures,
  // although it still lists entry 2.
  EXPECT_EQ(checked.err.find("no moment or picture"), std::string::npos) << checked.err;
}

// The parameter doubles as the end of the test's name, so a failure shows which database it was
// on.
INSTANTIATE_TEST_SUITE_P(Stores, BoardBackfill, testing::Values("sqlite", "postgresql"),
                         [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
