/*
 * Keeps replays and the entries they earned in PostgreSQL, behind the Store interface. Public
 * methods borrow a connection from a fixed pool through a Lease and pass it to the private
 * helpers, so calls from several threads run side by side, up to the pool's size. Statements go
 * through Run or Body, which turn a database error into a StoreError. `entries` holds an entry
 * once, while `replay_entries` lists what a replay's run signed, including entries an earlier
 * replay had already brought. Advisory locks order the work between servers that share the
 * database.
 */
#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "board/store.h"

namespace board {

namespace {

// Can be run at each start. The order matters: the columns are added before the INSERT and the
// index that use them, and the INSERT must come before the constructor fills in `session`, since a
// null session is what marks a replay whose answer has not been copied yet.
constexpr const char* kSchema = R"(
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

// The longest stored replay of the session that is a prefix of $3, and the
// shortest that has it as its prefix; among the nearest in size only.
constexpr const char* kLongestPrefix =
    "SELECT id FROM (SELECT id, body, size FROM replays WHERE session = $1 AND size < $2::bigint ORDER BY size DESC "
    "LIMIT $4::bigint) c WHERE substring($3::bytea from 1 for c.size::int) = c.body ORDER BY c.size DESC LIMIT 1";
// The size limit and LIMIT apply before the bytes are compared, so one call compares a bounded
// number of bodies. With stored sizes 100, 140 and 200 and a new replay of 150, the query above
// tries 140 before 100, and this one tries 200. A replay of equal size matches neither.
constexpr const char* kShortestExtension =
    "SELECT id FROM (SELECT id, body, size FROM replays WHERE session = $1 AND size > $2::bigint ORDER BY size ASC "
    "LIMIT $4::bigint) c WHERE substring(c.body from 1 for $2::int) = $3::bytea ORDER BY c.size ASC LIMIT 1";

// Row reads these columns by number, so their order must match it. The trailing space lets callers
// append a WHERE or ORDER BY.
constexpr const char* kSelectEntries =
    "SELECT e.id, e.name, e.score, r.played, r.submitted FROM entries e JOIN replays r ON r.id = e.replay_id ";

// One result, cleared when it goes.
class Result {
 public:
  // Takes ownership of the result. A null one may be held too, as PQclear accepts it and
  // PQresultStatus reports it as a fatal error.
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  // The source is emptied, or both objects would clear the same result.
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }
  int Rows() const { return PQntuples(result_); }
  // The length comes from libpq and not from a terminator, so zero bytes in a binary replay
  // survive. An SQL NULL reads as an empty string.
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
  // The pointers lead into `values`, which outlives the call. Text parameters are read up to their
  // terminating zero, which std::string supplies; the lengths count for the binary one alone.
  std::vector<const char*> pointers;
  std::vector<int> lengths, formats;
  for (size_t i = 0; i < values.size(); ++i) {
    pointers.push_back(values[i].data());
    lengths.push_back(static_cast<int>(values[i].size()));
    formats.push_back(static_cast<int>(i) == binaryIndex ? 1 : 0);
  }
  // No parameter types are given, so the server infers them from the SQL; that is why some
  // statements carry casts such as $2::bigint. The last 0 asks for results as text.
  Result result(PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, pointers.data(),
                             lengths.data(), formats.data(), 0));
  // The result already has its owner here, so it is cleared when the throw below leaves the
  // function.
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
  // Opens the whole pool at once. At least one connection is needed, since the first one sets up
  // the tables.
  PostgresStore(const std::string& url, int connections) : url_(url) {
    for (int i = 0; i < connections; ++i) idle_.push_back(Connect());
    // Servers starting together on a new database: the lock makes one of
    // them create the tables, the others find them.
    PGconn* connection = idle_.front();
    // This lock belongs to the connection and not to a transaction, so COMMIT and ROLLBACK do not
    // release it. The connection goes on living in the pool, hence the explicit unlock on both
    // ways out.
    Run(connection, "SELECT pg_advisory_lock(7710)", {});
    try {
      // A table of a server from before sessions: each replay's answer is
      // its own entries, and its session and size are filled in, in one
      // transaction. Nothing is dropped.
      Run(connection, "BEGIN", {});
      try {
        // Sent with PQexec because the schema is many statements, and PQexecParams takes one at a
        // time.
        Result created(PQexec(connection, kSchema));
        if (PQresultStatus(created.get()) != PGRES_COMMAND_OK)
          throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
        // Empty on a new database and after an earlier start has done the work. The bodies are
        // fetched one by one in the loop, so they are not all in memory together.
        const Result old = Run(connection, "SELECT id FROM replays WHERE session IS NULL", {});
        for (int i = 0; i < old.Rows(); ++i) {
          const std::string id = old.Text(i, 0);
          const std::string body = Body(connection, "SELECT body FROM replays WHERE id = $1", id).value_or("");
          Run(connection, "UPDATE replays SET session = $1, size = $2 WHERE id = $3",
              {SessionOf(body), std::to_string(body.size()), id});
        }
        Run(connection, "COMMIT", {});
      } catch (...) {
        // Not sent through Run, which could throw and so replace the error that led here.
        Result ignored(PQexec(connection, "ROLLBACK"));
        throw;
      }
    } catch (...) {
      Run(connection, "SELECT pg_advisory_unlock(7710)", {});
      throw;
    }
    Run(connection, "SELECT pg_advisory_unlock(7710)", {});
  }
  // Closes the connections that are in the pool, so no call may still hold a Lease at this point.
  ~PostgresStore() override {
    for (PGconn* connection : idle_) PQfinish(connection);
  }

  std::optional<std::vector<StoredEntry>> FindReplay(const std::string& hash) override {
    Lease lease(*this);
    return Find(lease.connection, hash);
  }

  // Stores a replay and returns its entries with their ranks. A known hash gives the stored answer
  // again. Otherwise entries already earned by a shorter or longer recording of the same session
  // are reused, and just the rest are inserted, so sending a game twice at different lengths does
  // not list its scores twice.
  std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body, const std::string& played,
                                     const std::string& submitted, const std::vector<NewEntry>& entries) override {
    Lease lease(*this);
    PGconn* connection = lease.connection;
    const std::string session = SessionOf(body);
    std::vector<int64_t> ids;
    Run(connection, "BEGIN", {});
    try {
      // Servers storing replays of one session take turns: each sees what
      // the one before it committed (the lock lasts to the end of the
      // transaction). The same replay is of the same session.
      Run(connection, "SELECT pg_advisory_xact_lock(7711, hashtext($1))", {session});
      // Asked inside the lock, since another server may have stored the same replay after the
      // caller last looked. Under PostgreSQL's default isolation each statement sees what was
      // committed before it began, so this one sees the work of the lock's previous holder.
      const Result existing = Run(connection, "SELECT id FROM replays WHERE hash = $1", {hash});
      if (existing.Rows() == 1) {
        ids = Answer(connection, existing.Text(0, 0));
      } else {
        // Entries of up to two neighbours, the prefix first. The longer replay may itself list
        // entries of the shorter one, so an entry can stand here twice.
        std::vector<StoredEntry> known;
        for (const char* sql : {kLongestPrefix, kShortestExtension}) {
          const Result near = Run(connection, sql,
                                  {session, std::to_string(body.size()), body, std::to_string(kSessionCandidates)}, 2);
          if (near.Rows() == 1)
            for (int64_t id : Answer(connection, near.Text(0, 0))) known.push_back(EntryRow(connection, id));
        }
        // One id for each new entry, in the same order; 0 marks an entry that is not stored yet.
        ids = ClaimStored(entries, known);
        // When each entry was claimed, nothing is written, not even the replay, so FindReplay will
        // not know this hash afterwards.
        if (std::find(ids.begin(), ids.end(), 0) != ids.end()) {
          // The final 1 is the zero-based index of `body`, sent in binary because it may hold zero
          // bytes that would cut a text parameter short.
          const Result inserted = Run(connection,
                                      "INSERT INTO replays(hash, body, played, submitted, session, size) "
                                      "VALUES($1, $2, $3, $4, $5, $6) RETURNING id",
                                      {hash, body, played, submitted, session, std::to_string(body.size())}, 1);
          const std::string replayId = inserted.Text(0, 0);
          int position = 0;
          for (size_t i = 0; i < entries.size(); ++i) {
            // `position` counts just the entries inserted here, while replay_entries counts the
            // whole run. Ids {12, 0, 0} give the two new entries positions 1 and 2, and the
            // replay's list places 1, 2 and 3, with entry 12 first.
            if (ids[i] != 0) continue;
            ids[i] = Run(connection,
                         "INSERT INTO entries(replay_id, position, name, score) VALUES($1, $2, $3, $4) RETURNING id",
                         {replayId, std::to_string(++position), entries[i].name, std::to_string(entries[i].score)})
                         .Int(0, 0);
          }
          for (size_t i = 0; i < ids.size(); ++i)
            Run(connection, "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES($1, $2, $3)",
                {replayId, std::to_string(i + 1), std::to_string(ids[i])});
        }
      }
      Run(connection, "COMMIT", {});
    } catch (...) {
      Result ignored(PQexec(connection, "ROLLBACK"));
      throw;
    }
    // Ranks are counted after the commit, so they may already include entries other servers have
    // added since. An error at this point reaches the caller although the replay is stored.
    return Ranked(connection, ids);
  }

  int64_t CountEntries() override {
    Lease lease(*this);
    return Run(lease.connection, "SELECT COUNT(*) FROM entries", {}).Int(0, 0);
  }

  // Ranks follow from the place in the list: offset 20 makes the first row rank 21. This agrees
  // with Ranked because both order by score and then by lower id.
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

  std::optional<StoredEntry> FindEntry(int64_t entryId) override {
    Lease lease(*this);
    const std::string id = std::to_string(entryId);
    // Asked first because EntryRow treats a missing entry as an error, while here it is an
    // ordinary answer.
    if (Run(lease.connection, "SELECT COUNT(*) FROM entries WHERE id = $1", {id}).Int(0, 0) == 0) return std::nullopt;
    return Ranked(lease.connection, {entryId}).front();
  }

  // Gives the replay that first brought the entry in, not a later one that merely lists it.
  std::optional<std::string> ReplayOf(int64_t entryId) override {
    Lease lease(*this);
    return Body(lease.connection, "SELECT r.body FROM entries e JOIN replays r ON r.id = e.replay_id WHERE e.id = $1",
                std::to_string(entryId));
  }

 private:
  PGconn* Connect() {
    PGconn* connection = PQconnectdb(url_.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
      // The message belongs to the connection, so it is copied before PQfinish frees it. A failed
      // connection still has to be finished.
      const std::string message = PQerrorMessage(connection);
      PQfinish(connection);
      throw StoreError("postgresql: " + message);
    }
    return connection;
  }

  // A connection of the pool for one call; a broken one is reset.
  struct Lease {
    // Waits until a connection is free. A method that holds one must not ask for a second, as with
    // a pool of one it would wait for itself; the helpers therefore take the connection as a
    // parameter.
    explicit Lease(PostgresStore& store) : store_(store) {
      std::unique_lock lock(store_.mutex_);
      store_.available_.wait(lock, [&] { return !store_.idle_.empty(); });
      connection = store_.idle_.back();
      store_.idle_.pop_back();
      lock.unlock();
      // Done after unlocking, since reconnecting may take long and other calls need the pool. If
      // it fails, the next statement on this connection throws.
      if (PQstatus(connection) != CONNECTION_OK) PQreset(connection);
    }
    ~Lease() {
      {
        // The inner scope frees the mutex before the notification, so the thread woken does not
        // run straight into a held lock.
        std::lock_guard lock(store_.mutex_);
        store_.idle_.push_back(connection);
      }
      store_.available_.notify_one();
    }
    PostgresStore& store_;
    PGconn* connection = nullptr;
  };

  // Nothing means an unknown replay; an empty list would mean a known one without entries.
  std::optional<std::vector<StoredEntry>> Find(PGconn* connection, const std::string& hash) {
    const Result replay = Run(connection, "SELECT id FROM replays WHERE hash = $1", {hash});
    if (replay.Rows() == 0) return std::nullopt;
    return Ranked(connection, Answer(connection, replay.Text(0, 0)));
  }

  // The entries a stored replay's run signed, in its order.
  static std::vector<int64_t> Answer(PGconn* connection, const std::string& replayId) {
    const Result rows =
        Run(connection, "SELECT entry_id FROM replay_entries WHERE replay_id = $1 ORDER BY position", {replayId});
    std::vector<int64_t> ids;
    for (int i = 0; i < rows.Rows(); ++i) ids.push_back(rows.Int(i, 0));
    return ids;
  }

  static StoredEntry EntryRow(PGconn* connection, int64_t id) {
    const Result row = Run(connection, (std::string(kSelectEntries) + "WHERE e.id = $1").c_str(), {std::to_string(id)});
    if (row.Rows() != 1) throw StoreError("postgresql: entry " + std::to_string(id) + " is gone");
    return Row(row, 0);
  }

  static std::vector<StoredEntry> Ranked(PGconn* connection, const std::vector<int64_t>& ids) {
    std::vector<StoredEntry> entries;
    for (int64_t id : ids) {
      StoredEntry entry = EntryRow(connection, id);
      // One more than the number of entries that stand before it, the older entry winning a tie.
      // If one score is higher and ids 3 and 9 share the next, they rank 2 and 3.
      entry.rank = Run(connection, "SELECT COUNT(*) FROM entries WHERE score > $1 OR (score = $1 AND id < $2)",
                       {std::to_string(entry.score), std::to_string(entry.id)})
                       .Int(0, 0) +
                   1;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // A replay's bytes, asked for in binary.
  static std::optional<std::string> Body(PGconn* connection, const char* sql, const std::string& id) {
    const char* value = id.c_str();
    // The lengths and formats may be null because the single parameter is text. The last 1 asks
    // for binary results; as text, a BYTEA column would arrive escaped and not as the replay's own
    // bytes.
    Result rows(PQexecParams(connection, sql, 1, nullptr, &value, nullptr, nullptr, 1));
    if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
      throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
    if (rows.Rows() == 0) return std::nullopt;
    return rows.Text(0, 0);
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  // The connections not on loan. After construction this list is touched under `mutex_`, while a
  // borrowed connection belongs to its Lease alone and needs no lock.
  std::vector<PGconn*> idle_;
};

}  // namespace

// Connects and prepares the tables before it returns, so an unreachable database shows here as a
// StoreError.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, connections);
}

}  // namespace board
