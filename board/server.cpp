/*
 * Builds the board's HTTP server from its parts and ties each path to a handler. The constructor
 * turns the options into connection limits and gives the connection layer its callbacks: one
 * handles requests, one makes error answers, one logs and counts, one counts refused connections.
 * A request passes through Handle to the router, which runs a lambda set up in Routes; the route
 * it returns stays in the response, where the logger uses it as a metrics label. Stop raises the
 * stopping flag, then stops the connection layer, then the verifiers.
 */
#include "board/server.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace board {

namespace {

// Held over both the write and the flush in LogLine, so that lines from several threads do not
// mix.
std::mutex logMutex;

}  // namespace

std::string UtcNow(bool milliseconds) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  // gmtime_r fills the caller's struct; gmtime would share one buffer between threads.
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string out = text;
  if (milliseconds) {
    // Taken from the same reading of the clock as the seconds, so the two parts belong together:
    // 1234 ms past the epoch gives seconds 01 and fraction .234.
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

// Members are initialised in the header's order, options_ first: the others must read options_,
// since the parameter has been moved from. http_ is made in the body, once the metrics, router and
// pool its callbacks use exist.
BoardServer::BoardServer(ServerOptions options, Store& store)
    : options_(std::move(options)),
      store_(store),
      look_(LoadLook(options_.verify.dataDir)),
      limiter_(options_.ratePerMinute, options_.rateBurst, options_.rateAddresses),
      readLimiter_(options_.readsPerMinute, options_.readBurst, options_.rateAddresses),
      site_(options_.site),
      pool_(std::make_unique<VerifierPool>(options_.verify, options_.verifiers, options_.queue)) {
  http::Limits limits;
  limits.bodyBytes = kMaxBodyBytes;
  limits.decodedBytes = kMaxReplayBytes;
  limits.connections = options_.connections;
  limits.connectionsPerAddress = options_.connectionsPerAddress;
  limits.handlerThreads = options_.handlers;
  limits.requestTime = std::chrono::seconds(options_.requestSeconds);
  limits.idleTime = std::chrono::seconds(options_.idleSeconds);
  limits.trustedProxies = options_.trustedProxies;
  // An answer built here does not pass through Handle, so it must set the cross-origin header
  // itself.
  auto errors = [](int status, const std::string& reason, const http::Request& request) {
    http::Response response;
    response.status = status;
    response.contentType = "application/json";
    response.body = ErrorJson(reason);
    // A page of another site reads the API's refusals too (the 413 of its upload).
    if (request.path.rfind("/api/", 0) == 0) response.Set("Access-Control-Allow-Origin", "*");
    return response;
  };
  auto logger = [this](const http::Request& req, const http::Response& res) {
    const std::string& m = req.method;
    // Methods are the client's to invent; counting the unknown ones as "other" keeps the number of
    // metrics labels bounded.
    const bool known = m == "GET" || m == "POST" || m == "OPTIONS" || m == "HEAD";
    metrics_.Request(res.route, known ? (m == "HEAD" ? "GET" : m) : "other", res.status);
    if (!options_.logRequests) return;
    // No line breaks or escapes of a request into the log.
    std::string path = req.path.empty() ? "-" : PercentDecoded(req.path.substr(0, 200));
    // Must follow the decoding: "%0A" becomes a line break only there. Blanks go too, so the path
    // stays one field of the line. Without the cast, bytes from 0x80 up could be negative and be
    // replaced as well.
    for (char& c : path)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = '?';
    std::string line = req.client + " " + (req.method.empty() ? "-" : req.method) + " " + path + " " +
                       std::to_string(res.status);
    if (const std::string_view timing = res.Header("Server-Timing"); !timing.empty()) line += " " + std::string(timing);
    if (res.status >= 400 && res.status != 404 && res.status != 429 && res.body.size() < 300 &&
        res.contentType == "application/json")
      line += " " + res.body.substr(0, res.body.size() - 1);  // why, without the newline
    LogLine(line);
  };
  http_ = std::make_unique<http::Server>(
      limits, [this](const http::Request& req, http::Response& res) { Handle(req, res); }, errors, logger,
      [this](const std::string& why) { metrics_.RefusedConnection(why); });
  Routes();
}

BoardServer::~BoardServer() = default;

int BoardServer::Bind() { return http_->Bind(options_.host, options_.port); }

void BoardServer::Run() { http_->Run(); }

void BoardServer::Stop() {
  stopping_ = true;
  http_->Stop();
  pool_->Shutdown();
}

void BoardServer::Routes() {
  Router& r = router_;
  // The Access-Control-Allow-Origin that a preflight also needs is added by Handle after the
  // dispatch.
  r.Add("OPTIONS", "/api/entries", [](const http::Request&, http::Response& res, const Ids&) {
    // A page of another site asks first before it sends a compressed body.
    res.status = 204;
    res.Set("Access-Control-Allow-Methods", "GET, POST");
    res.Set("Access-Control-Allow-Headers", "Content-Type, Content-Encoding, Vuro-Player, Vuro-Signature");
    res.Set("Access-Control-Max-Age", "86400");
  });
  r.Add("POST", "/api/entries",
        [this](const http::Request& req, http::Response& res, const Ids&) { PostEntry(req, res); });
  r.Add("GET", "/api/entries",
        [this](const http::Request& req, http::Response& res, const Ids&) { ListEntries(req, res); });
  r.Add("GET", "/api/entries/:id",
        [this](const http::Request& req, http::Response& res, const Ids& ids) { GetEntry(req, res, ids); });
  r.Add("GET", "/api/entries/:id/replay",
        [this](const http::Request& req, http::Response& res, const Ids& ids) { GetReplay(req, res, ids); });
  r.Add("GET", "/api/entries/:id/picture.png",
        [this](const http::Request& req, http::Response& res, const Ids& ids) { GetPicture(req, res, ids); });
  r.Add("GET", "/", [this](const http::Request& req, http::Response& res, const Ids&) { TablePage(req, res); });
  r.Add("GET", "/players/:key",
        [this](const http::Request& req, http::Response& res, const Ids& ids) { PlayerPage(req, res, ids); });
  r.Add("GET", "/entries/:id",
        [this](const http::Request& req, http::Response& res, const Ids& ids) { EntryPage(req, res, ids); });
  // Both names get the same SVG, drawn from the look loaded at the start.
  for (const char* icon : {"/favicon.svg", "/favicon.ico"})
    r.Add("GET", icon, [this](const http::Request&, http::Response& res, const Ids&) {
      res.Set("Cache-Control", "max-age=86400");
      res.contentType = "image/svg+xml";
      res.body = FaviconSvg(look_);
    });
  r.Add("GET", "/healthz", [](const http::Request&, http::Response& res, const Ids&) { res.body = "ok\n"; });
  r.Add("GET", "/readyz", [this](const http::Request&, http::Response& res, const Ids&) { Ready(res); });
  r.Add("GET", "/metrics", [this](const http::Request&, http::Response& res, const Ids&) { MetricsPage(res); });
  // The slash matters: relative links in the page would otherwise resolve against / and not
  // /play/.
  r.Add("GET", "/play", [](const http::Request&, http::Response& res, const Ids&) {
    res.status = 302;
    res.Set("Location", "/play/");
  });
  r.Add("GET", "/play/*", [this](const http::Request& req, http::Response& res, const Ids&) { Play(req, res); });
}

// The exchange comes last in the condition, so a request without the header does not use up the
// one warning. The cross-origin header is set after the dispatch whatever the status, so pages can
// read failures too.
void BoardServer::Handle(const http::Request& req, http::Response& res) {
  // A proxy in front that is not named: every player behind it shares its
  // rate limits. Said once, for the operator.
  if (options_.trustedProxies.empty() && !req.Header("x-forwarded-for").empty() && !warnedProxy_.exchange(true))
    LogLine("X-Forwarded-For from " + req.peer +
            ", which is not a --trusted-proxy: the rate limits count its players as one address");
  res.route = router_.Dispatch(req, res);
  // The API is public and takes no cookies: pages of any site may send
  // their games (board= in the page's address) and read the table.
  if (req.path.rfind("/api/", 0) == 0) res.Set("Access-Control-Allow-Origin", "*");
}

}  // namespace board
