#include "board/backup.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace board {

namespace {

struct Closer {
  sqlite3* db = nullptr;
  ~Closer() { sqlite3_close(db); }
};

std::string Message(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

}  // namespace

bool BackupSqlite(const std::string& database, const std::string& copy, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  if (!fs::is_regular_file(database, failure)) {
    error = "no SQLite table at " + database;
    return false;
  }
  Closer source, target;
  // Read-write, never created: a reader of a WAL table takes part in its
  // locking like the servers do.
  if (sqlite3_open_v2(database.c_str(), &source.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = Message(source.db, "cannot open " + database);
    return false;
  }
  sqlite3_busy_timeout(source.db, 10000);
  const std::string scratch = copy + ".part-" + std::to_string(getpid());
  fs::remove(scratch, failure);
  if (sqlite3_open_v2(scratch.c_str(), &target.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    error = Message(target.db, "cannot write " + scratch);
    fs::remove(scratch, failure);
    return false;
  }
  sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
  if (backup == nullptr) {
    error = Message(target.db, "cannot back up " + database);
    fs::remove(scratch, failure);
    return false;
  }
  // All pages in one step: one read transaction, so one moment's table. In
  // WAL mode the servers' writes go on meanwhile; smaller steps would
  // start again after every write of another process.
  int code = SQLITE_OK;
  while ((code = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || code == SQLITE_LOCKED) sqlite3_sleep(20);
  sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) {
    error = "backing up " + database + ": " + sqlite3_errstr(code);
    fs::remove(scratch, failure);
    return false;
  }
  // The copy is a table of its own: no WAL beside it once closed.
  char* message = nullptr;
  if (sqlite3_exec(target.db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &message) != SQLITE_OK) {
    error = "the copy: " + std::string(message ? message : "?");
    sqlite3_free(message);
    fs::remove(scratch, failure);
    return false;
  }
  sqlite3_close(target.db);
  target.db = nullptr;
  fs::rename(scratch, copy, failure);
  if (failure) {
    error = "cannot move the copy to " + copy + ": " + failure.message();
    fs::remove(scratch, failure);
    return false;
  }
  return true;
}

std::vector<Differing> Reverify(Store& store, const VerifyConfig& config, int workers,
                                const std::function<void(int64_t, int64_t)>& progress) {
  // Every entry first, by pages, then the replays: the entries of one run
  // share its replay, played once.
  std::vector<StoredEntry> entries;
  const int64_t total = store.CountEntries();
  constexpr int64_t kPage = 100;
  for (int64_t offset = 0;; offset += kPage) {
    std::vector<StoredEntry> page = store.ListEntries(kPage, offset);
    entries.insert(entries.end(), page.begin(), page.end());
    if (static_cast<int64_t>(page.size()) < kPage) break;
  }
  // An entry stored while paging shifts the pages: one seen twice is one.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  entries.erase(std::unique(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id == b.id; }),
                entries.end());

  // Only the replays' hashes are kept meanwhile, not the replays: a
  // world's table need not fit in memory.
  struct Run {
    std::vector<size_t> entries;  // indexes into `entries`; the first one's replay is read again
  };
  std::map<std::string, Run> runs;  // by the replay's hash
  std::vector<Differing> differing;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::optional<std::string> body = store.ReplayOf(entries[i].id);
    if (!body) {
      differing.push_back({entries[i], "its replay is missing"});
      continue;
    }
    runs[Sha256Hex(*body)].entries.push_back(i);
  }

  std::vector<Run*> queue;
  for (auto& [hash, run] : runs) queue.push_back(&run);
  std::atomic<size_t> next{0};
  std::mutex mutex;
  int64_t done = static_cast<int64_t>(differing.size());
  if (progress) progress(done, std::max<int64_t>(total, static_cast<int64_t>(entries.size())));
  auto work = [&] {
    for (size_t at; (at = next++) < queue.size();) {
      const Run& run = *queue[at];
      std::vector<Differing> found;
      Replay replay;
      std::string error;
      std::optional<std::string> body;
      {
        std::lock_guard lock(mutex);  // one reader of the store at a time
        body = store.ReplayOf(entries[run.entries.front()].id);
      }
      if (!body) {
        for (const size_t i : run.entries) found.push_back({entries[i], "its replay is missing"});
      } else if (!ParseReplay(*body, replay, error)) {
        for (const size_t i : run.entries) found.push_back({entries[i], "the replay is refused: " + error});
      } else {
        const Verification verification = Verify(config, replay);
        std::vector<TableEntry> signedNow = verification.entries;
        for (const size_t i : run.entries) {
          // Each entry takes one of the run's entries of its name and score.
          const auto match = std::find_if(signedNow.begin(), signedNow.end(), [&](const TableEntry& e) {
            return Cp437ToUtf8(e.name) == entries[i].name && e.score == entries[i].score;
          });
          if (match != signedNow.end()) {
            signedNow.erase(match);
            continue;
          }
          std::string now;
          const bool fault = verification.outcome == Verification::Outcome::kServerFault;
          if (fault) {
            now = "could not be replayed here: " + verification.reason;
          } else if (verification.outcome != Verification::Outcome::kSigned) {
            now = "it does not sign now: " + verification.reason;
          } else {
            now = "the replay now signs";
            for (const TableEntry& e : verification.entries)
              now += " '" + Cp437ToUtf8(e.name) + "' " + std::to_string(e.score);
          }
          found.push_back({entries[i], now, fault});
        }
      }
      std::lock_guard lock(mutex);
      differing.insert(differing.end(), found.begin(), found.end());
      done += static_cast<int64_t>(run.entries.size());
      if (progress) progress(done, std::max<int64_t>(total, static_cast<int64_t>(entries.size())));
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < std::max(1, workers); ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  std::sort(differing.begin(), differing.end(), [](const auto& a, const auto& b) { return a.entry.id < b.entry.id; });
  return differing;
}

}  // namespace board
