#include "board/server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "board/player_signature.h"
#include "board/query.h"

namespace board {

namespace fs = std::filesystem;

namespace {

std::mutex logMutex;

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ErrorJson(const std::string& reason) { return "{\"error\":" + Json(reason) + "}\n"; }

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// httplib's connections, with a bounded queue: when every thread is busy
// and the queue is full, accepting waits, and the kernel's backlog holds
// the rest.
class BoundedTaskQueue : public httplib::TaskQueue {
 public:
  BoundedTaskQueue(int threads, size_t limit) : limit_(limit) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || jobs_.size() < limit_; });
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left to close
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      job();
    }
  }
  size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// `rank` among every game, and `player_rank` in the per-player view where
// it is the player's row; a list's `rank` is in the list's view.
std::string EntriesJson(const std::vector<StoredEntry>& entries, bool full, bool withPlayerRank = false) {
  std::string out = "[";
  for (const StoredEntry& entry : entries) {
    if (out.size() > 1) out += ',';
    out += "{\"rank\":" + std::to_string(entry.rank) + ",\"id\":" + std::to_string(entry.id) +
           ",\"name\":" + Json(entry.name) + ",\"score\":" + std::to_string(entry.score);
    if (full) out += ",\"played\":" + Json(entry.played) + ",\"submitted\":" + Json(entry.submitted);
    out += ",\"player\":" + (entry.player ? Json(*entry.player) : std::string("null"));
    if (!full || withPlayerRank)
      out += ",\"player_rank\":" + (entry.playerRank > 0 ? std::to_string(entry.playerRank) : std::string("null"));
    out += '}';
  }
  return out + "]";
}

// What the store holds for the entry numbered in the path (`find`); an
// answer of 404 or 500 made and nothing when there is none.
template <typename Found, typename Find>
std::optional<Found> LookUpEntry(const httplib::Request& req, httplib::Response& res, Find find) {
  int64_t id = 0;
  std::optional<Found> found;
  try {
    if (ParseCount(req.matches[1].str(), INT64_MAX, id)) found = find(id);
  } catch (const StoreError& failure) {
    LogLine(std::string("database: ") + failure.what());
    res.status = 500;
    res.set_content(ErrorJson("the database is not available"), "application/json");
    return std::nullopt;
  }
  if (!found) {
    res.status = 404;
    res.set_content(ErrorJson("no such entry"), "application/json");
  }
  return found;
}

const char* ContentType(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs") return "text/javascript";
  if (extension == ".wasm") return "application/wasm";
  if (extension == ".json" || extension == ".webmanifest") return "application/manifest+json";
  if (extension == ".css") return "text/css";
  if (extension == ".png") return "image/png";
  if (extension == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

std::string UtcNow(bool milliseconds) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string out = text;
  if (milliseconds) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms));
    out += fraction;
  }
  return out + "Z";
}

void LogLine(const std::string& text) {
  const std::string line = UtcNow(true) + " " + text + "\n";
  std::lock_guard lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

BoardServer::BoardServer(ServerOptions options, Store& store)
    : options_(std::move(options)),
      store_(store),
      look_(LoadLook(options_.verify.dataDir)),
      limiter_(options_.ratePerMinute, options_.rateBurst),
      pool_(std::make_unique<VerifierPool>(options_.verify, options_.verifiers, options_.queue)),
      http_(std::make_unique<httplib::Server>()) {
  LoadSite();
  const int threads = options_.connections;
  http_->new_task_queue = [threads] { return new BoundedTaskQueue(threads, static_cast<size_t>(threads) * 2); };
  http_->set_payload_max_length(kMaxBody);
  http_->set_read_timeout(5, 0);
  http_->set_write_timeout(5, 0);
  http_->set_keep_alive_timeout(2);
  http_->set_keep_alive_max_count(100);
  http_->set_tcp_nodelay(true);
  Routes();
}

BoardServer::~BoardServer() = default;

void BoardServer::LoadSite() {
  // The site's files are read once: a request's path only looks them up.
  if (options_.site.empty() || !fs::is_regular_file(options_.site / "index.html")) return;
  size_t total = 0;
  std::error_code error;
  for (const auto& item : fs::recursive_directory_iterator(options_.site, error)) {
    if (!item.is_regular_file()) continue;
    total += item.file_size();
    if (total > (size_t{256} << 20)) break;
    std::ifstream in(item.path(), std::ios::binary);
    const std::string relative = fs::relative(item.path(), options_.site).generic_string();
    site_["/play/" + relative] = {ContentType(item.path()), std::string(std::istreambuf_iterator<char>(in), {})};
  }
  if (site_.count("/play/index.html")) site_["/play/"] = site_["/play/index.html"];
}

int BoardServer::Bind() {
  if (options_.port == 0) return http_->bind_to_any_port(options_.host);
  return http_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
}

void BoardServer::Run() { http_->listen_after_bind(); }

void BoardServer::Stop() {
  stopping_ = true;
  pool_->Shutdown();
  http_->stop();
}

void BoardServer::Routes() {
  httplib::Server& http = *http_;

  // Answers the library gives by itself (413, 404, 400) as JSON too.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string reason = "request refused (status " + std::to_string(res.status) + ")";
        if (res.status == 413) reason = "the body is over 1 MiB";
        if (res.status == 404) reason = "not found";
        if (res.status == 400) reason = "bad request";
        res.set_content(ErrorJson(reason), "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));

  if (options_.logRequests) {
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      // The path comes percent-decoded: no line breaks or escapes into the log.
      std::string path = req.path.substr(0, 200);
      for (char& c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      std::string line = req.remote_addr + " " + req.method + " " + path + " " + std::to_string(res.status);
      if (res.has_header("Server-Timing")) line += " " + res.get_header_value("Server-Timing");
      LogLine(line);
    });
  }

  // The API is public and takes no cookies: pages of any site may send
  // their games (board= in the page's address) and read the table.
  http.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/api/", 0) == 0) res.set_header("Access-Control-Allow-Origin", "*");
  });
  // A page of another site asks first before it sends a compressed body.
  http.Options("/api/entries", [](const httplib::Request&, httplib::Response& res) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST");
    res.set_header("Access-Control-Allow-Headers", "Content-Type, Content-Encoding, Vuro-Player, Vuro-Signature");
    res.set_header("Access-Control-Max-Age", "86400");
  });

  http.Post("/api/entries", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& content) {
    auto fail = [&](int status, const std::string& reason) {
      res.status = status;
      res.set_content(ErrorJson(reason), "application/json");
    };
    // Read here, not by the library: it would take a chunked or compressed
    // body of any size whole into memory.
    std::string body;
    bool over = false;
    const bool read = content([&](const char* data, size_t length) {
      if (length > kMaxReplay - body.size()) {
        over = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (over) return fail(413, "the replay is over 8 MiB (1 MiB as sent)");
    if (!read) {
      if (res.status == 413) return fail(413, "the body is over 1 MiB");
      if (res.status == 415) return fail(415, "the body's Content-Encoding is not supported");
      return fail(400, "the body could not be read (cut short, or its compression damaged)");
    }
    if (!(options_.exemptLoopback && IsLoopback(req.remote_addr)) && !limiter_.Take(req.remote_addr)) {
      res.set_header("Retry-After", "60");
      return fail(429, "too many submissions from this address; try again later");
    }
    if (stopping_) return fail(503, "the server is shutting down");
    auto header = [&](const char* name) {
      return req.has_header(name) ? std::optional<std::string>(req.get_header_value(name)) : std::nullopt;
    };
    const PlayerCheck who = CheckPlayer(header(kPlayerHeader), header(kSignatureHeader), body);
    if (who.status != 0) return fail(who.status, who.reason);
    const std::string hash = Sha256Hex(body);
    try {
      std::optional<std::vector<StoredEntry>> known = store_.FindReplay(hash);
      if (!known) {
        Replay replay;
        std::string error;
        if (!ParseReplay(body, replay, error)) return fail(422, error);
        const std::string played = replay.played;
        std::shared_future<Verification> pending;
        bool mine = false;
        {
          std::lock_guard lock(inflightMutex_);
          if (const auto found = inflight_.find(hash); found != inflight_.end()) {
            pending = found->second;
          } else {
            std::optional<std::future<Verification>> submitted = pool_->Submit(std::move(replay));
            if (!submitted) {
              res.set_header("Retry-After", "5");
              return fail(503, "every verifier is busy; try again later");
            }
            pending = submitted->share();
            inflight_.emplace(hash, pending);
            mine = true;
          }
        }
        const Verification& verification = pending.get();
        if (mine && options_.logRequests) {
          LogLine("verify " + req.remote_addr + " " + hash.substr(0, 16) + " status " +
                  std::to_string(verification.exitCode) +
                  (verification.signal ? " signal " + std::to_string(verification.signal) : "") + " entries " +
                  std::to_string(verification.entries.size()) + " " + std::to_string(verification.milliseconds) +
                  " ms cpu " + std::to_string(verification.cpuMilliseconds) + " ms" +
                  (verification.reason.empty() ? "" : " (" + verification.reason + ")"));
        }
        // Whoever ran it lets the next copy of the replay start afresh (or
        // find it stored) once this one is done with.
        struct Forget {
          BoardServer* server;
          const std::string* hash;
          bool mine;
          ~Forget() {
            if (!mine) return;
            std::lock_guard lock(server->inflightMutex_);
            server->inflight_.erase(*hash);
          }
        } forget{this, &hash, mine};
        res.set_header("Server-Timing", "verify;dur=" + std::to_string(verification.milliseconds));
        switch (verification.outcome) {
          case Verification::Outcome::kSigned:
            break;
          case Verification::Outcome::kNoEntry:
          case Verification::Outcome::kDoesNotReplay:
          case Verification::Outcome::kOverLimits:
            return fail(422, verification.reason);
          case Verification::Outcome::kRefused:
            return fail(503, verification.reason);
          case Verification::Outcome::kServerFault:
            return fail(500, "the server could not verify the replay: " + verification.reason);
        }
        std::vector<NewEntry> entries;
        for (const TableEntry& entry : verification.entries) entries.push_back({Cp437ToUtf8(entry.name), entry.score});
        known = store_.AddReplay(hash, body, played, UtcNow(false), entries, who.player);
      }
      res.status = 201;
      res.set_content("{\"entries\":" + EntriesJson(*known, false) + "}\n", "application/json");
    } catch (const StoreError& error) {
      LogLine(std::string("database: ") + error.what());
      fail(500, "the database is not available");
    }
  });

  http.Get("/api/entries", [this](const httplib::Request& req, httplib::Response& res) {
    Paging paging;
    std::string error;
    if (!ParsePaging(QueryOf(req.target), paging, error)) {
      res.status = 400;
      return res.set_content(ErrorJson(error), "application/json");
    }
    try {
      const View view = paging.perGame ? View::kGame : View::kPlayer;
      const int64_t total = store_.CountEntries(view);
      const std::vector<StoredEntry> entries = store_.ListEntries(paging.limit, paging.offset, view);
      res.set_content(std::string("{\"per\":\"") + (paging.perGame ? "game" : "player") + "\",\"total\":" +
                          std::to_string(total) + ",\"entries\":" + EntriesJson(entries, true) + "}\n",
                      "application/json");
    } catch (const StoreError& failure) {
      LogLine(std::string("database: ") + failure.what());
      res.status = 500;
      res.set_content(ErrorJson("the database is not available"), "application/json");
    }
  });

  http.Get(R"(/api/entries/([0-9]{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<StoredEntry> entry =
        LookUpEntry<StoredEntry>(req, res, [this](int64_t id) { return store_.FindEntry(id); });
    if (!entry) return;
    const std::string list = EntriesJson({*entry}, true, true);
    res.set_content(list.substr(1, list.size() - 2) + "\n", "application/json");
  });

  http.Get(R"(/api/entries/([0-9]{1,18})/replay)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> body =
        LookUpEntry<std::string>(req, res, [this](int64_t id) { return store_.ReplayOf(id); });
    if (body) res.set_content(*body, "text/plain; charset=utf-8");
  });

  http.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string error;
    PageView view;
    bool ok = ParseQuery(QueryOf(req.target), parameters, error);
    for (const auto& [name, value] : parameters)
      if (name == "per" && (value == "game" || value == "player"))
        view.perGame = value == "game";
      else if (!(name == "page" && ParseCount(value, 1000000, view.page) && view.page >= 1))
        ok = false;
    if (!ok) {
      res.status = 400;
      return res.set_content(
          "<!DOCTYPE html><title>bad request</title><p>The queries are page=N and per=game or per=player.</p>\n",
          "text/html; charset=utf-8");
    }
    try {
      const View shown = view.perGame ? View::kGame : View::kPlayer;
      view.total = store_.CountEntries(shown);
      view.entries = store_.ListEntries(view.pageSize, (view.page - 1) * view.pageSize, shown);
    } catch (const StoreError& failure) {
      LogLine(std::string("database: ") + failure.what());
      res.status = 500;
      return res.set_content("<!DOCTYPE html><title>unavailable</title><p>The database is not available.</p>\n",
                             "text/html; charset=utf-8");
    }
    view.watchable = !site_.empty();
    res.set_content(RenderTablePage(look_, view), "text/html; charset=utf-8");
  });

  http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });

  // The pages of one player and of one entry: page.h renders, these look up.
  auto htmlFailure = [](httplib::Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(std::string("<!DOCTYPE html><title>") + text + "</title><p>" + text + ".</p>\n",
                    "text/html; charset=utf-8");
  };
  http.Get(R"(/players/([^/]{1,100}))", [this, htmlFailure](const httplib::Request& req, httplib::Response& res) {
    PlayerView view;
    view.key = req.matches[1].str();
    view.watchable = !site_.empty();
    try {
      if (IsPlayerKey(view.key)) view.games = store_.GamesOf(view.key, 100);
    } catch (const StoreError& failure) {
      LogLine(std::string("database: ") + failure.what());
      return htmlFailure(res, 500, "The database is not available");
    }
    if (view.games.games.empty()) return htmlFailure(res, 404, "No such player");
    res.set_content(RenderPlayerPage(look_, view), "text/html; charset=utf-8");
  });
  http.Get(R"(/entries/([0-9]{1,18}))", [this, htmlFailure](const httplib::Request& req, httplib::Response& res) {
    EntryView view;
    view.watchable = !site_.empty();
    std::optional<StoredEntry> entry;
    try {
      int64_t id = 0;
      if (ParseCount(req.matches[1].str(), INT64_MAX, id)) entry = store_.FindEntry(id);
      view.games = store_.CountEntries(View::kGame);
      view.players = store_.CountEntries(View::kPlayer);
    } catch (const StoreError& failure) {
      LogLine(std::string("database: ") + failure.what());
      return htmlFailure(res, 500, "The database is not available");
    }
    if (!entry) return htmlFailure(res, 404, "No such entry");
    view.entry = *entry;
    res.set_content(RenderEntryPage(look_, view), "text/html; charset=utf-8");
  });
  for (const char* icon : {"/favicon.svg", "/favicon.ico"})
    http.Get(icon, [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "max-age=86400");
      res.set_content(FaviconSvg(look_), "image/svg+xml");
    });

  http.Get("/play", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/play/"); });
  http.Get("/play/.*", [this](const httplib::Request& req, httplib::Response& res) {
    const auto found = site_.find(req.path);
    if (found == site_.end()) {
      res.status = 404;
      return res.set_content(site_.empty() ? "the browser build is not served here\n" : "not found\n", "text/plain");
    }
    res.set_content(found->second.second, found->second.first.c_str());
  });
}

}  // namespace board
