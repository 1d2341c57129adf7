// The board's HTTP server: the API, the page and the browser build.
// The connection layer is board/http/, the routing board/routes.h, the
// handlers board/handlers.cpp.
#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/core/api.h"
#include "board/http/connection.h"
#include "board/metrics.h"
#include "board/page.h"
#include "board/rate_limit.h"
#include "board/routes.h"
#include "board/site.h"
#include "board/store.h"
#include "board/verifier.h"

namespace board {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8771;  // 0: any free port
  VerifyConfig verify;
  int verifiers = 1;
  size_t queue = 8;        // submissions waiting for a verifier
  int handlers = 32;       // requests handled at once
  int connections = 4096;  // connections open at once
  int connectionsPerAddress = 64;
  double ratePerMinute = 10;  // submissions an address may make; 0: no limit
  double rateBurst = 10;
  size_t rateAddresses = 100000;  // addresses each rate limit keeps a bucket for
  int requestSeconds = 20;        // from a request's first byte to its last
  int idleSeconds = 5;            // a kept-alive connection waiting for its next request
  double readsPerMinute = 1200;   // reads of the API and the page; 0: no limit
  double readBurst = 200;
  bool exemptLoopback = false;
  std::vector<http::Cidr> trustedProxies;  // X-Forwarded-For is believed from these only
  std::filesystem::path site;              // the browser build, served under /play/
  bool logRequests = true;                 // one line a request and a verification on stderr
};

// What a verification's outcome answers: the status, and the outcome's
// name in the metrics. Every fault of the server's own is 503 (retried by
// the game), never a refusal of the replay.
struct Verdict {
  int status;
  const char* name;
};
Verdict VerdictOf(const Verification& verification);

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
  using Ids = std::vector<std::string>;
  void Routes();
  void Handle(const http::Request& request, http::Response& response);
  void PostEntry(const http::Request& request, http::Response& response);
  void ListEntries(const http::Request& request, http::Response& response);
  void GetEntry(const http::Request& request, http::Response& response, const Ids& ids);
  void GetReplay(const http::Request& request, http::Response& response, const Ids& ids);
  void GetPicture(const http::Request& request, http::Response& response, const Ids& ids);
  void TablePage(const http::Request& request, http::Response& response);
  void PlayerPage(const http::Request& request, http::Response& response, const Ids& ids);
  void EntryPage(const http::Request& request, http::Response& response, const Ids& ids);
  void Ready(http::Response& response);
  void MetricsPage(http::Response& response);
  void Play(const http::Request& request, http::Response& response);
  // A read of the API or the page within its address's rate.
  bool ReadAllowed(const http::Request& request, http::Response& response);
  // Times a call of the store and counts its failure; rethrows it.
  template <typename Call>
  auto Db(Call call) -> decltype(call());

  ServerOptions options_;
  Store& store_;
  Look look_;
  RateLimiter limiter_;
  RateLimiter readLimiter_;
  Metrics metrics_;
  Site site_;
  Router router_;
  std::unique_ptr<VerifierPool> pool_;
  std::unique_ptr<http::Server> http_;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> inFlight_{0};
  std::atomic<bool> warnedProxy_{false};
  // Verifications running, by the replay's hash: the same replay sent again
  // meanwhile waits for that one instead of running the game once more.
  std::mutex inflightMutex_;
  std::map<std::string, std::shared_future<Verification>> inflight_;
};

// A log line on standard error, with the time in front.
void LogLine(const std::string& text);
std::string UtcNow(bool milliseconds);

}  // namespace board
