// Three vuro-board servers on one PostgreSQL behind nginx, run with the
// shipped configuration (packaging/nginx/vuro-board.conf), while a server
// is killed during a verification, the database restarts and a server is
// cut from it. Afterwards every game answered 201 is one entry, and every
// server shows the same table.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/board/board_support.h"

namespace {

namespace fs = boardtest::fs;
using boardtest::Board;
using namespace std::chrono_literals;

const char* const kClock = "1998-03-05 12:00:00";
const char* const kNginx = "/usr/sbin/nginx";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` until it holds or `limit` passes: waits for what the
// servers show, never for a fixed time.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

struct Answer {
  long status = 0;  // 0: no answer
  std::string body;
  std::string retryAfter;
};

size_t Collect(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// One request from the loopback address `from` (127.0.0.x: a player of
// its own as nginx sees it); a body makes it a submission.
Answer Request(int port, const std::string& path, const std::string* body, const std::string& from = "127.0.0.1",
               const std::vector<std::string>& extra = {}) {
  Answer answer;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  const std::string interface = "host!" + from;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_INTERFACE, interface.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, boardtest::KeepRetryAfter);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.retryAfter);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_slist* headers = nullptr;
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: text/plain");
    headers = curl_slist_append(headers, "Expect:");
    for (const std::string& header : extra) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

Answer Submit(int port, const std::string& replay, const std::string& from = "127.0.0.1",
              const std::vector<std::string>& extra = {}) {
  return Request(port, "/api/entries", &replay, from, extra);
}

long Status(int port, const std::string& path) { return Request(port, path, nullptr).status; }

// What the game's sender does with a replay in unsent/: sends the same
// bytes again after no answer, 408, 429 or any 5xx, and stops at 201 or a
// refusal. Every answer is kept.
std::vector<Answer> SendLikeTheGame(int port, const std::string& replay, const std::string& from) {
  std::vector<Answer> answers;
  for (int attempt = 0; attempt < 12; ++attempt) {
    answers.push_back(Submit(port, replay, from));
    const long status = answers.back().status;
    if (!(status == 0 || status == 408 || status == 429 || status >= 500)) break;
  }
  return answers;
}

// nginx as an unprivileged master in a scratch prefix, with the shipped
// configuration's upstream and listener pointed at the test's ports.
class Nginx {
 public:
  explicit Nginx(const std::vector<int>& servers) {
    if (!fs::exists(kNginx)) {
      error_ = std::string(kNginx) + " is not installed (tools/packages.sh installs it)";
      return;
    }
    char pattern[] = "/tmp/vuro-board-nginx-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    std::string site = ReadAll(fs::path(VURO_SOURCE_DIR) / "packaging/nginx/vuro-board.conf");
    // The shipped upstream's server lines give way to the test's servers,
    // with the same options.
    const std::string serverLine = "\n    server 127.0.0.1:877";
    std::string options;
    for (size_t at = site.find(serverLine); at != std::string::npos; at = site.find(serverLine)) {
      const size_t end = site.find(';', at);
      const std::string line = site.substr(at, end + 1 - at);
      options = line.substr(line.find(' ', serverLine.size()), line.size() - 1 - line.find(' ', serverLine.size()));
      site.erase(at, line.size());
    }
    const size_t upstreamAt = site.find("upstream vuro_board {");
    if (options.empty() || upstreamAt == std::string::npos) {
      error_ = "the shipped configuration has no upstream vuro_board of servers 127.0.0.1:877N";
      shapeless_ = true;
      return;
    }
    std::string upstream;
    for (int port : servers) upstream += "\n    server 127.0.0.1:" + std::to_string(port) + options + ";";
    site.insert(upstreamAt + 21, upstream);
    port_ = FreePort();
    for (const std::string listen : {"    listen 80;\n", "    listen [::]:80;\n"}) {
      const size_t at = site.find(listen);
      if (at == std::string::npos) {
        error_ = "the shipped configuration has no '" + listen.substr(4, listen.size() - 5) + "'";
        shapeless_ = true;
        return;
      }
      site.replace(at, listen.size(),
                   listen.find("::") == std::string::npos ? "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
                                                          : "");
    }
    const std::string d = dir_.string();
    std::ofstream(dir_ / "site.conf") << site;
    std::ofstream(dir_ / "nginx.conf") << "daemon off;\nworker_processes 1;\npid " << d << "/nginx.pid;\nerror_log "
                                       << d
                                       << "/error.log info;\nevents { worker_connections 512; }\nhttp {\n  access_log "
                                       << d << "/access.log;\n  client_body_temp_path " << d
                                       << "/body;\n  proxy_temp_path " << d << "/proxy;\n  fastcgi_temp_path " << d
                                       << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n  scgi_temp_path " << d
                                       << "/scgi;\n  include " << d << "/site.conf;\n}\n";
    std::vector<std::string> argv;
    // As root the master runs as nobody, as any user's nginx would.
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    if (nobody && chown(d.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      error_ = "cannot give " + d + " to nobody";
      return;
    }
    argv = {kNginx, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"};
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (nobody && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
        _exit(126);
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    const bool up = Eventually(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
          }
          return Accepts(port_);
        },
        30s);
    if (!up || pid_ < 0) {
      error_ = "nginx did not start: " + ReadAll(dir_ / "error.log");
      return;
    }
    ok_ = true;
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }
  // The shipped file no longer has the lines the test rewrites: a fault,
  // not a machine without nginx.
  bool shapeless() const { return shapeless_; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string Log() const { return ReadAll(dir_ / "error.log"); }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
  bool shapeless_ = false;
  std::string error_;
};

// A relay between one server and PostgreSQL's socket: the server's URL
// names the relay's folder as its host. Cut() closes every connection it
// carries and refuses new ones, as a database gone from that server's
// network would (with resets; a silent drop would only take longer, to
// the connections' timeouts).
class DatabaseRelay {
 public:
  explicit DatabaseRelay(fs::path target) : target_(std::move(target) / ".s.PGSQL.5432") {
    // A short path: a socket's name has at most 107 bytes.
    char pattern[] = "/tmp/vuro-board-relay-XXXXXX";
    if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp";
    dir_ = pattern;
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(dir_ / ".s.PGSQL.5432");
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0)
      ADD_FAILURE() << "the relay cannot listen in " << dir_;
    if (pipe2(wake_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~DatabaseRelay() {
    stopping_ = true;
    Cut();
    if (write(wake_[1], "x", 1) != 1) ADD_FAILURE() << "cannot wake the relay";
    acceptor_.join();
    for (std::thread& pump : pumps_) pump.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // The server's URL: `url` with the relay's folder as the host.
  std::string Through(const std::string& url) const {
    const std::string host = "host=";
    const size_t at = url.find(host) + host.size();
    return url.substr(0, at) + dir_.string() + url.substr(url.find('&', at));
  }
  void Cut() {
    std::lock_guard lock(mutex_);
    cut_ = true;
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  void Restore() {
    std::lock_guard lock(mutex_);
    cut_ = false;
  }

 private:
  static sockaddr_un Address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
  }
  void Accept() {
    for (;;) {
      pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(waits, 2, -1) < 0) continue;
      if (stopping_) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un address = Address(target_);
      std::lock_guard lock(mutex_);
      if (cut_ || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(server);
        continue;
      }
      open_.push_back(client);
      open_.push_back(server);
      pumps_.emplace_back([this, client, server] { Pump(client, server); });
    }
  }
  void Pump(int a, int b) {
    char buffer[65536];
    for (;;) {
      pollfd waits[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(waits, 2, -1) < 0) break;
      bool done = false;
      for (int k = 0; k < 2 && !done; ++k) {
        if (!waits[k].revents) continue;
        const ssize_t got = read(waits[k].fd, buffer, sizeof buffer);
        if (got <= 0) {
          done = true;
          break;
        }
        for (ssize_t sent = 0; sent < got;) {
          const ssize_t put = write(waits[1 - k].fd, buffer + sent, static_cast<size_t>(got - sent));
          if (put <= 0) {
            done = true;
            break;
          }
          sent += put;
        }
      }
      if (done) break;
    }
    std::lock_guard lock(mutex_);
    std::erase(open_, a);
    std::erase(open_, b);
    close(a);
    close(b);
  }

  fs::path target_, dir_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  bool cut_ = false;
  std::vector<int> open_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

std::vector<std::string> ServerArgs(const std::string& url, const fs::path& work, std::vector<std::string> more) {
  std::vector<std::string> args = boardtest::BoardArgs(url, {"--verifiers", "1", "--work", work.string(),
                                                             "--trusted-proxy", "127.0.0.1/32"});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The signatures of the games sent, one a loopback address of its own.
std::vector<boardtest::SignedReplay> Record(const std::vector<std::string>& names) {
  std::vector<boardtest::SignedReplay> replays{boardtest::MakeSignedReplay(kClock, names[0])};  // aims once
  std::vector<std::future<boardtest::SignedReplay>> rest;
  for (size_t i = 1; i < names.size(); ++i)
    rest.push_back(std::async(std::launch::async, [&, i] { return boardtest::MakeSignedReplay(kClock, names[i]); }));
  for (auto& replay : rest) replays.push_back(replay.get());
  return replays;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(BoardProxy, ThreeServersBehindNginxKeepOneTableThroughFaults) {
  boardtest::Postgres postgres;
  ASSERT_TRUE(postgres.ok()) << postgres.error();
  const std::string url = postgres.Url("world");
  DatabaseRelay relay(postgres.SocketDirectory());
  const std::vector<std::string> names = {"ann", "bob", "cid", "dan", "jon", "kay", "eve", "fay", "gus", "hal", "ivy"};
  const std::vector<boardtest::SignedReplay> replays = Record(names);
  std::map<std::string, std::string> from;  // a player's address, by name
  for (size_t i = 0; i < names.size(); ++i) from[names[i]] = "127.0.0." + std::to_string(10 + i);

  // Rates high enough for the test; the limits have a test of their own.
  const std::vector<std::string> rates = {"--rate-per-minute", "6000", "--rate-burst", "1000"};
  std::vector<fs::path> work;
  std::vector<std::vector<std::string>> args;
  std::vector<std::unique_ptr<Board>> servers;
  for (int k = 0; k < 3; ++k) {
    work.push_back(boardtest::ScratchDirectory("proxy-work-" + std::to_string(k)));
    args.push_back(ServerArgs(k == 2 ? relay.Through(url) : url, work[k], rates));
    servers.push_back(std::make_unique<Board>(args[k]));
    ASSERT_GT(servers[k]->port(), 0) << servers[k]->Log();
  }
  std::vector<int> ports;
  for (auto& server : servers) ports.push_back(server->port());
  Nginx nginx(ports);
  ASSERT_FALSE(nginx.shapeless()) << nginx.error();
  if (!nginx.ok()) GTEST_SKIP() << "nginx cannot run here: " << nginx.error();
  const int front = nginx.port();

  auto replayOf = [&](const std::string& name) -> const std::string& {
    return replays[static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin())].text;
  };
  std::map<std::string, int> created;  // 201 answers, by name
  auto sendAll = [&](const std::vector<std::string>& batch) {
    for (const std::string& name : batch) {
      const std::vector<Answer> answers = SendLikeTheGame(front, replayOf(name), from[name]);
      ASSERT_EQ(answers.back().status, 201) << name << ": " << answers.back().body << nginx.Log();
      for (const Answer& answer : answers) {
        if (answer.status == 503) {
          EXPECT_TRUE(boardtest::DelaySeconds(answer.retryAfter)) << name << ": " << answer.body;
        }
      }
      ++created[name];
    }
  };

  // Plain traffic: each server takes its turn.
  sendAll({"ann", "bob", "cid"});

  // SIGKILL while a verification runs: nginx does not pass the POST on,
  // the game's resend of the same bytes lands once. The kill follows the
  // verification's scratch folder at once; should a busy machine let the
  // verification end first (201), the next game tries again.
  bool killedDuring = false;
  for (const char* name : {"dan", "jon", "kay"}) {
    if (killedDuring) {
      sendAll({name});
      continue;
    }
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::map<int, int> serverOf;
    for (int k = 0; k < 3; ++k) serverOf[inotify_add_watch(watch, work[k].c_str(), IN_CREATE)] = k;
    auto first = std::async(std::launch::async, [&] { return Submit(front, replayOf(name), from[name]); });
    pollfd wait{watch, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 60000), 1) << "no verification started";
    alignas(inotify_event) char event[4096];
    ASSERT_GT(read(watch, event, sizeof event), 0);
    const int killed = serverOf[reinterpret_cast<inotify_event*>(event)->wd];
    ASSERT_EQ(kill(servers[killed]->pid(), SIGKILL), 0);
    close(watch);
    const Answer lost = first.get();
    if (lost.status == 201) {
      ++created[name];
    } else {
      EXPECT_EQ(lost.status, 502) << lost.body;
      killedDuring = true;
      sendAll({name});
    }
    // Back on its port; its scratch folders go at start.
    servers[killed].reset();
    std::vector<std::string> again = args[killed];
    again.insert(again.end(), {"--port", std::to_string(ports[killed])});
    servers[killed] = std::make_unique<Board>(again);
    ASSERT_EQ(servers[killed]->port(), ports[killed]) << servers[killed]->Log();
  }
  EXPECT_TRUE(killedDuring) << "three kills came after the answer: nginx passed the POSTs on to another "
                               "server, or the kills came late";

  // PostgreSQL stopped: every server says not ready, submissions are
  // "later" (kept in unsent/); started again, the same servers serve.
  ASSERT_TRUE(postgres.Stop());
  for (auto& server : servers) {
    ASSERT_TRUE(Eventually([&] { return Status(server->port(), "/readyz") == 503; })) << server->Log();
  }
  for (const char* name : {"eve", "fay"}) {
    const Answer later = Submit(front, replayOf(name), from[name]);
    EXPECT_EQ(later.status, 503) << name << ": " << later.body;
    EXPECT_TRUE(boardtest::DelaySeconds(later.retryAfter)) << name << ": Retry-After '" << later.retryAfter << "'";
  }
  EXPECT_EQ(Status(servers[0]->port(), "/healthz"), 200);
  ASSERT_TRUE(postgres.Start());
  for (auto& server : servers) {
    ASSERT_TRUE(Eventually([&] { return Status(server->port(), "/readyz") == 200; })) << server->Log();
  }
  sendAll({"eve", "fay"});  // from unsent/, at the game's next start

  // One server cut from the database: it alone is not ready and says
  // "later"; the game's resends find the others.
  relay.Cut();
  ASSERT_TRUE(Eventually([&] { return Status(servers[2]->port(), "/readyz") == 503; })) << servers[2]->Log();
  EXPECT_EQ(Status(servers[0]->port(), "/readyz"), 200);
  EXPECT_EQ(Status(servers[1]->port(), "/readyz"), 200);
  const Answer cut = Submit(servers[2]->port(), replayOf("gus"), "127.0.0.1");
  EXPECT_EQ(cut.status, 503) << cut.body;
  EXPECT_TRUE(boardtest::DelaySeconds(cut.retryAfter)) << "Retry-After '" << cut.retryAfter << "'";
  sendAll({"gus", "hal", "ivy"});
  relay.Restore();
  ASSERT_TRUE(Eventually([&] { return Status(servers[2]->port(), "/readyz") == 200; })) << servers[2]->Log();

  // One table: each game answered 201 once, the same ranks everywhere.
  const std::string table = Request(servers[0]->port(), "/api/entries?limit=100", nullptr).body;
  const std::vector<boardtest::Entry> entries = boardtest::EntriesOf(table);
  EXPECT_EQ(boardtest::TotalOf(table), static_cast<long long>(names.size())) << table;
  for (const std::string& name : names) {
    EXPECT_EQ(created[name], 1) << name;
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == Upper(name); }), 1)
        << name << " in " << table;
  }
  for (auto& server : servers) {
    const std::string theirs = Request(server->port(), "/api/entries?limit=100", nullptr).body;
    EXPECT_EQ(boardtest::EntriesOf(theirs), entries) << "port " << server->port();
  }
  for (auto& server : servers) EXPECT_EQ(server->Stop(), 0) << server->Log();
}

// The rate limit behind nginx counts players: two addresses, two buckets,
// and an X-Forwarded-For a player makes up does not give it a new one.
// And the shipped body limit is the servers' own.
TEST(BoardProxy, TheRateLimitBehindNginxCountsPlayers) {
  const fs::path dir = boardtest::ScratchDirectory("proxy-rate");
  Board server(ServerArgs((dir / "board.sqlite").string(), dir, {"--rate-per-minute", "1", "--rate-burst", "2"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  Nginx nginx({server.port()});
  ASSERT_FALSE(nginx.shapeless()) << nginx.error();
  if (!nginx.ok()) GTEST_SKIP() << "nginx cannot run here: " << nginx.error();
  const std::string junk = "not a replay";
  for (int k = 0; k < 2; ++k) EXPECT_EQ(Submit(nginx.port(), junk, "127.0.0.2").status, 422);
  const Answer limited = Submit(nginx.port(), junk, "127.0.0.2");
  EXPECT_EQ(limited.status, 429) << limited.body;
  EXPECT_NE(limited.body.find("\"error\""), std::string::npos) << "not the server's answer: " << limited.body;
  EXPECT_EQ(Submit(nginx.port(), junk, "127.0.0.3").status, 422);  // a bucket of its own
  for (const std::string forged : {"10.9.9.9", "127.0.0.1", "10.9.9.9, 127.0.0.4"})
    EXPECT_EQ(Submit(nginx.port(), junk, "127.0.0.2", {"X-Forwarded-For: " + forged}).status, 429) << forged;
  EXPECT_EQ(server.Log().find("not a --trusted-proxy"), std::string::npos) << server.Log();
  // nginx holds the body to the servers' 1 MiB itself.
  EXPECT_EQ(Submit(nginx.port(), std::string((1 << 20) + 1, 'x'), "127.0.0.5").status, 413);
  EXPECT_EQ(Submit(nginx.port(), std::string(1 << 20, 'x'), "127.0.0.5").status, 422);
  EXPECT_EQ(server.Stop(), 0) << server.Log();
}

}  // namespace
