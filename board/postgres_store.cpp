#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "board/store.h"

namespace board {

namespace {

// The tables of version 1, as servers before the schema's version made
// them; a table from before sessions gets its columns and answers here.
constexpr const char* kTablesV1 = R"(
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

// Version 2: counts kept with the entries, in the same transaction, so a
// rank, the total and the start of a page far down cost a few rows.
constexpr const char* kCountsV2 = R"(
CREATE TABLE entry_scores (score INTEGER PRIMARY KEY, n BIGINT NOT NULL);
CREATE TABLE entry_total (one INTEGER PRIMARY KEY CHECK (one = 1), n BIGINT NOT NULL);
CREATE TABLE board_schema (version INTEGER NOT NULL);
)";
// Version 3: players. Each entry carries its sender's key (none:
// anonymous) and whether it is its player's row in the per-player view
// (`best`), with the view's own kept counts; older entries are anonymous.
constexpr const char* kPlayersV3 = R"(
ALTER TABLE replays ADD COLUMN IF NOT EXISTS player TEXT;
ALTER TABLE entries ADD COLUMN IF NOT EXISTS player TEXT;
ALTER TABLE entries ADD COLUMN IF NOT EXISTS best SMALLINT NOT NULL DEFAULT 1;
CREATE INDEX IF NOT EXISTS entries_best_by_rank ON entries(score DESC, id ASC) WHERE best = 1;
CREATE INDEX IF NOT EXISTS entries_by_player ON entries(player, score DESC, id ASC) WHERE player IS NOT NULL;
CREATE TABLE IF NOT EXISTS best_scores (score INTEGER PRIMARY KEY, n BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS best_total (one INTEGER PRIMARY KEY CHECK (one = 1), n BIGINT NOT NULL);
)";

// Version 4: the moment each entry was signed in its run, and the picture
// of the screen then, apart from the entries; older entries have neither.
constexpr const char* kPicturesV4 = R"(
ALTER TABLE entries ADD COLUMN IF NOT EXISTS signed_ns BIGINT;
CREATE TABLE IF NOT EXISTS pictures (entry_id BIGINT PRIMARY KEY REFERENCES entries(id), png BYTEA NOT NULL);
)";

// A statement that runs longer fails (the caller answers 500 and goes on)
// instead of holding a connection of the pool for good.
constexpr const char* kStatementTimeout = "SET statement_timeout = '10s'";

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

constexpr const char* kSelectEntries =
    "SELECT e.id, e.name, e.score, r.played, r.submitted, e.player, e.best, e.signed_ns, "
    "EXISTS(SELECT 1 FROM pictures p WHERE p.entry_id = e.id) FROM entries e "
    "JOIN replays r ON r.id = e.replay_id ";

constexpr const char* kRank =
    "SELECT (SELECT COALESCE(SUM(n), 0) FROM entry_scores WHERE score > $1) + "
    "(SELECT COUNT(*) FROM entries WHERE score = $1 AND id < $2)";
constexpr const char* kBestRank =
    "SELECT (SELECT COALESCE(SUM(n), 0) FROM best_scores WHERE score > $1) + "
    "(SELECT COUNT(*) FROM entries WHERE best = 1 AND score = $1 AND id < $2)";
// The score a page at $1 starts in, and how many entries come before it.
constexpr const char* kPageStart =
    "SELECT score, reach - n FROM (SELECT score, n, SUM(n) OVER (ORDER BY score DESC) AS reach FROM entry_scores) s "
    "WHERE reach > $1::bigint ORDER BY score DESC LIMIT 1";
constexpr const char* kBestPageStart =
    "SELECT score, reach - n FROM (SELECT score, n, SUM(n) OVER (ORDER BY score DESC) AS reach FROM best_scores) s "
    "WHERE reach > $1::bigint ORDER BY score DESC LIMIT 1";

// Its ranks of now in both views.
void RankBoth(PGconn* connection, StoredEntry& entry);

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
  std::vector<const char*> pointers;
  std::vector<int> lengths, formats;
  for (size_t i = 0; i < values.size(); ++i) {
    pointers.push_back(values[i].data());
    lengths.push_back(static_cast<int>(values[i].size()));
    formats.push_back(static_cast<int>(i) == binaryIndex ? 1 : 0);
  }
  Result result(PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, pointers.data(), lengths.data(),
                             formats.data(), 0));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
  return result;
}

// Whether a statement changed a row.
bool Changed(const Result& done) {
  const char* rows = PQcmdTuples(done.get());
  return rows[0] != '\0' && std::string(rows) != "0";
}

StoredEntry Row(const Result& rows, int i) {
  StoredEntry entry;
  entry.id = rows.Int(i, 0);
  entry.name = rows.Text(i, 1);
  entry.score = static_cast<int32_t>(rows.Int(i, 2));
  entry.played = rows.Text(i, 3);
  entry.submitted = rows.Text(i, 4);
  if (!PQgetisnull(rows.get(), i, 5)) entry.player = rows.Text(i, 5);
  entry.best = rows.Text(i, 6) != "0";
  if (!PQgetisnull(rows.get(), i, 7)) entry.signedNs = rows.Int(i, 7);
  entry.picture = rows.Text(i, 8) == "t";
  return entry;
}

std::vector<int64_t> Answer(PGconn* connection, const std::string& replayId);
StoredEntry EntryRow(PGconn* connection, int64_t id);
std::optional<std::string> Body(PGconn* connection, const char* sql, const std::string& id);
// The run's entries with their ranks, in one snapshot.
std::vector<StoredEntry> Ranked(PGconn* connection, const std::vector<int64_t>& ids);

class PostgresStore : public Store {
 public:
  PostgresStore(const std::string& url, int connections) : url_(url) {
    for (int i = 0; i < std::max(1, connections); ++i) {
      try {
        idle_.push_back(Connect());
      } catch (...) {
        for (PGconn* connection : idle_) PQfinish(connection);
        throw;
      }
    }
    try {
      Migrate(idle_.front());
    } catch (...) {
      for (PGconn* connection : idle_) PQfinish(connection);
      throw;
    }
  }
  ~PostgresStore() override {
    for (PGconn* connection : idle_) PQfinish(connection);
  }

  std::optional<std::vector<StoredEntry>> FindReplay(const std::string& hash) override {
    return Call([&](PGconn* connection) -> std::optional<std::vector<StoredEntry>> {
      const Result replay = Run(connection, "SELECT id FROM replays WHERE hash = $1", {hash});
      if (replay.Rows() == 0) return std::nullopt;
      return Ranked(connection, Answer(connection, replay.Text(0, 0)));
    });
  }

  // Retried once on a new connection when the old one broke: the hash is
  // looked up first in the transaction, so a replay whose first try did
  // commit is found and answered, never stored twice.
  std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body, const std::string& played,
                                     const std::string& submitted, const std::vector<NewEntry>& entries,
                                     const std::optional<std::string>& player) override {
    return Call([&](PGconn* connection) { return Add(connection, hash, body, played, submitted, entries, player); });
  }

  int64_t CountEntries(View view) override {
    return Call([&](PGconn* connection) {
      return Run(connection, view == View::kGame ? "SELECT n FROM entry_total" : "SELECT n FROM best_total", {})
          .Int(0, 0);
    });
  }

  PlayerGames GamesOf(const std::string& player, int64_t limit) override {
    return Call([&](PGconn* connection) {
      Snapshot snapshot(connection);
      PlayerGames found;
      found.total = Run(connection, "SELECT COUNT(*) FROM entries WHERE player = $1", {player}).Int(0, 0);
      Append(Run(connection,
                 (std::string(kSelectEntries) + "WHERE e.player = $1 ORDER BY e.score DESC, e.id ASC LIMIT $2").c_str(),
                 {player, std::to_string(limit)}),
             found.games);
      for (StoredEntry& entry : found.games) RankBoth(connection, entry);
      snapshot.Commit();
      return found;
    });
  }

  std::vector<StoredEntry> ListEntries(int64_t limit, int64_t offset, View view) override {
    return Call([&](PGconn* connection) {
      Snapshot snapshot(connection);
      std::vector<StoredEntry> entries;
      const bool game = view == View::kGame;
      const Result start = Run(connection, game ? kPageStart : kBestPageStart, {std::to_string(offset)});
      if (start.Rows() == 1) {
        const std::string score = start.Text(0, 0);
        Append(Run(connection,
                   (std::string(kSelectEntries) + (game ? "WHERE " : "WHERE e.best = 1 AND ") +
                    "e.score = $1 ORDER BY e.id LIMIT $2 OFFSET $3")
                       .c_str(),
                   {score, std::to_string(limit), std::to_string(offset - start.Int(0, 1))}),
               entries);
        Below(connection, score, limit, entries, view);
      }
      snapshot.Commit();
      for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].rank = offset + static_cast<int64_t>(i) + 1;
        if (!game) entries[i].playerRank = entries[i].rank;
      }
      return entries;
    });
  }

  std::vector<StoredEntry> ListEntriesAfter(int32_t score, int64_t entryId, int64_t limit) override {
    return Call([&](PGconn* connection) {
      Snapshot snapshot(connection);
      std::vector<StoredEntry> entries;
      Append(Run(connection,
                 (std::string(kSelectEntries) + "WHERE e.score = $1 AND e.id > $2 ORDER BY e.id LIMIT $3").c_str(),
                 {std::to_string(score), std::to_string(entryId), std::to_string(limit)}),
             entries);
      Below(connection, std::to_string(score), limit, entries);
      if (!entries.empty()) {
        const int64_t first =
            Run(connection, kRank, {std::to_string(entries[0].score), std::to_string(entries[0].id)}).Int(0, 0) + 1;
        for (size_t i = 0; i < entries.size(); ++i) entries[i].rank = first + static_cast<int64_t>(i);
      }
      snapshot.Commit();
      return entries;
    });
  }

  std::optional<StoredEntry> FindEntry(int64_t entryId) override {
    return Call([&](PGconn* connection) -> std::optional<StoredEntry> {
      Snapshot snapshot(connection);
      const Result row = Run(connection, (std::string(kSelectEntries) + "WHERE e.id = $1").c_str(),
                             {std::to_string(entryId)});
      if (row.Rows() == 0) return std::nullopt;
      StoredEntry entry = Row(row, 0);
      RankBoth(connection, entry);
      snapshot.Commit();
      return entry;
    });
  }

  std::optional<std::string> ReplayOf(int64_t entryId) override {
    return Call([&](PGconn* connection) {
      return Body(connection, "SELECT r.body FROM entries e JOIN replays r ON r.id = e.replay_id WHERE e.id = $1",
                  std::to_string(entryId));
    });
  }

  std::optional<std::string> PictureOf(int64_t entryId) override {
    return Call([&](PGconn* connection) {
      return Body(connection, "SELECT png FROM pictures WHERE entry_id = $1", std::to_string(entryId));
    });
  }

  void ForEachReplay(const std::function<bool(const StoredReplay&)>& visit) override {
    int64_t last = 0;
    for (;;) {
      // A connection is held for one replay at a time, not for the visit.
      std::optional<StoredReplay> replay = Call([&](PGconn* connection) -> std::optional<StoredReplay> {
        const Result next = Run(connection, "SELECT id, hash FROM replays WHERE id > $1 ORDER BY id LIMIT 1",
                                {std::to_string(last)});
        if (next.Rows() == 0) return std::nullopt;
        StoredReplay found;
        found.id = next.Int(0, 0);
        found.hash = next.Text(0, 1);
        found.body = Body(connection, "SELECT body FROM replays WHERE id = $1", next.Text(0, 0)).value_or("");
        for (int64_t id : Answer(connection, next.Text(0, 0))) {
          const Result row = Run(connection, (std::string(kSelectEntries) + "WHERE e.id = $1").c_str(),
                                 {std::to_string(id)});
          if (row.Rows() == 1) found.entries.push_back(Row(row, 0));
        }
        return found;
      });
      if (!replay) return;
      last = replay->id;
      if (!visit(*replay)) return;
    }
  }

  // Made again whole on a fresh connection when the first broke: each
  // statement changes only what is still missing.
  bool FillSignature(int64_t entryId, int64_t signedNs, const std::string& picture) override {
    return Call([&](PGconn* connection) {
      const std::string id = std::to_string(entryId);
      Run(connection, "BEGIN", {});
      try {
        // The entry's row held to the commit: a deletion meanwhile waits,
        // or has been, and then nothing is written.
        bool changed = false;
        if (Run(connection, "SELECT 1 FROM entries WHERE id = $1 FOR NO KEY UPDATE", {id}).Rows() == 1) {
          changed = Changed(Run(connection, "UPDATE entries SET signed_ns = $2 WHERE id = $1 AND signed_ns IS NULL",
                                {id, std::to_string(signedNs)}));
          if (!picture.empty())
            changed = Changed(
                          Run(connection,
                              "INSERT INTO pictures(entry_id, png) VALUES($1, $2) ON CONFLICT (entry_id) DO NOTHING",
                              {id, picture}, 1)) ||
                      changed;
        }
        Run(connection, "COMMIT", {});
        return changed;
      } catch (...) {
        Result ignored(PQexec(connection, "ROLLBACK"));
        throw;
      }
    });
  }

 private:
  // A read of several statements sees one state of the table.
  class Snapshot {
   public:
    explicit Snapshot(PGconn* connection) : connection_(connection) {
      Run(connection_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
    }
    ~Snapshot() {
      if (open_) Result ignored(PQexec(connection_, "ROLLBACK"));
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    void Commit() {
      open_ = false;
      Run(connection_, "COMMIT", {});
    }

   private:
    PGconn* connection_;
    bool open_ = true;
  };

  // Time limits on everything: a database that does not answer the
  // connection, a statement that runs on, a peer that is gone without a
  // word (keepalives find it). The URL's own settings win.
  PGconn* Connect() {
    const char* keywords[] = {
        "connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
        "dbname",          nullptr};
    const char* values[] = {"10", "1", "30", "10", "3", url_.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(connection);
      PQfinish(connection);
      throw StoreError("postgresql: " + message);
    }
    try {
      Run(connection, kStatementTimeout, {});
    } catch (...) {
      PQfinish(connection);
      throw;
    }
    return connection;
  }

  // A connection of the pool for one call.
  struct Lease {
    explicit Lease(PostgresStore& store) : store_(store) {
      std::unique_lock lock(store_.mutex_);
      store_.available_.wait(lock, [&] { return !store_.idle_.empty(); });
      connection = store_.idle_.back();
      store_.idle_.pop_back();
    }
    ~Lease() {
      {
        std::lock_guard lock(store_.mutex_);
        store_.idle_.push_back(connection);
      }
      store_.available_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PostgresStore& store_;
    PGconn* connection = nullptr;
  };

  // After a database restart every pooled connection is broken, and only
  // its next statement finds out: such a call is made again, once, on the
  // connection made anew. An error of a working connection is not retried.
  template <typename F>
  std::invoke_result_t<F, PGconn*> Call(F&& call) {
    Lease lease(*this);
    if (PQstatus(lease.connection) != CONNECTION_OK) Reconnect(lease.connection);
    try {
      return call(lease.connection);
    } catch (const StoreError&) {
      if (PQstatus(lease.connection) == CONNECTION_OK) throw;
    }
    Reconnect(lease.connection);
    return call(lease.connection);
  }

  static void Reconnect(PGconn* connection) {
    PQreset(connection);
    if (PQstatus(connection) != CONNECTION_OK)
      throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
    Run(connection, kStatementTimeout, {});
  }

  // Servers starting together: the lock makes one of them create or
  // migrate the tables, in one transaction, and the others find them done.
  static void Migrate(PGconn* connection) {
    Run(connection, "SELECT pg_advisory_lock(7710)", {});
    try {
      Run(connection, "BEGIN", {});
      try {
        // A migration of a long table may take longer than any read.
        Run(connection, "SET LOCAL statement_timeout = 0", {});
        Run(connection, "SET LOCAL client_min_messages = warning", {});
        int64_t version = 0;
        if (Run(connection, "SELECT to_regclass('board_schema') IS NOT NULL", {}).Text(0, 0) == "t") {
          const Result stored = Run(connection, "SELECT max(version) FROM board_schema", {});
          version = stored.Text(0, 0).empty() ? 0 : stored.Int(0, 0);
        }
        if (version > kSchemaVersion)
          throw StoreError("postgresql: the database holds a table of schema version " + std::to_string(version) +
                           ", newer than this server's " + std::to_string(kSchemaVersion) +
                           ": run the vuro-board that made it, or a later one");
        if (version < kSchemaVersion) {
          if (version < 2) {
            Exec(connection, kTablesV1);
            // A table from before sessions: each replay's session and size.
            const Result old = Run(connection, "SELECT id FROM replays WHERE session IS NULL", {});
            for (int i = 0; i < old.Rows(); ++i) {
              const std::string id = old.Text(i, 0);
              const std::string body = Body(connection, "SELECT body FROM replays WHERE id = $1", id).value_or("");
              Run(connection, "UPDATE replays SET session = $1, size = $2 WHERE id = $3",
                  {SessionOf(body), std::to_string(body.size()), id});
            }
            Exec(connection, kCountsV2);
          }
          if (version < 3) {
            Exec(connection, kPlayersV3);
            Exec(connection, kRecountSql);
          }
          Exec(connection, kPicturesV4);
          Run(connection, "DELETE FROM board_schema", {});
          Run(connection, "INSERT INTO board_schema(version) VALUES($1)", {std::to_string(kSchemaVersion)});
        }
        if (version >= 3) {
          // A server of the last release writing here after the migration
          // adds entries without counting them: counted again at a start.
          // Running writers finish first and later ones wait (they take
          // no count row before their entries), so nothing is missed.
          Run(connection, "LOCK TABLE entries IN SHARE MODE", {});
          if (Run(connection,
                  "SELECT (SELECT n FROM entry_total) IS NOT DISTINCT FROM (SELECT COUNT(*) FROM entries) AND "
                  "(SELECT n FROM best_total) IS NOT DISTINCT FROM (SELECT COUNT(*) FROM entries WHERE best = 1)",
                  {})
                  .Text(0, 0) != "t")
            Exec(connection, kRecountSql);
        }
        Run(connection, "COMMIT", {});
      } catch (...) {
        Result ignored(PQexec(connection, "ROLLBACK"));
        throw;
      }
    } catch (...) {
      Result ignored(PQexec(connection, "SELECT pg_advisory_unlock(7710)"));
      throw;
    }
    Run(connection, "SELECT pg_advisory_unlock(7710)", {});
  }

  static void Exec(PGconn* connection, const char* sql) {
    Result done(PQexec(connection, sql));
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
      throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
  }

  static std::vector<StoredEntry> Add(PGconn* connection, const std::string& hash, const std::string& body,
                                      const std::string& played, const std::string& submitted,
                                      const std::vector<NewEntry>& entries, const std::optional<std::string>& player) {
    const std::string session = SessionOf(body);
    std::vector<int64_t> ids;
    Run(connection, "BEGIN", {});
    try {
      // Servers storing replays of one session take turns: each sees what
      // the one before it committed (the lock lasts to the end of the
      // transaction). The same replay is of the same session.
      Run(connection, "SELECT pg_advisory_xact_lock(7711, hashtext($1))", {session});
      const Result existing = Run(connection, "SELECT id FROM replays WHERE hash = $1", {hash});
      if (existing.Rows() == 1) {
        ids = Answer(connection, existing.Text(0, 0));
      } else {
        std::vector<StoredEntry> known;
        for (const char* sql : {kLongestPrefix, kShortestExtension}) {
          const Result near = Run(connection, sql,
                                  {session, std::to_string(body.size()), body, std::to_string(kSessionCandidates)}, 2);
          if (near.Rows() == 1)
            for (int64_t id : Answer(connection, near.Text(0, 0))) known.push_back(EntryRow(connection, id));
        }
        ids = ClaimStored(entries, known);
        if (std::find(ids.begin(), ids.end(), 0) != ids.end()) {
          const std::vector<std::pair<int32_t, int64_t>> counts = ScoreCounts(entries, ids);
          // One player's replays of different sessions take turns too: the
          // player's row so far holds until the commit. Always after the
          // session's lock, so two writers never wait for each other's.
          std::optional<std::pair<std::string, int32_t>> row;
          if (player) {
            Run(connection, "SELECT pg_advisory_xact_lock(7712, hashtext($1))", {*player});
            const Result current = Run(connection,
                                       "SELECT id, score FROM entries WHERE player = $1 "
                                       "ORDER BY score DESC, id ASC LIMIT 1",
                                       {*player});
            if (current.Rows() == 1) row.emplace(current.Text(0, 0), static_cast<int32_t>(current.Int(0, 1)));
          }
          const BestChange change = PlayerBest(entries, ids, !player,
                                               row ? std::optional<int32_t>(row->second) : std::nullopt);
          // NULL for an anonymous replay: a text parameter of none.
          const Result inserted = Run(connection,
                                      "INSERT INTO replays(hash, body, played, submitted, session, size, player) "
                                      "VALUES($1, $2, $3, $4, $5, $6, NULLIF($7, '')) RETURNING id",
                                      {hash, body, played, submitted, session, std::to_string(body.size()),
                                       player.value_or("")},
                                      1);
          const std::string replayId = inserted.Text(0, 0);
          int position = 0, added = 0;
          for (size_t i = 0; i < entries.size(); ++i) {
            if (ids[i] != 0) continue;
            ids[i] = Run(connection,
                         "INSERT INTO entries(replay_id, position, name, score, player, best, signed_ns) "
                         "VALUES($1, $2, $3, $4, NULLIF($5, ''), $6, NULLIF($7, '')::bigint) RETURNING id",
                         {replayId, std::to_string(++position), entries[i].name, std::to_string(entries[i].score),
                          player.value_or(""), change.best[i] ? "1" : "0",
                          entries[i].signedNs ? std::to_string(*entries[i].signedNs) : std::string()})
                         .Int(0, 0);
            ++added;
            if (!entries[i].picture.empty())
              Run(connection, "INSERT INTO pictures(entry_id, png) VALUES($1, $2)",
                  {std::to_string(ids[i]), entries[i].picture}, 1);
          }
          for (size_t i = 0; i < ids.size(); ++i)
            Run(connection, "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES($1, $2, $3)",
                {replayId, std::to_string(i + 1), std::to_string(ids[i])});
          // The count rows last, in one order for every writer (scores
          // ascending, then the total): transactions of other sessions
          // wait for each other here but never deadlock.
          for (const auto& [score, n] : counts)
            Run(connection,
                "INSERT INTO entry_scores(score, n) VALUES($1, $2) ON CONFLICT (score) DO UPDATE SET n = "
                "entry_scores.n + EXCLUDED.n",
                {std::to_string(score), std::to_string(n)});
          Run(connection, "UPDATE entry_total SET n = n + $1", {std::to_string(added)});
          if (change.replaces) Run(connection, "UPDATE entries SET best = 0 WHERE id = $1", {row->first});
          for (const auto& [score, n] : change.counts)
            Run(connection,
                "INSERT INTO best_scores(score, n) VALUES($1, $2) ON CONFLICT (score) DO UPDATE SET n = "
                "best_scores.n + EXCLUDED.n",
                {std::to_string(score), std::to_string(n)});
          Run(connection, "UPDATE best_total SET n = n + $1", {std::to_string(change.added)});
        }
      }
      Run(connection, "COMMIT", {});
    } catch (...) {
      Result ignored(PQexec(connection, "ROLLBACK"));
      throw;
    }
    return Ranked(connection, ids);
  }

  static void Append(const Result& rows, std::vector<StoredEntry>& out) {
    for (int i = 0; i < rows.Rows(); ++i) out.push_back(Row(rows, i));
  }

  // Up to `limit` entries in all, those below `score` appended.
  static void Below(PGconn* connection, const std::string& score, int64_t limit, std::vector<StoredEntry>& out,
                    View view = View::kGame) {
    const int64_t more = limit - static_cast<int64_t>(out.size());
    if (more <= 0) return;
    Append(Run(connection,
               (std::string(kSelectEntries) + (view == View::kGame ? "WHERE " : "WHERE e.best = 1 AND ") +
                "e.score < $1 ORDER BY e.score DESC, e.id ASC LIMIT $2")
                   .c_str(),
               {score, std::to_string(more)}),
           out);
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  // The connections not on loan. After construction this list is touched under `mutex_`, while a
  // borrowed connection belongs to its Lease alone and needs no lock.
  std::vector<PGconn*> idle_;
};

// The entries a stored replay's run signed, in its order.
std::vector<int64_t> Answer(PGconn* connection, const std::string& replayId) {
  const Result rows = Run(connection, "SELECT entry_id FROM replay_entries WHERE replay_id = $1 ORDER BY position",
                          {replayId});
  std::vector<int64_t> ids;
  for (int i = 0; i < rows.Rows(); ++i) ids.push_back(rows.Int(i, 0));
  return ids;
}

StoredEntry EntryRow(PGconn* connection, int64_t id) {
  const Result row = Run(connection, (std::string(kSelectEntries) + "WHERE e.id = $1").c_str(), {std::to_string(id)});
  if (row.Rows() != 1) throw StoreError("postgresql: entry " + std::to_string(id) + " is gone");
  return Row(row, 0);
}

std::vector<StoredEntry> Ranked(PGconn* connection, const std::vector<int64_t>& ids) {
  Run(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
  std::vector<StoredEntry> entries;
  try {
    for (int64_t id : ids) {
      StoredEntry entry = EntryRow(connection, id);
      RankBoth(connection, entry);
      entries.push_back(std::move(entry));
    }
    Run(connection, "COMMIT", {});
  } catch (...) {
    Result ignored(PQexec(connection, "ROLLBACK"));
    throw;
  }
  return entries;
}

void RankBoth(PGconn* connection, StoredEntry& entry) {
  const std::vector<std::string> at = {std::to_string(entry.score), std::to_string(entry.id)};
  entry.rank = Run(connection, kRank, at).Int(0, 0) + 1;
  entry.playerRank = entry.best ? Run(connection, kBestRank, at).Int(0, 0) + 1 : 0;
}

// A replay's bytes, asked for in binary.
std::optional<std::string> Body(PGconn* connection, const char* sql, const std::string& id) {
  const char* value = id.c_str();
  Result rows(PQexecParams(connection, sql, 1, nullptr, &value, nullptr, nullptr, 1));
  if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
    throw StoreError(std::string("postgresql: ") + PQerrorMessage(connection));
  if (rows.Rows() == 0) return std::nullopt;
  return rows.Text(0, 0);
}

}  // namespace

// Connects and prepares the tables before it returns, so an unreachable database shows here as a
// StoreError.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, connections);
}

}  // namespace board
