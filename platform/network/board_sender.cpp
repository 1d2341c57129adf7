#include "platform/network/board_sender.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/settings_file.h"
#include "platform/network/board_answer.h"
#include "platform/network/board_limits.h"
#include "platform/network/gzip_body.h"

namespace worldtable {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMaxWaitMs = 60000;
// A verification may take the server a while; the game never waits for it.
constexpr long kPostTimeoutMs = 120000;
constexpr long kGetTimeoutMs = 15000;
constexpr long kConnectTimeoutMs = 15000;

struct Sender {
  SenderSettings settings;
  Notify notify = nullptr;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  struct Waiting {
    std::string name;                    // in unsent/
    std::optional<Signature> signature;  // none for a replay of an earlier run
  };
  std::deque<Waiting> queue;  // oldest first
  bool busy = false;              // a replay is being sent
  bool stopping = false;          // no more replays will come
  std::atomic<bool> abandon{false};
  bool running = false;
  unsigned counter = 0;
};

Sender sender;

void Tell(const std::string& line) {
  if (sender.notify != nullptr) sender.notify(line);
}

bool ReadWhole(const fs::path& path, std::string& bytes, size_t limit) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes.assign(limit + 1, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

// Written under a dot name, then renamed: a reader never sees half a file.
// No fsync: the game's thread writes these, and a replay is the player's
// extra, not the game's data.
bool WriteWhole(const fs::path& path, std::string_view bytes) {
  const fs::path part = path.parent_path() / ("." + path.filename().string() + ".part");
  FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

// The answer's body, no more of it than an answer can need.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  const size_t bytes = size * count;
  if (body->size() + bytes > kMaxAnswerBytes) return 0;  // libcurl ends the transfer
  body->append(data, bytes);
  return bytes;
}

struct Transfer {
  long status = 0;  // 0: no answer
  std::string body;
  std::string failure;  // why there was no answer
  bool abandoned = false;
};

// One request through the multi interface, so that the end of the program
// can wake it and leave at once.
Transfer Perform(const std::string& url, const std::string* post, long timeoutMs) {
  Transfer transfer;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    transfer.failure = "libcurl cannot start a transfer";
    return transfer;
  }
  curl_slist* headers = nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxAnswerBytes));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.body);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "vuro-taplimo/1.0");
  if (post != nullptr) {
    headers = curl_slist_append(headers, "Content-Type: text/plain; charset=utf-8");
    headers = curl_slist_append(headers, "Content-Encoding: gzip");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
  }
  curl_multi_add_handle(sender.multi, easy);
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(sender.multi, &running) != CURLM_OK) {
      transfer.failure = "libcurl failed";
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(sender.multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (sender.abandon) {
      transfer.abandoned = true;
      transfer.failure = "the program ended first";
      break;
    }
    curl_multi_poll(sender.multi, nullptr, 0, 1000, nullptr);
  }
  if (done) {
    if (result == CURLE_OK)
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.status);
    else
      transfer.failure = curl_easy_strerror(result);
  }
  curl_multi_remove_handle(sender.multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  if (transfer.status == 0) transfer.body.clear();
  return transfer;
}

void Refuse(const std::string& name, const std::string& reason) {
  std::error_code error;
  fs::create_directories(kRefusedFolder, error);
  // Another game in this folder may have moved it first.
  fs::rename(fs::path(kUnsentFolder) / name, fs::path(kRefusedFolder) / name, error);
  if (!error) WriteWhole(fs::path(kRefusedFolder) / (fs::path(name).stem().string() + ".reason"), reason + "\n");
}

void SendOne(const std::string& name, const std::optional<Signature>& signature) {
  const fs::path path = fs::path(kUnsentFolder) / name;
  std::string replay;
  // Another game in this folder may have sent it meanwhile.
  if (!ReadWhole(path, replay, kMaxReplayBytes)) return;
  // Sent compressed: the table takes 8 MiB of replay in 1 MiB of body.
  const std::optional<std::string> body = replay.size() <= kMaxReplayBytes ? Gzip(replay) : std::string();
  if (!body) return;  // no memory now: it waits for a later start
  if (body->empty() || body->size() > kMaxBodyBytes) {
    Refuse(name, "not sent: more than the world table takes (8 MiB, 1 MiB compressed)");
    Tell("world table: the replay is too long to send; it is kept in unsent/refused/");
    return;
  }
  const Transfer answer = Perform(sender.settings.url + "/api/entries", &*body, kPostTimeoutMs);
  if (answer.abandoned) return;
  const std::string status = "status " + std::to_string(answer.status);
  switch (FateOf(answer.status)) {
    case Fate::kAccepted: {
      std::error_code error;
      fs::remove(path, error);
      const std::optional<int64_t> rank = RankOfSigned(answer.body, signature);
      if (!rank) {
        Tell("world table: the replay was taken");
        return;
      }
      const Transfer table = Perform(sender.settings.url + "/api/entries?limit=1", nullptr, kGetTimeoutMs);
      const std::optional<int64_t> total = table.status == 200 ? TotalEntries(table.body) : std::nullopt;
      // The total may lag behind the rank (another server, a race): never less.
      Tell("world rank " + std::to_string(*rank) +
           (total ? " of " + std::to_string(std::max(*total, *rank)) : std::string()));
      return;
    }
    case Fate::kRefused: {
      const std::string reason = ErrorReason(answer.body);
      Refuse(name, status + (reason.empty() ? "" : ": " + reason));
      Tell("world table refused the replay (" + status + (reason.empty() ? "" : ": " + reason) +
           "); it is kept in unsent/refused/");
      return;
    }
    case Fate::kRetry: {
      const std::string said = ErrorReason(answer.body);
      const std::string reason = answer.status == 0 ? answer.failure : status + (said.empty() ? "" : ": " + said);
      Tell("world table not reached (" + reason + "); the replay waits in unsent/ for the next start");
      return;
    }
  }
}

void Work() {
  for (;;) {
    Sender::Waiting next;
    {
      std::unique_lock lock(sender.mutex);
      sender.busy = false;
      sender.changed.notify_all();
      sender.changed.wait(lock, [] { return sender.abandon || sender.stopping || !sender.queue.empty(); });
      if (sender.abandon || sender.queue.empty()) return;
      next = std::move(sender.queue.front());
      sender.queue.pop_front();
      sender.busy = true;
    }
    SendOne(next.name, next.signature);
  }
}

// Replays of earlier runs, oldest first: their names start with the time.
std::vector<std::string> WaitingNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(kUnsentFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.empty() || name[0] == '.' || it->path().extension() != ".replay" ||
        !fs::is_regular_file(it->symlink_status(ignored)))
      continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool ReadSenderSettings(SenderSettings& settings, std::string& error) {
  SenderSettings read;
  const char* url = machine::Setting("VURO_BOARD");
  if (url != nullptr && *url != '\0' && !ParseBoardUrl(url, read.url, error)) return false;
  const char* wait = machine::Setting("VURO_BOARD_WAIT");
  if (wait != nullptr && *wait != '\0') {
    const std::string_view text = wait;
    int64_t ms = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || ms > kMaxWaitMs) {
      error = "VURO_BOARD_WAIT: '" + std::string(text) + "' is not a number of milliseconds from 0 to 60000";
      return false;
    }
    read.waitMs = ms;
  }
  settings = read;
  return true;
}

void StartSender(const SenderSettings& settings, Notify notify) {
  if (sender.running || settings.url.empty()) return;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || (sender.multi = curl_multi_init()) == nullptr) {
    std::fputs("vuro: VURO_BOARD: libcurl cannot start; no replay is sent\n", stderr);
    return;
  }
  sender.settings = settings;
  sender.notify = notify;
  std::error_code error;
  fs::create_directories(kUnsentFolder, error);
  std::vector<std::string> waiting = WaitingNames();
  if (waiting.size() > static_cast<size_t>(kResendPerStart)) waiting.resize(kResendPerStart);
  for (std::string& name : waiting) sender.queue.push_back({std::move(name), std::nullopt});
  sender.running = true;
  // The thread takes no signals: SIGINT and SIGTERM are the game's, and a
  // SIGPIPE from a closed connection stays a failed write.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  sender.thread = std::thread(Work);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  machine::AtProgramEnd(StopSender);
}

bool SenderRunning() { return sender.running; }

void SendReplay(const std::string& replay, const Signature& signature) {
  if (!sender.running) return;
  // Sortable by age: milliseconds since 1970, then this run and its count.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  char name[64];
  std::snprintf(name, sizeof name, "%013lld-%d-%u.replay", static_cast<long long>(ms), static_cast<int>(getpid()),
                ++sender.counter);
  std::error_code error;
  fs::create_directories(kUnsentFolder, error);
  if (!WriteWhole(fs::path(kUnsentFolder) / name, replay)) {
    std::fprintf(stderr, "vuro: VURO_BOARD: cannot keep the replay in %s/ (%s); it is not sent\n", kUnsentFolder,
                 std::strerror(errno));
    return;
  }
  {
    std::lock_guard lock(sender.mutex);
    sender.queue.push_back({name, signature});
  }
  sender.changed.notify_all();
}

void StopSender() {
  if (!sender.running) return;
  {
    std::unique_lock lock(sender.mutex);
    sender.stopping = true;
    sender.changed.notify_all();
    sender.changed.wait_for(lock, std::chrono::milliseconds(sender.settings.waitMs),
                            [] { return !sender.busy && sender.queue.empty(); });
    sender.abandon = true;
  }
  sender.changed.notify_all();
  curl_multi_wakeup(sender.multi);
  sender.thread.join();
  curl_multi_cleanup(sender.multi);
  sender.multi = nullptr;
  sender.running = false;
  curl_global_cleanup();
}

}  // namespace worldtable
