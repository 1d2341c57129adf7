// What each route answers. Every failure of the server's own (the store,
// every verifier busy, shutting down) is 503 with Retry-After: the game
// keeps such a replay and sends it again, where a 4xx would set it aside.
#include <chrono>

#include "board/core/cp437.h"
#include "board/http/codings.h"
#include "board/http/decode.h"
#include "board/player_signature.h"
#include "board/query.h"
#include "board/server.h"

namespace board {

namespace {

// Returns nothing, so a handler can end with `return Fail(...)`. Headers already set on `res`
// stay: the Server-Timing of a run that failed still goes out.
void Fail(http::Response& res, int status, const std::string& reason, const char* retryAfter = nullptr) {
  res.status = status;
  res.contentType = "application/json";
  res.body = ErrorJson(reason);
  if (retryAfter) res.Set("Retry-After", retryAfter);
}

// The store's own message goes to the log alone; the client reads a fixed sentence and is told to
// wait 5 seconds.
void Unavailable(http::Response& res, const StoreError& failure) {
  LogLine(std::string("database: ") + failure.what());
  Fail(res, 503, "the database is not available; try again later", "5");
}

// `rank` among every game, and `player_rank` in the per-player view where
// it is the player's row; a list's `rank` is in the list's view.
std::string Lower(std::string_view text) {
  // Only A to Z change, so bytes above 127 stay as they are and the locale has no say.
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Writes three shapes. A submission's answer (`full` false) has player_rank but no dates or
// picture, the list (`full`) has dates and picture but no player_rank, and a single entry (both
// flags) has everything.
std::string EntriesJson(const std::vector<StoredEntry>& entries, bool full, bool withPlayerRank = false) {
  std::string out = "[";
  for (const StoredEntry& entry : entries) {
    // The text starts as "[", so a length over 1 means an entry is already there and a comma is
    // due.
    if (out.size() > 1) out += ',';
    out += "{\"rank\":" + std::to_string(entry.rank) + ",\"id\":" + std::to_string(entry.id) +
           ",\"name\":" + Json(entry.name) + ",\"score\":" + std::to_string(entry.score);
    if (full) out += ",\"played\":" + Json(entry.played) + ",\"submitted\":" + Json(entry.submitted);
    // The moment of the signature in seconds, as the page's t= takes it.
    if (full)
      out += ",\"signed_at\":" + (entry.signedNs ? MomentSeconds(*entry.signedNs) : std::string("null")) +
             ",\"picture\":" + (entry.picture ? Json(PictureUrl(entry.id)) : std::string("null"));
    out += ",\"player\":" + (entry.player ? Json(*entry.player) : std::string("null"));
    // A rank of 0 or less is written as null, not as a number.
    if (!full || withPlayerRank)
      out += ",\"player_rank\":" + (entry.playerRank > 0 ? std::to_string(entry.playerRank) : std::string("null"));
    out += '}';
  }
  return out + "]";
}

// Compares text, not parsed addresses: the dot after 127 is part of the match, and the IPv4-mapped
// form is taken as well.
bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

}  // namespace

Verdict VerdictOf(const Verification& verification) {
  // The status is the verifier's rule (a refusal only for a replay at
  // fault); the name is the metrics' label.
  const int status = StatusOf(verification);
  switch (verification.outcome) {
    case Verification::Outcome::kSigned: return {status, "signed"};
    case Verification::Outcome::kNoEntry: return {status, "no_entry"};
    case Verification::Outcome::kDoesNotReplay: return {status, "does_not_replay"};
    case Verification::Outcome::kOverLimits: return {status, "over_limits"};
    case Verification::Outcome::kRefused: return {status, "refused"};
    case Verification::Outcome::kServerFault: return {status, "server_fault"};
    case Verification::Outcome::kInterrupted: return {status, "interrupted"};
  }
  // Reached only by a value outside the enum. It answers 503, so that a sender keeps the replay.
  return {503, "unknown"};
}

// Runs one store call and reports its time to the metrics, marked as failed when it throws
// StoreError. The error is thrown on, so each handler must catch it itself. `call` has to return a
// value, since the result is held while the time is taken.
template <typename Call>
auto BoardServer::Db(Call call) -> decltype(call()) {
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  try {
    auto result = call();
    metrics_.Database(seconds(), false);
    return result;
  } catch (const StoreError&) {
    metrics_.Database(seconds(), true);
    throw;
  }
}

// True lets the caller go on. False means `res` already holds the 429, and the caller must return
// without touching it. An exempt loopback client is let through before the limiter is asked.
bool BoardServer::ReadAllowed(const http::Request& req, http::Response& res) {
  if ((options_.exemptLoopback && IsLoopback(req.client)) || readLimiter_.Take(RateKey(req.client))) return true;
  metrics_.RateLimited("read");
  Fail(res, 429, "too many reads from this address; try again later", "10");
  return false;
}

// The cheap checks come first: rate, shutdown, signature, then the store by hash. Only a replay
// the store doesn't know is parsed and run by a verifier, and its entries are stored before the
// answer is written.
void BoardServer::PostEntry(const http::Request& req, http::Response& res) {
  const std::string& body = req.body;
  // Taken before anything is checked, so a submission refused further down counts against its
  // address too.
  if (!(options_.exemptLoopback && IsLoopback(req.client)) && !limiter_.Take(RateKey(req.client))) {
    metrics_.RateLimited("submission");
    return Fail(res, 429, "too many submissions from this address; try again later", "60");
  }
  if (stopping_) return Fail(res, 503, "the server is shutting down; try again later", "5");
  // Gives the first header of that name. A missing header is nullopt, which differs from one sent
  // with an empty value.
  auto header = [&](std::string_view name) {
    for (const auto& [key, value] : req.headers)
      if (key == name) return std::optional<std::string>(value);
    return std::optional<std::string>();
  };
  // Names in `req.headers` are in lower case, so the constants are lowered to match. A status of 0
  // means the submission may go on.
  const PlayerCheck who = CheckPlayer(header(Lower(kPlayerHeader)), header(Lower(kSignatureHeader)), body);
  if (who.status != 0) return Fail(res, who.status, who.reason);
  // The hash is of the decoded body, so the same replay sent plain or compressed has one key, both
  // in the store and in `inflight_`.
  const std::string hash = Sha256Hex(body);
  try {
    // A replay already stored skips the verifier and is answered with its stored entries;
    // `who.player` plays no part then.
    std::optional<std::vector<StoredEntry>> known = Db([&] { return store_.FindReplay(hash); });
    if (!known) {
      Replay replay;
      std::string error;
      if (!ParseReplay(body, replay, error)) return Fail(res, 422, error);
      // Copied now, because `replay` is moved into the pool below while AddReplay still needs the
      // date.
      const std::string played = replay.played;
      std::shared_future<Verification> pending;
      bool mine = false;
      {
        // The lock spans the search, the Submit and the emplace. Were it let go between them, two
        // requests with the same body could both find nothing and start two runs. The wait for the
        // result is outside it.
        std::lock_guard lock(inflightMutex_);
        if (const auto found = inflight_.find(hash); found != inflight_.end()) {
          pending = found->second;
        } else {
          // No future means the pool did not take the replay. Nothing has been put in `inflight_`
          // or counted yet, so this way out has nothing to undo.
          std::optional<std::future<Verification>> submitted = pool_->Submit(std::move(replay));
          if (!submitted) {
            return Fail(res, 503,
                        stopping_ ? "the server is shutting down; try again later"
                                  : "every verifier is busy; try again later",
                        "5");
          }
          // A plain future can be read once; the shared one lets every request with this hash wait
          // for the same run.
          pending = submitted->share();
          inflight_.emplace(hash, pending);
          mine = true;
          // Counts runs, not requests: one that joins another's run leaves it alone.
          ++inFlight_;
        }
      }
      // Whoever ran it lets the next copy of the replay start afresh (or
      // find it stored) once this one is done with.
      struct Forget {
        // Works by its destructor, so it also covers the early returns and a StoreError from
        // AddReplay. It points at `hash`, which is declared further out and so outlives it.
        BoardServer* server;
        const std::string* hash;
        bool mine;
        ~Forget() {
          if (!mine) return;
          --server->inFlight_;
          std::lock_guard lock(server->inflightMutex_);
          server->inflight_.erase(*hash);
        }
      } forget{this, &hash, mine};
      // Blocks this handler's thread until the run is done. The reference points into the shared
      // state, which `pending` keeps alive to the end of this block.
      const Verification& verification = pending.get();
      const Verdict verdict = VerdictOf(verification);
      // Only the request that started the run reports it, so a run shared by three requests is
      // counted and logged once. Milliseconds become seconds: 1500 gives 1.5.
      if (mine) {
        metrics_.Verification(verdict.name, static_cast<double>(verification.milliseconds) / 1000.0);
        if (options_.logRequests)
          LogLine("verify " + req.client + " " + hash.substr(0, 16) + " status " +
                  std::to_string(verification.exitCode) +
                  (verification.signal ? " signal " + std::to_string(verification.signal) : "") + " entries " +
                  std::to_string(verification.entries.size()) + " " + std::to_string(verification.milliseconds) +
                  " ms cpu " + std::to_string(verification.cpuMilliseconds) + " ms" +
                  (verification.reason.empty() ? "" : " (" + verification.reason + ")"));
      }
      // Set before the verdict is acted on, so refusals and 503 answers carry the time as well.
      res.Set("Server-Timing", "verify;dur=" + std::to_string(verification.milliseconds));
      if (verdict.status == 503)
        return Fail(res, 503, "the server could not verify the replay: " + verification.reason + "; try again later",
                    std::to_string(kRetryAfterSeconds).c_str());
      // What is left is a refusal of the replay: the verdict's own status goes out with the
      // verifier's reason.
      if (verdict.status != 201) return Fail(res, verdict.status, verification.reason);
      std::vector<NewEntry> entries;
      for (size_t i = 0; i < verification.entries.size(); ++i) {
        // Names come from the run in code page 437 and are kept as UTF-8, which the JSON and the
        // pages need.
        NewEntry entry(cp437::ToUtf8(verification.entries[i].name), verification.entries[i].score);
        // Shots belong to entries by position. The list may be shorter or have empty places; such
        // an entry is stored without a moment or a picture.
        if (i < verification.shots.size() && verification.shots[i]) {
          entry.signedNs = verification.shots[i]->ns;
          entry.picture = verification.shots[i]->png;
        }
        entries.push_back(std::move(entry));
      }
      // Requests that shared one run each come here with the same hash, and each answers with what
      // AddReplay returns. It runs before `forget` goes out of scope, so the replay is stored by
      // the time its hash leaves `inflight_`.
      known = Db([&] { return store_.AddReplay(hash, body, played, UtcNow(false), entries, who.player); });
    }
    // A replay known before gets 201 too, so a sender that lost the first answer can send again
    // and still learn its entries.
    res.status = 201;
    res.contentType = "application/json";
    res.body = "{\"entries\":" + EntriesJson(*known, false) + "}\n";
  } catch (const StoreError& failure) {
    Unavailable(res, failure);
  }
}

void BoardServer::ListEntries(const http::Request& req, http::Response& res) {
  if (!ReadAllowed(req, res)) return;
  Paging paging;
  std::string error;
  if (!ParsePaging(QueryOf(req.target), paging, error)) return Fail(res, 400, error);
  try {
    const View view = paging.perGame ? View::kGame : View::kPlayer;
    // The total and the list are two calls to the store, so an entry added between them may show
    // in one and not in the other. Both must use the same view.
    const int64_t total = Db([&] { return store_.CountEntries(view); });
    const std::vector<StoredEntry> entries = Db([&] { return store_.ListEntries(paging.limit, paging.offset, view); });
    res.contentType = "application/json";
    res.body = std::string("{\"per\":\"") + (paging.perGame ? "game" : "player") +
               "\",\"total\":" + std::to_string(total) + ",\"entries\":" + EntriesJson(entries, true) + "}\n";
  } catch (const StoreError& failure) {
    Unavailable(res, failure);
  }
}

void BoardServer::GetEntry(const http::Request& req, http::Response& res, const Ids& ids) {
  if (!ReadAllowed(req, res)) return;
  int64_t id = 0;
  try {
    std::optional<StoredEntry> entry;
    // An id that is no number, or too large, never reaches the store and ends in the same 404 as
    // an unknown one.
    if (ParseCount(ids[0], INT64_MAX, id)) entry = Db([&] { return store_.FindEntry(id); });
    if (!entry) return Fail(res, 404, "no such entry");
    // EntriesJson writes an array; with its first and last characters cut, "[{...}]" becomes the
    // single object "{...}".
    const std::string list = EntriesJson({*entry}, true, true);
    res.contentType = "application/json";
    res.body = list.substr(1, list.size() - 2) + "\n";
  } catch (const StoreError& failure) {
    Unavailable(res, failure);
  }
}

void BoardServer::GetReplay(const http::Request& req, http::Response& res, const Ids& ids) {
  if (!ReadAllowed(req, res)) return;
  int64_t id = 0;
  try {
    std::optional<std::string> replay;
    if (ParseCount(ids[0], INT64_MAX, id)) replay = Db([&] { return store_.ReplayOf(id); });
    if (!replay) return Fail(res, 404, "no such entry");
    // One whole body, whatever Range asks: ranges are not served.
    res.body = std::move(*replay);
  } catch (const StoreError& failure) {
    Unavailable(res, failure);
  }
}

// The screen as the entry was signed. A stored picture never changes: its
// ETag is its bytes' hash, and caches may keep it for good.
void BoardServer::GetPicture(const http::Request& req, http::Response& res, const Ids& ids) {
  if (!ReadAllowed(req, res)) return;
  auto fail = [&](int status, const std::string& reason) {
    res.status = status;
    res.contentType = "application/json";
    res.body = ErrorJson(reason);
    if (status == 503) res.Set("Retry-After", "5");
  };
  int64_t id = 0;
  std::optional<std::string> png;
  try {
    if (!ParseCount(ids[0], INT64_MAX, id)) return fail(404, "no such entry");
    png = Db([&] { return store_.PictureOf(id); });
    if (!png) {
      // Asked only when there is no picture, to tell an unknown id from an entry without one.
      if (!Db([&] { return store_.FindEntry(id); })) return fail(404, "no such entry");
      return fail(404, "this entry has no picture (signed before pictures were kept, or its picture was too large)");
    }
  } catch (const StoreError& failure) {
    LogLine(std::string("database: ") + failure.what());
    return fail(503, "the database is not available; try again later");
  }
  // The quotes are part of an entity tag. 32 hex digits are the first 128 bits of the hash.
  const std::string tag = "\"" + Sha256Hex(*png).substr(0, 32) + "\"";
  res.Set("ETag", tag);
  // 31536000 seconds are 365 days. These headers are set before the tags are compared, so a 304
  // carries them too.
  res.Set("Cache-Control", "public, max-age=31536000, immutable");
  // Bytes a replay's run wrote: never taken for anything but a picture.
  res.Set("X-Content-Type-Options", "nosniff");
  res.Set("Content-Security-Policy", "default-src 'none'");
  res.contentType = "image/png";
  // If-None-Match compares weakly: any tag of its list, W/ or not.
  std::string_view asked = req.Header("if-none-match");
  // One pass for each tag. For `"a", W/"b"` the first pass compares "a" and cuts the text after
  // the comma; the second finds no comma, strips the blank and the W/, compares "b" and ends.
  for (bool more = !asked.empty(); more;) {
    const size_t comma = asked.find(',');
    std::string_view one = asked.substr(0, comma);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (one.rfind("W/", 0) == 0) one.remove_prefix(2);
    if (one == tag || one == "*") {
      res.status = 304;
      return;
    }
    more = comma != std::string_view::npos;
    if (more) asked.remove_prefix(comma + 1);
  }
  // Moved only here, since the tag above is computed from the same bytes.
  res.body = std::move(*png);
}


// An HTML page's failure, in a sentence.
static void HtmlFailure(http::Response& res, int status, const std::string& text) {
  // `text` goes into the markup as it is, twice, and gets its full stop here. Callers pass fixed
  // sentences without either markup or a final stop.
  res.status = status;
  res.contentType = "text/html; charset=utf-8";
  if (status == 503) res.Set("Retry-After", "5");
  res.body = "<!DOCTYPE html><title>" + text + "</title><p>" + text + ".</p>\n";
}

void BoardServer::TablePage(const http::Request& req, http::Response& res) {
  if (!ReadAllowed(req, res)) return;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string error;
  PageView view;
  // The loop can only turn `ok` false, never back to true, so a query that failed to parse stays
  // refused. Of a parameter given twice the last one counts.
  bool ok = ParseQuery(QueryOf(req.target), parameters, error);
  for (const auto& [name, value] : parameters)
    if (name == "per" && (value == "game" || value == "player")) view.perGame = value == "game";
    else if (!(name == "page" && ParseCount(value, 1000000, view.page) && view.page >= 1))
      ok = false;
  if (!ok) return HtmlFailure(res, 400, "Bad request: the queries are page=N and per=game or per=player");
  try {
    const View shown = view.perGame ? View::kGame : View::kPlayer;
    view.total = Db([&] { return store_.CountEntries(shown); });
    // Pages count from 1: with a page size of 50, page 3 skips (3 - 1) * 50 = 100 entries. The
    // check for `page >= 1` above keeps the offset from going negative.
    view.entries = Db([&] { return store_.ListEntries(view.pageSize, (view.page - 1) * view.pageSize, shown); });
  } catch (const StoreError& failure) {
    LogLine(std::string("database: ") + failure.what());
    return HtmlFailure(res, 503, "The database is not available; try again later");
  }
  // Asked on each request, so the page follows the browser build as it appears.
  view.watchable = !site_.Empty();
  res.contentType = "text/html; charset=utf-8";
  res.body = RenderTablePage(look_, view);
}

// The pages of one player and of one entry: page.h renders, these look up.
void BoardServer::PlayerPage(const http::Request& req, http::Response& res, const Ids& ids) {
  if (!ReadAllowed(req, res)) return;
  PlayerView view;
  view.key = ids[0];
  view.watchable = !site_.Empty();
  try {
    // A malformed key is not looked up; its empty list of games leads to the same 404 as a player
    // without games.
    if (IsPlayerKey(view.key)) view.games = Db([&] { return store_.GamesOf(view.key, 100); });
  } catch (const StoreError& failure) {
    LogLine(std::string("database: ") + failure.what());
    return HtmlFailure(res, 503, "The database is not available; try again later");
  }
  if (view.games.games.empty()) return HtmlFailure(res, 404, "No such player");
  res.contentType = "text/html; charset=utf-8";
  res.body = RenderPlayerPage(look_, view);
}

void BoardServer::EntryPage(const http::Request& req, http::Response& res, const Ids& ids) {
  if (!ReadAllowed(req, res)) return;
  EntryView view;
  view.watchable = !site_.Empty();
  std::optional<StoredEntry> entry;
  try {
    int64_t id = 0;
    if (ParseCount(ids[0], INT64_MAX, id)) entry = Db([&] { return store_.FindEntry(id); });
    view.games = Db([&] { return store_.CountEntries(View::kGame); });
    view.players = Db([&] { return store_.CountEntries(View::kPlayer); });
  } catch (const StoreError& failure) {
    LogLine(std::string("database: ") + failure.what());
    return HtmlFailure(res, 503, "The database is not available; try again later");
  }
  // Checked after the try block, so a store that fails gives 503 and never passes for a missing
  // entry.
  if (!entry) return HtmlFailure(res, 404, "No such entry");
  view.entry = *entry;
  if (entry->picture) view.picture = PictureUrl(entry->id);
  res.contentType = "text/html; charset=utf-8";
  res.body = RenderEntryPage(look_, view);
}

void BoardServer::Ready(http::Response& res) {
  try {
    // The count is thrown away: what matters is that the store answers at all.
    Db([&] { return store_.CountEntries(); });
    res.body = "ready\n";
  } catch (const StoreError& failure) {
    Unavailable(res, failure);
  }
}

void BoardServer::MetricsPage(http::Response& res) {
  Metrics::Gauges gauges;
  gauges.verificationsInFlight = inFlight_;
  gauges.connections = http_->Open();
  try {
    gauges.entries = Db([&] { return store_.CountEntries(); });
  } catch (const StoreError&) {
    // A failing store must not take the whole page down: the other figures still go out, with -1
    // in place of the entries. The failed call is itself counted, as Db reports it before Render
    // runs.
    gauges.entries = -1;
  }
  res.contentType = "text/plain; version=0.0.4; charset=utf-8";
  res.body = metrics_.Render(gauges);
}

void BoardServer::Play(const http::Request& req, http::Response& res) {
  // The pointer holds this set of files for the whole request, so `file` below stays valid even if
  // the site moves on to a new set meanwhile.
  const std::shared_ptr<const Site::Files> files = site_.Current();
  // Only an exact key of the map is found; no path is opened from what the request says.
  const auto found = files->find(PercentDecoded(req.path));
  if (found == files->end()) {
    res.status = 404;
    res.body = files->empty() ? "the browser build is not served here yet: build it with `./play web` (or "
                                "tools/web/build_site.sh), and this address serves it at once\n"
                              : "not found\n";
    return;
  }
  const Site::File& file = *found->second;
  // The coding the client weighs highest; of equals the smallest body.
  const http::Weights weights = http::AcceptedCodings(req.Header("accept-encoding"));
  Site::Coding coding = Site::Coding::kIdentity;
  // `>=` lets a later coding win a tie. "gzip, br" weighs 1000 each against 1 for identity: gzip
  // raises `best` to 1000 and br, equal to it, takes over. With "gzip, br;q=0.5" br has 500 and
  // gzip stays. When nothing qualifies, identity goes, even at weight 0.
  int best = weights.identity;
  if (!file.gzip.empty() && weights.gzip > 0 && weights.gzip >= best) {
    coding = Site::Coding::kGzip;
    best = weights.gzip;
  }
  if (!file.br.empty() && weights.br > 0 && weights.br >= best) coding = Site::Coding::kBrotli;
  // The tag depends on the coding, so it can be asked for only once the coding is settled.
  const std::string tag = file.Tag(coding);
  res.contentType = file.type;
  // Keeps the connection layer from compressing the identity body by itself, which would send
  // other bytes under this tag.
  res.compress = false;
  // The names carry no version: a browser asks again each time, and a file
  // it has is answered 304 without a body. Range is not served: the whole
  // body, in its coding, every time.
  res.Set("ETag", tag);
  res.Set("Cache-Control", "no-cache");
  // Set before the 304 below, so that a cache learns of it from either answer.
  res.Set("Vary", "Accept-Encoding");
  if (http::TagMatches(req.Header("if-none-match"), tag)) {
    res.status = 304;
    return;
  }
  if (coding == Site::Coding::kGzip) res.Set("Content-Encoding", "gzip");
  if (coding == Site::Coding::kBrotli) res.Set("Content-Encoding", "br");
  res.body = file.Body(coding);
}

}  // namespace board
