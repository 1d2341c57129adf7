// What a stranger can send the board, on raw sockets to the real
// server on 127.0.0.1: each hostile request is answered with its status
// and a reason, other clients are served meanwhile, and the table is the
// same afterwards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/http/decode.h"
#include "tests/board/board_support.h"

namespace {

using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::Get;

// Sends raw bytes to a running server and checks the sender's answer, the service other clients
// get meanwhile, and the table afterwards. Raw holds one connection from a chosen loopback
// address; its Exchange can feed a request piece by piece from a generator such as Stream while it
// reads, and stops once Whole finds a complete final answer. The first test runs a table of such
// requests in order against one server, making ordinary reads while each connection is open. The
// others cover the rate limits, the metrics page, a database that stops answering, and site files
// that appear or change while the server runs.
std::string Database(const std::string& name) { return (boardtest::ScratchDirectory(name) / "board.sqlite").string(); }

// The status stays 0 when no whole answer arrived, so a comparison with any real status then
// fails.
struct Answer {
  int status = 0;
  std::string raw;   // everything the server sent, interim answers too
  std::string body;  // of the final answer
  // Counts only what Exchange sends; bytes that went out through Send are not in it.
  size_t sent = 0;   // bytes of the request that went out
};

// A connection from `source` (any 127.0.0.x is this machine).
class Raw {
 public:
  // The source address is what the server counts connections and submissions by, so tests choose
  // it to act as one client or as several.
  Raw(int port, const std::string& source = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    // Port 0 in `from` lets the system pick the source port, so many connections can share one
    // address.
    bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Raw() { close(fd_); }
  // A copy would close the same descriptor twice.
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  bool ok() const { return ok_; }

  // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
  // by the server into a false result instead of a SIGPIPE that would end the test program.
  bool Send(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Sends what `more` gives (nothing: the request is all sent) while
  // reading, until the answer is whole or the server closes; 60 s at most,
  // a bound on a fault and never a wait for the answer.
  Answer Exchange(const std::function<std::optional<std::string>()>& more = {}) {
    Answer answer;
    std::string pending;
    // Without a generator nothing is sent and the loop only reads.
    bool sending = static_cast<bool>(more);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // Empty pieces are skipped, such as the first one of Stream(""). Passed to send, an empty
      // piece would give 0, which below is taken for a closed connection.
      while (sending && pending.empty()) {
        std::optional<std::string> next = more();
        if (next) pending = std::move(*next);
        else
          sending = false;
      }
      // POLLOUT is asked for only while there is something to send. A socket is nearly always
      // writable, so otherwise poll would return at once each time and the loop would spin.
      pollfd p{fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      // Waking at least once a second lets the loop notice its deadline.
      if (poll(&p, 1, 1000) <= 0) continue;
      // Reading comes before writing, so an answer given in the middle of a request ends the
      // exchange before more is sent.
      if (p.revents & POLLIN) {
        char buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.raw.append(buffer, static_cast<size_t>(n));
        if (Whole(answer)) break;
      } else if (p.revents & POLLOUT) {
        // MSG_DONTWAIT sends just what fits. A blocking send could hang on a server that has
        // stopped reading and has already answered.
        const ssize_t n = send(fd_, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
          sending = false;  // the server closed its side: read its answer
          continue;
        }
        answer.sent += static_cast<size_t>(n);
        pending.erase(0, static_cast<size_t>(n));
      } else if (p.revents & (POLLERR | POLLHUP)) {
        sending = false;
        p.events = POLLIN;
      }
    }
    // Covers the ways out of the loop other than a whole answer. What is incomplete even now
    // leaves the status at 0.
    Whole(answer);
    return answer;
  }

 private:
  // The final answer (past any 1xx) is whole: fills status and body.
  static bool Whole(Answer& answer) {
    // `start` is where the answer being looked at begins; it moves past each interim answer.
    size_t start = 0;
    for (;;) {
      const size_t end = answer.raw.find("\r\n\r\n", start);
      if (end == std::string::npos || answer.raw.compare(start, 5, "HTTP/") != 0) return false;
      // The status begins after the nine characters of "HTTP/1.1 ".
      const int status = std::atoi(answer.raw.c_str() + start + 9);
      if (status >= 100 && status < 200) {
        // Four characters for the blank line that ends the headers; an interim answer has no body.
        start = end + 4;
        continue;
      }
      const std::string head = answer.raw.substr(start, end - start);
      // Without a Content-Length the answer counts as whole where its headers end.
      size_t length = 0;
      if (const size_t at = head.find("Content-Length: "); at != std::string::npos)
        length = std::strtoull(head.c_str() + at + 16, nullptr, 10);
      // With headers ending at 100 and a length of 3, at least 107 bytes are needed. An answer to
      // HEAD names a length but brings no body, so it never counts as whole.
      if (answer.raw.size() < end + 4 + length) return false;
      answer.status = status;
      answer.body = answer.raw.substr(end + 4, length);
      return true;
    }
  }

  int fd_ = -1;
  bool ok_ = false;
};

// Pieces of `total` bytes of `piece` after `first`, one call at a time.
std::function<std::optional<std::string>()> Stream(std::string first, std::string piece, size_t total,
                                                   std::string last = "") {
  // The progress is kept behind shared pointers because a std::function may be copied, and the
  // copies must go on from the same point. It also lets the lambda, whose captures are constant,
  // change it.
  auto sent = std::make_shared<size_t>(0);
  auto started = std::make_shared<bool>(false);
  auto ended = std::make_shared<bool>(false);
  return [=]() -> std::optional<std::string> {
    if (!*started) return *started = true, first;
    // Whole pieces only, so the sum may pass `total` by part of a piece. A 64 KiB chunk with its
    // framing is 7 + 65536 + 2 = 65545 bytes; 31 of them are still under 2 MiB, so 32 are sent.
    if (*sent < total) return *sent += piece.size(), piece;
    if (!*ended && !last.empty()) return *ended = true, last;
    return std::nullopt;
  };
}

// HTTP/1.1 requires a Host header, so each request carries one and is refused for nothing but what
// its case is about.
const char* const kHead = "Host: 127.0.0.1\r\n";

// Connections held open (and idle or slow) from several addresses.
std::vector<std::unique_ptr<Raw>> Hold(int port, int addresses, int each, int firstAddress, const std::string& start) {
  std::vector<std::unique_ptr<Raw>> held;
  for (int a = 0; a < addresses; ++a)
    for (int i = 0; i < each; ++i) {
      held.push_back(std::make_unique<Raw>(port, "127.0.0." + std::to_string(firstAddress + a)));
      if (!start.empty()) held.back()->Send(start);
    }
  return held;
}

TEST(BoardHostile, EachAttackIsAnsweredWhileOthersAreServedAndTheTableHolds) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay("1998-03-05 12:00:00", "ok");
  ASSERT_GT(signed_.score, 0);
  // Two seconds for a request keep the slow cases short, and the limit of 12 connections lets
  // through the cases that open 10 from each address. Loopback is exempt from the submission rate,
  // which would otherwise answer in place of the checks meant here.
  Board server(BoardArgs(Database("hostile"),
                         {"--rate-exempt-loopback", "--request-seconds", "2", "--connections-per-address", "12"}));
  const int port = server.port();
  ASSERT_GT(port, 0) << server.Log();
  // Gives the table one entry, so the replay of entry 1 can be asked for and a change to the table
  // would show.
  ASSERT_EQ(boardtest::Post(port, "/api/entries", signed_.text).status, 201) << server.Log();
  const std::string before = Get(port, "/api/entries").body;

  // Another client, served while each attack goes on.
  auto meanwhile = [&](const char* what) {
    const boardtest::Reply health = Get(port, "/healthz");
    EXPECT_EQ(health.status, 200) << what << ": /healthz meanwhile";
    EXPECT_EQ(Get(port, "/api/entries").body, before) << what << ": a read meanwhile";
  };

  // Each `attack` opens its connections, calls `meanwhile` while they are open, and returns the
  // answer to check. `reason` need only be part of the body.
  struct Case {
    const char* what;
    std::function<Answer(const char* what)> attack;
    int status;
    const char* reason;
  } cases[] = {
      {"400 ranges",
       [&](const char* what) {
         std::string ranges = "bytes=0-";
         // One range is there already, so 399 more make 400, each asking for the whole file.
         for (int i = 1; i < 400; ++i) ranges += ",0-";
         Raw c(port);
         c.Send("GET /api/entries/1/replay HTTP/1.1\r\n" + std::string(kHead) + "Range: " + ranges + "\r\n\r\n");
         meanwhile(what);
         Answer answer = c.Exchange();
         EXPECT_EQ(answer.body, signed_.text) << "one whole body, not 400 of it";
         return answer;
       },
       200, "# vuro replay 1"},
      {"400 MiB of 8 KiB header lines",
       [&](const char* what) {
         Raw c(port);
         // No blank line follows, so the server is still waiting for headers when the stream
         // starts.
         c.Send("GET /healthz HTTP/1.1\r\n" + std::string(kHead));
         meanwhile(what);
         // Each line is 7 + 8184 + 2 = 8193 bytes, so two of them, at 16386, are already over 16
         // KiB.
         Answer answer = c.Exchange(Stream("", "X-Pad: " + std::string(8184, 'a') + "\r\n", size_t{400} << 20));
         // Bytes lying in socket buffers count as sent, so the bound is far above 16 KiB, yet well
         // short of the 400 MiB on offer.
         EXPECT_LT(answer.sent, size_t{64} << 20) << "stopped early";
         return answer;
       },
       431, "headers are over 16 KiB"},
      {"Expect: 100-continue with 1 GiB",
       [&](const char* what) {
         Raw c(port);
         c.Send("POST /api/entries HTTP/1.1\r\n" + std::string(kHead) +
                "Content-Length: 1073741824\r\nExpect: 100-continue\r\n\r\n");
         meanwhile(what);
         Answer answer = c.Exchange();
         // The refusal must come in place of the interim answer that would invite the body.
         EXPECT_EQ(answer.raw.find("100 Continue"), std::string::npos);
         return answer;
       },
       413, "over 1 MiB"},
      {"a 1 GiB Content-Length, answered before the body",
       [&](const char* what) {
         Raw c(port);
         // Only 64 KiB of the announced 1 GiB is ever sent, so an answer shows that the server did
         // not wait for the rest.
         c.Send("POST /api/entries HTTP/1.1\r\n" + std::string(kHead) + "Content-Length: 1073741824\r\n\r\n" +
                std::string(65536, '#'));
         meanwhile(what);
         Answer answer = c.Exchange();
         // A page of another site that sent it can read why.
         EXPECT_NE(answer.raw.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos) << answer.raw;
         return answer;
       },
       413, "over 1 MiB"},
      {"Content-Encoding: xz",
       [&](const char* what) {
         Raw c(port);
         // The literal is split after \xFD because a hex escape takes every hex digit that
         // follows, and the 7 would become part of it. The body is 6 bytes, as announced.
         c.Send("POST /api/entries HTTP/1.1\r\n" + std::string(kHead) +
                "Content-Encoding: xz\r\nContent-Length: 6\r\n\r\n\xFD"
                "7zXZ!");
         meanwhile(what);
         return c.Exchange();
       },
       415, "Content-Encoding is not supported"},
      {"2 MiB chunked",
       [&](const char* what) {
         Raw c(port);
         meanwhile(what);
         // The chunk size is in hexadecimal: 10000 is 65536. No length is announced, so the limit
         // has to be applied while the chunks arrive.
         return c.Exchange(
             Stream("POST /api/entries HTTP/1.1\r\n" + std::string(kHead) + "Transfer-Encoding: chunked\r\n\r\n",
                    "10000\r\n" + std::string(65536, '\n') + "\r\n", size_t{2} << 20, "0\r\n\r\n"));
       },
       413, "over 1 MiB"},
      {"slowloris from four addresses",
       [&](const char* what) {
         // The X-Slow line is never finished, so the headers never end.
         auto slow = Hold(port, 4, 10, 20, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
         // One more byte must not buy more time, as the limit runs from a request's first byte.
         for (auto& c : slow) c->Send("a");
         meanwhile(what);
         Answer last;
         // Every connection is read to its end, but only the last answer goes back to be checked.
         for (auto& c : slow) last = c->Exchange();  // each cut off at its 2 s
         return last;
       },
       408, "from its first byte to its last"},
      {"40 writers holding their bodies",
       [&](const char* what) {
         auto writers = Hold(port, 4, 10, 30,
                             "POST /api/entries HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n# vuro");
         meanwhile(what);
         Answer last;
         for (auto& c : writers) last = c->Exchange();
         return last;
       },
       408, "from its first byte to its last"},
      {"too many connections from one address",
       [&](const char* what) {
         auto idle = Hold(port, 1, 12, 40, "");
         // The thirteenth sends nothing, so its refusal must come for connecting alone.
         Raw extra(port, "127.0.0.40");
         meanwhile(what);
         return extra.Exchange();
       },
       429, "too many connections from this address"},
  };
  for (const Case& c : cases) {
    const Answer answer = c.attack(c.what);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.raw.substr(0, 300);
    EXPECT_NE(answer.body.find(c.reason), std::string::npos) << c.what << ": " << answer.body.substr(0, 300);
    EXPECT_EQ(Get(port, "/api/entries").body, before) << c.what;
  }
  EXPECT_EQ(Get(port, "/healthz").status, 200) << server.Log();
}

// The rate limits behind a trusted proxy: more addresses than the limiter
// keeps never shut a new one out, a limited address stays limited, and
// X-Forwarded-For from anyone else changes nothing.
TEST(BoardHostile, TheRateLimitHoldsPastItsCapacityAndBelievesOnlyTrustedProxies) {
  // Room for 100 addresses, with one submission a minute and no burst beyond it: a second post
  // from the same address is refused.
  Board server(BoardArgs(Database("rate"), {"--trusted-proxy", "127.0.0.1/32", "--rate-addresses", "100",
                                            "--rate-per-minute", "1", "--rate-burst", "1"}));
  const int port = server.port();
  ASSERT_GT(port, 0) << server.Log();
  auto post = [&](const std::string& forwarded) {
    // The body is no replay, so 422 means the limiter let the post through and 429 that it did
    // not.
    return boardtest::PostRaw(port, "/api/entries", "not a replay", {"X-Forwarded-For: " + forwarded}, false);
  };
  EXPECT_EQ(post("10.9.9.9").status, 422);
  const boardtest::Reply limited = post("10.9.9.9");
  EXPECT_EQ(limited.status, 429);
  EXPECT_NE(limited.body.find("too many submissions"), std::string::npos) << limited.body;
  int refused = 0;
  for (int i = 0; i < 250; ++i)
    refused += post("203.0.113." + std::to_string(i) + ", 10.0.0." + std::to_string(i % 200)).status == 429;
  EXPECT_EQ(refused, 0) << "new addresses past the limiter's capacity";
  EXPECT_EQ(post("10.9.9.8").status, 422);
  EXPECT_EQ(post("10.9.9.8").status, 429) << "limited, also with the limiter full";
  // The right-most address that is not a trusted proxy is the client's.
  EXPECT_EQ(post("10.7.7.7, 127.0.0.1").status, 422);
  EXPECT_EQ(post("10.7.7.7").status, 429);

  // From an untrusted address the header is no one's word.
  const std::string untrusted =
      "POST /api/entries HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nX-Forwarded-For: 10.8.8.";
  Raw first(port, "127.0.0.2");
  first.Send(untrusted + "1\r\n\r\nx");
  EXPECT_EQ(first.Exchange().status, 422);
  Raw second(port, "127.0.0.2");
  second.Send(untrusted + "2\r\n\r\nx");
  EXPECT_EQ(second.Exchange().status, 429);
}

TEST(BoardHostile, ReadyzAndMetricsInPrometheusFormat) {
  Board server(BoardArgs(Database("metrics"), {"--rate-exempt-loopback"}));
  const int port = server.port();
  ASSERT_GT(port, 0) << server.Log();
  // This request and the two after it come first because the counters expected below depend on
  // them.
  EXPECT_EQ(Get(port, "/readyz").status, 200);
  EXPECT_EQ(boardtest::Post(port, "/api/entries", "not a replay").status, 422);
  EXPECT_EQ(Get(port, "/api/entries/7").status, 404);
  const boardtest::Reply metrics = Get(port, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  // The route label says :id and not 7, so the number of series does not grow with the ids asked
  // for. The refused post counts as a request but not as a verification.
  for (const char* line : {"vuro_board_requests_total{route=\"/api/entries\",method=\"POST\",status=\"422\"} 1",
                           "vuro_board_requests_total{route=\"/api/entries/:id\",method=\"GET\",status=\"404\"} 1",
                           "vuro_board_entries 0", "vuro_board_verification_seconds_count 0",
                           "vuro_board_verifications_in_flight 0", "vuro_board_database_errors_total 0"})
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << "\n" << metrics.body;
  const boardtest::fs::path file = boardtest::ScratchDirectory("promtool") / "metrics.txt";
  std::ofstream(file) << metrics.body;
  // promtool reads the page from standard input; its error output is joined in so a failure can
  // show what it said.
  const std::string command = "promtool check metrics < " + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) said += buffer;
  // Where promtool is not installed the shell's own exit status is not 0, so the test fails rather
  // than passing unchecked.
  EXPECT_EQ(pclose(pipe), 0) << "promtool (Debian's prometheus) must pass the page:\n" << said;

  // A method the path does not serve is 405 with what it does; HEAD is GET without the body.
  Raw put(port);
  put.Send("PUT /api/entries HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  const Answer refused = put.Exchange();
  EXPECT_EQ(refused.status, 405);
  EXPECT_NE(refused.raw.find("\r\nAllow: "), std::string::npos) << refused.raw;
  EXPECT_NE(refused.body.find("{\"error\":"), std::string::npos) << refused.body;
  Raw head(port);
  // Asking the server to close is what ends the exchange, since this answer never counts as whole.
  head.Send("HEAD /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const Answer headed = head.Exchange();  // no body to wait for: until the server closes
  // The raw text is checked because `status` is not filled in for such an answer.
  EXPECT_EQ(headed.raw.rfind("HTTP/1.1 200 ", 0), 0u) << headed.raw;
  EXPECT_NE(headed.raw.find("\r\nContent-Length: 3\r\n"), std::string::npos) << headed.raw;
  // Ending in the blank line shows that no body followed the headers.
  EXPECT_EQ(headed.raw.substr(headed.raw.size() - 4), "\r\n\r\n") << headed.raw;

  // A proxy in front that nobody named is pointed out in the log, once.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(boardtest::PostRaw(port, "/api/entries", "x", {"X-Forwarded-For: 203.0.113.1"}, false).status, 422);
  EXPECT_EQ(Get(port, "/healthz").status, 200);
  // The log is read after the server has stopped, so no second warning can be added once it has
  // been searched.
  server.Stop();
  const std::string log = server.Log();
  const size_t warned = log.find("X-Forwarded-For from 127.0.0.1, which is not a --trusted-proxy");
  EXPECT_NE(warned, std::string::npos) << log;
  EXPECT_EQ(log.find("X-Forwarded-For from", warned + 1), std::string::npos) << log;
}

// Gives the raw answer with its headers, which the test below searches for Retry-After.
Answer RawGet(int port, const std::string& path) {
  Raw c(port);
  c.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return c.Exchange();
}

// The database gone: /readyz and every read are 503 with Retry-After (the
// game keeps its replay and sends it again), never 500; /healthz is 200.
TEST(BoardHostile, ADatabaseThatDoesNotAnswerIs503WithRetryAfter) {
  boardtest::Postgres postgres;
  ASSERT_TRUE(postgres.ok()) << postgres.error();
  const std::string url = postgres.Url("gone");
  Board server(BoardArgs(url, {"--rate-exempt-loopback"}));
  const int port = server.port();
  ASSERT_GT(port, 0) << server.Log();
  // Ready at first, so the 503 further down comes from the change to the database.
  EXPECT_EQ(RawGet(port, "/readyz").status, 200);
  // Nobody may connect to it, and the server's connections are ended.
  std::string admin = url;
  // The statements have to run from another database: PostgreSQL does not let a session forbid
  // connections to its own, and ending all sessions on it would end this one too.
  admin.replace(admin.find("/gone?"), 6, "/postgres?");
  PGconn* connection = PQconnectdb(admin.c_str());
  ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
  // Both statements are needed: ending connections alone would let the server reconnect, and
  // forbidding new ones would leave it those it has. PQexec returns the result of the last
  // statement, hence the check for rows.
  PGresult* result = PQexec(connection,
                            "ALTER DATABASE gone ALLOW_CONNECTIONS false; SELECT pg_terminate_backend(pid) FROM "
                            "pg_stat_activity WHERE datname = 'gone'");
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(connection);
  PQclear(result);
  PQfinish(connection);
  for (const char* path : {"/readyz", "/api/entries", "/api/entries/1", "/"}) {
    const Answer answer = RawGet(port, path);
    EXPECT_EQ(answer.status, 503) << path << ": " << answer.raw;
    EXPECT_NE(answer.raw.find("\r\nRetry-After: "), std::string::npos) << path << ": " << answer.raw;
  }
  const Answer posted = [&] {
    Raw c(port);
    // With a database this body is answered 422. Here the answer must be 503, so that a sender
    // does not take its replay for refused.
    c.Send("POST /api/entries HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12\r\n\r\nnot a replay");
    return c.Exchange();
  }();
  EXPECT_EQ(posted.status, 503) << posted.raw;
  EXPECT_NE(posted.body.find("database"), std::string::npos) << posted.body;
  EXPECT_EQ(RawGet(port, "/healthz").status, 200);
  const std::string metrics = RawGet(port, "/metrics").body;
  // The failures above must have been counted, so the total can no longer be 0.
  EXPECT_EQ(metrics.find("vuro_board_database_errors_total 0"), std::string::npos) << metrics;
}

// `./play board` first, the site built later: /play/ serves it without a
// restart, and a changed file is served as changed.
TEST(BoardHostile, TheSiteIsServedOnceBuiltAndAgainWhenChanged) {
  const boardtest::fs::path site = boardtest::ScratchDirectory("late-site");
  std::vector<std::string> args = BoardArgs(Database("late-site"));
  // Replaces the value BoardArgs gave for the site folder. The loop stops one short of the end
  // because the value follows its option.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--site") args[i + 1] = site.string();
  Board server(args);
  const int port = server.port();
  ASSERT_GT(port, 0) << server.Log();
  // Asked before any file exists; the answer names the command that builds the site.
  const boardtest::Reply missing = Get(port, "/play/");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("./play web"), std::string::npos) << missing.body;
  // Waits for what the server serves, for 30 s at most.
  auto serves = [&](const std::string& path, const std::string& body) {
    for (int i = 0; i < 300; ++i) {
      if (Get(port, path).body == body) return true;
      usleep(100000);
    }
    return false;
  };
  std::ofstream(site / "vuro.js") << "one();";
  std::ofstream(site / "index.html") << "<!DOCTYPE html><title>one</title>";
  EXPECT_TRUE(serves("/play/", "<!DOCTYPE html><title>one</title>"));
  EXPECT_TRUE(serves("/play/vuro.js", "one();"));
  // As long as the text it replaces, so the size alone does not show that this file changed.
  std::ofstream(site / "vuro.js") << "two();";
  std::ofstream(site / "index.html") << "<!DOCTYPE html><title>two, longer</title>";
  EXPECT_TRUE(serves("/play/index.html", "<!DOCTYPE html><title>two, longer</title>"));
  EXPECT_TRUE(serves("/play/vuro.js", "two();"));

  // Text goes compressed to a browser that takes gzip, as it is to one that does not.
  std::string script;
  // About 5 KB of repetitive text, which leaves compression something to gain.
  for (int i = 0; i < 500; ++i) script += "call(" + std::to_string(i) + ");\n";
  std::ofstream(site / "big.js") << script;
  std::ofstream(site / "index.html") << "<!DOCTYPE html><title>three</title>";
  EXPECT_TRUE(serves("/play/big.js", script));
  // The first two accept gzip and must get a compressed answer; the last two must get plain text,
  // as a weight of q=0 means not acceptable.
  for (const char* accept : {"gzip", "br, gzip;q=0.5", "deflate", "gzip;q=0"}) {
    Raw c(port);
    c.Send("GET /play/big.js HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: " + std::string(accept) + "\r\n\r\n");
    const Answer answer = c.Exchange();
    // br where the client weighs it higher, once the server has made it.
    const bool gzip = answer.raw.find("\r\nContent-Encoding: gzip\r\n") != std::string::npos;
    const bool br = answer.raw.find("\r\nContent-Encoding: br\r\n") != std::string::npos;
    EXPECT_EQ(gzip || br, std::string(accept).find("gzip") != std::string::npos && std::string(accept) != "gzip;q=0")
        << accept;
    // br may be used only where the client named it.
    EXPECT_TRUE(!br || std::string(accept).find("br") != std::string::npos) << accept;
    // Stays as received when the answer is not compressed, so all four cases end in the same
    // comparison. The 1 MiB bound given to Decode is far above the script's size.
    std::string body = answer.body;
    if (gzip || br) {
      EXPECT_EQ(board::http::Decode(br ? "br" : "gzip", answer.body, 1 << 20, body), board::http::Decoded::kOk);
    }
    EXPECT_EQ(body, script) << accept;
  }
}

}  // namespace
