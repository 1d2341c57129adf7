// What the board's tests share: replays the game itself makes and
// signs, vuro-board run as a separate process, a real HTTP client, and a
// PostgreSQL server of the test's own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace boardtest {

namespace fs = std::filesystem;

// A session the game recorded headless: one scoring shot, Esc, and
// `signature` typed at the prompt; the replay ends right after Enter, as
// one the game sends does.
struct SignedReplay {
  std::string text;
  int score = 0;  // what the run's hiscore file holds for the signature
  int row = 0;    // and where
};
SignedReplay MakeSignedReplay(const std::string& clock, const std::string& signature,
                              const std::optional<std::string>& startingTable = std::nullopt);

// The replay's lines from the first one that starts with `prefix` on cut off.
std::string CutAt(const std::string& replay, const std::string& prefix);

struct Reply {
  long status = 0;
  std::string body;
  std::string headers;  // the answer's header lines as sent
};
Reply Post(int port, const std::string& path, const std::string& body);
// The body as it is, with these headers; `chunked` sends it without a
// Content-Length.
Reply PostRaw(int port, const std::string& path, const std::string& body, const std::vector<std::string>& headers,
              bool chunked);
Reply Get(int port, const std::string& path);
Reply GetWith(int port, const std::string& path, const std::vector<std::string>& headers);

// A libcurl header callback for the tests' own clients: keeps the value
// of Retry-After (the name in any case) in the std::string at `into`.
size_t KeepRetryAfter(char* data, size_t size, size_t count, void* into);
// Whether a Retry-After value is a delay in whole seconds.
bool DelaySeconds(const std::string& value);

struct Entry {
  long long rank = 0, id = 0;
  std::string name;
  long long score = 0;
  bool operator==(const Entry&) const = default;
};
// The entries of a JSON reply of the API, in their order.
std::vector<Entry> EntriesOf(const std::string& json);
long long TotalOf(const std::string& json);

// vuro-board as a child process on a free port of 127.0.0.1.
class Board {
 public:
  explicit Board(std::vector<std::string> args);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // SIGTERM, then the exit status (-1: killed by a signal).
  int Stop();
  std::string Log();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string log_;
  std::thread reader_;
};

// The arguments every test board starts with: port 0, the build's game,
// and scratch folders in a folder of its own (another --work in `more`
// wins). In the shared /tmp another vuro-board's start, of an older or
// newer build, may take a running verification's folder for a killed
// server's and clear it.
std::vector<std::string> BoardArgs(const fs::path& database, std::vector<std::string> more = {});

// A PostgreSQL cluster in a scratch folder, owned by an unprivileged user
// when the tests run as root, reached through its socket alone.
class Postgres {
 public:
  Postgres();
  ~Postgres();
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // A connection URL for a database of its own.
  std::string Url(const std::string& database);
  // Stopped (every connection cut) and started again on the same data.
  bool Restart();
  // The two halves of Restart, for what happens between them.
  bool Stop();
  bool Start();
  // Where its socket is (`.s.PGSQL.5432` inside).
  const fs::path& SocketDirectory() const { return dir_; }

 private:
  bool Run(const std::vector<std::string>& command);
  fs::path dir_;
  bool ok_ = false;
  std::string error_;
  std::string user_;
};

fs::path ScratchDirectory(const std::string& name);

}  // namespace boardtest
