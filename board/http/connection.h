// The connection layer: sockets, framing and every bound on what a client
// may send or hold, on Boost.Beast's asynchronous streams. A slow or idle
// client holds a socket and a little memory, never a thread; what a
// request asks is answered by the handler on a thread pool of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/http/forwarded.h"
#include "board/http/message.h"

namespace board::http {

struct Limits {
  size_t headerBytes = 16 << 10;  // the request line and every header together
  size_t headerLines = 64;
  size_t bodyBytes = 1 << 20;     // as sent, chunked or not
  size_t decodedBytes = 8 << 20;  // once its Content-Encoding is undone
  // From a request's first byte to its last; then 408.
  std::chrono::milliseconds requestTime{20000};
  // A kept-alive connection waiting for the next request's first byte.
  std::chrono::milliseconds idleTime{5000};
  std::chrono::milliseconds writeTime{20000};
  int requestsPerConnection = 100;
  int connections = 4096;          // open at once; beyond: 503 and closed
  int connectionsPerAddress = 64;  // beyond: 429 and closed (not for trusted proxies)
  int backlog = 4096;
  int ioThreads = 2;
  int handlerThreads = 32;    // requests handled at once
  size_t handlerQueue = 256;  // requests waiting for a handler; beyond: 503
  // Bodies being read or waiting for a handler, all connections together
  // (each counted at its Content-Length, a chunked one at bodyBytes);
  // beyond: 503 before the body is read.
  size_t bodyBudget = size_t{256} << 20;
  std::vector<Cidr> trustedProxies;
};

// Runs on a handler thread; may take its time (a verification).
using Handler = std::function<void(const Request&, Response&)>;
// The answer the connection layer gives for a request it refuses itself
// (what it read of the request, if anything).
using ErrorPage = std::function<Response(int status, const std::string& reason, const Request& request)>;
// Once per answer, as it is sent.
using Logger = std::function<void(const Request&, const Response&)>;
// A connection refused before any request: "connections" or "address".
using RefusalCounter = std::function<void(const std::string& why)>;

class Server {
 public:
  Server(Limits limits, Handler handler, ErrorPage errors, Logger logger, RefusalCounter refused = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // The port bound, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop and every answer in progress is sent.
  void Run();
  // Accepts nothing more, closes idle connections, lets handlers finish.
  void Stop();
  // Connections open now.
  int Open() const;

  class Impl;  // and its connections, in connection.cpp

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace board::http
