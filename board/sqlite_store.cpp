/*
 * Keeps replays and the entries they signed in one SQLite file, reached through a single
 * connection under one mutex. AddReplay does the main work: in one write transaction it looks for
 * the same hash, then for related replays of the session, and inserts only what neither of them
 * claims. An entry belongs to the replay that first brought it, while a link table records the
 * full answer of each kept replay. Ranks are not stored but counted when asked for. Opening a file
 * creates the tables and upgrades older ones before any other call.
 */
#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "board/store.h"

namespace board {

namespace {

// `entries.replay_id` names the replay that added an entry; `replay_entries` lists everything a
// replay's run signed, entries added by other replays included. IF NOT EXISTS leaves an existing
// `replays` table as it is, so columns it lacks have to come from Migrate.
constexpr const char* kSchema = R"(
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
)";

// After the columns exist (a table of an older server gets them added).
constexpr const char* kSessionIndex = "CREATE INDEX IF NOT EXISTS replays_by_session ON replays(session, size)";

// The longest stored replay of the session that is a prefix of ?3, and the
// shortest that has it as its prefix; among the nearest in size only.
constexpr const char* kLongestPrefix =
    "SELECT id FROM (SELECT id, body, size FROM replays WHERE session = ?1 AND size < ?2 ORDER BY size DESC "
    "LIMIT ?4) WHERE substr(?3, 1, size) = body ORDER BY size DESC LIMIT 1";
// ?3 is bound as a blob, so `substr` counts bytes and the comparison is bytewise. For a new body
// of 100 bytes, the first 100 bytes of each larger candidate are compared with it.
constexpr const char* kShortestExtension =
    "SELECT id FROM (SELECT id, body, size FROM replays WHERE session = ?1 AND size > ?2 ORDER BY size ASC "
    "LIMIT ?4) WHERE substr(body, 1, ?2) = ?3 ORDER BY size ASC LIMIT 1";

// Row reads these columns by number, so their order here and there must change together. The text
// ends with a space because callers append their own WHERE or ORDER BY.
constexpr const char* kSelectEntries =
    "SELECT e.id, e.name, e.score, r.played, r.submitted FROM entries e JOIN replays r ON r.id = e.replay_id ";

// Owns one prepared statement and finalizes it at the end of its scope. Parameters count from 1
// and result columns from 0, as in SQLite itself. Failures in preparing, binding and stepping
// become StoreError.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) {
    Check(sqlite3_bind_int64(statement_, i, v));
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as the
    // result of SessionOf may be gone before Step.
    Check(sqlite3_bind_text(statement_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int i, const std::string& v) {
    Check(sqlite3_bind_blob(statement_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  int64_t Int(int column) { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) {
    // The pointer is fetched before the length, the order SQLite asks for. Using the length keeps
    // zero bytes inside a replay body; NULL and zero-length values both give an empty string.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
  }

 private:
  void Check(int code) {
    if (code != SQLITE_OK) throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Public methods take `mutex_` and the private helpers expect it to be held already; the
// constructor needs no lock as nobody else has the object yet. The mutex is not recursive, so a
// public method must not call another one.
class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& file) {
    // NOMUTEX turns off SQLite's own locking of the connection, which leaves `mutex_` as the only
    // thing that keeps threads apart on it.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // A failed open usually still yields a handle, which must be closed here because the
      // destructor does not run when a constructor throws. The message is copied first, since it
      // belongs to the handle.
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("sqlite: " + file + ": " + message);
    }
    // Other servers on the same file wait for a writer instead of failing.
    sqlite3_busy_timeout(db_, 5000);
    // With a write-ahead log, readers on other connections go on while one writes; FULL syncs the
    // log at each commit.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA foreign_keys=ON");
    Exec(kSchema);
    // Has to come between the schema and the index: it fills `replay_entries`, and the index names
    // columns that an older table gets only here.
    Migrate();
    Exec(kSessionIndex);
  }
  ~SqliteStore() override { sqlite3_close(db_); }

  std::optional<std::vector<StoredEntry>> FindReplay(const std::string& hash) override {
    std::lock_guard lock(mutex_);
    return Find(hash);
  }

  std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body, const std::string& played,
                                     const std::string& submitted, const std::vector<NewEntry>& entries) override {
    std::lock_guard lock(mutex_);
    const std::string session = SessionOf(body);
    // One writer at a time, also across servers on the file: the prefix
    // test and the insertion see the same table.
    Exec("BEGIN IMMEDIATE");
    std::vector<int64_t> ids;
    try {
      Statement existing(db_, "SELECT id FROM replays WHERE hash = ?");
      existing.Bind(1, hash);
      if (existing.Step()) {
        // The same replay again changes nothing: the answer is the stored one, and the `played`,
        // `submitted` and `entries` of this call are not used.
        ids = Answer(existing.Int(0));
      } else {
        std::vector<StoredEntry> known;
        // Each direction gives at most one replay. If a stored replay signed entry 5 and this one
        // continues it with one more signature, `known` holds 5, `ids` becomes {5, 0} and only the
        // second entry is inserted.
        for (const char* sql : {kLongestPrefix, kShortestExtension}) {
          Statement near(db_, sql);
          near.Bind(1, session).Bind(2, static_cast<int64_t>(body.size())).BindBlob(3, body);
          near.Bind(4, kSessionCandidates);
          if (near.Step())
            for (int64_t id : Answer(near.Int(0))) known.push_back(EntryRow(id));
        }
        ids = ClaimStored(entries, known);
        // A 0 marks an entry that is not stored yet. Without one, as also with an empty run,
        // neither the replay nor its links are written.
        if (std::find(ids.begin(), ids.end(), 0) != ids.end()) {
          Statement insert(db_,
                           "INSERT INTO replays(hash, body, played, submitted, session, size) VALUES(?, ?, ?, ?, ?, ?) "
                           "RETURNING id");
          insert.Bind(1, hash).BindBlob(2, body).Bind(3, played).Bind(4, submitted).Bind(5, session);
          insert.Bind(6, static_cast<int64_t>(body.size()));
          if (!insert.Step()) throw StoreError("sqlite: no id for a new replay");
          const int64_t replayId = insert.Int(0);
          // RETURNING delivers the id as a row; stepping on to the end completes the insert.
          while (insert.Step()) {
          }
          int64_t position = 0;
          // `position` counts only the entries this replay adds, while the links below use the
          // place in the whole run. With ids {5, 0, 0} the new entries get positions 1 and 2, and
          // the links 1, 2 and 3.
          for (size_t i = 0; i < entries.size(); ++i) {
            if (ids[i] != 0) continue;
            Statement add(db_,
                          "INSERT INTO entries(replay_id, position, name, score) VALUES(?, ?, ?, ?) RETURNING id");
            add.Bind(1, replayId).Bind(2, ++position).Bind(3, entries[i].name).Bind(4, entries[i].score);
            if (!add.Step()) throw StoreError("sqlite: no id for a new entry");
            ids[i] = add.Int(0);
            while (add.Step()) {
            }
          }
          // Runs after every 0 has been replaced, because the foreign key demands that each linked
          // entry exists.
          for (size_t i = 0; i < ids.size(); ++i) {
            Statement link(db_, "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES(?, ?, ?)");
            link.Bind(1, replayId).Bind(2, static_cast<int64_t>(i) + 1).Bind(3, ids[i]);
            link.Step();
          }
        }
      }
      Exec("COMMIT");
    } catch (...) {
      // Calls SQLite directly instead of Exec, so that a failing rollback cannot throw and hide
      // the first error.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    // Counted after the commit, so the ranks include the new entries and whatever other servers
    // have committed by then.
    return Ranked(ids);
  }

  int64_t CountEntries() override {
    std::lock_guard lock(mutex_);
    Statement count(db_, "SELECT COUNT(*) FROM entries");
    return count.Step() ? count.Int(0) : 0;
  }

  std::vector<StoredEntry> ListEntries(int64_t limit, int64_t offset) override {
    std::lock_guard lock(mutex_);
    Statement list(db_, (std::string(kSelectEntries) + "ORDER BY e.score DESC, e.id ASC LIMIT ? OFFSET ?").c_str());
    list.Bind(1, limit).Bind(2, offset);
    std::vector<StoredEntry> entries;
    while (list.Step()) {
      StoredEntry entry = Row(list);
      // The sort order is the one Ranked counts by, so the place in the list is the rank: with
      // offset 20, the third row gets 20 + 2 + 1 = 23.
      entry.rank = offset + static_cast<int64_t>(entries.size()) + 1;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::optional<StoredEntry> FindEntry(int64_t entryId) override {
    std::lock_guard lock(mutex_);
    // EntryRow throws for an unknown id, so existence is tested first to turn that case into an
    // empty result.
    Statement exists(db_, "SELECT 1 FROM entries WHERE id = ?");
    exists.Bind(1, entryId);
    if (!exists.Step()) return std::nullopt;
    return Ranked({entryId}).front();
  }

  std::optional<std::string> ReplayOf(int64_t entryId) override {
    std::lock_guard lock(mutex_);
    // Follows `entries.replay_id`, so an entry claimed by several replays yields the one that
    // first added it.
    Statement body(db_, "SELECT r.body FROM entries e JOIN replays r ON r.id = e.replay_id WHERE e.id = ?");
    body.Bind(1, entryId);
    if (!body.Step()) return std::nullopt;
    return body.Text(0);
  }

 private:
  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "error";
      // SQLite allocated the message, so it is copied and freed before the throw.
      sqlite3_free(message);
      throw StoreError("sqlite: " + text);
    }
  }

  static StoredEntry Row(Statement& row) {
    StoredEntry entry;
    entry.id = row.Int(0);
    entry.name = row.Text(1);
    entry.score = static_cast<int32_t>(row.Int(2));
    entry.played = row.Text(3);
    entry.submitted = row.Text(4);
    return entry;
  }

  std::optional<std::vector<StoredEntry>> Find(const std::string& hash) {
    Statement replay(db_, "SELECT id FROM replays WHERE hash = ?");
    replay.Bind(1, hash);
    if (!replay.Step()) return std::nullopt;
    return Ranked(Answer(replay.Int(0)));
  }

  // The entries a stored replay's run signed, in its order.
  std::vector<int64_t> Answer(int64_t replayId) {
    Statement list(db_, "SELECT entry_id FROM replay_entries WHERE replay_id = ? ORDER BY position");
    list.Bind(1, replayId);
    std::vector<int64_t> ids;
    while (list.Step()) ids.push_back(list.Int(0));
    return ids;
  }

  StoredEntry EntryRow(int64_t id) {
    Statement row(db_, (std::string(kSelectEntries) + "WHERE e.id = ?").c_str());
    row.Bind(1, id);
    if (!row.Step()) throw StoreError("sqlite: entry " + std::to_string(id) + " is gone");
    return Row(row);
  }

  // Keeps the order of `ids`, which is the run's order and not sorted by rank here.
  std::vector<StoredEntry> Ranked(const std::vector<int64_t>& ids) {
    std::vector<StoredEntry> entries;
    for (int64_t id : ids) {
      StoredEntry entry = EntryRow(id);
      // Counts the entries ahead. With scores 900 (id 1), 700 (id 2) and 700 (id 5), id 5 has two
      // ahead and ranks 3: the lower id wins a tie.
      Statement rank(db_, "SELECT COUNT(*) FROM entries WHERE score > ? OR (score = ? AND id < ?)");
      rank.Bind(1, entry.score).Bind(2, entry.score).Bind(3, entry.id);
      entry.rank = (rank.Step() ? rank.Int(0) : 0) + 1;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // A table of a server from before sessions: each replay's answer is its
  // own entries, and its session and size are filled in. Nothing is dropped.
  void Migrate() {
    // Takes the write lock before looking at the columns, so two servers starting on one file
    // cannot both add them.
    Exec("BEGIN IMMEDIATE");
    try {
      bool hasSession = false;
      {
        Statement columns(db_, "SELECT name FROM pragma_table_info('replays')");
        while (columns.Step()) hasSession = hasSession || columns.Text(0) == "session";
      }
      if (!hasSession) {
        Exec("ALTER TABLE replays ADD COLUMN session TEXT");
        Exec("ALTER TABLE replays ADD COLUMN size INTEGER");
      }
      // Must precede the updates below: a NULL session marks a replay not yet converted. Once it
      // is filled in, a later start selects nothing and inserts no link twice.
      Exec("INSERT INTO replay_entries(replay_id, position, entry_id) SELECT replay_id, position, id FROM entries "
           "WHERE replay_id IN (SELECT id FROM replays WHERE session IS NULL)");
      std::vector<int64_t> old;
      {
        Statement ids(db_, "SELECT id FROM replays WHERE session IS NULL");
        while (ids.Step()) old.push_back(ids.Int(0));
      }
      // One body in memory at a time.
      for (int64_t id : old) {
        Statement read(db_, "SELECT body FROM replays WHERE id = ?");
        read.Bind(1, id);
        if (!read.Step()) continue;
        const std::string body = read.Text(0);
        Statement set(db_, "UPDATE replays SET session = ?, size = ? WHERE id = ?");
        set.Bind(1, SessionOf(body)).Bind(2, static_cast<int64_t>(body.size())).Bind(3, id);
        set.Step();
      }
      Exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& file) { return std::make_unique<SqliteStore>(file); }

std::unique_ptr<Store> OpenStore(const std::string& where) {
  // `rfind` with position 0 can match only at the start, so this is a prefix test; a file name
  // containing the text further on still opens SQLite.
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0) return OpenPostgresStore(where, 4);
  return OpenSqliteStore(where);
}

}  // namespace board
