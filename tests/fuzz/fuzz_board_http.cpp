// Whole requests as bytes on a socket to the board's server in this
// process: the library's framing (request line, headers, Content-Length,
// chunks, the 1 MiB bound) and every handler behind it. The database is an
// SQLite file in a scratch folder; a replay that gets as far as verifying
// meets a game binary that does not exist.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "board/server.h"

namespace {

struct Running {
  std::unique_ptr<board::Store> store;
  std::unique_ptr<board::BoardServer> server;
  std::thread thread;
  int port = 0;
};

Running& Server() {
  static Running* running = [] {
    auto* r = new Running;
    char folder[] = "/tmp/fuzz-board-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    r->store = board::OpenSqliteStore(std::string(folder) + "/board.sqlite");
    board::ServerOptions options;
    options.port = 0;
    options.verify.vuro = "/nonexistent/vuro";
    options.verify.dataDir = folder;
    options.verify.workDir = folder;
    options.verifiers = 1;
    options.queue = 0;
    options.connections = 2;
    options.ratePerMinute = 0;
    options.logRequests = false;
    r->server = std::make_unique<board::BoardServer>(options, *r->store);
    r->port = r->server->Bind();
    if (r->port <= 0) std::abort();
    r->thread = std::thread([r] { r->server->Run(); });
    return r;
  }();
  return *running;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Running& running = Server();
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(running.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = send(sock, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close early: a 413 or a 400
    sent += static_cast<size_t>(n);
  }
  shutdown(sock, SHUT_WR);
  // The whole answer, until the server closes: it must never hang.
  char reply[4096];
  while (recv(sock, reply, sizeof reply, 0) > 0) {
  }
  close(sock);
  return 0;
}
