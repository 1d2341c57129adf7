// Reads of the board's store under a write load, on a long table.
// Built and run by tools/board/store_benchmark.py against a build's
// vuro_board_lib; it calls only what the Store interface has had from the
// start, so the same source measures an older build too.
//
//   store_bench WHERE ENTRIES SECONDS READERS WRITERS
//
// WHERE is an SQLite file or a postgresql:// URL of an empty database. The
// table is filled with ENTRIES entries (the last release's layout, in one
// transaction), opened by the store (which migrates it when it knows
// how), then READERS threads read it while WRITERS threads add replays.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/store.h"

namespace {

// Both layouts declare the same tables, columns and indexes, so a change to one needs the same
// change in the other for the two databases to stay comparable. replay_entries ties each position
// of a replay to the entry that holds its score.
const char* const kLayoutSqlite = R"(
CREATE TABLE replays (id INTEGER PRIMARY KEY AUTOINCREMENT, hash TEXT NOT NULL UNIQUE, body BLOB NOT NULL,
  played TEXT NOT NULL, submitted TEXT NOT NULL, session TEXT, size INTEGER);
CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, replay_id INTEGER NOT NULL REFERENCES replays(id),
  position INTEGER NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL);
CREATE INDEX entries_by_rank ON entries(score DESC, id ASC);
CREATE INDEX entries_by_replay ON entries(replay_id);
CREATE TABLE replay_entries (replay_id INTEGER NOT NULL REFERENCES replays(id), position INTEGER NOT NULL,
  entry_id INTEGER NOT NULL REFERENCES entries(id), PRIMARY KEY (replay_id, position));
CREATE INDEX replays_by_session ON replays(session, size);
)";

// BIGSERIAL creates the sequences replays_id_seq and entries_id_seq, which FillPostgres names when
// it moves them past the bulk rows.
const char* const kLayoutPostgres = R"(
CREATE TABLE replays (id BIGSERIAL PRIMARY KEY, hash TEXT NOT NULL UNIQUE, body BYTEA NOT NULL,
  played TEXT NOT NULL, submitted TEXT NOT NULL, session TEXT, size BIGINT);
CREATE TABLE entries (id BIGSERIAL PRIMARY KEY, replay_id BIGINT NOT NULL REFERENCES replays(id),
  position INTEGER NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL);
CREATE INDEX entries_by_rank ON entries(score DESC, id ASC);
CREATE INDEX entries_by_replay ON entries(replay_id);
CREATE TABLE replay_entries (replay_id BIGINT NOT NULL REFERENCES replays(id), position INTEGER NOT NULL,
  entry_id BIGINT NOT NULL REFERENCES entries(id), PRIMARY KEY (replay_id, position));
CREATE INDEX replays_by_session ON replays(session, size);
)";

// Entries per bulk replay, shared by both fills: ids 1 to 100 belong to replay 1 and id 101 starts
// replay 2.
constexpr int64_t kPerReplay = 100;

// Spreads scores over the multiples of 10 from 0 to 49990 without following id order: id 1 gives
// 7919 % 5000 = 2919, so 29190. Since 7919 and 5000 share no factor, scores repeat only after 5000
// ids, and longer tables have ties. FillPostgres repeats this formula in SQL, so the two must
// change together.
int32_t ScoreOf(int64_t id) { return static_cast<int32_t>((id * 7919) % 5000) * 10; }

// Does not return, so callers carry on without a check of their own after it. It must be called
// while no other thread depends on a normal shutdown, which holds here because main uses it only
// before starting any.
void Fail(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
}

// Writes explicit ids from 1 to n. AUTOINCREMENT remembers the largest id inserted, so rows added
// later continue after the bulk ones.
void FillSqlite(const std::string& file, int64_t n) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open " + file);
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  };
  exec(kLayoutSqlite);
  // Without one enclosing transaction each insert would commit separately, and a long table would
  // take far longer to fill.
  exec("BEGIN");
  sqlite3_stmt *replay = nullptr, *entry = nullptr, *link = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO replays(id, hash, body, played, submitted, session, size) VALUES(?1, ?2, ?3, "
                     "'1998-03-05 12:00:00.000', '2027-01-01T00:00:00Z', 'bulk', 10)",
                     -1, &replay, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO entries(id, replay_id, position, name, score) VALUES(?1, ?2, ?3, 'BULK', ?4)", -1,
                     &entry, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES(?1, ?2, ?3)", -1, &link,
                     nullptr);
  for (int64_t id = 1; id <= n; ++id) {
    // Both numbers count from 1: id 100 is replay 1, position 100, and id 101 is replay 2,
    // position 1.
    const int64_t replayId = (id - 1) / kPerReplay + 1, position = (id - 1) % kPerReplay + 1;
    // The replay row goes in ahead of its first entry, so the rows that refer to it find it in
    // place. The last replay may hold fewer than kPerReplay entries.
    if (position == 1) {
      const std::string hash = "bulk" + std::to_string(replayId);
      sqlite3_bind_int64(replay, 1, replayId);
      // The statement outlives hash, so SQLite has to take its own copy of the text, and likewise
      // of the blob.
      sqlite3_bind_text(replay, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(replay, 3, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(replay) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(replay);
    }
    sqlite3_bind_int64(entry, 1, id);
    sqlite3_bind_int64(entry, 2, replayId);
    sqlite3_bind_int64(entry, 3, position);
    sqlite3_bind_int64(entry, 4, ScoreOf(id));
    if (sqlite3_step(entry) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(entry);
    sqlite3_bind_int64(link, 1, replayId);
    sqlite3_bind_int64(link, 2, position);
    sqlite3_bind_int64(link, 3, id);
    if (sqlite3_step(link) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(link);
  }
  // Statements are finalized first because sqlite3_close refuses a connection that still has some
  // open.
  sqlite3_finalize(replay);
  sqlite3_finalize(entry);
  sqlite3_finalize(link);
  exec("COMMIT");
  sqlite3_close(db);
}

// The server generates the rows itself with generate_series, so no row data crosses the
// connection.
void FillPostgres(const std::string& url, int64_t n) {
  PGconn* connection = PQconnectdb(url.c_str());
  if (PQstatus(connection) != CONNECTION_OK) Fail(PQerrorMessage(connection));
  const std::string count = std::to_string(n), per = std::to_string(kPerReplay);
  // Integer division rounded up, so a partial last replay still gets its row: 250 entries give
  // (250 + 100 - 1) / 100 = 3 replays.
  const std::string replays = "(" + count + " + " + per + " - 1) / " + per;
  // The bigint cast keeps g * 7919 from overflowing a 32-bit integer once g passes about 271,000.
  // Explicit ids leave the sequences untouched, so without setval the first added replay would
  // collide with id 1. ANALYZE gives the planner statistics for the freshly filled tables.
  const std::string sql =
      std::string(kLayoutPostgres) +
      "INSERT INTO replays(id, hash, body, played, submitted, session, size) SELECT g, 'bulk' || g, "
      "convert_to('bulk' || g, 'UTF8'), '1998-03-05 12:00:00.000', '2027-01-01T00:00:00Z', 'bulk', 10 "
      "FROM generate_series(1, " +
      replays +
      ") g;"
      "INSERT INTO entries(id, replay_id, position, name, score) SELECT g, (g - 1) / " +
      per +
      " + 1, "
      "(g - 1) % " +
      per +
      " + 1, 'BULK', ((g::bigint * 7919) % 5000)::int * 10 "
      "FROM generate_series(1, " +
      count +
      ") g;"
      "INSERT INTO replay_entries SELECT replay_id, position, id FROM entries;"
      "SELECT setval('replays_id_seq', (SELECT max(id) FROM replays));"
      "SELECT setval('entries_id_seq', (SELECT max(id) FROM entries));"
      "ANALYZE;";
  // PQexec runs the whole string as one transaction, stops at the first error and returns only the
  // last result, so a single check covers every statement.
  PGresult* result = PQexec(connection, sql.c_str());
  if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
    Fail(PQerrorMessage(connection));
  PQclear(result);
  PQfinish(connection);
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts the caller's vector in place, and main relies on that to read the maximum from back().
// With 200 values, p = 0.99 picks index 198; the min keeps p = 1 inside the vector.
double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) Fail("usage: store_bench WHERE ENTRIES SECONDS READERS WRITERS");
  const std::string where = argv[1];
  // ENTRIES must be at least 1, since the readers take random numbers modulo n.
  const int64_t n = std::atoll(argv[2]);
  const int seconds = std::atoi(argv[3]), readers = std::atoi(argv[4]), writers = std::atoi(argv[5]);
  const bool postgres = where.rfind("postgres", 0) == 0;

  auto start = Clock::now();
  postgres ? FillPostgres(where, n) : FillSqlite(where, n);
  std::printf("filled %lld entries: %.1f s\n", static_cast<long long>(n), Ms(Clock::now() - start) / 1000);
  start = Clock::now();
  std::unique_ptr<board::Store> store;
  try {
    store = postgres ? board::OpenPostgresStore(where, readers + writers) : board::OpenStore(where);
  } catch (const board::StoreError& error) {
    Fail(error.what());
  }
  std::printf("opened (migrated where needed): %.1f s\n", Ms(Clock::now() - start) / 1000);

  std::atomic<bool> stop = false;
  std::atomic<int64_t> writes = 0, failures = 0;
  std::vector<std::thread> threads;
  // w is captured by value because the loop changes it while the threads run; the rest is shared
  // by reference and outlives them through the join below.
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(w) + 1000);
      for (int64_t k = 0; !stop; ++k) {
        // Writer number and counter make every body different, so no two adds in a run carry the
        // same hash.
        const std::string body = "# vuro replay 1\n# clock writer " + std::to_string(w) + " " + std::to_string(k) +
                                 "\n";
        try {
          store->AddReplay(board::Sha256Hex(body), body, "1998-03-05 12:00:00.000", "2027-01-04T20:00:00Z",
                           {{"W", static_cast<int32_t>(random() % 5000) * 10}});
          ++writes;
        } catch (const board::StoreError&) {
          ++failures;
        }
      }
    });
  // What a reader of the table asks: the first page with the total, a
  // page anywhere, one entry with its rank.
  const char* kinds[] = {"first page + total", "page at a random offset", "entry with its rank"};
  // Indexed by reader, then kind. It is sized before the threads start and each reader appends
  // only to its own vectors, so no lock is needed; main reads them after the join.
  std::vector<std::vector<std::vector<double>>> times(static_cast<size_t>(readers),
                                                      std::vector<std::vector<double>>(3));
  for (int r = 0; r < readers; ++r)
    threads.emplace_back([&, r] {
      // Fixed seeds, different per thread, give each reader the same sequence of offsets and ids
      // in every run.
      std::mt19937_64 random(static_cast<unsigned>(r) + 1);
      for (int64_t k = 0; !stop; ++k) {
        const int kind = static_cast<int>(k % 3);
        const auto begin = Clock::now();
        try {
          if (kind == 0) {
            // The two calls are timed together as one sample.
            store->CountEntries();
            store->ListEntries(20, 0);
          } else if (kind == 1) {
            // Offsets run from 0 to n - 1, so they stay within the filled length however many
            // entries the writers add.
            store->ListEntries(20, static_cast<int64_t>(random() % static_cast<uint64_t>(n)));
          } else {
            // Ids start at 1, hence the shift to the range 1 to n.
            store->FindEntry(static_cast<int64_t>(random() % static_cast<uint64_t>(n)) + 1);
          }
        } catch (const board::StoreError&) {
          ++failures;
          // A failed read leaves no sample, so it shows in the failure count but not in the
          // latencies.
          continue;
        }
        times[static_cast<size_t>(r)][static_cast<size_t>(kind)].push_back(Ms(Clock::now() - begin));
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Threads test the flag between calls, so a call already under way finishes and is still
  // counted.
  stop = true;
  for (std::thread& thread : threads) thread.join();

  std::vector<double> all;
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double> values;
    for (const auto& reader : times) values.insert(values.end(), reader[kind].begin(), reader[kind].end());
    all.insert(all.end(), values.begin(), values.end());
    const size_t count = values.size();
    // Must come before the printf below, whose maximum is the last element of the sorted values.
    const double p50 = Percentile(values, 0.5), p99 = Percentile(values, 0.99);
    std::printf("%-24s %7zu reads  p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms\n", kinds[kind], count, p50, p99,
                values.empty() ? 0.0 : values.back());
  }
  const size_t count = all.size();
  // Taken over the pooled samples, since percentiles of the separate kinds cannot be averaged into
  // one.
  const double p50 = Percentile(all, 0.5), p99 = Percentile(all, 0.99);
  std::printf("%-24s %7zu reads  p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms\n", "all reads", count, p50, p99,
              all.empty() ? 0.0 : all.back());
  // The rate divides by the requested seconds, and the failures are those of readers and writers
  // together.
  std::printf("writes %lld (%.1f a second), failed calls %lld\n", static_cast<long long>(writes.load()),
              static_cast<double>(writes.load()) / seconds, static_cast<long long>(failures.load()));
  return 0;
}
