// vuro-board: the world table's server.
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "board/query.h"
#include "board/server.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

const char* kHelp = R"(usage: vuro-board [options]

The world table of vuro taplimo!: every entry is proven by replaying its
game with the game itself, headless, under limits.

  --host ADDRESS         address to listen on (127.0.0.1)
  --port N               port (VURO_BOARD_PORT, else 8771; 0: any free port)
  --port-file FILE       write the port bound to FILE
  --database WHERE       an SQLite file, or postgresql://... (VURO_BOARD_DATABASE,
                         else $XDG_DATA_HOME/vuro-taplimo/board.sqlite)
  --vuro FILE            the game's binary (the one built with this server)
  --data DIR             the game's data files (the build's data/ folder)
  --site DIR             the browser build, served under /play/ (build-web/site)
  --work DIR             where scratch folders are made ($TMPDIR, else /tmp)
  --verifiers N          verifications at once (the number of cores)
  --queue N              submissions waiting for a verifier before 503 (2 x verifiers)
  --cpu-seconds N        processor time a verification may take (10)
  --wall-seconds N       real time a verification may take (30)
  --memory-mb N          address space of a verification (512; not in ASan builds)
  --rate-per-minute R    submissions an address may make a minute (10; 0: no limit)
  --rate-burst N         submissions an address may make at once (10)
  --reads-per-minute R   reads of the API and the page an address may make (1200; 0: none)
  --connections N        connections open at once (4096)
  --connections-per-address N  of them from one address (64)
  --rate-addresses N     addresses a rate limit keeps track of (100000)
  --request-seconds N    a request's time from its first byte to its last (20)
  --idle-seconds N       a kept-alive connection's wait for its next request (5)
  --trusted-proxy CIDR   believe X-Forwarded-For from these (repeatable)
  --rate-exempt-loopback no rate limit for 127.0.0.1 and ::1 (tests)
  --help                 this text

API: POST /api/entries (a replay, at most 1 MiB), GET /api/entries?limit&offset,
GET /api/entries/ID/replay, GET / (the table), GET /healthz, GET /readyz,
GET /metrics.
SIGTERM or SIGINT: waiting submissions are refused, running ones finish.
)";

bool Number(const char* text, int64_t max, int64_t& value) { return text && board::ParseCount(text, max, value); }

}  // namespace

int main(int argc, char** argv) {
  board::ServerOptions options;
  // The cores this process may run on, as nproc counts them.
  cpu_set_t allowed;
  const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? std::max(1, CPU_COUNT(&allowed))
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.verifiers = cores;
  int64_t queue = -1;
  std::string database, portFile;
  if (const char* port = std::getenv("VURO_BOARD_PORT"); port && *port) {
    int64_t value = 0;
    if (!Number(port, 65535, value)) {
      std::fprintf(stderr, "vuro-board: VURO_BOARD_PORT: not a port: %s\n", port);
      return 64;
    }
    options.port = static_cast<int>(value);
  }
  if (const char* where = std::getenv("VURO_BOARD_DATABASE"); where && *where) database = where;
  options.verify.vuro = VURO_BOARD_GAME;
  options.verify.dataDir = VURO_BOARD_DATA;
  options.site = VURO_BOARD_SITE;
  const char* tmp = std::getenv("TMPDIR");
  options.verify.workDir = tmp && *tmp ? tmp : "/tmp";
  if (kAddressSanitizer) options.verify.limits.memoryBytes = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t n = 0;
    auto bad = [&] {
      std::fprintf(stderr, "vuro-board: %s: a bad or missing value (see --help)\n", option.c_str());
      return 64;
    };
    if (option == "--help" || option == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (option == "--rate-exempt-loopback") {
      options.exemptLoopback = true;
      continue;
    } else if (!value) {
      return bad();
    } else if (option == "--host") {
      options.host = value;
    } else if (option == "--port") {
      if (!Number(value, 65535, n)) return bad();
      options.port = static_cast<int>(n);
    } else if (option == "--port-file") {
      portFile = value;
    } else if (option == "--database") {
      database = value;
    } else if (option == "--vuro") {
      options.verify.vuro = value;
    } else if (option == "--data") {
      options.verify.dataDir = value;
    } else if (option == "--site") {
      options.site = value;
    } else if (option == "--work") {
      options.verify.workDir = value;
    } else if (option == "--verifiers") {
      if (!Number(value, 256, n) || n == 0) return bad();
      options.verifiers = static_cast<int>(n);
    } else if (option == "--queue") {
      if (!Number(value, 100000, n)) return bad();
      queue = n;
    } else if (option == "--cpu-seconds") {
      if (!Number(value, 3600, n) || n == 0) return bad();
      options.verify.limits.cpuSeconds = static_cast<int>(n);
    } else if (option == "--wall-seconds") {
      if (!Number(value, 3600, n) || n == 0) return bad();
      options.verify.limits.wallSeconds = static_cast<int>(n);
    } else if (option == "--memory-mb") {
      if (!Number(value, 1 << 20, n) || n == 0) return bad();
      if (!kAddressSanitizer) options.verify.limits.memoryBytes = static_cast<uint64_t>(n) << 20;
    } else if (option == "--rate-per-minute") {
      if (!Number(value, 1000000, n)) return bad();
      options.ratePerMinute = static_cast<double>(n);
    } else if (option == "--rate-burst") {
      if (!Number(value, 1000000, n) || n == 0) return bad();
      options.rateBurst = static_cast<double>(n);
    } else if (option == "--reads-per-minute") {
      if (!Number(value, 1000000, n)) return bad();
      options.readsPerMinute = static_cast<double>(n);
      options.readBurst = std::max(1.0, static_cast<double>(n) / 6);
    } else if (option == "--connections") {
      if (!Number(value, 1000000, n) || n == 0) return bad();
      options.connections = static_cast<int>(n);
    } else if (option == "--connections-per-address") {
      if (!Number(value, 1000000, n) || n == 0) return bad();
      options.connectionsPerAddress = static_cast<int>(n);
    } else if (option == "--rate-addresses") {
      if (!Number(value, 100000000, n) || n == 0) return bad();
      options.rateAddresses = static_cast<size_t>(n);
    } else if (option == "--request-seconds") {
      if (!Number(value, 3600, n) || n == 0) return bad();
      options.requestSeconds = static_cast<int>(n);
    } else if (option == "--idle-seconds") {
      if (!Number(value, 3600, n) || n == 0) return bad();
      options.idleSeconds = static_cast<int>(n);
    } else if (option == "--trusted-proxy") {
      const std::optional<board::http::Cidr> cidr = board::http::ParseCidr(value);
      if (!cidr) return bad();
      options.trustedProxies.push_back(*cidr);
    } else {
      std::fprintf(stderr, "vuro-board: unknown option %s (see --help)\n", option.c_str());
      return 64;
    }
    ++i;
  }
  options.queue = queue >= 0 ? static_cast<size_t>(queue) : static_cast<size_t>(options.verifiers) * 2;

  if (database.empty()) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const fs::path base = data && *data ? fs::path(data) : fs::path(home ? home : ".") / ".local/share";
    std::error_code error;
    fs::create_directories(base / "vuro-taplimo", error);
    database = (base / "vuro-taplimo" / "board.sqlite").string();
  }
  std::string missing;
  if (!board::CheckDataDir(options.verify.dataDir, missing)) {
    std::fprintf(stderr, "vuro-board: missing data file %s (see --data)\n", missing.c_str());
    return 66;
  }
  if (access(options.verify.vuro.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "vuro-board: cannot run the game %s (see --vuro)\n", options.verify.vuro.c_str());
    return 66;
  }

  // Signals are taken by one thread of their own; every other thread,
  // started below, inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<board::Store> store;
  try {
    store = board::OpenStore(database);
  } catch (const board::StoreError& error) {
    std::fprintf(stderr, "vuro-board: %s\n", error.what());
    return 69;
  }
  // Every connection is a descriptor: as many as the hard limit allows.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  board::BoardServer server(options, *store);
  const int port = server.Bind();
  if (port < 0) {
    std::fprintf(stderr, "vuro-board: cannot listen on %s port %d\n", options.host.c_str(), options.port);
    return 69;
  }
  if (!portFile.empty()) {
    const std::string temporary = portFile + ".tmp";
    std::ofstream(temporary) << port << "\n";
    std::error_code error;
    fs::rename(temporary, portFile, error);
    if (error) {
      std::fprintf(stderr, "vuro-board: --port-file %s: %s\n", portFile.c_str(), error.message().c_str());
      return 73;
    }
  }
  const bool postgres = database.rfind("postgres", 0) == 0;
  board::LogLine("listening on http://" + options.host + ":" + std::to_string(port) + "/ (" +
                 (postgres ? std::string("postgresql") : "sqlite " + database) + ", " +
                 std::to_string(options.verifiers) + " verifiers, queue " + std::to_string(options.queue) + ")");

  std::thread waiter([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    board::LogLine(std::string("stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
    server.Stop();
  });
  server.Run();
  // Run ended by itself (not by a signal): let the waiter go.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  board::LogLine("stopped");
  return 0;
}
