// The world table's storage: SQLite (the embedded default) or PostgreSQL
// (several servers on one database), behind one interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace board {

struct NewEntry {
  std::string name;  // UTF-8
  int32_t score = 0;
};

struct StoredEntry {
  int64_t id = 0;
  int64_t rank = 0;  // 1 = best: higher score first, then earlier submission
  std::string name;
  int32_t score = 0;
  std::string played;     // the replay's clock
  std::string submitted;  // UTC, ISO 8601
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
  virtual std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body,
                                             const std::string& played, const std::string& submitted,
                                             const std::vector<NewEntry>& entries) = 0;
  virtual int64_t CountEntries() = 0;
  virtual std::vector<StoredEntry> ListEntries(int64_t limit, int64_t offset) = 0;
  // One entry with its rank now; nothing when there is no such entry.
  virtual std::optional<StoredEntry> FindEntry(int64_t entryId) = 0;
  // The replay that signed an entry, as it was sent.
  virtual std::optional<std::string> ReplayOf(int64_t entryId) = 0;
};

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
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections);

}  // namespace board
