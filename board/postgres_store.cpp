#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "board/store.h"

namespace board {

namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS replays (
  id BIGSERIAL PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,
  body BYTEA NOT NULL,
  played TEXT NOT NULL,
  submitted TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS entries (
  id BIGSERIAL PRIMARY KEY,
  replay_id BIGINT NOT NULL REFERENCES replays(id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS entries_by_rank ON entries(score DESC, id ASC);
CREATE INDEX IF NOT EXISTS entries_by_replay ON entries(replay_id);
)";

constexpr const char* kSelectEntries =
    "SELECT e.id, e.name, e.score, r.played, r.submitted FROM entries e JOIN replays r ON r.id = e.replay_id ";

// One result, cleared when it goes.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }
  int Rows() const { return PQntuples(result_); }
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
  }
  int64_t Int(int row, int column) const { return std::stoll(Text(row, column)); }

 private:
  PGresult* result_;
};

// Parameters go as text, apart from the replay's bytes (binary); every
// statement is sent with its values apart from the SQL.
Result Run(PGconn* connection, const char* sql, const std::vector<std::string>& values, int binaryIndex = -1) {
  std::vector<const char*> pointers;
  std::vector<int> lengths, formats;
  for (size_t i = 0; i < values.size(); ++i) {
    pointers.push_back(values[i].data());
    lengths.push_back(static_cast<int>(values[i].size()));
    formats.push_back(static_cast<int>(i) == binaryIndex ? 1 : 0);
  }
  Result result(PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, pointers.data(),
                             lengths.data(), formats.data(), 0));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
  return result;
}

StoredEntry Row(const Result& rows, int i) {
  StoredEntry entry;
  entry.id = rows.Int(i, 0);
  entry.name = rows.Text(i, 1);
  entry.score = static_cast<int32_t>(rows.Int(i, 2));
  entry.played = rows.Text(i, 3);
  entry.submitted = rows.Text(i, 4);
  return entry;
}

class PostgresStore : public Store {
 public:
  PostgresStore(const std::string& url, int connections) : url_(url) {
    for (int i = 0; i < connections; ++i) idle_.push_back(Connect());
    // Servers starting together on a new database: the lock makes one of
    // them create the tables, the others find them.
    PGconn* connection = idle_.front();
    Run(connection, "SELECT pg_advisory_lock(7710)", {});
    try {
      Result created(PQexec(connection, kSchema));
      if (PQresultStatus(created.get()) != PGRES_COMMAND_OK)
        throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
    } catch (...) {
      Run(connection, "SELECT pg_advisory_unlock(7710)", {});
      throw;
    }
    Run(connection, "SELECT pg_advisory_unlock(7710)", {});
  }
  ~PostgresStore() override {
    for (PGconn* connection : idle_) PQfinish(connection);
  }

  std::optional<std::vector<StoredEntry>> FindReplay(const std::string& hash) override {
    Lease lease(*this);
    return Find(lease.connection, hash);
  }

  std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body, const std::string& played,
                                     const std::string& submitted, const std::vector<NewEntry>& entries) override {
    Lease lease(*this);
    PGconn* connection = lease.connection;
    Run(connection, "BEGIN", {});
    try {
      // A second server with the same replay waits here for the first
      // one's transaction, then finds the hash taken.
      const Result inserted = Run(connection,
                                  "INSERT INTO replays(hash, body, played, submitted) VALUES($1, $2, $3, $4) "
                                  "ON CONFLICT (hash) DO NOTHING RETURNING id",
                                  {hash, body, played, submitted}, 1);
      if (inserted.Rows() == 1) {
        const std::string replayId = inserted.Text(0, 0);
        int position = 0;
        for (const NewEntry& entry : entries)
          Run(connection, "INSERT INTO entries(replay_id, position, name, score) VALUES($1, $2, $3, $4)",
              {replayId, std::to_string(++position), entry.name, std::to_string(entry.score)});
      }
      Run(connection, "COMMIT", {});
    } catch (...) {
      Result ignored(PQexec(connection, "ROLLBACK"));
      throw;
    }
    return Find(connection, hash).value_or(std::vector<StoredEntry>{});
  }

  int64_t CountEntries() override {
    Lease lease(*this);
    return Run(lease.connection, "SELECT COUNT(*) FROM entries", {}).Int(0, 0);
  }

  std::vector<StoredEntry> ListEntries(int64_t limit, int64_t offset) override {
    Lease lease(*this);
    const Result rows = Run(lease.connection,
                            (std::string(kSelectEntries) + "ORDER BY e.score DESC, e.id ASC LIMIT $1 OFFSET $2").c_str(),
                            {std::to_string(limit), std::to_string(offset)});
    std::vector<StoredEntry> entries;
    for (int i = 0; i < rows.Rows(); ++i) {
      entries.push_back(Row(rows, i));
      entries.back().rank = offset + i + 1;
    }
    return entries;
  }

  std::optional<std::string> ReplayOf(int64_t entryId) override {
    Lease lease(*this);
    std::vector<std::string> values = {std::to_string(entryId)};
    Result rows(PQexecParams(lease.connection,
                             "SELECT r.body FROM entries e JOIN replays r ON r.id = e.replay_id WHERE e.id = $1", 1,
                             nullptr, std::vector<const char*>{values[0].c_str()}.data(), nullptr, nullptr, 1));
    if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
      throw StoreError(std::string("postgresql: ") + PQerrorMessage(lease.connection));
    if (rows.Rows() == 0) return std::nullopt;
    return rows.Text(0, 0);
  }

 private:
  PGconn* Connect() {
    PGconn* connection = PQconnectdb(url_.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(connection);
      PQfinish(connection);
      throw StoreError("postgresql: " + message);
    }
    return connection;
  }

  // A connection of the pool for one call; a broken one is reset.
  struct Lease {
    explicit Lease(PostgresStore& store) : store_(store) {
      std::unique_lock lock(store_.mutex_);
      store_.available_.wait(lock, [&] { return !store_.idle_.empty(); });
      connection = store_.idle_.back();
      store_.idle_.pop_back();
      lock.unlock();
      if (PQstatus(connection) != CONNECTION_OK) PQreset(connection);
    }
    ~Lease() {
      {
        std::lock_guard lock(store_.mutex_);
        store_.idle_.push_back(connection);
      }
      store_.available_.notify_one();
    }
    PostgresStore& store_;
    PGconn* connection = nullptr;
  };

  std::optional<std::vector<StoredEntry>> Find(PGconn* connection, const std::string& hash) {
    const Result replay = Run(connection, "SELECT id FROM replays WHERE hash = $1", {hash});
    if (replay.Rows() == 0) return std::nullopt;
    const Result rows = Run(connection,
                            (std::string(kSelectEntries) + "WHERE e.replay_id = $1 ORDER BY e.position").c_str(),
                            {replay.Text(0, 0)});
    std::vector<StoredEntry> entries;
    for (int i = 0; i < rows.Rows(); ++i) {
      StoredEntry entry = Row(rows, i);
      const std::string score = std::to_string(entry.score);
      entry.rank = Run(connection, "SELECT COUNT(*) FROM entries WHERE score > $1 OR (score = $1 AND id < $2)",
                       {score, std::to_string(entry.id)})
                       .Int(0, 0) +
                   1;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, connections);
}

}  // namespace board
