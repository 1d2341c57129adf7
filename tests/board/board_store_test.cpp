// The two stores behind one interface, each for real: an SQLite file and a
// PostgreSQL server the test starts.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "board/store.h"
#include "tests/board/board_support.h"
#include "tests/board/store_support.h"

namespace {

using board::NewEntry;
using board::StoredEntry;

// Runs the same test bodies against an SQLite file and a PostgreSQL server, the string parameter
// choosing which, so both must give the same answers through board::Store. SetUp makes an empty
// database, keeps its address in where_ and opens store_ on it. Tests open more stores on where_
// to act as other servers, and drop and reopen store_ to act as a restart. The migration tests
// drop store_ first, point where_ at a new database, lay out an older schema with raw SQL and only
// then open it. Answers are compared as pairs or ids, or against a ranking worked out here by
// ByRule.
class BoardStore : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // GetParam gives a const char*; wrapping it in a std::string compares the characters, where a
    // bare == would compare pointers.
    if (std::string(GetParam()) == "sqlite") {
      where_ = (boardtest::ScratchDirectory("store") / "board.sqlite").string();
    } else {
      postgres_ = std::make_unique<boardtest::Postgres>();
      // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with an empty
      // where_ and a null store_.
      ASSERT_TRUE(postgres_->ok()) << postgres_->error();
      where_ = postgres_->Url("store");
    }
    store_ = board::OpenStore(where_);
  }
  // Null in the SQLite run, so tests touch it only on their PostgreSQL branch. It is declared
  // before store_ and so destroyed after it: the store goes while the server object is still
  // there.
  std::unique_ptr<boardtest::Postgres> postgres_;
  // A file path for SQLite, a connection URL for PostgreSQL. Tests may point it at another
  // database, but only together with a new store_.
  std::string where_;
  // Reset this before assigning when a test means a real restart: a plain assignment opens the new
  // store while the old one is still open.
  std::unique_ptr<board::Store> store_;
};

// Leaves out ids, ranks and times, so answers given at different moments can be compared even
// though ranks have moved since. The order is kept, so a comparison also checks the sorting.
std::vector<std::pair<std::string, int>> NamesAndScores(const std::vector<StoredEntry>& entries) {
  std::vector<std::pair<std::string, int>> out;
  for (const StoredEntry& e : entries) out.emplace_back(e.name, e.score);
  return out;
}

TEST_P(BoardStore, RanksPagingAndOneCopyOfEachReplay) {
  // This reference holds only until store_ is reset near the end; after the reopening the test has
  // to go through store_ again.
  board::Store& store = *store_;
  EXPECT_EQ(store.CountEntries(), 0);
  EXPECT_FALSE(store.FindReplay("h1").has_value());

  // The length is given because the body holds a zero byte, where a plain C string would end. The
  // 16 bytes are 13 of text with its newline, the zero, 0xff and the literal's own closing zero.
  const auto first = store.AddReplay("h1", std::string("# replay one\n\0\xff", 16), "1998-03-05 12:00:00.000",
                                     "2026-12-25T01:00:00Z", {{"ANNA", 300}, {"ANNA", 100}});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].rank, 1);
  EXPECT_EQ(first[1].rank, 2);
  // An equal score ranks below the earlier submission; a higher one first.
  const auto second = store.AddReplay("h2", "two", "1998-03-06 12:00:00.000", "2026-12-25T01:00:01Z",
                                      {{"\u00c7ETIN", 300}});
  ASSERT_EQ(second.size(), 1u);
  // The new 300 goes below ANNA's earlier 300 and above her 100, which moves from rank 2 to 3.
  EXPECT_EQ(second[0].rank, 2);
  const auto third = store.AddReplay("h3", "three", "1998-03-07 12:00:00.000", "2026-12-25T01:00:02Z", {{"BO", 301}});
  EXPECT_EQ(third[0].rank, 1);

  // The same hash again: the stored entries, with today's ranks, nothing added.
  const auto again = store.AddReplay("h1", "other bytes", "2000-01-01 00:00:00.000", "2026-12-25T02:00:00Z",
                                     {{"ELSE", 999}});
  EXPECT_EQ(NamesAndScores(again), NamesAndScores(first));
  EXPECT_EQ(again[0].id, first[0].id);
  // ANNA's 300 was first when stored, but BO's 301 has come since: ranks are worked out at the
  // time of the answer, not kept from the first one.
  EXPECT_EQ(again[0].rank, 2);
  EXPECT_EQ(again[0].played, "1998-03-05 12:00:00.000");
  EXPECT_EQ(store.FindReplay("h1")->size(), 2u);
  // Two entries from h1, one from h2 and one from h3; the repeated h1 added none, so ELSE is
  // nowhere.
  EXPECT_EQ(store.CountEntries(), 4);

  const auto all = store.ListEntries(10, 0);
  EXPECT_EQ(NamesAndScores(all),
            (std::vector<std::pair<std::string, int>>{{"BO", 301}, {"ANNA", 300}, {"\u00c7ETIN", 300}, {"ANNA", 100}}));
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].rank, static_cast<int64_t>(i) + 1);
  EXPECT_EQ(all[2].submitted, "2026-12-25T01:00:01Z");
  // The arguments are limit, then offset: two rows after skipping BO. The ranks are still those of
  // the whole table, 2 and 3, not positions within the page.
  const auto page = store.ListEntries(2, 1);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].name, "ANNA");
  EXPECT_EQ(page[0].rank, 2);
  EXPECT_EQ(page[1].rank, 3);
  // An offset equal to the number of entries is just past the end and gives an empty page, not an
  // error.
  EXPECT_TRUE(store.ListEntries(5, 4).empty());

  // Asked through the replay's second entry: any entry of a run leads to the whole body, zero
  // bytes included. The bytes sent with the repeated h1 have not replaced it.
  EXPECT_EQ(store.ReplayOf(first[1].id), std::string("# replay one\n\0\xff", 16));
  EXPECT_EQ(store.ReplayOf(third[0].id), "three");
  EXPECT_FALSE(store.ReplayOf(999).has_value());
  // One entry: as the list gives it, its rank among equal scores too.
  for (const board::StoredEntry& listed : all) {
    // The two entries at 300 are the telling ones: a rank counted from higher scores alone would
    // give both 2, while the list has 2 and 3.
    const std::optional<board::StoredEntry> one = store.FindEntry(listed.id);
    ASSERT_TRUE(one.has_value()) << listed.name;
    EXPECT_EQ(std::make_tuple(one->name, one->score, one->rank, one->played, one->submitted),
              std::make_tuple(listed.name, listed.score, listed.rank, listed.played, listed.submitted));
  }
  EXPECT_FALSE(store.FindEntry(999).has_value());

  // Reopened: everything is still there.
  store_.reset();
  // The old store is gone before this opens, so the rows can only come from the database and not
  // from anything the first store held in memory.
  store_ = board::OpenStore(where_);
  EXPECT_EQ(NamesAndScores(store_->ListEntries(10, 0)), NamesAndScores(all));
}

TEST_P(BoardStore, TheSameReplayFromManyThreadsAtOnceIsStoredOnce) {
  // Separate stores, as separate servers have.
  std::vector<std::unique_ptr<board::Store>> stores;
  // Eight threads share these four stores, threads 0 and 4 the first and so on, so the race runs
  // both within one store and between stores.
  for (int i = 0; i < 4; ++i) stores.push_back(board::OpenStore(where_));
  // Sized before the threads start and not resized after: each thread writes only its own slot, so
  // the results need no lock.
  std::vector<std::vector<StoredEntry>> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      results[i] = stores[i % stores.size()]->AddReplay("same", "body", "1998-03-05 12:00:00.000",
                                                        "2026-12-25T01:00:00Z", {{"ONE", 10}, {"TWO", 5}});
    });
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_EQ(result.size(), 2u);
    // Threads that lost the race must get the ids of the one that won, not an empty answer or
    // entries of their own.
    EXPECT_EQ(result[0].id, results[0][0].id);
  }
  // One run of two entries; had each of the eight calls stored its own there would be 16.
  EXPECT_EQ(store_->CountEntries(), 2);
}

// A session's replays: each is the one before it and more, so a longer one
// carries the games of a shorter one again. Each game is one entry, in
// whichever order the replays come.
TEST_P(BoardStore, AGameInSeveralReplaysOfItsSessionIsOneEntry) {
  struct Sent {
    std::string body;
    std::vector<NewEntry> run;  // what its run signed, best first
  };
  // The two headers differ only in their clock line, and that is what sets one session apart from
  // another in the cases below.
  const std::string h = "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n";
  const std::string other = "# vuro replay 1\n# clock 1998-03-06 12:00:00.000\n";
  // Each body is a prefix of the next, r1 of r2 and r2 of r3, which is how a longer replay of the
  // same session shows itself.
  const Sent r1{h + "a\n", {{"ONE", 10}}};
  const Sent r2{h + "a\nb\n", {{"ONE", 10}, {"TWO", 5}}};
  // ONE 10 twice means two separate games with equal name and score. A store that matched entries
  // by name and score without counting them would merge the two.
  const Sent r3{h + "a\nb\nc\n", {{"ONE", 10}, {"ONE", 10}, {"TWO", 5}}};
  struct Case {
    const char* what;
    std::vector<Sent> sent;
    std::vector<std::pair<std::string, int>> table;
    // A replay that comes after a longer one of its session adds nothing and gets no row of its
    // own, so looking up its hash finds nothing, although AddReplay still answers with its run.
    std::vector<bool> kept;  // whether each replay is stored
  };
  // In the first case r1 stores ONE, then r2 takes over that entry and adds only TWO: two rows,
  // not three. In the second r2 has stored both already, so r1 adds nothing and is not kept.
  const std::vector<Case> cases = {
      {"in order", {r1, r2}, {{"ONE", 10}, {"TWO", 5}}, {true, true}},
      {"the longer first", {r2, r1}, {{"ONE", 10}, {"TWO", 5}}, {true, false}},
      {"the same score again in the session", {r1, r3}, {{"ONE", 10}, {"ONE", 10}, {"TWO", 5}}, {true, true}},
      {"the middle one last", {r1, r3, r2}, {{"ONE", 10}, {"ONE", 10}, {"TWO", 5}}, {true, true, false}},
      {"the longest first", {r3, r1, r2}, {{"ONE", 10}, {"ONE", 10}, {"TWO", 5}}, {true, false, false}},
      {"not a prefix: another game", {r1, {h + "x\n", {{"ONE", 10}}}}, {{"ONE", 10}, {"ONE", 10}}, {true, true}},
      {"another session with the same input",
       {r1, {other + "a\nb\n", {{"ONE", 10}, {"TWO", 5}}}},
       {{"ONE", 10}, {"ONE", 10}, {"TWO", 5}},
       {true, true}},
      // An entry the longer run no longer holds (pushed off its table) stays.
      {"pushed off", {r1, {h + "a\nb\n", {{"TWO", 5}}}}, {{"ONE", 10}, {"TWO", 5}}, {true, true}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a table of its own.
    const std::string name = "session" + std::to_string(n);
    // Most cases send bodies of the same session, so on a shared table a later case would claim
    // the entries of an earlier one. The PostgreSQL branch alone uses postgres_, which is null for
    // SQLite.
    const std::string where = std::string(GetParam()) == "sqlite"
                                  ? (boardtest::ScratchDirectory(name) / "board.sqlite").string()
                                  : postgres_->Url(name);
    ++n;
    std::unique_ptr<board::Store> store = board::OpenStore(where);
    std::vector<int64_t> ids;
    for (size_t i = 0; i < c.sent.size(); ++i) {
      // Distinct for distinct bodies, so no case runs into the rule for a repeated hash; what the
      // replays share has to be found from their bodies.
      const std::string hash = "hash" + std::to_string(c.sent[i].body.size()) + c.sent[i].body;
      const auto answer = store->AddReplay(hash, c.sent[i].body, "1998-03-05 12:00:00.000", "2026-12-25T01:00:00Z",
                                           c.sent[i].run);
      // The answer is the whole run, each entry as it is on the table.
      std::vector<std::pair<std::string, int>> run;
      for (const NewEntry& e : c.sent[i].run) run.emplace_back(e.name, e.score);
      EXPECT_EQ(NamesAndScores(answer), run) << i;
      for (const StoredEntry& e : answer) {
        // The same id may be gathered more than once, since a shared game comes back with the
        // entry it already has. The check after the loop asks only that each is on the table.
        ids.push_back(e.id);
        // Holds even for a replay that was not kept: its entries belong to one that was, and that
        // one's body answers.
        EXPECT_EQ(store->ReplayOf(e.id).has_value(), true);
      }
      EXPECT_EQ(store->FindReplay(hash).has_value(), c.kept[i]) << i;
      // FindReplay is empty for a replay that was not kept, and dereferencing the empty optional
      // would be undefined.
      if (c.kept[i]) {
        EXPECT_EQ(NamesAndScores(*store->FindReplay(hash)), run) << i;
      }
    }
    const auto table = store->ListEntries(100, 0);
    EXPECT_EQ(NamesAndScores(table), c.table);
    // Ids handed out by earlier answers must still be there at the end: a longer replay takes
    // entries over, it does not delete them and store them anew.
    for (int64_t id : ids)
      EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const StoredEntry& e) { return e.id == id; })) << id;
  }
}

// Two replays of one session sent to separate servers at the same moment:
// whichever goes first, the game they share is stored once.
TEST_P(BoardStore, TwoReplaysOfASessionAtOnceStoreEachGameOnce) {
  std::vector<std::unique_ptr<board::Store>> stores;
  for (int i = 0; i < 2; ++i) stores.push_back(board::OpenStore(where_));
  for (int round = 0; round < 10; ++round) {
    // A new clock line makes each round a session of its own. Adding 10 keeps the seconds at two
    // digits, 10 to 19.
    const std::string h = "# vuro replay 1\n# clock 1998-03-05 12:00:" + std::to_string(10 + round) + ".000\n";
    std::thread shorter([&] {
      stores[0]->AddReplay("s" + std::to_string(round), h + "a\n", "1998-03-05 12:00:00.000", "2026-12-25T01:00:00Z",
                           {{"ONE", round}});
    });
    std::thread longer([&] {
      // TWO always scores 100 more than ONE, so the run is listed best first, as in the other
      // tests.
      stores[1]->AddReplay("l" + std::to_string(round), h + "a\nb\n", "1998-03-05 12:00:00.000", "2026-12-25T01:00:00Z",
                           {{"TWO", 100 + round}, {"ONE", round}});
    });
    // Joined within the round, because both threads refer to this round's h and round, and the
    // count below is only settled once both are done.
    shorter.join();
    longer.join();
    // Each round adds ONE and TWO, so 2 after the first round and 20 after the last. If both
    // replays stored the shared ONE, a round would add three.
    EXPECT_EQ(store_->CountEntries(), 2 * (round + 1)) << round;
  }
}

// SQL straight to the database, as a server from before sessions wrote it.
void ExecRaw(const std::string& where, bool sqlite, const std::string& sql) {
  if (sqlite) {
    sqlite3* db = nullptr;
    // ASSERT returns from this helper only: the failure is recorded, and the calling test goes on.
    // It also needs a function returning void.
    ASSERT_EQ(sqlite3_open(where.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec runs all the statements in the string and sets message only on an error, so the
    // null case prints an empty text; sqlite3_free accepts null as well.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  } else {
    PGconn* connection = PQconnectdb(where.c_str());
    // PQexec gives only the last statement's result, so the string must end in one that returns no
    // rows, or the status is not PGRES_COMMAND_OK. With a failed connection it returns null, which
    // PQresultStatus reports as a fatal error.
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
  }
}

// Two lower-case digits per byte, so that newlines and other raw bytes can stand in an SQL
// literal. A newline, 10, gives 10 >> 4 = 0 and 10 & 15 = 10, so "0a".
std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Must be unsigned: where char is signed, a byte such as 0xff would be -1, and its shift a
  // negative index into kHex.
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A table an older server kept, the same game twice in it as that server
// stored it: every entry stays, each replay still answers with its own, and
// a longer replay of that session claims what the longest of them holds.
TEST_P(BoardStore, AnOlderTableKeepsEverythingAndJoinsTheSessionRule) {
  // SetUp has already made a table of the current schema at where_, so the test lets go of it and
  // takes a fresh database for the old layout.
  store_.reset();
  const bool sqlite = std::string(GetParam()) == "sqlite";
  if (sqlite) {
    where_ = (boardtest::ScratchDirectory("older") / "board.sqlite").string();
  } else {
    where_ = postgres_->Url("older");
  }
  // Both spellings number rows from 1 in the order inserted. The rows below and the checks after
  // them rely on that for replay ids 1 and 2 and entry ids 1 to 3.
  const std::string serial = sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY";
  const std::string h = "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n";
  // The same bytes in each database's own notation: X'0a' is a blob in SQLite, '\x0a' is the hex
  // form of a bytea in PostgreSQL.
  auto blob = [&](const std::string& bytes) { return sqlite ? "X'" + Hex(bytes) + "'" : "'\\x" + Hex(bytes) + "'"; };
  // Only the two old tables, with no sessions and no replay_entries. Entry 1 is old1's ONE;
  // entries 2 and 3 are old2's ONE and TWO, so the game both replays carry is there twice.
  ExecRaw(where_, sqlite,
          "CREATE TABLE replays (id " + serial + ", hash TEXT NOT NULL UNIQUE, body " + (sqlite ? "BLOB" : "BYTEA") +
              " NOT NULL, played TEXT NOT NULL, submitted TEXT NOT NULL);"
              "CREATE TABLE entries (id " +
              serial +
              ", replay_id BIGINT NOT NULL REFERENCES replays(id), position INTEGER NOT NULL, name TEXT NOT NULL, "
              "score INTEGER NOT NULL);"
              "INSERT INTO replays(hash, body, played, submitted) VALUES"
              "('old1', " +
              blob(h + "a\n") +
              ", '1998-03-05 12:00:00.000', '2026-12-24T01:00:00Z'),"
              "('old2', " +
              blob(h + "a\nb\n") +
              ", '1998-03-05 12:00:00.000', '2026-12-24T01:00:01Z');"
              "INSERT INTO entries(replay_id, position, name, score) VALUES"
              "(1, 1, 'ONE', 10), (2, 1, 'ONE', 10), (2, 2, 'TWO', 5);");
  const std::vector<std::pair<std::string, int>> before = {{"ONE", 10}, {"ONE", 10}, {"TWO", 5}};
  // The first opening upgrades the old table, the second finds it upgraded already; both must show
  // the same rows, so the upgrade may not add to or merge anything when met again.
  for (int open = 0; open < 2; ++open) {
    store_ = board::OpenStore(where_);
    EXPECT_EQ(NamesAndScores(store_->ListEntries(10, 0)), before);
    EXPECT_EQ(NamesAndScores(*store_->FindReplay("old1")), (std::vector<std::pair<std::string, int>>{{"ONE", 10}}));
    EXPECT_EQ(NamesAndScores(*store_->FindReplay("old2")),
              (std::vector<std::pair<std::string, int>>{{"ONE", 10}, {"TWO", 5}}));
    EXPECT_EQ(store_->ReplayOf(3), h + "a\nb\n");
  }
  const auto longer = store_->AddReplay("new3", h + "a\nb\nc\n", "1998-03-05 12:00:00.000", "2026-12-25T01:00:00Z",
                                        {{"ONE", 10}, {"TWO", 5}, {"THREE", 1}});
  ASSERT_EQ(longer.size(), 3u);
  // ONE 10 is stored as entries 1 and 2. The answer takes 2, from old2, the longest replay so far,
  // and not the first that matches by name and score.
  EXPECT_EQ(longer[0].id, 2);
  EXPECT_EQ(longer[1].id, 3);
  // The three old entries and THREE: the duplicate stays, and ONE and TWO are not stored again.
  EXPECT_EQ(store_->CountEntries(), 4);
}

// What the table must show: higher score first, equal scores by the
// earlier submission (the lower id).
std::vector<StoredEntry> ByRule(std::vector<StoredEntry> entries) {
  // Ids differ, so no two entries compare equal and the result does not depend on std::sort
  // keeping the order of ties.
  std::sort(entries.begin(), entries.end(), [](const StoredEntry& a, const StoredEntry& b) {
    return a.score != b.score ? a.score > b.score : a.id < b.id;
  });
  // Overwrites the ranks that came in: those were true when each entry was added and may have
  // moved since.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].rank = static_cast<int64_t>(i) + 1;
  return entries;
}

// Id and rank fix a row's place, and hand-built entries in the migration tests carry little else
// to compare.
std::vector<std::pair<int64_t, int64_t>> IdsAndRanks(const std::vector<StoredEntry>& entries) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const StoredEntry& e : entries) out.emplace_back(e.id, e.rank);
  return out;
}

// Every way of reading ranks, against the rule, on a table whose entries
// are `stored`.
void ExpectRanksByRule(board::Store& store, const std::vector<StoredEntry>& stored) {
  // Only id and score of the stored entries matter here, so callers may leave the other fields
  // unset and pass ranks that are out of date.
  const std::vector<StoredEntry> expected = ByRule(stored);
  const int64_t n = static_cast<int64_t>(expected.size());
  EXPECT_EQ(store.CountEntries(), n);
  std::vector<StoredEntry> listed;
  // Pages of seven cut through runs of equal scores, where a wrong tie order would repeat or lose
  // a row. With 90 entries the last offset is 84 and its page has six rows.
  for (int64_t offset = 0; offset < n; offset += 7) {
    const auto page = store.ListEntries(7, offset);
    listed.insert(listed.end(), page.begin(), page.end());
  }
  EXPECT_EQ(IdsAndRanks(listed), IdsAndRanks(expected));
  EXPECT_TRUE(store.ListEntries(7, n).empty());
  for (const StoredEntry& e : expected) {
    const std::optional<StoredEntry> one = store.FindEntry(e.id);
    ASSERT_TRUE(one.has_value()) << e.id;
    EXPECT_EQ(one->rank, e.rank) << e.id;
  }
  // Keyset paging from each entry: the ones after it, ranked on.
  for (int64_t k = 0; k < n; k += 5) {
    const StoredEntry& from = expected[static_cast<size_t>(k)];
    const auto after = store.ListEntriesAfter(from.score, from.id, 4);
    // At most four rows from k + 1, cut off at the table's end. With six entries, k = 0 expects
    // positions 1 to 4, and k = 5, the last entry, expects nothing.
    const auto end = expected.begin() + std::min<int64_t>(n, k + 5);
    EXPECT_EQ(IdsAndRanks(after), IdsAndRanks({expected.begin() + k + 1, end})) << k;
  }
}

// Writers on separate connections (as separate servers), scores that tie
// across their replays: afterwards every count, page and rank is the rule's.
TEST_P(BoardStore, RanksAndTotalsAreExactWithTiesAfterConcurrentWrites) {
  std::vector<std::unique_ptr<board::Store>> stores;
  for (int i = 0; i < 3; ++i) stores.push_back(board::OpenStore(where_));
  std::vector<std::vector<StoredEntry>> added(6);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < added.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 8; ++round) {
        // Naming both writer and round makes each body a session of its own. Otherwise one run
        // could take over another's entries and the total checked below would be too small.
        const std::string body = "# vuro replay 1\n# clock writer " + std::to_string(t) + " " + std::to_string(round) +
                                 "\n";
        std::vector<NewEntry> run;
        // Rounds give one, two or three entries with scores from 30, 20 and 10 only, so ties are
        // plenty. Round 2 makes 10, 30, 20, which the sort below puts best first.
        for (int i = 0; i <= round % 3; ++i) run.push_back({"W" + std::to_string(t), 30 - 10 * ((round + i) % 3)});
        std::sort(run.begin(), run.end(), [](const NewEntry& a, const NewEntry& b) { return a.score > b.score; });
        const auto answer = stores[t % stores.size()]->AddReplay(body, body, "1998-03-05 12:00:00.000",
                                                                 "2027-01-04T20:00:00Z", run);
        // Each thread appends to its own vector. The ranks in these answers are soon outdated by
        // other writers, which does no harm as ByRule gives new ones.
        added[t].insert(added[t].end(), answer.begin(), answer.end());
      }
    });
  // A reader meanwhile: each page it gets is in the rule's order.
  std::thread reader([&] {
    // Reads through store_, which no writer uses. A page may be empty or hold any part of the
    // writes; starting at k = 1 makes pages of no or one row pass.
    for (int i = 0; i < 30; ++i) {
      const auto page = store_->ListEntries(100, 0);
      for (size_t k = 1; k < page.size(); ++k)
        EXPECT_TRUE(page[k - 1].score > page[k].score ||
                    (page[k - 1].score == page[k].score && page[k - 1].id < page[k].id));
    }
  });
  for (std::thread& thread : threads) thread.join();
  reader.join();
  std::vector<StoredEntry> all;
  for (const auto& answers : added) all.insert(all.end(), answers.begin(), answers.end());
  // The terms are the run lengths of rounds 0 to 7, 15 in all, times six writers: 90 entries.
  // Changing the loops above means changing this sum.
  ASSERT_EQ(all.size(), 6u * (1 + 2 + 3 + 1 + 2 + 3 + 1 + 2));
  ExpectRanksByRule(*store_, all);
}

// Every stored replay with its run's entries, in id order, and the walk
// stops when asked.
TEST_P(BoardStore, WalksEveryReplayInIdOrder) {
  const std::string h = "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n";
  store_->AddReplay("w1", h + "a\n", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z", {{"ONE", 10}});
  store_->AddReplay("w2", h + "a\nb\n", "1998-03-05 12:00:00.000", "2027-01-04T20:00:01Z", {{"ONE", 10}, {"TWO", 5}});
  // A body with no header lines and with a zero byte and 0xff, five bytes by its given length, to
  // show that the walk hands bodies over whole.
  store_->AddReplay("w3", std::string("bin\0\xff", 5), "1998-03-06 12:00:00.000", "2027-01-04T20:00:02Z", {{"BIN", 7}});
  std::vector<board::StoredReplay> seen;
  store_->ForEachReplay([&](const board::StoredReplay& replay) {
    // Copied, since the checks come after the walk and the argument is only a reference lent to
    // the callback.
    seen.push_back(replay);
    return true;
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].hash, "w1");
  EXPECT_EQ(seen[1].body, h + "a\nb\n");
  EXPECT_EQ(seen[2].body, std::string("bin\0\xff", 5));
  EXPECT_LT(seen[0].id, seen[1].id);
  EXPECT_LT(seen[1].id, seen[2].id);
  EXPECT_EQ(NamesAndScores(seen[1].entries), (std::vector<std::pair<std::string, int>>{{"ONE", 10}, {"TWO", 5}}));
  EXPECT_EQ(seen[1].entries[0].id, seen[0].entries[0].id);  // the game both carry, one entry
  EXPECT_EQ(seen[2].entries[0].played, "1998-03-06 12:00:00.000");
  int visits = 0;
  // The second visit makes ++visits < 2 false and ends the walk with w3 unseen; a walk that
  // ignored the answer would count 3.
  store_->ForEachReplay([&](const board::StoredReplay&) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);
}

// Read past the store, as text from either database: SQLite keeps the number in its file's
// user_version, PostgreSQL in the board_schema table.
std::string VersionOf(const std::string& where, bool sqlite) {
  return boardtest::QuerySql(where, sqlite,
                             sqlite ? "PRAGMA user_version" : "SELECT max(version)::text FROM board_schema");
}

// A table of the release before the schema's version, with ties, a game
// two replays share, several servers opening it at once: migrated once,
// every entry kept and ranked by the rule, and the table goes on.
TEST_P(BoardStore, ATableOfTheLastReleaseIsMigratedKeepingEveryEntry) {
  store_.reset();
  const bool sqlite = std::string(GetParam()) == "sqlite";
  where_ = sqlite ? (boardtest::ScratchDirectory("release1") / "board.sqlite").string() : postgres_->Url("release1");
  const std::string h = "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n";
  auto blob = [&](const std::string& bytes) { return sqlite ? "X'" + Hex(bytes) + "'" : "'\\x" + Hex(bytes) + "'"; };
  // Taken from the store's own function, not typed in, so the rows below carry the session in the
  // form that function gives it.
  const std::string session = board::SessionOf(h);
  boardtest::ExecSql(where_, sqlite, sqlite ? boardtest::kReleaseOneSqlite : boardtest::kReleaseOnePostgres);
  // The size column is the body's length: the header plus 2 for "a\n", plus 4 for "a\nb\n", and 5
  // for "other". Entry 1 is owned by r1 but listed by r2 as well, through replay_entries; r2 owns
  // only entry 2.
  boardtest::ExecSql(where_, sqlite,
                     "INSERT INTO replays(hash, body, played, submitted, session, size) VALUES"
                     "('r1', " +
                         blob(h + "a\n") + ", '1998-03-05 12:00:00.000', '2027-01-01T00:00:00Z', '" + session + "', " +
                         std::to_string(h.size() + 2) +
                         "),"
                         "('r2', " +
                         blob(h + "a\nb\n") + ", '1998-03-05 12:00:00.000', '2027-01-01T00:00:01Z', '" + session +
                         "', " + std::to_string(h.size() + 4) +
                         "),"
                         "('r3', " +
                         blob("other") +
                         ", '1998-03-06 12:00:00.000', '2027-01-01T00:00:02Z', 'x', 5);"
                         "INSERT INTO entries(replay_id, position, name, score) VALUES"
                         "(1, 1, 'ONE', 10), (2, 1, 'TWO', 10), (3, 1, 'TRI', 20), (3, 2, 'TRI', 10), (3, 3, 'TRI', 0);"
                         "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES"
                         "(1, 1, 1), (2, 1, 1), (2, 2, 2), (3, 1, 3), (3, 2, 4), (3, 3, 5);");
  std::vector<std::unique_ptr<board::Store>> stores(4);
  std::vector<std::thread> opening;
  // Each thread fills its own element of the vector, which store refers to, so the four openings
  // meet only in the database.
  for (auto& store : stores) opening.emplace_back([&] { store = board::OpenStore(where_); });
  for (std::thread& thread : opening) thread.join();
  store_ = board::OpenStore(where_);
  EXPECT_EQ(VersionOf(where_, sqlite), std::to_string(board::kSchemaVersion));
  std::vector<StoredEntry> stored;
  // The entries just inserted, with the ids their order gives them. By the rule they stand 3, 1,
  // 2, 4, 5: the 20, the three tens by id, then the 0.
  for (const auto& [id, name, score] : std::vector<std::tuple<int64_t, std::string, int>>{
           {1, "ONE", 10}, {2, "TWO", 10}, {3, "TRI", 20}, {4, "TRI", 10}, {5, "TRI", 0}}) {
    StoredEntry e;
    e.id = id;
    e.name = name;
    e.score = score;
    stored.push_back(e);
  }
  ExpectRanksByRule(*store_, stored);
  EXPECT_EQ(NamesAndScores(*store_->FindReplay("r2")),
            (std::vector<std::pair<std::string, int>>{{"ONE", 10}, {"TWO", 10}}));
  EXPECT_EQ(store_->ReplayOf(4), "other");
  // A new entry ties with three: ranked after them.
  const auto added = store_->AddReplay("new", "new", "1998-03-07 12:00:00.000", "2027-01-04T20:00:00Z", {{"NEW", 10}});
  ASSERT_EQ(added.size(), 1u);
  // One entry at 20 and three older ones at 10 stand before it, so 5; the entry at 0 drops to 6.
  EXPECT_EQ(added[0].rank, 5);
  stored.push_back(added[0]);
  ExpectRanksByRule(*store_, stored);

  // A server of the last release still writing to the table adds an
  // entry without counting it: the next start counts again.
  stores.clear();
  store_.reset();
  // The ids are written out: three old replays and "new" make this one 5, and six entries so far
  // make its entry 7. Another AddReplay earlier in the test would shift both.
  boardtest::ExecSql(where_, sqlite,
                     "INSERT INTO replays(hash, body, played, submitted, session, size) VALUES('late', " +
                         blob("late") +
                         ", '1998-03-08 12:00:00.000', '2027-01-04T21:00:00Z', 'late', 4);"
                         "INSERT INTO entries(replay_id, position, name, score) VALUES(5, 1, 'LATE', 15);"
                         "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES(5, 1, 7)");
  store_ = board::OpenStore(where_);
  // Needs no name: the ranking check reads only id and score. With 15 it goes second, below the 20
  // and above the tens, moving all those after it down by one.
  StoredEntry late;
  late.id = 7;
  late.score = 15;
  stored.push_back(late);
  ExpectRanksByRule(*store_, stored);
}

// A table a later server made is left as it is, with a message naming it.
TEST_P(BoardStore, ANewerSchemaIsRefused) {
  const bool sqlite = std::string(GetParam()) == "sqlite";
  store_->AddReplay("h", "body", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z", {{"ONE", 10}});
  store_.reset();
  // Counted from the current version, so the test still means "newer" after the schema has moved
  // on.
  const std::string newer = std::to_string(board::kSchemaVersion + 1);
  boardtest::ExecSql(where_, sqlite,
                     sqlite ? "PRAGMA user_version = " + newer : "UPDATE board_schema SET version = " + newer);
  try {
    board::OpenStore(where_);
    // Reached only if opening did not throw. It does not stop the test, so the checks that the
    // table was left alone still run.
    ADD_FAILURE() << "a newer table was opened";
  } catch (const board::StoreError& error) {
    EXPECT_NE(std::string(error.what()).find("schema version " + newer + ", newer than this server's"),
              std::string::npos)
        << error.what();
  }
  // The refusal must come before any change: the version is still the newer one and the entry
  // still there.
  EXPECT_EQ(VersionOf(where_, sqlite), newer);
  EXPECT_EQ(boardtest::QuerySql(where_, sqlite, "SELECT COUNT(*) FROM entries"), "1");
}

// Keys as the server takes them (43 characters of base64url).
const std::string kKeyA(43, 'A'), kKeyB = std::string(42, 'B') + "A";

std::vector<int64_t> Ids(const std::vector<StoredEntry>& entries) {
  std::vector<int64_t> ids;
  for (const StoredEntry& e : entries) ids.push_back(e.id);
  return ids;
}

// Two players with several games each and anonymous games: one row per
// player (the best, ties to the earlier), each anonymous game its own,
// ranks exact in either view.
TEST_P(BoardStore, OneRowPerPlayerAndEveryGameAsAView) {
  board::Store& store = *store_;
  using board::View;
  // Numbers the replays, not the entries: seven replays make eight entries. It also ends the
  // submission time after a fixed "0", so it must stay below 10.
  int n = 0;
  auto add = [&](const std::optional<std::string>& player, std::vector<NewEntry> run) {
    ++n;
    return store.AddReplay("p" + std::to_string(n), "body " + std::to_string(n), "1998-03-05 12:00:00.000",
                           "2027-01-04T20:00:0" + std::to_string(n) + "Z", run, player);
  };
  add(kKeyA, {{"ANNA", 100}});                             // 1
  add(kKeyB, {{"BO", 300}});                               // 2
  add(std::nullopt, {{"X", 200}});                         // 3
  add(kKeyA, {{"ANNA", 250}, {"ANNE", 50}});               // 4, 5: A's best now 4
  add(kKeyB, {{"BOB", 300}});                              // 6: a tie, B's row stays 2
  const auto anonymous = add(std::nullopt, {{"Y", 300}});  // 7
  const auto best = add(kKeyA, {{"AN", 400}});             // 8: A's best now 8
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].rank, 1);
  EXPECT_EQ(best[0].playerRank, 1);
  EXPECT_EQ(best[0].player, kKeyA);
  EXPECT_FALSE(anonymous[0].player);

  EXPECT_EQ(store.CountEntries(View::kGame), 8);
  // A row each for A and B and one for each of the two anonymous games, X and Y; anonymous games
  // are not gathered into a single player.
  EXPECT_EQ(store.CountEntries(View::kPlayer), 4);
  const auto players = store.ListEntries(10, 0, View::kPlayer);
  // 400 for A, then three-way 300: B's entry 2 before the anonymous 7 by its lower id, with B's
  // second 300, entry 6, left out; last the anonymous 200.
  EXPECT_EQ(Ids(players), (std::vector<int64_t>{8, 2, 7, 3}));
  for (size_t i = 0; i < players.size(); ++i) {
    EXPECT_EQ(players[i].rank, static_cast<int64_t>(i) + 1);
    EXPECT_TRUE(players[i].best);
  }
  // Limit and offset count rows of the chosen view: skipping entry 8 gives 2 and 7, where the view
  // of all games would give 2 and 6.
  EXPECT_EQ(Ids(store.ListEntries(2, 1, View::kPlayer)), (std::vector<int64_t>{2, 7}));
  EXPECT_EQ(store.ListEntries(2, 1, View::kPlayer)[1].rank, 3);
  EXPECT_EQ(Ids(store.ListEntries(10, 0, View::kGame)), (std::vector<int64_t>{8, 2, 6, 7, 4, 3, 1, 5}));

  // A playerRank of 0 marks an entry with no row in the player view. Entry 6 is third among all
  // games but equals B's earlier 300, so it has 0, and entry 7 behind it is third among players.
  const struct {
    int64_t id, rank, playerRank;
  } ranks[] = {{8, 1, 1}, {2, 2, 2}, {6, 3, 0}, {7, 4, 3}, {4, 5, 0}, {3, 6, 4}, {1, 7, 0}, {5, 8, 0}};
  for (const auto& r : ranks) {
    const std::optional<StoredEntry> entry = store.FindEntry(r.id);
    ASSERT_TRUE(entry) << r.id;
    EXPECT_EQ(entry->rank, r.rank) << r.id;
    EXPECT_EQ(entry->playerRank, r.playerRank) << r.id;
    // best and playerRank must agree: the flag is set for the entries that have a row, which
    // includes both anonymous ones.
    EXPECT_EQ(entry->best, r.playerRank != 0) << r.id;
  }

  const board::PlayerGames a = store.GamesOf(kKeyA, 10);
  EXPECT_EQ(a.total, 4);
  EXPECT_EQ(Ids(a.games), (std::vector<int64_t>{8, 4, 1, 5}));
  // Entry 4, A's second best game, keeps its rank among all games, 5, and not its place in A's own
  // list.
  EXPECT_EQ(a.games[1].rank, 5);
  EXPECT_EQ(Ids(store.GamesOf(kKeyA, 2).games), (std::vector<int64_t>{8, 4}));
  EXPECT_EQ(store.GamesOf(kKeyB, 10).games[0].playerRank, 2);
  // A key no game was sent with is not an error; it simply has no games.
  EXPECT_EQ(store.GamesOf(std::string(43, 'C'), 10).total, 0);

  // Reopened: the rows and counts are what was stored.
  store_.reset();
  // The reference store no longer points at anything here, so the last checks go through store_.
  store_ = board::OpenStore(where_);
  EXPECT_EQ(Ids(store_->ListEntries(10, 0, View::kPlayer)), (std::vector<int64_t>{8, 2, 7, 3}));
  EXPECT_EQ(store_->CountEntries(View::kPlayer), 4);
}

// Players sending from several threads at once (several servers): still
// one row per player, each the player's best, counts exact.
TEST_P(BoardStore, OneRowPerPlayerAfterConcurrentWrites) {
  constexpr int kPlayers = 2, kThreads = 8, kEach = 10;
  std::vector<std::unique_ptr<board::Store>> stores;
  for (int t = 0; t < kThreads; ++t) stores.push_back(board::OpenStore(where_));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      board::Store* store = stores[static_cast<size_t>(t)].get();
      // Rising scores: most games beat their player's row so far.
      for (int i = 0; i < kEach; ++i) {
        // Every thread alternates between the same two keys, ending in A and B, so all eight
        // compete for both players' rows.
        const std::string key = std::string(42, 'K') + static_cast<char>('A' + (i % kPlayers));
        const std::string hash = "c" + std::to_string(t) + "-" + std::to_string(i);
        // Each a session of its own: the sessions' turns do not order them.
        store->AddReplay(hash, "# " + hash + "\n", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z",
                         {{"P", i * 100 + t}}, key);
      }
    });
  for (std::thread& thread : threads) thread.join();
  const auto rows = store_->ListEntries(100, 0, board::View::kPlayer);
  ASSERT_EQ(static_cast<int>(rows.size()), kPlayers);
  EXPECT_EQ(store_->CountEntries(board::View::kPlayer), kPlayers);
  for (const StoredEntry& row : rows) {
    const board::PlayerGames games = store_->GamesOf(*row.player, 100);
    // 8 threads with 10 games each, shared by 2 players: 40 apiece. It divides evenly only while
    // kEach is a multiple of kPlayers.
    EXPECT_EQ(games.total, kThreads * kEach / kPlayers);
    EXPECT_EQ(games.games[0].id, row.id);
    int flagged = 0;
    for (const StoredEntry& game : games.games) flagged += game.best ? 1 : 0;
    // Two writers that both took their game for the new best without seeing the other would leave
    // two flags, or a row that is not the top game.
    EXPECT_EQ(flagged, 1) << *row.player;
  }
}

// A table of schema version 2 (kept counts, no players): every entry kept,
// each anonymous and so a row of its own, and keyed games join it.
TEST_P(BoardStore, AVersionTwoTableIsMigratedWithEveryEntryAnonymous) {
  store_.reset();
  const bool sqlite = std::string(GetParam()) == "sqlite";
  where_ = sqlite ? (boardtest::ScratchDirectory("release2") / "board.sqlite").string() : postgres_->Url("release2");
  const std::string counts = std::string(
      sqlite ? "CREATE TABLE entry_scores (score INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
               "CREATE TABLE entry_total (one INTEGER PRIMARY KEY CHECK (one = 1), n INTEGER NOT NULL);"
               "PRAGMA user_version = 2;"
             : "CREATE TABLE entry_scores (score INTEGER PRIMARY KEY, n BIGINT NOT NULL);"
               "CREATE TABLE entry_total (one INTEGER PRIMARY KEY CHECK (one = 1), n BIGINT NOT NULL);"
               "CREATE TABLE board_schema (version INTEGER NOT NULL);"
               "INSERT INTO board_schema(version) VALUES (2);");
  // The counts inserted last must agree with the entries, as a version 2 server would have left
  // them: two at 10, one at 20, three in all.
  boardtest::ExecSql(where_, sqlite,
                     std::string(sqlite ? boardtest::kReleaseOneSqlite : boardtest::kReleaseOnePostgres) + counts +
                         "INSERT INTO replays(hash, body, played, submitted, session, size) VALUES"
                         "('v1', 'one', '1998-03-05 12:00:00.000', '2027-01-01T00:00:00Z', 's1', 3),"
                         "('v2', 'two', '1998-03-05 12:00:00.000', '2027-01-01T00:00:01Z', 's2', 3);"
                         "INSERT INTO entries(replay_id, position, name, score) VALUES"
                         "(1, 1, 'ONE', 10), (1, 2, 'ONE', 10), (2, 1, 'TWO', 20);"
                         "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES"
                         "(1, 1, 1), (1, 2, 2), (2, 1, 3);"
                         "INSERT INTO entry_scores(score, n) VALUES (10, 2), (20, 1);"
                         "INSERT INTO entry_total(one, n) VALUES (1, 3);");
  store_ = board::OpenStore(where_);
  EXPECT_EQ(VersionOf(where_, sqlite), std::to_string(board::kSchemaVersion));
  EXPECT_EQ(store_->CountEntries(board::View::kGame), 3);
  // Both ONE entries come from the same replay and have the same name and score, yet without a key
  // each is a row of its own.
  EXPECT_EQ(store_->CountEntries(board::View::kPlayer), 3);
  EXPECT_EQ(Ids(store_->ListEntries(10, 0, board::View::kPlayer)), (std::vector<int64_t>{3, 1, 2}));
  EXPECT_FALSE(store_->FindEntry(1)->player);
  EXPECT_EQ(store_->ReplayOf(2), "one");
  store_->AddReplay("k1", "k1", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z", {{"KEY", 15}, {"KEY", 5}}, kKeyA);
  const auto rows = store_->ListEntries(10, 0, board::View::kPlayer);
  // The keyed run becomes entries 4 and 5, and only its better one, 15, gets a row, between the 20
  // and the two tens. So five games but four rows.
  EXPECT_EQ(Ids(rows), (std::vector<int64_t>{3, 4, 1, 2}));
  EXPECT_EQ(rows[1].rank, 2);
  EXPECT_EQ(store_->CountEntries(board::View::kGame), 5);
  EXPECT_EQ(store_->CountEntries(board::View::kPlayer), 4);
}

// A table of schema version 3 (players, no pictures), as that release
// laid it out: every entry kept without a moment or a picture, and new
// ones keep theirs, in the table and through a reopening.
TEST_P(BoardStore, AVersionThreeTableIsMigratedAndKeepsPicturesFromThen) {
  store_.reset();
  const bool sqlite = std::string(GetParam()) == "sqlite";
  where_ = sqlite ? (boardtest::ScratchDirectory("release3") / "board.sqlite").string() : postgres_->Url("release3");
  // One keyed entry flagged as its player's best, with both pairs of counts filled in to match,
  // for all games and for players' rows.
  boardtest::ExecSql(
      where_, sqlite,
      boardtest::ReleaseThreeSchema(sqlite) +
          "INSERT INTO replays(hash, body, played, submitted, session, size, player) VALUES"
          "('v1', 'one', '1998-03-05 12:00:00.000', '2027-01-01T00:00:00Z', 's1', 3, '" +
          kKeyA +
          "');"
          "INSERT INTO entries(replay_id, position, name, score, player, best) VALUES"
          "(1, 1, 'ONE', 10, '" +
          kKeyA +
          "', 1);"
          "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES (1, 1, 1);"
          "INSERT INTO entry_scores(score, n) VALUES (10, 1); INSERT INTO entry_total(one, n) VALUES (1, 1);"
          "INSERT INTO best_scores(score, n) VALUES (10, 1); INSERT INTO best_total(one, n) VALUES (1, 1);");
  std::vector<std::unique_ptr<board::Store>> stores(3);
  std::vector<std::thread> opening;
  for (auto& store : stores) opening.emplace_back([&] { store = board::OpenStore(where_); });
  for (std::thread& thread : opening) thread.join();
  stores.clear();
  store_ = board::OpenStore(where_);
  // The number is written out here, where the other migration tests use kSchemaVersion, so raising
  // the version means changing this line too.
  EXPECT_EQ(VersionOf(where_, sqlite), "4");
  const std::optional<StoredEntry> old = store_->FindEntry(1);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->player, kKeyA);
  // An old entry has no moment at all, an empty optional and not a zero, and no picture, both in
  // its flag and when the bytes are asked for.
  EXPECT_FALSE(old->signedNs);
  EXPECT_FALSE(old->picture);
  EXPECT_FALSE(store_->PictureOf(1));
  EXPECT_EQ(store_->CountEntries(board::View::kPlayer), 1);

  // 18 bytes counted by hand, as the text holds a zero byte: eight up to the second newline, the
  // zero, 0xff and eight for " picture".
  const std::string png("\x89PNG\r\n\x1a\n\0\xff picture", 18);
  board::NewEntry shown("SHOWN", 20), plain("PLAIN", 5);
  // Too large for 32 bits, and the final 1 would be lost by any rounding on the way through the
  // database.
  shown.signedNs = 83412000001;
  shown.picture = png;
  // A moment without a picture: the two are stored independently of each other.
  plain.signedNs = 90000000000;
  const auto added = store_->AddReplay("v4", "v4", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z", {shown, plain});
  ASSERT_EQ(added.size(), 2u);
  // The first pass reads through the store that wrote the rows, the second through one opened
  // afterwards, so nothing can pass on memory alone.
  for (int reopen = 0; reopen < 2; ++reopen) {
    SCOPED_TRACE(reopen);
    const std::vector<StoredEntry> listed = store_->ListEntries(10, 0);
    ASSERT_EQ(listed.size(), 3u);
    // By score the list is SHOWN 20, the migrated ONE 10, then PLAIN 5, hence indexes 0 and 2. The
    // listed picture is only a flag; the bytes come from PictureOf.
    EXPECT_EQ(std::make_tuple(listed[0].name, listed[0].signedNs, listed[0].picture),
              std::make_tuple(std::string("SHOWN"), std::optional<int64_t>(83412000001), true));
    EXPECT_EQ(std::make_tuple(listed[2].name, listed[2].signedNs, listed[2].picture),
              std::make_tuple(std::string("PLAIN"), std::optional<int64_t>(90000000000), false));
    EXPECT_EQ(store_->FindEntry(added[0].id)->signedNs, 83412000001);
    EXPECT_EQ(store_->PictureOf(added[0].id), png);
    EXPECT_FALSE(store_->PictureOf(added[1].id));
    EXPECT_FALSE(store_->PictureOf(999));
    store_.reset();
    store_ = board::OpenStore(where_);
  }
  // What reverify walks: every replay, the new one's entries as stored.
  int replays = 0;
  store_->ForEachReplay([&](const board::StoredReplay& replay) {
    ++replays;
    for (const StoredEntry& entry : replay.entries) {
      // Covers the migrated replay too: its ONE has no picture, so the flag must be false there as
      // well as for PLAIN.
      EXPECT_EQ(entry.picture, entry.name == "SHOWN") << entry.name;
    }
    return true;
  });
  EXPECT_EQ(replays, 2);
}

// The last argument names the runs after their parameter, which gtest allows only for letters,
// digits and underscores. SetUp takes any value other than "sqlite" for PostgreSQL, so a third
// store needs a branch there.
INSTANTIATE_TEST_SUITE_P(Stores, BoardStore, testing::Values("sqlite", "postgresql"),
                         [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
