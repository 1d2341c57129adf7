/*
 * Gives the board tests their fixtures: a recorded game session, HTTP requests to a server on the
 * loopback address, small readers for its JSON, and the two server processes under test. A session
 * is made in two game runs, the first finding where a shot scores and the second firing it and
 * signing the result. Board and Postgres each start their process in the constructor and end it in
 * the destructor, so an object has to outlive the requests and URLs that depend on it. Setup
 * failures show up as a port of 0, a false ok() or a gtest failure, not as exceptions.
 */
#include "tests/board/board_support.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_game_common.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/run_vuro.h"

namespace boardtest {

namespace {

// One scoring shot, aimed as the game tests aim: a probe run ends the game
// at the shot's moment, its savegame gives the targets, and the shot goes
// at the centre of the first one drawn there. Per clock, once.
struct Aim {
  // x and y stay -1 until a candidate is found, and points stays 0 if none scores.
  int ms = 0, x = -1, y = -1, points = 0;
};

// The result is cached by clock string, so a second call with the same clock skips the probe run.
// A failed aim is cached too.
Aim AimFor(const std::string& clock) {
  static std::map<std::string, Aim> aims;
  if (const auto found = aims.find(clock); found != aims.end()) return found->second;
  using namespace e2egame;
  const GameData data = ReadGameData();
  Aim aim;
  aim.ms = MidFrame(4000);
  Script probe;
  probe.At(100, "key enter");   // the start-up's key prompt
  probe.At(2200, "key enter");  // START
  // Same moment as the shot in MakeSignedReplay, after the same two Enter presses, so the savegame
  // shows the targets as the shot will meet them.
  probe.At(aim.ms, "key esc");
  probe.At(aim.ms + 3000, "key esc");
  probe.At(aim.ms + 3500, "key up");
  probe.At(aim.ms + 3700, "key enter");
  vurotest::RunOptions options;
  options.clock = clock;
  options.script = probe.Text();
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<Placed> placed = NextPass(data, ReadSaveGame(run.dir / "vuro001.sav").targets);
  const std::vector<uint8_t> page = Compose(data, placed);
  for (const Placed& p : placed) {
    const int x = p.x + p.w / 2, y = p.y + p.h / 2;
    // Only centres with x from 7 to 311 and y from 40 to 195 count; others are passed over before
    // the page is indexed.
    if (x < 7 || x > 311 || y < 40 || y > 195) continue;
    const size_t at = static_cast<size_t>(y * kWidth + x);
    // A pixel equal to the backdrop means nothing visible is drawn at that centre, so the shot
    // goes elsewhere.
    if (page[at] == data.backdrop[at]) continue;
    aim.x = x;
    aim.y = y;
    aim.points = PredictShot(data, placed, x, y).points;
    // The first candidate with a positive forecast wins. Without one, x and y hold the last
    // candidate tried, and the check below reports it.
    if (aim.points > 0) break;
  }
  EXPECT_GT(aim.points, 0) << "no scoring target centre in reach at " << clock;
  return aims[clock] = aim;
}

// Serves as both body and header callback, appending because libcurl may deliver one reply in
// several pieces. Returning anything but the full byte count would make libcurl abort the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Read position in a body that is borrowed, not copied; the string must outlive the transfer.
struct Upload {
  const std::string* body;
  size_t at = 0;
};

// Hands out at most one buffer per call. Once `at` reaches the body's end it returns 0, which
// tells libcurl the upload is complete.
size_t Feed(char* data, size_t size, size_t count, void* in) {
  Upload& upload = *static_cast<Upload*>(in);
  const size_t length = std::min(size * count, upload.body->size() - upload.at);
  std::copy_n(upload.body->data() + upload.at, length, data);
  upload.at += length;
  return length;
}

// A null body makes a GET, any other a POST, even an empty one. HTTP error codes still count as a
// completed transfer and land in status; if the transfer itself fails, status stays 0 and body
// holds libcurl's error text.
Reply Request(int port, const std::string& path, const std::string* body,
              const std::vector<std::string>& extraHeaders = {}, bool chunked = false) {
  Reply reply;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_slist* headers = nullptr;
  Upload upload{body};
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: text/plain");
    // An empty value removes the header libcurl may add by itself, so the body goes out without
    // waiting for an interim 100 reply.
    headers = curl_slist_append(headers, "Expect:");
    for (const std::string& header : extraHeaders) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (chunked) {
      // The list is already set on the handle, but appending to a non-empty list keeps its head,
      // so this header is sent as well.
      headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, Feed);
      curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    } else {
      // libcurl keeps this pointer without copying, so the body must stay alive until the transfer
      // ends. The explicit size lets it contain zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
  } else if (!extraHeaders.empty()) {
    for (const std::string& header : extraHeaders) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  else
    reply.body = curl_easy_strerror(code);
  // Freed only after the transfer, since the handle refers to the list and does not own it.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

std::string Upper(std::string text) {
  // The cast matters: toupper is undefined for negative char values other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

fs::path ScratchDirectory(const std::string& name) { return vurotest::FreshDirectory("board-" + name); }

// Replays the probe's opening, then fires at the aimed point. The score and row come from the
// hiscore file the run leaves, and the score is checked against the forecast. If the name is not
// in the table, both stay 0.
SignedReplay MakeSignedReplay(const std::string& clock, const std::string& signature,
                              const std::optional<std::string>& startingTable) {
  vurotest::RunOptions options;
  options.clock = clock;
  options.dir = vurotest::GameDirectory("record-" + Upper(signature));
  // Has to be in place before the run, which then adds the new score to this table.
  if (startingTable) vurotest::WriteFile(options.dir / "vuro.his", *startingTable);
  const Aim aim = AimFor(clock);
  e2egame::Script script;
  script.At(100, "key enter");
  script.At(2200, "key enter");
  script.At(aim.ms, "mouse " + std::to_string(aim.x) + " " + std::to_string(aim.y));
  script.At(aim.ms, "button left down");
  script.At(aim.ms + 50, "button left up");
  script.At(aim.ms + 500, "key esc");  // the game ends: the signature prompt
  script.At(aim.ms + 1500, "type " + signature);
  // Enter waits longer for longer signatures: with three letters it comes 2000 ms after the shot,
  // 500 ms after typing starts.
  script.At(aim.ms + 1700 + 100 * static_cast<int>(signature.size()), "key enter");
  options.script = script.Text();
  options.env = {{"VURO_RECORD", "session.replay"}};
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 124) << run.err;  // the input ends at the signature's Enter
  SignedReplay replay;
  replay.text = vurotest::ReadFile(run.dir / "session.replay");
  const std::string table = vurotest::ReadFile(run.dir / "vuro.his");
  // The first matching row wins, so a starting table should not already hold this signature. The
  // comparison is in upper case, whatever case was typed.
  for (int k = 1; k <= 10; ++k)
    if (hiscorefile::ReadEntry(table, k).name == Upper(signature)) {
      replay.score = hiscorefile::ReadEntry(table, k).score;
      replay.row = k;
      break;
    }
  EXPECT_EQ(replay.score, aim.points) << "the shot scored otherwise than its aim foretold";
  return replay;
}

// Tests the prefix only at line starts. With "ab\ncd\nef" and prefix "cd" the result is "ab\n";
// without a match the whole replay comes back.
std::string CutAt(const std::string& replay, const std::string& prefix) {
  size_t at = 0;
  while (at < replay.size()) {
    if (replay.compare(at, prefix.size(), prefix) == 0) return replay.substr(0, at);
    const size_t end = replay.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return replay;
}

Reply Post(int port, const std::string& path, const std::string& body) { return Request(port, path, &body); }
Reply Get(int port, const std::string& path) { return Request(port, path, nullptr); }
Reply GetWith(int port, const std::string& path, const std::vector<std::string>& headers) {
  return Request(port, path, nullptr, headers);
}
Reply PostRaw(int port, const std::string& path, const std::string& body, const std::vector<std::string>& headers,
              bool chunked) {
  return Request(port, path, &body, headers, chunked);
}

// libcurl calls this once per header line, line ending included. "Retry-After: 5\r\n" stores "5";
// a later header of that name replaces the value, and other lines leave it alone.
size_t KeepRetryAfter(char* data, size_t size, size_t count, void* into) {
  std::string line(data, size * count);
  std::string name = line.substr(0, line.find(':'));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "retry-after") {
    std::string value = line.substr(line.find(':') + 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
    *static_cast<std::string*>(into) = value;
  }
  return size * count;
}

// "120" passes; an empty value, "-1" and the HTTP date form do not.
bool DelaySeconds(const std::string& value) {
  return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
}

namespace {

// The number after `key` at or after `from`; `from` moves past it.
long long NumberAfter(const std::string& json, const std::string& key, size_t& from) {
  const size_t at = json.find(key, from);
  // The comma expression sets `from` to npos and returns -1, so callers can tell that the key was
  // missing.
  if (at == std::string::npos) return from = std::string::npos, -1;
  size_t end = at + key.size();
  const long long value = std::strtoll(json.c_str() + end, nullptr, 10);
  while (end < json.size() && (json[end] == '-' || std::isdigit(static_cast<unsigned char>(json[end])))) ++end;
  from = end;
  return value;
}

}  // namespace

// Scans text instead of parsing JSON, so it relies on compact output with the fields in the order
// rank, id, name, score. `at` moves forward through each entry, and the next search starts behind
// its score.
std::vector<Entry> EntriesOf(const std::string& json) {
  std::vector<Entry> entries;
  for (size_t at = json.find("{\"rank\":"); at != std::string::npos; at = json.find("{\"rank\":", at)) {
    Entry entry;
    entry.rank = NumberAfter(json, "\"rank\":", at);
    entry.id = NumberAfter(json, "\"id\":", at);
    const size_t name = json.find("\"name\":\"", at) + 8;
    // The name ends where the score key begins, not at the next quote, so an escaped quote inside
    // it does not cut it short. Escapes are kept as they are, not decoded.
    at = json.find("\",\"score\":", name);
    if (at == std::string::npos) break;
    entry.name = json.substr(name, at - name);
    entry.score = NumberAfter(json, "\"score\":", at);
    entries.push_back(entry);
    if (at == std::string::npos) break;
  }
  return entries;
}

// Takes the first "total" in the text; -1 if there is none.
long long TotalOf(const std::string& json) {
  size_t at = 0;
  return NumberAfter(json, "\"total\":", at);
}

std::vector<std::string> BoardArgs(const fs::path& database, std::vector<std::string> more) {
  std::vector<std::string> args = {"--port",      "0",
                                   "--database",  database.string(),
                                   "--vuro",      VURO_BINARY,
                                   "--data",      VURO_DATA_DIR,
                                   "--site",      "",
                                   "--verifiers", "2",
                                   "--work",      ScratchDirectory("work").string()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Blocks until the server reports its port or its stderr closes. In the latter case port() stays 0
// and Log() holds what was written.
Board::Board(std::vector<std::string> args) {
  int pipes[2];
  // Close-on-exec keeps the pipe's own descriptors out of the server; the dup2 copy on stderr
  // survives exec.
  if (pipe2(pipes, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {VURO_BOARD_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // These point into argv's strings, so argv must not change from here to execv.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipes[1], 2);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  // While the parent held this write end open, reading would never reach end of file after the
  // server exits.
  close(pipes[1]);
  // The port is read from the line the server writes once it listens.
  FILE* in = fdopen(pipes[0], "r");
  char line[4096];
  const std::string listening = "listening on http://127.0.0.1:";
  while (std::fgets(line, sizeof line, in)) {
    log_ += line;
    if (const char* at = std::strstr(line, listening.c_str())) {
      port_ = std::atoi(at + listening.size());
      break;
    }
  }
  // Goes on reading from the same FILE, so lines already buffered are not lost and the server
  // cannot stall on a full pipe. The thread closes the stream; from here on log_ needs the mutex.
  reader_ = std::thread([this, in] {
    char text[4096];
    while (std::fgets(text, sizeof text, in)) {
      std::lock_guard lock(mutex_);
      log_ += text;
    }
    std::fclose(in);
  });
}

int Board::Stop() {
  // Also guards the kill: a pid of -1 would signal every process the user is allowed to signal.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Marks the child as reaped, so the destructor does not signal a pid that may have been reused.
  // A second Stop returns -1.
  pid_ = -1;
  // The reader ends at end of file, so after the join the log is complete.
  if (reader_.joinable()) reader_.join();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Board::~Board() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Needed even after a failed start, because destroying a joinable std::thread terminates the
  // program.
  if (reader_.joinable()) reader_.join();
}

std::string Board::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

// Sets ok_ only after every step has succeeded; the tests can read error() otherwise.
Postgres::Postgres() {
  const fs::path bin = "/usr/lib/postgresql/15/bin";
  if (!fs::exists(bin / "initdb")) {
    error_ = "PostgreSQL 15 is not installed (" + (bin / "initdb").string() + ")";
    return;
  }
  // The server refuses to run as root: the cluster belongs to `postgres`
  // (or `nobody`), in a folder of its own that it can reach.
  char pattern[] = "/tmp/vuro-board-pg-XXXXXX";
  if (!mkdtemp(pattern)) return;
  dir_ = pattern;
  if (geteuid() == 0) {
    user_ = std::system("getent passwd postgres >/dev/null") == 0 ? "postgres" : "nobody";
    // mkdtemp creates the folder for its owner alone, so the other user could not enter it without
    // this.
    const std::string chown = "chown " + user_ + " " + dir_.string();
    if (std::system(chown.c_str()) != 0) {
      error_ = "cannot give " + dir_.string() + " to " + user_;
      return;
    }
  }
  const std::string data = (dir_ / "data").string();
  if (!Run({(bin / "initdb").string(), "-D", data, "-U", "board", "-A", "trust", "--no-sync", "-E", "UTF8",
            "--locale=C"})) {
    error_ = "initdb failed: " + vurotest::ReadFile(dir_ / "command.log");
    return;
  }
  // -w waits until the server accepts connections. The -o options put the socket in dir_, turn TCP
  // off and skip fsync, which throwaway data does not need.
  if (!Run({(bin / "pg_ctl").string(), "start", "-w", "-D", data, "-l", (dir_ / "server.log").string(), "-o",
            "-k " + dir_.string() + " -c listen_addresses= -F"})) {
    error_ = "pg_ctl start failed: " + vurotest::ReadFile(dir_ / "server.log");
    return;
  }
  ok_ = true;
}

Postgres::~Postgres() {
  // Immediate mode skips the orderly shutdown, as the data is deleted next. The result is ignored,
  // so a server the test has already stopped does no harm here.
  if (ok_) Run({"/usr/lib/postgresql/15/bin/pg_ctl", "stop", "-m", "immediate", "-w", "-D", (dir_ / "data").string()});
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

// Creates the database, so each name can be used once per cluster. The folder goes into the host
// parameter because libpq takes a host starting with a slash as a socket directory.
std::string Postgres::Url(const std::string& database) {
  if (!Run({"/usr/lib/postgresql/15/bin/createdb", "-h", dir_.string(), "-U", "board", database}))
    ADD_FAILURE() << "createdb: " << vurotest::ReadFile(dir_ / "command.log");
  return "postgresql:///" + database + "?host=" + dir_.string() + "&user=board";
}

bool Postgres::Restart() {
  const std::string data = (dir_ / "data").string();
  return Run({"/usr/lib/postgresql/15/bin/pg_ctl", "restart", "-m", "fast", "-w", "-D", data, "-l",
              (dir_ / "server.log").string(), "-o", "-k " + dir_.string() + " -c listen_addresses= -F"});
}

bool Postgres::Stop() {
  return Run({"/usr/lib/postgresql/15/bin/pg_ctl", "stop", "-m", "fast", "-w", "-D", (dir_ / "data").string()});
}

// The options are repeated because they are not stored in the cluster's configuration; without the
// same socket folder, URLs handed out earlier would stop working.
bool Postgres::Start() {
  return Run({"/usr/lib/postgresql/15/bin/pg_ctl", "start", "-w", "-D", (dir_ / "data").string(), "-l",
              (dir_ / "server.log").string(), "-o", "-k " + dir_.string() + " -c listen_addresses= -F"});
}

// Waits for the command and returns true only for exit status 0. Each call truncates command.log,
// so an error has to be read before the next call. Programs need full paths, since execv does not
// search PATH.
bool Postgres::Run(const std::vector<std::string>& command) {
  std::vector<std::string> argv;
  // user_ is set only when the tests run as root, which runuser needs to switch users without a
  // password.
  if (!user_.empty()) argv = {"/usr/sbin/runuser", "-u", user_, "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const std::string log = (dir_ / "command.log").string();
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before runuser switches users, so the command inherits a writable log whoever owns
    // the file.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    // The other user may have no access to the tests' working directory.
    if (chdir("/") != 0) _exit(127);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace boardtest
