// The stores as an operator runs them: a long table, reads beside a
// writer, a backup while serving, a database restarted under the pool.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/store.h"
#include "tests/board/board_support.h"
#include "tests/board/store_support.h"

namespace {

using board::StoredEntry;

// The ids of the long table in the rule's order (higher score first,
// then the lower id), worked out here from the scores it was built with.
const std::vector<int64_t>& MillionOrder() {
  static const std::vector<int64_t> order = [] {
    std::vector<int64_t> ids(boardtest::kMillion);
    for (int64_t i = 0; i < boardtest::kMillion; ++i) ids[static_cast<size_t>(i)] = i + 1;
    std::sort(ids.begin(), ids.end(), [](int64_t a, int64_t b) {
      const int32_t sa = boardtest::MillionScore(a), sb = boardtest::MillionScore(b);
      return sa != sb ? sa > sb : a < b;
    });
    return ids;
  }();
  return order;
}

// No read walks a table of the entries or replays: each goes through an
// index, or the per-score counts (a row per distinct score), so a page, a
// rank and a page far down cost the same at a million entries as at ten.
TEST(BoardStoreScale, AMillionEntriesAreReadThroughIndexes) {
  const std::string table = boardtest::MillionEntryTable().string();
  const std::vector<std::string> plans = board::SqliteReadPlans(table);
  ASSERT_FALSE(plans.empty());
  for (const std::string& line : plans) {
    SCOPED_TRACE(line);
    const bool scan = line.find(": SCAN ") != std::string::npos;
    const bool ofCounts = line.find("SCAN entry_scores") != std::string::npos ||
                          line.find("SCAN entry_total") != std::string::npos ||
                          line.find("SCAN best_scores") != std::string::npos ||
                          line.find("SCAN best_total") != std::string::npos ||
                          line.find("SCAN CONSTANT ROW") != std::string::npos;
    EXPECT_TRUE(!scan || ofCounts);
    EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos);  // no sorting of rows
  }

  // And the answers on it are the rule's.
  std::unique_ptr<board::Store> store = board::OpenSqliteStore(table);
  const std::vector<int64_t>& order = MillionOrder();
  EXPECT_EQ(store->CountEntries(), boardtest::kMillion);
  struct Page {
    int64_t offset, limit;
  };
  for (const Page page : {Page{0, 20}, Page{499990, 20}, Page{boardtest::kMillion - 7, 20}}) {
    const std::vector<StoredEntry> entries = store->ListEntries(page.limit, page.offset);
    const int64_t expected = std::min(page.limit, boardtest::kMillion - page.offset);
    ASSERT_EQ(static_cast<int64_t>(entries.size()), expected) << page.offset;
    for (int64_t i = 0; i < expected; ++i) {
      EXPECT_EQ(entries[static_cast<size_t>(i)].id, order[static_cast<size_t>(page.offset + i)]) << page.offset;
      EXPECT_EQ(entries[static_cast<size_t>(i)].rank, page.offset + i + 1);
    }
  }
  EXPECT_TRUE(store->ListEntries(20, 10000000).empty());
  for (const int64_t rank : {int64_t{1}, int64_t{12345}, int64_t{777777}, boardtest::kMillion}) {
    const std::optional<StoredEntry> entry = store->FindEntry(order[static_cast<size_t>(rank - 1)]);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->rank, rank);
  }
  const std::vector<StoredEntry> after = store->ListEntriesAfter(boardtest::MillionScore(order[300000]), order[300000],
                                                                 3);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].id, order[300001]);
  EXPECT_EQ(after[2].rank, 300004);
}

// A writer holding the file's write lock (another server mid-transaction)
// holds up this store's own writer, and none of its reads.
TEST(BoardStoreSqlite, ReadsDoNotWaitForAWriter) {
  const std::string file = (boardtest::ScratchDirectory("blocked") / "board.sqlite").string();
  std::unique_ptr<board::Store> store = board::OpenSqliteStore(file);
  const auto first = store->AddReplay("h1", "one", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z", {{"ONE", 10}});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::atomic<bool> started = false, done = false;
  std::vector<StoredEntry> written;
  std::string failure;
  std::thread writer([&] {
    started = true;
    try {
      written = store->AddReplay("h2", "two", "1998-03-05 12:00:00.000", "2027-01-04T20:00:01Z", {{"TWO", 20}});
    } catch (const board::StoreError& error) {
      failure = error.what();  // the lock outlasted its wait: the reads were held up
    }
    done = true;
  });
  while (!started) std::this_thread::yield();
  // The writer waits for the other's lock all along; a read that queued
  // behind it would not return before the lock goes.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(store->CountEntries(), 1);
    EXPECT_EQ(store->ListEntries(10, 0).size(), 1u);
    EXPECT_EQ(store->FindEntry(first[0].id)->rank, 1);
    EXPECT_EQ(store->ReplayOf(first[0].id), "one");
    EXPECT_TRUE(store->FindReplay("h1").has_value());
  }
  EXPECT_FALSE(done);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  writer.join();
  ASSERT_EQ(failure, "");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].rank, 1);
  EXPECT_EQ(store->CountEntries(), 2);
}

// The copy taken while writers go on holds one state of the table: every
// replay whole with its entries, the counts those entries make.
TEST(BoardStoreSqlite, ABackupWhileWritingIsConsistent) {
  const auto dir = boardtest::ScratchDirectory("backup");
  const std::string file = (dir / "board.sqlite").string(), copy = (dir / "copy.sqlite").string();
  std::unique_ptr<board::Store> store = board::OpenSqliteStore(file);
  auto add = [&](board::Store& into, int n) {
    const std::string body = "# vuro replay 1\n# clock backup " + std::to_string(n) + "\n";
    into.AddReplay(body, body + std::string(static_cast<size_t>(n % 97) * 50, 'x'), "1998-03-05 12:00:00.000",
                   "2027-01-04T20:00:00Z", {{"A" + std::to_string(n), n % 13}, {"B", n % 5}});
  };
  for (int n = 0; n < 300; ++n) add(*store, n);

  std::atomic<bool> stop = false;
  std::atomic<int> writes = 0;
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&, w] {
      // As another server on the file would.
      std::unique_ptr<board::Store> own = board::OpenSqliteStore(file);
      for (int n = 1000 + w * 100000; !stop; ++n) {
        add(*own, n);
        ++writes;
      }
    });
  // The backup starts once writes are under way, and more come during it.
  while (writes < 5) std::this_thread::yield();
  std::string error;
  const int before = writes;
  const bool ok = board::BackupSqlite(file, copy, error);
  while (writes < before + 5) std::this_thread::yield();
  stop = true;
  for (std::thread& thread : writers) thread.join();
  ASSERT_TRUE(ok) << error;

  EXPECT_EQ(boardtest::QuerySql(copy, true, "PRAGMA integrity_check"), "ok");
  const int64_t entries = std::stoll(boardtest::QuerySql(copy, true, "SELECT COUNT(*) FROM entries"));
  const int64_t replays = std::stoll(boardtest::QuerySql(copy, true, "SELECT COUNT(*) FROM replays"));
  EXPECT_GE(replays, 300 + 5);
  EXPECT_EQ(entries, 2 * replays);
  EXPECT_EQ(boardtest::QuerySql(copy, true, "SELECT COUNT(*) FROM replay_entries"), std::to_string(entries));
  EXPECT_EQ(boardtest::QuerySql(copy, true,
                                "SELECT COUNT(*) FROM (SELECT score, COUNT(*) AS n FROM entries GROUP BY score) c "
                                "LEFT JOIN entry_scores s USING (score) WHERE s.n IS NOT c.n"),
            "0");
  EXPECT_LT(entries, std::stoll(boardtest::QuerySql(file, true, "SELECT COUNT(*) FROM entries")));
  // The copy is a table the server opens as it is.
  std::unique_ptr<board::Store> restored = board::OpenSqliteStore(copy);
  EXPECT_EQ(restored->CountEntries(), entries);
  EXPECT_EQ(static_cast<int64_t>(restored->ListEntries(100, 0).size()), std::min<int64_t>(100, entries));
  EXPECT_FALSE(std::filesystem::exists(copy + ".partial"));
}

TEST(BoardStoreSqlite, ABackupThatCannotBeMadeSaysWhy) {
  const auto dir = boardtest::ScratchDirectory("nobackup");
  std::string error;
  EXPECT_FALSE(board::BackupSqlite((dir / "missing.sqlite").string(), (dir / "copy.sqlite").string(), error));
  EXPECT_NE(error.find("missing.sqlite"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.sqlite"));
  board::OpenSqliteStore((dir / "board.sqlite").string());
  error.clear();
  EXPECT_FALSE(board::BackupSqlite((dir / "board.sqlite").string(), (dir / "no" / "copy.sqlite").string(), error));
  EXPECT_FALSE(error.empty());
}

// After a restart of PostgreSQL every pooled connection is cut; the next
// calls, more than the pool holds, reads and a write alike, succeed.
TEST(BoardStorePostgres, ThePoolComesBackAfterADatabaseRestart) {
  boardtest::Postgres postgres;
  ASSERT_TRUE(postgres.ok()) << postgres.error();
  const std::string url = postgres.Url("restart");
  std::unique_ptr<board::Store> store = board::OpenPostgresStore(url, 3);
  const auto first = store->AddReplay("h1", "one", "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z", {{"ONE", 10}});
  // Every connection of the pool used once before the restart.
  std::vector<std::thread> readers;
  for (int i = 0; i < 6; ++i) readers.emplace_back([&] { store->ListEntries(10, 0); });
  for (std::thread& thread : readers) thread.join();

  ASSERT_TRUE(postgres.Restart());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(store->CountEntries(), 1) << i;
    EXPECT_EQ(store->FindEntry(first[0].id)->rank, 1) << i;
  }
  ASSERT_TRUE(postgres.Restart());
  const auto second = store->AddReplay("h2", "two", "1998-03-05 12:00:00.000", "2027-01-04T20:00:01Z", {{"TWO", 20}});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].rank, 1);
  ASSERT_TRUE(postgres.Restart());
  EXPECT_EQ(store->ListEntries(10, 0).size(), 2u);
  EXPECT_EQ(store->ReplayOf(second[0].id), "two");
}

}  // namespace
