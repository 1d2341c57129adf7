#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "board/store.h"

namespace board {

namespace {

// The tables of version 1, as servers before the schema's version made
// them (those from before sessions lacked session and size: added below).
constexpr const char* kTablesV1 = R"(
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

// Version 2: counts kept with the entries, so that a rank, the total and
// the start of a page far down are read from a few rows however long the
// table is. Written in the same transaction as the entries they count.
constexpr const char* kCountsV2 = R"(
CREATE TABLE entry_scores (score INTEGER PRIMARY KEY, n INTEGER NOT NULL);
CREATE TABLE entry_total (one INTEGER PRIMARY KEY CHECK (one = 1), n INTEGER NOT NULL);
)";
// Version 3: players. Each entry carries its sender's key (none:
// anonymous) and whether it is its player's row in the per-player view
// (`best`: a keyed player's best entry, every anonymous one), with the
// view's own kept counts. The entries of older tables are anonymous.
constexpr const char* kPlayersV3 = R"(
ALTER TABLE replays ADD COLUMN player TEXT;
ALTER TABLE entries ADD COLUMN player TEXT;
ALTER TABLE entries ADD COLUMN best INTEGER NOT NULL DEFAULT 1;
CREATE INDEX entries_best_by_rank ON entries(score DESC, id ASC) WHERE best = 1;
CREATE INDEX entries_by_player ON entries(player, score DESC, id ASC) WHERE player IS NOT NULL;
CREATE TABLE best_scores (score INTEGER PRIMARY KEY, n INTEGER NOT NULL);
CREATE TABLE best_total (one INTEGER PRIMARY KEY CHECK (one = 1), n INTEGER NOT NULL);
)";
// Version 4: the moment each entry was signed in its run, and the picture
// of the screen then, apart from the entries so that reading a page never
// reads pictures. Older entries have neither.
constexpr const char* kPicturesV4 = R"(
ALTER TABLE entries ADD COLUMN signed_ns INTEGER;
CREATE TABLE pictures (entry_id INTEGER PRIMARY KEY REFERENCES entries(id), png BLOB NOT NULL);
)";
// A server of the first release (which reads no version) writing to the
// file after the migration adds entries without counting them (anonymous
// ones, by the columns' defaults); the next start counts again.
constexpr const char* kCountsAgree =
    "SELECT (SELECT n FROM entry_total) IS (SELECT COUNT(*) FROM entries) AND "
    "(SELECT n FROM best_total) IS (SELECT COUNT(*) FROM entries WHERE best = 1)";

// After the columns exist (a table of an older server gets them added).
constexpr const char* kSessionIndex = "CREATE INDEX IF NOT EXISTS replays_by_session ON replays(session, size)";

// The longest stored replay of the session that is a prefix of ?3, and the
// shortest that has it as its prefix; among the nearest in size only.
constexpr const char* kLongestPrefix =
    "SELECT id FROM (SELECT id, body, size FROM replays WHERE session = ?1 AND size < ?2 ORDER BY size DESC "
    "LIMIT ?4) WHERE substr(?3, 1, size) = body ORDER BY size DESC LIMIT 1";
constexpr const char* kShortestExtension =
    "SELECT id FROM (SELECT id, body, size FROM replays WHERE session = ?1 AND size > ?2 ORDER BY size ASC "
    "LIMIT ?4) WHERE substr(body, 1, ?2) = ?3 ORDER BY size ASC LIMIT 1";

#define SELECT_ENTRIES                                                                   \
  "SELECT e.id, e.name, e.score, r.played, r.submitted, e.player, e.best, e.signed_ns, " \
  "EXISTS(SELECT 1 FROM pictures p WHERE p.entry_id = e.id) FROM entries e "             \
  "JOIN replays r ON r.id = e.replay_id "

// Every read, each through an index or the per-score counts: the plans
// of these are what SqliteReadPlans shows.
struct Read {
  const char* name;
  const char* sql;
};
constexpr Read kTotal{"total", "SELECT n FROM entry_total"};
// Entries above: those of higher scores (their counts), and those of the
// same score sent before (through the ranking index).
constexpr Read kRank{"rank",
                     "SELECT (SELECT COALESCE(SUM(n), 0) FROM entry_scores WHERE score > ?1) + "
                     "(SELECT COUNT(*) FROM entries WHERE score = ?1 AND id < ?2)"};
// Scores best first with their counts: the page's first score is where
// they add up past the offset.
constexpr Read kScoresDown{"scores", "SELECT score, n FROM entry_scores ORDER BY score DESC"};
constexpr Read kTiesFrom{"ties", SELECT_ENTRIES "WHERE e.score = ?1 ORDER BY e.id LIMIT ?2 OFFSET ?3"};
constexpr Read kTiesAfter{"ties after", SELECT_ENTRIES "WHERE e.score = ?1 AND e.id > ?2 ORDER BY e.id LIMIT ?3"};
constexpr Read kBelow{"below", SELECT_ENTRIES "WHERE e.score < ?1 ORDER BY e.score DESC, e.id ASC LIMIT ?2"};
constexpr Read kEntry{"entry", SELECT_ENTRIES "WHERE e.id = ?1"};
constexpr Read kReplayOf{"replay of",
                         "SELECT r.body FROM entries e JOIN replays r ON r.id = e.replay_id WHERE e.id = ?1"};
constexpr Read kPictureOf{"picture of", "SELECT png FROM pictures WHERE entry_id = ?1"};
constexpr Read kReplayByHash{"replay by hash", "SELECT id FROM replays WHERE hash = ?1"};
constexpr Read kAnswer{"answer", "SELECT entry_id FROM replay_entries WHERE replay_id = ?1 ORDER BY position"};
constexpr Read kNextReplay{"next replay", "SELECT id, hash, body FROM replays WHERE id > ?1 ORDER BY id LIMIT 1"};
// The per-player view: the same, over its rows and its counts.
constexpr Read kBestTotal{"player total", "SELECT n FROM best_total"};
constexpr Read kBestRank{"player rank",
                         "SELECT (SELECT COALESCE(SUM(n), 0) FROM best_scores WHERE score > ?1) + "
                         "(SELECT COUNT(*) FROM entries WHERE best = 1 AND score = ?1 AND id < ?2)"};
constexpr Read kBestScoresDown{"player scores", "SELECT score, n FROM best_scores ORDER BY score DESC"};
constexpr Read kBestTiesFrom{"player ties",
                             SELECT_ENTRIES "WHERE e.best = 1 AND e.score = ?1 ORDER BY e.id LIMIT ?2 OFFSET ?3"};
constexpr Read kBestBelow{"player below",
                          SELECT_ENTRIES "WHERE e.best = 1 AND e.score < ?1 ORDER BY e.score DESC, e.id ASC LIMIT ?2"};
// A player's games best first; the first is the player's row.
constexpr Read kGamesOf{"games of", SELECT_ENTRIES "WHERE e.player = ?1 ORDER BY e.score DESC, e.id ASC LIMIT ?2"};
constexpr Read kGamesCount{"games count", "SELECT COUNT(*) FROM entries WHERE player = ?1"};
constexpr Read kPlayerRow{"player row",
                          "SELECT id, score FROM entries WHERE player = ?1 ORDER BY score DESC, id ASC LIMIT 1"};
constexpr Read kReads[] = {kTotal,          kRank,         kScoresDown,   kTiesFrom, kTiesAfter,  kBelow,     kEntry,
                           kReplayOf,       kPictureOf,    kReplayByHash, kAnswer,   kNextReplay, kBestTotal, kBestRank,
                           kBestScoresDown, kBestTiesFrom, kBestBelow,    kGamesOf,  kGamesCount, kPlayerRow};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  Statement(sqlite3* db, const Read& read) : Statement(db, read.sql) {}
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) {
    Check(sqlite3_bind_int64(statement_, i, v));
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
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
  bool IsNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string Text(int column) {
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

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw StoreError("sqlite: " + text);
  }
}

sqlite3* Open(const std::string& file, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw StoreError("sqlite: " + file + ": " + message);
  }
  // Other servers on the same file wait for a writer instead of failing.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// A read transaction: every statement in it sees one state of the table.
// Inside one already, it is that one.
class Snapshot {
 public:
  explicit Snapshot(sqlite3* db) : db_(sqlite3_get_autocommit(db) ? db : nullptr) {
    if (db_) Exec(db_, "BEGIN");
  }
  ~Snapshot() {
    if (db_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

 private:
  sqlite3* db_;
};

StoredEntry Row(Statement& row) {
  StoredEntry entry;
  entry.id = row.Int(0);
  entry.name = row.Text(1);
  entry.score = static_cast<int32_t>(row.Int(2));
  entry.played = row.Text(3);
  entry.submitted = row.Text(4);
  if (!row.IsNull(5)) entry.player = row.Text(5);
  entry.best = row.Int(6) != 0;
  if (!row.IsNull(7)) entry.signedNs = row.Int(7);
  entry.picture = row.Int(8) != 0;
  return entry;
}

std::optional<StoredEntry> EntryRow(sqlite3* db, int64_t id) {
  Statement row(db, kEntry);
  row.Bind(1, id);
  if (!row.Step()) return std::nullopt;
  return Row(row);
}

int64_t Rank(sqlite3* db, int32_t score, int64_t id, View view = View::kGame) {
  Statement rank(db, view == View::kGame ? kRank : kBestRank);
  rank.Bind(1, score).Bind(2, id);
  return (rank.Step() ? rank.Int(0) : 0) + 1;
}

// Its ranks of now in both views.
void RankBoth(sqlite3* db, StoredEntry& entry) {
  entry.rank = Rank(db, entry.score, entry.id);
  entry.playerRank = entry.best ? Rank(db, entry.score, entry.id, View::kPlayer) : 0;
}

// The entries a stored replay's run signed, in its order.
std::vector<int64_t> Answer(sqlite3* db, int64_t replayId) {
  Statement list(db, kAnswer);
  list.Bind(1, replayId);
  std::vector<int64_t> ids;
  while (list.Step()) ids.push_back(list.Int(0));
  return ids;
}

std::vector<StoredEntry> Ranked(sqlite3* db, const std::vector<int64_t>& ids) {
  Snapshot snapshot(db);
  std::vector<StoredEntry> entries;
  for (int64_t id : ids) {
    std::optional<StoredEntry> entry = EntryRow(db, id);
    if (!entry) throw StoreError("sqlite: entry " + std::to_string(id) + " is gone");
    RankBoth(db, *entry);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// Up to `limit` entries below the score, best first, appended.
void Below(sqlite3* db, int32_t score, int64_t limit, std::vector<StoredEntry>& out, View view = View::kGame) {
  if (limit <= 0) return;
  Statement below(db, view == View::kGame ? kBelow : kBestBelow);
  below.Bind(1, score).Bind(2, limit);
  while (below.Step()) out.push_back(Row(below));
}

class SqliteStore : public Store {
 public:
  SqliteStore(const std::string& file, int readers) : file_(file), maxReaders_(std::max(1, readers)) {
    writer_ = Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
      // Servers starting together: the switch to WAL may find the file
      // locked without SQLite's busy handler waiting for it.
      for (int attempt = 0;; ++attempt) {
        try {
          Exec(writer_, "PRAGMA journal_mode=WAL");
          break;
        } catch (const StoreError&) {
          const int code = sqlite3_errcode(writer_);
          if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt >= 250) throw;
          sqlite3_sleep(20);
        }
      }
      Exec(writer_, "PRAGMA synchronous=FULL");
      Exec(writer_, "PRAGMA foreign_keys=ON");
      Migrate();
    } catch (...) {
      sqlite3_close(writer_);
      throw;
    }
  }
  ~SqliteStore() override {
    for (sqlite3* reader : idle_) sqlite3_close(reader);
    sqlite3_close(writer_);
  }

  std::optional<std::vector<StoredEntry>> FindReplay(const std::string& hash) override {
    Reader reader(*this);
    Snapshot snapshot(reader.db);
    Statement replay(reader.db, kReplayByHash);
    replay.Bind(1, hash);
    if (!replay.Step()) return std::nullopt;
    return Ranked(reader.db, Answer(reader.db, replay.Int(0)));
  }

  std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body, const std::string& played,
                                     const std::string& submitted, const std::vector<NewEntry>& entries,
                                     const std::optional<std::string>& player) override {
    std::unique_lock lock(writing_);
    const std::string session = SessionOf(body);
    // One writer at a time, also across servers on the file: the prefix
    // test and the insertion see the same table.
    Exec(writer_, "BEGIN IMMEDIATE");
    std::vector<int64_t> ids;
    try {
      Statement existing(writer_, kReplayByHash);
      existing.Bind(1, hash);
      if (existing.Step()) {
        ids = Answer(writer_, existing.Int(0));
      } else {
        std::vector<StoredEntry> known;
        for (const char* sql : {kLongestPrefix, kShortestExtension}) {
          Statement near(writer_, sql);
          near.Bind(1, session).Bind(2, static_cast<int64_t>(body.size())).BindBlob(3, body);
          near.Bind(4, kSessionCandidates);
          if (near.Step())
            for (int64_t id : Answer(writer_, near.Int(0))) {
              std::optional<StoredEntry> entry = EntryRow(writer_, id);
              if (!entry) throw StoreError("sqlite: entry " + std::to_string(id) + " is gone");
              known.push_back(std::move(*entry));
            }
        }
        ids = ClaimStored(entries, known);
        if (std::find(ids.begin(), ids.end(), 0) != ids.end())
          Insert(hash, body, played, submitted, session, entries, ids, player);
      }
      Exec(writer_, "COMMIT");
    } catch (...) {
      sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    lock.unlock();
    Reader reader(*this);
    return Ranked(reader.db, ids);
  }

  int64_t CountEntries(View view) override {
    Reader reader(*this);
    Statement count(reader.db, view == View::kGame ? kTotal : kBestTotal);
    return count.Step() ? count.Int(0) : 0;
  }

  PlayerGames GamesOf(const std::string& player, int64_t limit) override {
    Reader reader(*this);
    sqlite3* db = reader.db;
    Snapshot snapshot(db);
    PlayerGames found;
    Statement count(db, kGamesCount);
    count.Bind(1, player);
    found.total = count.Step() ? count.Int(0) : 0;
    Statement games(db, kGamesOf);
    games.Bind(1, player).Bind(2, limit);
    while (games.Step()) found.games.push_back(Row(games));
    for (StoredEntry& entry : found.games) RankBoth(db, entry);
    return found;
  }

  std::vector<StoredEntry> ListEntries(int64_t limit, int64_t offset, View view) override {
    Reader reader(*this);
    sqlite3* db = reader.db;
    Snapshot snapshot(db);
    std::vector<StoredEntry> entries;
    // The score the page starts in, and how many of its entries come
    // before the page.
    int64_t before = 0;
    Statement scores(db, view == View::kGame ? kScoresDown : kBestScoresDown);
    while (scores.Step()) {
      const int64_t n = scores.Int(1);
      if (before + n <= offset) {
        before += n;
        continue;
      }
      const int32_t score = static_cast<int32_t>(scores.Int(0));
      Statement ties(db, view == View::kGame ? kTiesFrom : kBestTiesFrom);
      ties.Bind(1, score).Bind(2, limit).Bind(3, offset - before);
      while (ties.Step()) entries.push_back(Row(ties));
      Below(db, score, limit - static_cast<int64_t>(entries.size()), entries, view);
      break;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].rank = offset + static_cast<int64_t>(i) + 1;
      if (view == View::kPlayer) entries[i].playerRank = entries[i].rank;
    }
    return entries;
  }

  std::vector<StoredEntry> ListEntriesAfter(int32_t score, int64_t entryId, int64_t limit) override {
    Reader reader(*this);
    sqlite3* db = reader.db;
    Snapshot snapshot(db);
    std::vector<StoredEntry> entries;
    Statement ties(db, kTiesAfter);
    ties.Bind(1, score).Bind(2, entryId).Bind(3, limit);
    while (ties.Step()) entries.push_back(Row(ties));
    Below(db, score, limit - static_cast<int64_t>(entries.size()), entries);
    if (!entries.empty()) {
      const int64_t first = Rank(db, entries[0].score, entries[0].id);
      for (size_t i = 0; i < entries.size(); ++i) entries[i].rank = first + static_cast<int64_t>(i);
    }
    return entries;
  }

  std::optional<StoredEntry> FindEntry(int64_t entryId) override {
    Reader reader(*this);
    Snapshot snapshot(reader.db);
    std::optional<StoredEntry> entry = EntryRow(reader.db, entryId);
    if (entry) RankBoth(reader.db, *entry);
    return entry;
  }

  std::optional<std::string> ReplayOf(int64_t entryId) override {
    Reader reader(*this);
    Statement body(reader.db, kReplayOf);
    body.Bind(1, entryId);
    if (!body.Step()) return std::nullopt;
    return body.Text(0);
  }

  std::optional<std::string> PictureOf(int64_t entryId) override {
    Reader reader(*this);
    Statement png(reader.db, kPictureOf);
    png.Bind(1, entryId);
    if (!png.Step()) return std::nullopt;
    return png.Text(0);
  }

  void ForEachReplay(const std::function<bool(const StoredReplay&)>& visit) override {
    int64_t last = 0;
    for (;;) {
      StoredReplay replay;
      {
        // A reader is held for one replay at a time, not for the visit.
        Reader reader(*this);
        Snapshot snapshot(reader.db);
        Statement next(reader.db, kNextReplay);
        next.Bind(1, last);
        if (!next.Step()) return;
        replay.id = next.Int(0);
        replay.hash = next.Text(1);
        replay.body = next.Text(2);
        for (int64_t id : Answer(reader.db, replay.id)) {
          std::optional<StoredEntry> entry = EntryRow(reader.db, id);
          if (entry) replay.entries.push_back(std::move(*entry));
        }
      }
      last = replay.id;
      if (!visit(replay)) return;
    }
  }

  bool FillSignature(int64_t entryId, int64_t signedNs, const std::string& picture) override {
    std::unique_lock lock(writing_);
    // The writer's lock for two statements: a server's writes wait a moment.
    Exec(writer_, "BEGIN IMMEDIATE");
    try {
      Statement moment(writer_, "UPDATE entries SET signed_ns = ?1 WHERE id = ?2 AND signed_ns IS NULL");
      moment.Bind(1, signedNs).Bind(2, entryId);
      moment.Step();
      bool changed = sqlite3_changes(writer_) > 0;
      if (!picture.empty()) {
        // Only beside an entry that is still there.
        Statement png(writer_,
                      "INSERT OR IGNORE INTO pictures(entry_id, png) SELECT ?1, ?2 "
                      "WHERE EXISTS (SELECT 1 FROM entries WHERE id = ?1)");
        png.Bind(1, entryId).BindBlob(2, picture);
        png.Step();
        changed = changed || sqlite3_changes(writer_) > 0;
      }
      Exec(writer_, "COMMIT");
      return changed;
    } catch (...) {
      sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

 private:
  // A connection of the readers' pool for one call, opened when first
  // needed: reads never queue behind the writer, nor behind each other
  // beyond the pool's size.
  struct Reader {
    explicit Reader(SqliteStore& store) : store_(store) {
      std::unique_lock lock(store_.pool_);
      store_.available_.wait(lock, [&] { return !store_.idle_.empty() || store_.readers_ < store_.maxReaders_; });
      if (!store_.idle_.empty()) {
        db = store_.idle_.back();
        store_.idle_.pop_back();
        return;
      }
      ++store_.readers_;
      lock.unlock();
      try {
        db = Open(store_.file_, SQLITE_OPEN_READWRITE);
        Exec(db, "PRAGMA query_only=ON");
      } catch (...) {
        sqlite3_close(db);
        lock.lock();
        --store_.readers_;
        store_.available_.notify_one();
        throw;
      }
    }
    ~Reader() {
      // A failed statement may leave its transaction open; the next call
      // starts clean.
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      {
        std::lock_guard lock(store_.pool_);
        store_.idle_.push_back(db);
      }
      store_.available_.notify_one();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    SqliteStore& store_;
    sqlite3* db = nullptr;
  };

  void Insert(const std::string& hash, const std::string& body, const std::string& played, const std::string& submitted,
              const std::string& session, const std::vector<NewEntry>& entries, std::vector<int64_t>& ids,
              const std::optional<std::string>& player) {
    const std::vector<std::pair<int32_t, int64_t>> counts = ScoreCounts(entries, ids);
    // The player's row so far: the writer's lock keeps it so to the commit.
    std::optional<std::pair<int64_t, int32_t>> row;
    if (player) {
      Statement current(writer_, kPlayerRow);
      current.Bind(1, *player);
      if (current.Step()) row.emplace(current.Int(0), static_cast<int32_t>(current.Int(1)));
    }
    const BestChange change = PlayerBest(entries, ids, !player,
                                         row ? std::optional<int32_t>(row->second) : std::nullopt);
    Statement insert(writer_,
                     "INSERT INTO replays(hash, body, played, submitted, session, size, player) "
                     "VALUES(?, ?, ?, ?, ?, ?, ?) RETURNING id");
    insert.Bind(1, hash).BindBlob(2, body).Bind(3, played).Bind(4, submitted).Bind(5, session);
    insert.Bind(6, static_cast<int64_t>(body.size()));
    if (player) insert.Bind(7, *player);
    if (!insert.Step()) throw StoreError("sqlite: no id for a new replay");
    const int64_t replayId = insert.Int(0);
    while (insert.Step()) {
    }
    int64_t position = 0, added = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (ids[i] != 0) continue;
      Statement add(writer_,
                    "INSERT INTO entries(replay_id, position, name, score, player, best, signed_ns) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?) RETURNING id");
      add.Bind(1, replayId).Bind(2, ++position).Bind(3, entries[i].name).Bind(4, entries[i].score);
      if (player) add.Bind(5, *player);
      add.Bind(6, change.best[i] ? 1 : 0);
      if (entries[i].signedNs) add.Bind(7, *entries[i].signedNs);
      if (!add.Step()) throw StoreError("sqlite: no id for a new entry");
      ids[i] = add.Int(0);
      while (add.Step()) {
      }
      ++added;
      if (!entries[i].picture.empty()) {
        Statement picture(writer_, "INSERT INTO pictures(entry_id, png) VALUES(?, ?)");
        picture.Bind(1, ids[i]).BindBlob(2, entries[i].picture);
        picture.Step();
      }
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      Statement link(writer_, "INSERT INTO replay_entries(replay_id, position, entry_id) VALUES(?, ?, ?)");
      link.Bind(1, replayId).Bind(2, static_cast<int64_t>(i) + 1).Bind(3, ids[i]);
      link.Step();
    }
    for (const auto& [score, n] : counts) {
      Statement count(writer_,
                      "INSERT INTO entry_scores(score, n) VALUES(?1, ?2) ON CONFLICT(score) DO UPDATE SET n = n + ?2");
      count.Bind(1, score).Bind(2, n);
      count.Step();
    }
    Statement total(writer_, "UPDATE entry_total SET n = n + ?");
    total.Bind(1, added);
    total.Step();
    if (change.replaces) {
      Statement leave(writer_, "UPDATE entries SET best = 0 WHERE id = ?");
      leave.Bind(1, row->first);
      leave.Step();
    }
    for (const auto& [score, n] : change.counts) {
      Statement count(writer_,
                      "INSERT INTO best_scores(score, n) VALUES(?1, ?2) ON CONFLICT(score) DO UPDATE SET n = n + ?2");
      count.Bind(1, score).Bind(2, n);
      count.Step();
    }
    Statement bestTotal(writer_, "UPDATE best_total SET n = n + ?");
    bestTotal.Bind(1, change.added);
    bestTotal.Step();
  }

  // At start, in one transaction: a new file gets the tables, an older
  // layout is brought to this one keeping every entry, a newer one is
  // refused. Servers starting together on the file take turns.
  void Migrate() {
    Exec(writer_, "BEGIN IMMEDIATE");
    try {
      int64_t version = 0;
      {
        Statement read(writer_, "PRAGMA user_version");
        if (read.Step()) version = read.Int(0);
      }
      if (version > kSchemaVersion)
        throw StoreError("sqlite: " + file_ + " holds a table of schema version " + std::to_string(version) +
                         ", newer than this server's " + std::to_string(kSchemaVersion) +
                         ": run the vuro-board that made it, or a later one");
      if (version < kSchemaVersion) {
        if (version < 2) {
          Exec(writer_, kTablesV1);
          if (version < 1) MigrateSessions();
          Exec(writer_, kSessionIndex);
          Exec(writer_, kCountsV2);
        }
        if (version < 3) {
          Exec(writer_, kPlayersV3);
          Exec(writer_, kRecountSql);
        }
        Exec(writer_, kPicturesV4);
        Exec(writer_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
      }
      if (version >= 3) {
        Statement agree(writer_, kCountsAgree);
        if (!agree.Step() || agree.Int(0) != 1) Exec(writer_, kRecountSql);
      }
      Exec(writer_, "COMMIT");
    } catch (...) {
      sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // A table of a server from before sessions: each replay's answer is its
  // own entries, and its session and size are filled in. Nothing is dropped.
  void MigrateSessions() {
    bool hasSession = false;
    {
      Statement columns(writer_, "SELECT name FROM pragma_table_info('replays')");
      while (columns.Step()) hasSession = hasSession || columns.Text(0) == "session";
    }
    if (!hasSession) {
      Exec(writer_, "ALTER TABLE replays ADD COLUMN session TEXT");
      Exec(writer_, "ALTER TABLE replays ADD COLUMN size INTEGER");
    }
    Exec(writer_,
         "INSERT INTO replay_entries(replay_id, position, entry_id) SELECT replay_id, position, id FROM entries "
         "WHERE replay_id IN (SELECT id FROM replays WHERE session IS NULL)");
    std::vector<int64_t> old;
    {
      Statement ids(writer_, "SELECT id FROM replays WHERE session IS NULL");
      while (ids.Step()) old.push_back(ids.Int(0));
    }
    // One body in memory at a time.
    for (int64_t id : old) {
      Statement read(writer_, "SELECT body FROM replays WHERE id = ?");
      read.Bind(1, id);
      if (!read.Step()) continue;
      const std::string body = read.Text(0);
      Statement set(writer_, "UPDATE replays SET session = ?, size = ? WHERE id = ?");
      set.Bind(1, SessionOf(body)).Bind(2, static_cast<int64_t>(body.size())).Bind(3, id);
      set.Step();
    }
  }

  const std::string file_;
  const int maxReaders_;
  std::mutex writing_;
  sqlite3* writer_ = nullptr;
  std::mutex pool_;
  std::condition_variable available_;
  std::vector<sqlite3*> idle_;
  int readers_ = 0;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& file, int readers) {
  return std::make_unique<SqliteStore>(file, readers);
}
std::unique_ptr<Store> OpenSqliteStore(const std::string& file) { return OpenSqliteStore(file, 8); }

std::unique_ptr<Store> OpenStore(const std::string& where) {
  // `rfind` with position 0 can match only at the start, so this is a prefix test; a file name
  // containing the text further on still opens SQLite.
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0) return OpenPostgresStore(where, 4);
  return OpenSqliteStore(where);
}

bool BackupSqlite(const std::string& source, const std::string& destination, std::string& error) {
  std::error_code missing;
  if (!std::filesystem::is_regular_file(source, missing)) {
    error = "no SQLite table at " + source;
    return false;
  }
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  const std::string partial = destination + ".partial";
  try {
    // The table must be there: a missing file is an error, not an empty copy.
    from = Open(source, SQLITE_OPEN_READWRITE);
    {
      Statement version(from, "PRAGMA user_version");  // a database at all
      version.Step();
    }
    std::remove(partial.c_str());
    to = Open(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(to));
    // All pages in one step: one read transaction, so one state of the
    // table, while writers go on in the write-ahead log. Steps of a few
    // pages would start again after each write and never end under load.
    int code = SQLITE_OK;
    for (int tries = 0; tries < 100; ++tries) {
      code = sqlite3_backup_step(backup, -1);
      if (code != SQLITE_BUSY && code != SQLITE_LOCKED) break;
      sqlite3_sleep(50);
    }
    sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE) throw StoreError(std::string("sqlite: backup: ") + sqlite3_errstr(code));
    if (sqlite3_errcode(to) != SQLITE_OK && sqlite3_errcode(to) != SQLITE_DONE)
      throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(to));
    // The copy is one file of its own: no write-ahead log beside it.
    Exec(to, "PRAGMA journal_mode=DELETE");
    sqlite3_close(to);
    to = nullptr;
    sqlite3_close(from);
    from = nullptr;
    std::error_code failure;
    std::filesystem::rename(partial, destination, failure);
    if (failure) throw StoreError("cannot write " + destination + ": " + failure.message());
    return true;
  } catch (const StoreError& failure) {
    error = failure.what();
    if (to) sqlite3_close(to);
    if (from) sqlite3_close(from);
    std::remove(partial.c_str());
    return false;
  }
}

std::vector<std::string> SqliteReadPlans(const std::string& file) {
  sqlite3* db = Open(file, SQLITE_OPEN_READWRITE);
  std::vector<std::string> lines;
  try {
    for (const Read& read : kReads) {
      Statement plan(db, (std::string("EXPLAIN QUERY PLAN ") + read.sql).c_str());
      while (plan.Step()) lines.push_back(std::string(read.name) + ": " + plan.Text(3));
    }
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  return lines;
}

}  // namespace board
