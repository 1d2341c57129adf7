/*
 * Passes replays from the game's thread to one worker thread: the text goes through a file in
 * unsent/, and a queue under a mutex carries the file's name. The worker reads the file back,
 * compresses it, posts it with libcurl and lets Settle turn the answer into a line for the player.
 * StartSender must succeed first; until then SendReplay and StopSender return at once. StopSender
 * gives the queue a limited time, then breaks off the transfer and joins the thread.
 */
#include "platform/network/board_sender.h"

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

#include "board/core/answer.h"
#include "board/core/api.h"
#include "board/core/unsent_replays.h"
#include "platform/machine/machine.h"
#include "platform/machine/replay/private_names.h"
#include "platform/machine/settings/settings_file.h"
#include "platform/network/curl_library.h"
#include "platform/network/gzip_body.h"
#include "platform/network/player_key.h"

namespace board {

namespace fs = std::filesystem;

namespace {

// The largest VURO_BOARD_WAIT accepted; the error text in ReadSenderSettings spells out the same
// number.
constexpr int64_t kMaxWaitMs = 60000;
// A verification may take the server a while; the game never waits for it.
constexpr long kPostTimeoutMs = 120000;
constexpr long kGetTimeoutMs = 15000;
constexpr long kConnectTimeoutMs = 15000;

// The mutex guards queue, busy and stopping. The settings, callbacks and multi handle are set
// before the thread starts and stay unchanged until it is joined, so the worker reads them without
// a lock.
struct Sender {
  SenderSettings settings;
  Notify notify = nullptr;
  Notify beforeFirstSend = nullptr;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mutex;
  // Serves both directions: the worker waits on it for work or the end, StopSender for the queue
  // to drain.
  std::condition_variable changed;
  struct Waiting {
    std::string name;                    // in unsent/
    std::optional<Signature> signature;  // none for a replay of an earlier run
  };
  std::deque<Waiting> queue;  // oldest first
  bool busy = false;          // a replay is being sent
  bool stopping = false;      // no more replays will come
  // Atomic because Perform reads it between polls without holding the mutex.
  std::atomic<bool> abandon{false};
  bool running = false;
};

Sender sender;
const Curl* curl = nullptr;  // loaded by the sender's start

void Tell(const std::string& line) {
  if (sender.notify != nullptr) sender.notify(line);
}

// The answer's body, no more of it than an answer can need.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  const size_t bytes = size * count;
  // Perform then sees a failed transfer, leaves the status 0 and drops what was collected so far.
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
Transfer Perform(const std::string& url, const std::string* post, long timeoutMs,
                 const std::vector<std::string>& extraHeaders = {}) {
  Transfer transfer;
  CURL* easy = curl->easy_init();
  if (easy == nullptr) {
    transfer.failure = "libcurl cannot start a transfer";
    return transfer;
  }
  curl_slist* headers = nullptr;
  curl->easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which does not work in a program with
  // several threads.
  curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed; its 3xx status comes back as the answer.
  curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
  // Refuses an answer whose announced length is too large; Collect catches one that announces
  // none.
  curl->easy_setopt(easy, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxAnswerBytes));
  curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl->easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.body);
  curl->easy_setopt(easy, CURLOPT_USERAGENT, "vuro-taplimo/1.0");
  if (post != nullptr) {
    headers = curl->slist_append(headers, "Content-Type: text/plain; charset=utf-8");
    headers = curl->slist_append(headers, "Content-Encoding: gzip");
    // An empty Expect header stops libcurl from waiting for a "100 Continue" before it sends a
    // large body.
    headers = curl->slist_append(headers, "Expect:");
    for (const std::string& header : extraHeaders) headers = curl->slist_append(headers, header.c_str());
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // libcurl does not copy the body, so the caller's string must outlive the transfer. The size
    // is given apart because gzip bytes may contain zeros.
    curl->easy_setopt(easy, CURLOPT_POSTFIELDS, post->data());
    curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
  }
  curl->multi_add_handle(sender.multi, easy);
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl->multi_perform(sender.multi, &running) != CURLM_OK) {
      transfer.failure = "libcurl failed";
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl->multi_info_read(sender.multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        // Copied out now, since the message is no longer valid once the handle is removed.
        result = message->data.result;
        done = true;
      }
    }
    // Tested before abandon, so that an answer that has just come in still counts when the program
    // is ending.
    if (done) break;
    if (sender.abandon) {
      transfer.abandoned = true;
      transfer.failure = "the program ended first";
      break;
    }
    // Sleeps until the socket stirs, StopSender wakes it or a second passes. libcurl remembers a
    // wakeup sent before the poll, so an abandon set just after the test above is not slept
    // through.
    curl->multi_poll(sender.multi, nullptr, 0, 1000, nullptr);
  }
  if (done) {
    // An HTTP error such as 500 is also CURLE_OK here: it comes back with its status and an empty
    // failure.
    if (result == CURLE_OK) curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.status);
    else
      transfer.failure = curl->easy_strerror(result);
  }
  // The easy handle leaves the multi handle before it is freed, and the header list goes last
  // because the easy handle refers to it.
  curl->multi_remove_handle(sender.multi, easy);
  curl->easy_cleanup(easy);
  curl->slist_free_all(headers);
  if (transfer.status == 0) transfer.body.clear();
  return transfer;
}

std::string NamesNotice(bool privateNames) {
  if (privateNames)
    return "a replay sent to the world table carries this game's hiscore table as it was at the start, "
           "its names sent as ANONYMOUS (board_names = private)";
  return "a replay sent to the world table carries this game's hiscore table as it was at the start, with the "
         "names of everyone who played here; board_names = private sends them as ANONYMOUS";
}

// The player's key, read or made at the first send; none (anonymous) when
// it cannot be, said once.
const PlayerKey* Key() {
  // Only the sender's thread gets here, so the statics need no lock. A failed load is not tried
  // again, and the returned pointer stays valid for the whole run.
  static bool tried = false;
  static std::optional<PlayerKey> key;
  if (!tried) {
    tried = true;
    const KeyLoad load = LoadOrMakePlayerKey(kPlayerKeyFile);
    key = load.key;
    if (!load.problem.empty())
      std::fprintf(stderr, "vuro: VURO_BOARD: %s; replays are sent anonymously\n", load.problem.c_str());
    // The first send from this folder (the key is new), or one that has no
    // key to tell: what a replay makes public, before it goes.
    if (load.made || !key) {
      std::fprintf(stderr, "vuro: %s\n", NamesNotice(sender.settings.privateNames).c_str());
      if (sender.beforeFirstSend != nullptr) sender.beforeFirstSend(NamesPictureNotice(sender.settings.privateNames));
    }
  }
  return key ? &*key : nullptr;
}

void SendOne(const std::string& name, const std::optional<Signature>& signature) {
  std::string replay, line;
  if (!TakeUnsent(name, replay, line)) {
    if (!line.empty()) Tell(line);
    return;
  }
  // Sent compressed: the table takes 8 MiB of replay in 1 MiB of body.
  const std::optional<std::string> body = Gzip(replay);
  if (!body) return;  // no memory now: it waits for a later start
  // The limit counts compressed bytes: 8 MiB of replay fits only if gzip shrinks it at least
  // eightfold.
  if (body->size() > kMaxBodyBytes) {
    Tell(SetAsideTooLong(name));
    return;
  }
  const PlayerKey* key = Key();
  // The signed headers are made from the plain replay, not from the gzip bytes that are posted.
  const Transfer transfer = Perform(sender.settings.url + "/api/entries", &*body, kPostTimeoutMs,
                                    key != nullptr ? SignedHeaders(*key, replay) : std::vector<std::string>{});
  // A transfer cut short by the program's end says nothing about the replay, so Settle is not
  // asked.
  if (transfer.abandoned) return;
  std::optional<AnsweredEntry> rank;
  line = Settle(name, {transfer.status, transfer.body, transfer.failure}, signature,
                key != nullptr ? Base64Url(key->publicKey) : std::string(), rank);
  // The replay is settled by now. This second request only fetches the table's total; if it fails,
  // the line is built without one.
  if (rank) {
    const Transfer table = Perform(sender.settings.url + "/api/entries?limit=1&per=game", nullptr, kGetTimeoutMs);
    line = WorldRankLine(rank->rank, table.status == 200 ? TotalEntries(table.body) : std::nullopt, rank->playerBest);
  }
  Tell(line);
}

// The lock is held only while the next replay is chosen, not while it is sent, so SendReplay does
// not wait for the network.
void Work() {
  for (;;) {
    Sender::Waiting next;
    {
      std::unique_lock lock(sender.mutex);
      sender.busy = false;
      sender.changed.notify_all();
      // Stopping alone ends the thread only once the queue is empty, so that replays still waiting
      // get their chance within the grace; abandon ends it whatever is left.
      sender.changed.wait(lock, [] { return sender.abandon || sender.stopping || !sender.queue.empty(); });
      if (sender.abandon || sender.queue.empty()) return;
      next = std::move(sender.queue.front());
      sender.queue.pop_front();
      // Set under the same lock as the pop: otherwise StopSender could find the queue empty and
      // nothing busy while a replay is about to go.
      sender.busy = true;
    }
    SendOne(next.name, next.signature);
  }
}

}  // namespace

// Works on a copy, so a bad value leaves the caller's settings untouched. An unset or empty
// setting keeps its default.
bool ReadSenderSettings(SenderSettings& settings, std::string& error) {
  SenderSettings read;
  const char* url = machine::Setting("VURO_BOARD");
  if (url != nullptr && *url != '\0' && !ParseBoardUrl(url, read.url, error)) return false;
  const char* wait = machine::Setting("VURO_BOARD_WAIT");
  if (wait != nullptr && *wait != '\0') {
    const std::string_view text = wait;
    int64_t ms = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // The whole text must be a number: "500ms" stops at the m and is refused, as is "60001". The
    // sign has its own test because "-0" would parse as 0.
    if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || ms > kMaxWaitMs) {
      error = "VURO_BOARD_WAIT: '" + std::string(text) + "' is not a number of milliseconds from 0 to 60000";
      return false;
    }
    read.waitMs = ms;
  }
  const char* names = machine::Setting("VURO_BOARD_NAMES");
  if (names != nullptr && *names != '\0') {
    const std::string_view text = names;
    if (text != "public" && text != "private") {
      error = "VURO_BOARD_NAMES: '" + std::string(text) + "' is neither public nor private";
      return false;
    }
    read.privateNames = text == "private";
  }
  settings = read;
  return true;
}

void StartSender(const SenderSettings& settings, Notify notify, Notify beforeFirstSend) {
  if (sender.running || settings.url.empty()) return;
  std::string missing;
  curl = LoadCurl(missing);
  if (curl == nullptr) {
    std::fprintf(stderr, "vuro: VURO_BOARD: libcurl cannot be loaded (%s); no replay is sent\n", missing.c_str());
    return;
  }
  if (curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || (sender.multi = curl->multi_init()) == nullptr) {
    std::fputs("vuro: VURO_BOARD: libcurl cannot start; no replay is sent\n", stderr);
    return;
  }
  sender.settings = settings;
  sender.notify = notify;
  sender.beforeFirstSend = beforeFirstSend;
  std::error_code error;
  // An error is not reported here; SendReplay tells when a replay cannot be kept.
  fs::create_directories(kUnsentFolder, error);
  std::vector<std::string> waiting = WaitingReplays();
  // Leftovers beyond this count are not queued in this run.
  if (waiting.size() > static_cast<size_t>(kResendPerStart)) waiting.resize(kResendPerStart);
  // No lock is needed, as the thread does not exist yet.
  for (std::string& name : waiting) sender.queue.push_back({std::move(name), std::nullopt});
  sender.running = true;
  // The thread takes no signals: SIGINT and SIGTERM are the game's, and a
  // SIGPIPE from a closed connection stays a failed write.
  sigset_t all, before;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so signals are blocked just around its creation and
  // the game's own mask is put back afterwards.
  pthread_sigmask(SIG_SETMASK, &all, &before);
  sender.thread = std::thread(Work);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // A direct call before the program's end does no harm: StopSender returns at once when nothing
  // is running.
  machine::AtProgramEnd(StopSender);
}

bool SenderRunning() { return sender.running; }

void SendReplay(const std::string& replay, const Signature& signature) {
  if (!sender.running) return;
  // Made private before it is kept: what waits in unsent/ is what goes.
  const std::string name = KeepUnsent(sender.settings.privateNames ? machine::WithPrivateNames(replay) : replay,
                                      static_cast<int>(getpid()));
  if (name.empty()) {
    std::fprintf(stderr, "vuro: VURO_BOARD: cannot keep the replay in %s/ (%s); it is not sent\n", kUnsentFolder,
                 std::strerror(errno));
    return;
  }
  {
    std::lock_guard lock(sender.mutex);
    // The file is already written, as it must be: the worker may take the name as soon as the lock
    // is released.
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
    // Returns early once the queue is empty and nothing is being sent. A wait of 0 checks once and
    // goes on.
    sender.changed.wait_for(lock, std::chrono::milliseconds(sender.settings.waitMs),
                            [] { return !sender.busy && sender.queue.empty(); });
    // Set under the mutex, so the worker cannot miss it between testing its condition and going to
    // sleep.
    sender.abandon = true;
  }
  sender.changed.notify_all();
  // The notification reaches a worker waiting for work, this one a worker inside multi_poll.
  curl->multi_wakeup(sender.multi);
  // The worker uses the multi handle until it returns, so the join must come before the cleanup.
  sender.thread.join();
  curl->multi_cleanup(sender.multi);
  sender.multi = nullptr;
  sender.running = false;
  curl->global_cleanup();
}

}  // namespace board
