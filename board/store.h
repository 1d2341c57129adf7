// The world table's storage: SQLite (the embedded default) or PostgreSQL
// (several servers on one database), behind one interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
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
  // Stores a replay and its entries in one transaction, unless the hash is
  // there already; either way returns the entries stored for that hash.
  virtual std::vector<StoredEntry> AddReplay(const std::string& hash, const std::string& body,
                                             const std::string& played, const std::string& submitted,
                                             const std::vector<NewEntry>& entries) = 0;
  virtual int64_t CountEntries() = 0;
  virtual std::vector<StoredEntry> ListEntries(int64_t limit, int64_t offset) = 0;
  // The replay that signed an entry, as it was sent.
  virtual std::optional<std::string> ReplayOf(int64_t entryId) = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is
// an SQLite file name. Throws StoreError.
std::unique_ptr<Store> OpenStore(const std::string& where);
std::unique_ptr<Store> OpenSqliteStore(const std::string& file);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections);

}  // namespace board
