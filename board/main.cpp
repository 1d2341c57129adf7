// vuro-board: the board's server.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/reverify.h"
#include "board/server.h"
#include "board/settings.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__; Clang answers through __has_feature, whose call needs an #if
// of its own because a preprocessor without it could not parse the line.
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

// Where this binary runs from: the build folder (the build's game and
// data), or installed (the game and data beside it, found from its own
// path, so a prefix moved or unpacked anywhere works).
struct Layout {
  bool installed = false;
  // game and data are filled in both layouts; site stays empty when installed, and config stays
  // empty in the build folder, where a settings file is read only if one is named.
  fs::path game, data, site, config;
};

// Compares the folder of /proc/self/exe, Linux's link to the running binary, with the build folder
// compiled in. Both go through weakly_canonical, so a symlink in either path does not make one
// folder look like two. If the link cannot be read, the layout is the installed one.
Layout FindLayout() {
  Layout layout;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  const fs::path bin = self.parent_path();
  // Anywhere but the build folder it is installed, and looks nowhere else.
  if (error || fs::weakly_canonical(bin, error) != fs::weakly_canonical(VURO_BOARD_BUILD_DIR, error)) {
    layout.installed = true;
    layout.game = (bin / VURO_BOARD_GAME_FROM_BIN).lexically_normal();
    layout.data = (bin / VURO_BOARD_DATA_FROM_BIN).lexically_normal();
    // The prefix's settings file; /etc for /usr, as the GNU directories
    // go (and ROOT/etc for a package unpacked into ROOT).
    fs::path prefix = (bin / VURO_BOARD_PREFIX_FROM_BIN).lexically_normal();
    // A path that ends in .. normalizes with a slash at its end, as /opt/x/bin/.. gives /opt/x/,
    // whose filename is empty. Without this step /usr/ would not be recognized as usr and the file
    // would be sought in /usr/etc.
    if (prefix.filename().empty()) prefix = prefix.parent_path();
    layout.config = (prefix.filename() == "usr" ? prefix.parent_path() : prefix) / "etc/vuro-board.conf";
    return layout;
  }
  layout.game = VURO_BOARD_GAME;
  layout.data = VURO_BOARD_DATA;
  layout.site = VURO_BOARD_SITE;
  return layout;
}

// The first of systemd's colon-separated directories, or empty.
std::string SystemdDirectory(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return {};
  const std::string text = value;
  // Without a colon find gives npos and substr keeps the whole text; /run/a:/run/b gives /run/a.
  return text.substr(0, text.find(':'));
}

void Report(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "vuro-board: %s\n", line.c_str());
}

bool IsPostgres(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

int Backup(const std::string& database, const std::string& copy) {
  if (IsPostgres(database)) {
    std::fprintf(stderr,
                 "vuro-board: backup copies an SQLite table; this one is PostgreSQL: back it up with pg_dump "
                 "(pg_dump -Fc -f FILE '%s')\n",
                 database.c_str());
    return 64;
  }
  std::string error;
  if (!board::BackupSqlite(database, copy, error)) {
    std::fprintf(stderr, "vuro-board: %s\n", error.c_str());
    return 74;
  }
  std::fprintf(stderr, "vuro-board: %s copied to %s\n", database.c_str(), copy.c_str());
  return 0;
}

std::string Entries(int64_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// Prints the differing entries on stdout, one a line, and the progress and counts on stderr, so
// the list can be piped. Returns 0 when nothing differs and 1 otherwise, also when the only
// differences are faults.
int ReverifyAll(board::Store& store, const board::VerifyConfig& config, int workers, bool fill) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  int64_t shown = -1;
  std::mutex shownMutex;
  const auto progress = [&](int64_t done, int64_t total) {
    if (!terminal) return;
    // The lock covers both shown and the write, so calls from several threads do not mix their
    // output. shown starts at -1, which lets a first report of 0 entries through; a repeated count
    // is dropped.
    std::lock_guard lock(shownMutex);
    if (done == shown) return;
    shown = done;
    std::fprintf(stderr, "\rreverify: %lld of %lld entries", static_cast<long long>(done),
                 static_cast<long long>(total));
  };
  const board::ReverifyReport report = board::Reverify(store, config, workers, fill, progress);
  const std::vector<board::Differing>& differing = report.differing;
  if (terminal) std::fputs("\n", stderr);
  int faults = 0;
  for (const board::Differing& d : differing) {
    std::printf("entry %lld (rank %lld) '%s' %d: %s\n", static_cast<long long>(d.entry.id),
                static_cast<long long>(d.entry.rank), d.entry.name.c_str(), d.entry.score, d.now.c_str());
    faults += d.fault ? 1 : 0;
  }
  std::fflush(stdout);
  if (fill) {
    std::fprintf(stderr, "vuro-board: the moment and picture of the signature filled in for %s\n",
                 Entries(report.filled).c_str());
  } else if (report.lacking > 0) {
    std::fprintf(stderr,
                 "vuro-board: %s the same but %s no moment or picture of the signature (stored before "
                 "they were kept): reverify --fill-pictures fills them in\n",
                 (Entries(report.lacking) + (report.lacking == 1 ? " signs" : " sign")).c_str(),
                 report.lacking == 1 ? "has" : "have");
  }
  const int64_t total = store.CountEntries();
  if (differing.empty()) {
    std::fprintf(stderr, "vuro-board: every entry (%lld) signs the same\n", static_cast<long long>(total));
    return 0;
  }
  // Faults are part of differing, so they are taken off the first number and told apart: 5
  // differing with 2 faults reads as 3 that no longer sign the same and 2 that could not be
  // replayed.
  std::fprintf(stderr, "vuro-board: %zu of %lld entries no longer sign the same%s\n", differing.size() - faults,
               static_cast<long long>(total),
               faults ? (", " + std::to_string(faults) + " could not be replayed here").c_str() : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> errors;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const board::Arguments arguments = board::ReadArguments(args, errors);
  if (arguments.help) {
    std::fputs(board::BoardHelp().c_str(), stdout);
    return 0;
  }
  if (arguments.version) {
    std::printf("vuro-board %s\n", VURO_BOARD_VERSION);
    return 0;
  }
  const Layout layout = FindLayout();

  std::vector<std::string> unknownVariables;
  auto environment = board::ReadEnvironment(::environ, unknownVariables);
  // The file: --config, else VURO_BOARD_CONFIG, else the installed one's
  // when it exists.
  std::string configFile;
  bool named = true;
  if (const auto flag = arguments.flags.find("config"); flag != arguments.flags.end()) {
    configFile = flag->second.text;
  } else if (const auto variable = environment.find("config"); variable != environment.end()) {
    configFile = variable->second.text;
  } else {
    named = false;
    std::error_code missing;
    if (layout.installed && fs::exists(layout.config, missing)) configFile = layout.config.string();
  }
  std::map<std::string, board::SettingValue, std::less<>> file;
  // An empty name reads no file, so a flag or variable with empty text also keeps the installed
  // file from being read.
  if (!configFile.empty()) {
    std::ifstream in(configFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The test is on in, not on text: inserting an empty file sets the fail bit of text alone, so
    // an empty settings file is accepted while one that did not open is reported.
    if (!in) {
      errors.push_back((named ? "" : "the settings file ") + configFile + ": cannot read it: " + std::strerror(errno));
    } else {
      file = board::ReadSettingsFile(text.str(), configFile, errors);
    }
  }
  const board::BoardSettingsIn settings(arguments.flags, std::move(environment), std::move(file));
  settings.Check(errors);

  if (arguments.checkConfig) {
    // Unknown variables count as errors in a check, while a normal run only warns of them and goes
    // on.
    errors.insert(errors.end(), unknownVariables.begin(), unknownVariables.end());
    Report(errors);
    if (!errors.empty()) return 64;
    std::fprintf(stderr, "vuro-board: the settings are good (%s)\n",
                 configFile.empty() ? "no settings file" : configFile.c_str());
    return 0;
  }
  if (!errors.empty()) {
    Report(errors);
    return 64;
  }
  for (const std::string& line : unknownVariables)
    std::fprintf(stderr, "vuro-board: %s and is ignored\n", line.c_str());

  board::ServerOptions options;
  options.host = settings.Text("host");
  options.port = static_cast<int>(settings.Number("port"));
  const std::string portFile = settings.Text("port-file");
  const auto given = [&](std::string_view name) { return settings.Find(name) != nullptr; };
  options.verify.vuro = given("vuro") ? fs::path(settings.Text("vuro")) : layout.game;
  options.verify.dataDir = given("data") ? fs::path(settings.Text("data")) : layout.data;
  options.site = given("site") ? fs::path(settings.Text("site")) : layout.site;
  if (given("work")) {
    options.verify.workDir = settings.Text("work");
  } else if (const std::string runtime = SystemdDirectory("RUNTIME_DIRECTORY"); !runtime.empty()) {
    options.verify.workDir = runtime;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    options.verify.workDir = tmp && *tmp ? tmp : "/tmp";
  }
  // The cores this process may run on, as nproc counts them.
  cpu_set_t allowed;
  // The affinity mask keeps a process confined to a few cores from starting a verifier for each
  // core of the machine. If the call fails hardware_concurrency stands in, and as that may return
  // 0 the result is held to at least 1.
  const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? std::max(1, CPU_COUNT(&allowed))
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.verifiers = given("verifiers") ? static_cast<int>(settings.Number("verifiers")) : cores;
  options.queue = given("queue") ? static_cast<size_t>(settings.Number("queue"))
                                 : static_cast<size_t>(options.verifiers) * 2;
  options.verify.limits.cpuSeconds = static_cast<int>(settings.Number("cpu-seconds"));
  options.verify.limits.wallSeconds = static_cast<int>(settings.Number("wall-seconds"));
  options.verify.pictureBytes = static_cast<size_t>(settings.Number("picture-kb")) << 10;
  // AddressSanitizer maps a very large shadow region, so a build with it passes 0 in place of
  // memory-mb. Elsewhere the number is widened before the shift: 4096 MB becomes 4294967296 bytes,
  // which 32 bits could not hold.
  options.verify.limits.memoryBytes = kAddressSanitizer ? 0 : static_cast<uint64_t>(settings.Number("memory-mb")) << 20;
  options.ratePerMinute = static_cast<double>(settings.Number("rate-per-minute"));
  options.rateBurst = static_cast<double>(settings.Number("rate-burst"));
  options.exemptLoopback = settings.Switch("rate-exempt-loopback");
  options.readsPerMinute = static_cast<double>(settings.Number("reads-per-minute"));
  // Ten seconds' worth of the rate, but at least one: 120 a minute gives 20, and 3 a minute gives
  // 1 rather than 0.5.
  options.readBurst = std::max(1.0, options.readsPerMinute / 6);
  options.connections = static_cast<int>(settings.Number("connections"));
  options.connectionsPerAddress = static_cast<int>(settings.Number("connections-per-address"));
  options.rateAddresses = static_cast<size_t>(settings.Number("rate-addresses"));
  options.requestSeconds = static_cast<int>(settings.Number("request-seconds"));
  options.idleSeconds = static_cast<int>(settings.Number("idle-seconds"));
  if (settings.Find("trusted-proxy"))
    for (const std::string& cidr : board::SplitList(settings.Text("trusted-proxy")))
      options.trustedProxies.push_back(*board::http::ParseCidr(cidr));

  std::string database = settings.Find("database") ? settings.Text("database") : std::string();
  // An empty setting counts as not given. The default is in systemd's state directory, else under
  // XDG_DATA_HOME, else under .local/share of HOME, or of the current folder when HOME is unset.
  if (database.empty()) {
    if (const std::string state = SystemdDirectory("STATE_DIRECTORY"); !state.empty()) {
      database = (fs::path(state) / "board.sqlite").string();
    } else {
      const char* data = std::getenv("XDG_DATA_HOME");
      const char* home = std::getenv("HOME");
      const fs::path base = data && *data ? fs::path(data) : fs::path(home ? home : ".") / ".local/share";
      std::error_code error;
      if (arguments.command != "backup") fs::create_directories(base / "vuro-taplimo", error);
      database = (base / "vuro-taplimo" / "board.sqlite").string();
    }
  }
  // Ends here, before the game and its data files are checked, so a backup needs neither.
  if (arguments.command == "backup") return Backup(database, arguments.operands.front());

  if (const auto refusal = board::PrepareVerifier(options.verify)) {
    std::fprintf(stderr, "vuro-board: %s\n", refusal->message.c_str());
    return refusal->exitCode;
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
  if (arguments.command == "reverify") {
    // This path comes before the signals are blocked below, so an interrupt from the terminal
    // still ends a long reverify.
    signal(SIGPIPE, SIG_IGN);
    try {
      const std::unique_ptr<board::Store> store = board::OpenStore(database);
      return ReverifyAll(*store, options.verify, options.verifiers, arguments.fillPictures);
    } catch (const board::StoreError& error) {
      std::fprintf(stderr, "vuro-board: %s\n", error.what());
      return 69;
    }
  }

  // Signals are taken by one thread of their own; every other thread,
  // started below, inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // A blocked signal stays pending, so a SIGTERM that arrives while the store opens or the port
  // binds is kept until sigwait takes it. A thread started before this line would lack the mask.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Declared outside the try and before server, which is given a reference to it, so it is
  // destroyed after server.
  std::unique_ptr<board::Store> store;
  try {
    store = board::OpenStore(database);
  } catch (const board::StoreError& error) {
    std::fprintf(stderr, "vuro-board: %s\n", error.what());
    return 69;
  }
  // Every connection is a descriptor: as many as the hard limit allows.
  rlimit files{};
  // An unprivileged process may raise its soft limit as far as the hard one. If either call fails
  // the server goes on with the limit it has.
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
    // Written beside the target and renamed over it, so a reader waiting for the file does not see
    // half a number. The stream is a temporary that ends with its statement, which closes the file
    // before the rename.
    const std::string temporary = portFile + ".tmp";
    std::error_code error;
    const bool written = static_cast<bool>(std::ofstream(temporary) << port << "\n");
    if (written) fs::rename(temporary, portFile, error);
    if (!written || error) {
      std::fprintf(stderr, "vuro-board: --port-file %s: cannot write it\n", portFile.c_str());
      return 73;
    }
  }
  // For PostgreSQL only the word postgresql is logged, so a password in the URL stays out of the
  // log.
  const bool postgres = IsPostgres(database);
  board::LogLine("listening on http://" + options.host + ":" + std::to_string(port) + "/ (" +
                 (postgres ? std::string("postgresql") : "sqlite " + database) + ", " +
                 std::to_string(options.verifiers) + " verifiers, queue " + std::to_string(options.queue) + ")");

  std::mutex runMutex;
  std::condition_variable runEnded;
  bool ran = false;
  std::thread waiter([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    board::LogLine(std::string("stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
    // A stop that comes before Run has begun listening is lost (the HTTP
    // library stops only a running server): asked again until Run returns.
    std::unique_lock lock(runMutex);
    // Stop is called with the lock released, so main can set ran meanwhile. wait_for sleeps up to
    // 50 ms and returns the value of ran: false sends the stop again, true ends the loop as soon
    // as Run has returned.
    do {
      lock.unlock();
      server.Stop();
      lock.lock();
    } while (!runEnded.wait_for(lock, std::chrono::milliseconds(50), [&] { return ran; }));
  });
  server.Run();
  {
    std::lock_guard lock(runMutex);
    // Set under the lock, so the waiter cannot miss it between testing ran and going to sleep.
    ran = true;
  }
  runEnded.notify_all();
  // Run ended by itself (not by a signal): let the waiter go.
  pthread_kill(waiter.native_handle(), SIGTERM);
  // The waiter calls into server, so it must finish before server is destroyed at the end of main;
  // a thread still joinable there would also end the process through std::terminate.
  waiter.join();
  board::LogLine("stopped");
  return 0;
}
