// The world table's HTTP server: the API, the page and the browser build.
#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "board/page.h"
#include "board/rate_limit.h"
#include "board/store.h"
#include "board/verifier.h"
#include "platform/network/board_limits.h"

namespace httplib {
class Server;
}

namespace board {

constexpr size_t kMaxBody = worldtable::kMaxBodyBytes;
constexpr size_t kMaxReplay = worldtable::kMaxReplayBytes;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8771;  // 0: any free port
  VerifyConfig verify;
  int verifiers = 1;
  size_t queue = 8;  // submissions waiting for a verifier
  int connections = 32;  // requests handled at once
  double ratePerMinute = 10;  // submissions an address may make; 0: no limit
  double rateBurst = 10;
  bool exemptLoopback = false;
  std::filesystem::path site;  // the browser build, served under /play/
  bool logRequests = true;     // one line a request and a verification on stderr
};

class BoardServer {
 public:
  BoardServer(ServerOptions options, Store& store);
  ~BoardServer();
  // Binds the socket; the port bound, or -1.
  int Bind();
  // Serves until Stop.
  void Run();
  // Refuses waiting verifications, lets running ones finish, stops.
  void Stop();

 private:
  void Routes();
  void LoadSite();

  ServerOptions options_;
  Store& store_;
  Look look_;
  RateLimiter limiter_;
  std::unique_ptr<VerifierPool> pool_;
  std::unique_ptr<httplib::Server> http_;
  std::map<std::string, std::pair<std::string, std::string>> site_;  // path -> (type, bytes)
  std::atomic<bool> stopping_{false};
  // Verifications running, by the replay's hash: the same replay sent again
  // meanwhile waits for that one instead of running the game once more.
  std::mutex inflightMutex_;
  std::map<std::string, std::shared_future<Verification>> inflight_;
};

// A log line on standard error, with the time in front.
void LogLine(const std::string& text);
std::string UtcNow(bool milliseconds);

}  // namespace board
