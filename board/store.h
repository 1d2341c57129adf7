// The board's storage: SQLite (the embedded default) or PostgreSQL
// (several servers on one database), behind one interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board {

struct NewEntry {
  NewEntry() = default;
  NewEntry(std::string name_, int32_t score_) : name(std::move(name_)), score(score_) {}
  std::string name;  // UTF-8
  int32_t score = 0;
  std::optional<int64_t> signedNs;  // the moment of the signature in the run; none: not known
  std::string picture;              // the screen then, a PNG; empty: none
};

// The table's two views: one row per player (each player's best entry,
// ties to the earlier; every anonymous game a player of its own), the
// default; or every game.
enum class View { kPlayer, kGame };

struct StoredEntry {
  int64_t id = 0;
  int64_t rank = 0;  // 1 = best: higher score first, then earlier submission
  std::string name;
  int32_t score = 0;
  std::string played;                 // the replay's clock
  std::string submitted;              // UTC, ISO 8601
  std::optional<std::string> player;  // the sender's key; none: anonymous
  bool best = true;                   // the row of its player in the per-player view
  int64_t playerRank = 0;             // its rank there, where asked and `best`
  std::optional<int64_t> signedNs;    // when the run signed it (ns since its start)
  bool picture = false;               // a picture of that moment is stored (PictureOf)
};

// A player's games, best first, and how many there are.
struct PlayerGames {
  int64_t total = 0;
  std::vector<StoredEntry> games;  // `rank` among every game
};

// A stored replay with the entries its run signed (its answer, in the run's
// order; their rank is left 0).
struct StoredReplay {
  int64_t id = 0;
  std::string hash;
  std::string body;
  std::vector<StoredEntry> entries;
};

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  virtual ~Store() = default;
  // The entries of a replay already stored under this hash, with their
  // ranks now; nothing when there is none.
  virtual std::optional<std::vector<StoredEntry>> FindReplay(const std::string& hash) = 0;
  // The entries its run signed, best first, and the replay, in one
  // transaction, unless the hash is there already. One game sent twice in
  // a longer replay of its session is one entry: an entry that a stored
  // replay of the session claims already, when that replay is a byte prefix
  // of this one or has this one as its prefix, is that entry. A replay that
  // adds nothing is not kept. Returns the run's entries, with their ids and
  // ranks now.
  // Its new entries are the player's (`player`, the sender's key; none:
  // anonymous). The answer's ranks are among every game, with each entry's
  // playerRank.
  virtual std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body,
                                             const std::string& played, const std::string& submitted,
                                             const std::vector<NewEntry>& entries,
                                             const std::optional<std::string>& player = std::nullopt) = 0;
  virtual int64_t CountEntries(View view = View::kGame) = 0;
  // A page of the view, ranked in it.
  virtual std::vector<StoredEntry> ListEntries(int64_t limit, int64_t offset, View view = View::kGame) = 0;
  // The player's best `limit` games, with their ranks among every game
  // and the best one's playerRank; total 0 for a key never seen.
  virtual PlayerGames GamesOf(const std::string& player, int64_t limit) = 0;
  // One entry with its rank now (among every game, and playerRank);
  // nothing when there is no such entry.
  virtual std::optional<StoredEntry> FindEntry(int64_t entryId) = 0;
  // The replay that signed an entry, as it was sent.
  virtual std::optional<std::string> ReplayOf(int64_t entryId) = 0;
  // The PNG of the screen as the entry was signed; nothing when there is
  // no such entry or it has none.
  virtual std::optional<std::string> PictureOf(int64_t entryId) = 0;
  // Keyset paging: the entries ranked after the entry with this score and
  // id (that entry need not exist), best first, with their ranks.
  virtual std::vector<StoredEntry> ListEntriesAfter(int32_t score, int64_t entryId, int64_t limit) = 0;
  // Every stored replay in id order, one body in memory at a time, until
  // `visit` returns false.
  virtual void ForEachReplay(const std::function<bool(const StoredReplay&)>& visit) = 0;
  // Gives an entry stored without them the moment it was signed and its
  // picture (empty: none), each only where it has none yet, in a short
  // transaction of its own beside the servers' writes; nothing else of the
  // entry changes. False when nothing changed: it has both, or it is gone.
  virtual bool FillSignature(int64_t entryId, int64_t signedNs, const std::string& picture) = 0;
};

// The layout a database carries (SQLite's user_version, PostgreSQL's
// board_schema): 1 is the unversioned table of earlier servers, migrated
// at start; 2 added the kept counts, 3 the players, 4 the signatures'
// moments and pictures. A newer one is refused.
// The kept counts made again from the entries, the same SQL in both
// databases: at a migration, and where an older server wrote entries
// without counting them.
inline constexpr const char* kRecountSql = R"(
DELETE FROM entry_scores;
DELETE FROM entry_total;
INSERT INTO entry_scores(score, n) SELECT score, COUNT(*) FROM entries GROUP BY score;
INSERT INTO entry_total(one, n) SELECT 1, COUNT(*) FROM entries;
DELETE FROM best_scores;
DELETE FROM best_total;
INSERT INTO best_scores(score, n) SELECT score, COUNT(*) FROM entries WHERE best = 1 GROUP BY score;
INSERT INTO best_total(one, n) SELECT 1, COUNT(*) FROM entries WHERE best = 1;
)";

constexpr int kSchemaVersion = 4;

// The deltas a run's new entries make to the per-score counts, by score
// ascending: every writer takes the count rows in this one order.
std::vector<std::pair<int32_t, int64_t>> ScoreCounts(const std::vector<NewEntry>& run,
                                                     const std::vector<int64_t>& claimed);

// How a run's new entries change the per-player view: the entry that
// becomes the player's row (a keyed player: the first of the best of the
// run, when it beats the player's best so far, `currentBest`), and the
// deltas to the view's per-score counts by score ascending. Anonymous:
// every new entry is a row of its own.
struct BestChange {
  std::vector<bool> best;  // for each entry of the run: a row of the view
  std::vector<std::pair<int32_t, int64_t>> counts;
  int64_t added = 0;      // the view's total grows by this
  bool replaces = false;  // the player's earlier row leaves the view
};
BestChange PlayerBest(const std::vector<NewEntry>& run, const std::vector<int64_t>& claimed, bool anonymous,
                      std::optional<int32_t> currentBest);

// The SHA-256 of `bytes` in lower-case hex: a replay's identity.
std::string Sha256Hex(std::string_view bytes);

// What both stores share. A session's replays begin with the same header
// (the leading "#" lines): they are compared with each other only.
std::string SessionOf(std::string_view body);
// For each entry of a run, the id of the first entry of `known` with its
// name and score that no earlier one took; 0 for none.
std::vector<int64_t> ClaimStored(const std::vector<NewEntry>& run, const std::vector<StoredEntry>& known);
// How many replays of a session, nearest in size, are compared each way.
constexpr int kSessionCandidates = 64;

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is
// an SQLite file name. Throws StoreError.
std::unique_ptr<Store> OpenStore(const std::string& where);
std::unique_ptr<Store> OpenSqliteStore(const std::string& file);
// With at most `readers` connections for reads beside the one writer.
std::unique_ptr<Store> OpenSqliteStore(const std::string& file, int readers);

// A consistent copy of the SQLite table in `source`, taken while servers
// go on reading and writing it (one read transaction of SQLite's online
// backup); written beside `destination` and renamed over it when whole.
bool BackupSqlite(const std::string& source, const std::string& destination, std::string& error);

// The query plan SQLite makes for each read the store runs, one line per
// step ("NAME: detail"), for checking that no read walks a table.
std::vector<std::string> SqliteReadPlans(const std::string& file);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections);

}  // namespace board
