#include "tests/board/store_support.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include "board/store.h"

namespace boardtest {

const char* const kReleaseOneSqlite = R"(
CREATE TABLE IF NOT EXISTS replays (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hash TEXT NOT NULL UNIQUE,
  body BLOB NOT NULL,
  played TEXT NOT NULL,
  submitted TEXT NOT NULL,
  session TEXT,
  size INTEGER);
CREATE TABLE IF NOT EXISTS entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  replay_id INTEGER NOT NULL REFERENCES replays(id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS entries_by_rank ON entries(score DESC, id ASC);
CREATE INDEX IF NOT EXISTS entries_by_replay ON entries(replay_id);
CREATE TABLE IF NOT EXISTS replay_entries (
  replay_id INTEGER NOT NULL REFERENCES replays(id),
  position INTEGER NOT NULL,
  entry_id INTEGER NOT NULL REFERENCES entries(id),
  PRIMARY KEY (replay_id, position));
CREATE INDEX IF NOT EXISTS replays_by_session ON replays(session, size);
)";

const char* const kReleaseOnePostgres = R"(
CREATE TABLE IF NOT EXISTS replays (
  id BIGSERIAL PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,
  body BYTEA NOT NULL,
  played TEXT NOT NULL,
  submitted TEXT NOT NULL,
  session TEXT,
  size BIGINT);
CREATE TABLE IF NOT EXISTS entries (
  id BIGSERIAL PRIMARY KEY,
  replay_id BIGINT NOT NULL REFERENCES replays(id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS entries_by_rank ON entries(score DESC, id ASC);
CREATE INDEX IF NOT EXISTS entries_by_replay ON entries(replay_id);
CREATE TABLE IF NOT EXISTS replay_entries (
  replay_id BIGINT NOT NULL REFERENCES replays(id),
  position INTEGER NOT NULL,
  entry_id BIGINT NOT NULL REFERENCES entries(id),
  PRIMARY KEY (replay_id, position));
ALTER TABLE replays ADD COLUMN IF NOT EXISTS session TEXT;
ALTER TABLE replays ADD COLUMN IF NOT EXISTS size BIGINT;
INSERT INTO replay_entries(replay_id, position, entry_id)
  SELECT replay_id, position, id FROM entries WHERE replay_id IN (SELECT id FROM replays WHERE session IS NULL);
CREATE INDEX IF NOT EXISTS replays_by_session ON replays(session, size);
)";

std::string ReleaseThreeSchema(bool sqlite) {
  const std::string integer = sqlite ? "INTEGER" : "BIGINT";
  return std::string(sqlite ? kReleaseOneSqlite : kReleaseOnePostgres) +
         "CREATE TABLE entry_scores (score INTEGER PRIMARY KEY, n " + integer +
         " NOT NULL);"
         "CREATE TABLE entry_total (one INTEGER PRIMARY KEY CHECK (one = 1), n " +
         integer +
         " NOT NULL);"
         "ALTER TABLE replays ADD COLUMN player TEXT;"
         "ALTER TABLE entries ADD COLUMN player TEXT;"
         "ALTER TABLE entries ADD COLUMN best " +
         std::string(sqlite ? "INTEGER" : "SMALLINT") +
         " NOT NULL DEFAULT 1;"
         "CREATE INDEX entries_best_by_rank ON entries(score DESC, id ASC) WHERE best = 1;"
         "CREATE INDEX entries_by_player ON entries(player, score DESC, id ASC) WHERE player IS NOT NULL;"
         "CREATE TABLE best_scores (score INTEGER PRIMARY KEY, n " +
         integer +
         " NOT NULL);"
         "CREATE TABLE best_total (one INTEGER PRIMARY KEY CHECK (one = 1), n " +
         integer + " NOT NULL);" +
         (sqlite
              ? "PRAGMA user_version = 3;"
              : "CREATE TABLE board_schema (version INTEGER NOT NULL); INSERT INTO board_schema(version) VALUES (3);");
}

void ExecSql(const std::string& where, bool sqlite, const std::string& sql) {
  if (sqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(where.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  } else {
    PGconn* connection = PQconnectdb(where.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
  }
}

std::string QuerySql(const std::string& where, bool sqlite, const std::string& sql) {
  std::string value;
  if (sqlite) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(where.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
  } else {
    PGconn* connection = PQconnectdb(where.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(connection);
    if (PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
    PQclear(result);
    PQfinish(connection);
  }
  return value;
}

int32_t MillionScore(int64_t id) { return static_cast<int32_t>((id * 7919) % 5000) * 10; }

namespace {

void Check(sqlite3* db, int code) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    throw board::StoreError(std::string("building the long table: ") + sqlite3_errmsg(db));
}

// Today's release's layout filled by hand in one transaction with
// prepared statements, then opened by the store, whose migration counts it.
void Build(const std::string& file) {
  sqlite3* db = nullptr;
  Check(db, sqlite3_open(file.c_str(), &db));
  Check(db, sqlite3_exec(db, kReleaseOneSqlite, nullptr, nullptr, nullptr));
  Check(db, sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr));
  sqlite3_stmt* replay = nullptr;
  sqlite3_stmt* entry = nullptr;
  sqlite3_stmt* link = nullptr;
  Check(db, sqlite3_prepare_v2(db,
                               "INSERT INTO replays(id, hash, body, played, submitted, session, size) "
                               "VALUES(?1, ?2, ?3, '1998-03-05 12:00:00.000', '2027-01-01T00:00:00Z', 'bulk', ?4)",
                               -1, &replay, nullptr));
  Check(db,
        sqlite3_prepare_v2(db, "INSERT INTO entries(id, replay_id, position, name, score) VALUES(?1, ?2, ?3, ?4, ?5)",
                           -1, &entry, nullptr));
  Check(db, sqlite3_prepare_v2(db, "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES(?1, ?2, ?3)", -1,
                               &link, nullptr));
  constexpr int64_t kPerReplay = 100;
  for (int64_t id = 1; id <= kMillion; ++id) {
    const int64_t replayId = (id - 1) / kPerReplay + 1, position = (id - 1) % kPerReplay + 1;
    if (position == 1) {
      const std::string hash = "bulk" + std::to_string(replayId);
      const std::string body = "# vuro replay 1\n# bulk " + std::to_string(replayId) + "\n";
      sqlite3_bind_int64(replay, 1, replayId);
      sqlite3_bind_text(replay, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(replay, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(replay, 4, static_cast<int64_t>(body.size()));
      Check(db, sqlite3_step(replay));
      sqlite3_reset(replay);
    }
    const std::string name = "P" + std::to_string(id % 9973);
    sqlite3_bind_int64(entry, 1, id);
    sqlite3_bind_int64(entry, 2, replayId);
    sqlite3_bind_int64(entry, 3, position);
    sqlite3_bind_text(entry, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(entry, 5, MillionScore(id));
    Check(db, sqlite3_step(entry));
    sqlite3_reset(entry);
    sqlite3_bind_int64(link, 1, replayId);
    sqlite3_bind_int64(link, 2, position);
    sqlite3_bind_int64(link, 3, id);
    Check(db, sqlite3_step(link));
    sqlite3_reset(link);
  }
  sqlite3_finalize(replay);
  sqlite3_finalize(entry);
  sqlite3_finalize(link);
  Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  sqlite3_close(db);
  board::OpenSqliteStore(file);  // migrated, and closed (the log folded in)
}

}  // namespace

std::filesystem::path MillionEntryTable() {
  const std::filesystem::path table = std::filesystem::current_path() /
                                      ("board-million-v" + std::to_string(board::kSchemaVersion) + ".sqlite");
  if (std::filesystem::exists(table)) return table;
  // Built under a name of its own and renamed when whole: tests running
  // at once each see either no table or a whole one.
  const std::filesystem::path partial = table.string() + "." + std::to_string(getpid());
  std::filesystem::remove(partial);
  Build(partial.string());
  std::filesystem::rename(partial, table);
  return table;
}

}  // namespace boardtest
