// The browser build under /play/ as a browser meets it: the coding its
// Accept-Encoding asks for, the tags that spare a returning one the
// bodies, and a rebuilt file told apart from the one before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "board/http/codings.h"
#include "board/http/decode.h"
#include "tests/board/board_support.h"
#include "tests/support/run_vuro.h"

namespace {

using boardtest::Board;
using boardtest::BoardArgs;

struct Answer {
  // Stays 0 when the connection or the sending fails, or when the headers do not end.
  int status = 0;
  std::string head;  // the status line and headers, lower-cased names
  std::string body;
  // The line break before the name keeps a match from starting inside a value or in the tail of a
  // longer name. Names are asked for in lower case, as Request stores them, while values keep
  // their case. An absent header and an empty one both give "", and Has tells them apart.
  std::string Header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
  bool Has(const std::string& name) const { return head.find("\r\n" + name + ": ") != std::string::npos; }
};

// One request on a connection of its own, read to the server's close.
Answer Request(int port, const std::string& method, const std::string& path, const std::string& headers = "") {
  // A failure returns this empty answer instead of ending the test, so a polling caller can simply
  // try again.
  Answer answer;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return answer;
  }
  // Connection: close makes the server end the connection, which is what ends the read loop below.
  // Each line in headers has to bring its own \r\n; the last one added here is the blank line that
  // ends the request.
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
                              "\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
  // whole test program.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return answer;
  }
  std::string raw;
  char chunk[65536];
  // The body is whatever comes before the close, without a look at Content-Length, so the tests
  // can compare that header with a size measured apart from it.
  for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) raw.append(chunk, static_cast<size_t>(n));
  close(fd);
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  // Keeps the line break of the last header, which Header needs to find the end of its value.
  answer.head = raw.substr(0, end + 2);
  answer.body = raw.substr(end + 4);
  // Starts after the status line and lowers each name up to its colon. The values must stay as
  // sent, because tags are compared letter by letter.
  for (size_t line = answer.head.find("\r\n"); line != std::string::npos; line = answer.head.find("\r\n", line + 2))
    for (size_t i = line + 2; i < answer.head.size() && answer.head[i] != ':' && answer.head[i] != '\r'; ++i)
      answer.head[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(answer.head[i])));
  // "HTTP/1.1 " takes nine characters, so the three digits stand at 9 to 11.
  if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
  return answer;
}

Answer Fetch(int port, const std::string& path, const std::string& headers = "") {
  return Request(port, "GET", path, headers);
}

// The body with its Content-Encoding undone.
std::string Decoded(const Answer& answer) {
  std::string out;
  // An answer without Content-Encoding passes an empty name here, and the tests then expect the
  // body back unchanged. The text returned on failure equals none of the site's files, so a
  // comparison with the file fails.
  if (board::http::Decode(answer.Header("content-encoding"), answer.body, size_t{64} << 20, out) !=
      board::http::Decoded::kOk)
    return "(not decodable)";
  return out;
}

// Every test gets a directory and a server of its own, so the one that rewrites index.html does
// not disturb the others. files_ holds the bytes first written, for comparing with what is served.
class BoardSite : public testing::Test {
 protected:
  void SetUp() override {
    site_ = boardtest::ScratchDirectory("play-site");
    std::string page = "<!doctype html><title>vuro</title>";
    for (int i = 0; i < 200; ++i) page += "<p>text that repeats " + std::to_string(i % 7) + "</p>";
    // The length is given because the literal begins with a zero byte, at which a plain C string
    // would end. The loops add 64 rounds of all 256 byte values, 16384 bytes that repeat and so
    // compress well.
    std::string wasm = std::string("\0asm\1\0\0\0", 8);
    for (int i = 0; i < 64; ++i)
      for (int b = 0; b < 256; ++b) wasm += static_cast<char>(b);
    std::string noise(4000, '\0');
    // A fixed seed gives the same noise in each run. Such bytes do not shrink, which makes this
    // the file that has to be sent uncompressed.
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());
    files_ = {{"index.html", page},
              {"vuro.wasm", wasm},
              {"vuro.data", "PCX" + std::string(50000, '\0')},
              {"icon-192.png", noise}};
    // The files have to be there before the server starts, since it is given this directory to
    // serve.
    for (const auto& [name, bytes] : files_) vurotest::WriteFile(site_ / name, bytes);
    server_.emplace(BoardArgs(site_ / "board.sqlite", {"--site", site_.string()}));
    port_ = server_->port();
    // A fatal failure in SetUp keeps the test body from running, and the log tells why there is no
    // port.
    ASSERT_GT(port_, 0) << server_->Log();
    // Brotli is made just after the start: wait until every file has it.
    for (const char* path : {"/play/", "/play/vuro.wasm", "/play/vuro.data"})
      ASSERT_TRUE(Waits([&] {
        // Until then a request for br is answered in another coding, and the tests that expect br
        // would depend on timing. The icon is not waited for, as it is expected to go out
        // uncompressed.
        return Fetch(port_, path, "Accept-Encoding: br\r\n").Header("content-encoding") == "br";
      })) << path;
  }
  // Looks until `done` is true, for 30 s at most.
  template <typename Done>
  static bool Waits(Done done) {
    // 300 looks with 100 ms between them make the 30 s; the time spent in done comes on top.
    for (int i = 0; i < 300; ++i) {
      if (done()) return true;
      usleep(100000);
    }
    return false;
  }

  boardtest::fs::path site_;
  std::map<std::string, std::string> files_;
  std::optional<Board> server_;
  int port_ = 0;
};

TEST_F(BoardSite, EachFileGoesInTheCodingTheBrowserTakesBest) {
  struct Case {
    const char* path;
    const char* accept;  // nullptr: no Accept-Encoding
    const char* coding;  // "": identity
  };
  const Case cases[] = {
      {"/play/vuro.data", nullptr, ""},
      {"/play/vuro.data", "gzip", "gzip"},
      {"/play/vuro.data", "gzip, deflate, br", "br"},
      {"/play/vuro.data", "br;q=0, gzip", "gzip"},
      {"/play/vuro.data", "gzip;q=0", ""},
      {"/play/vuro.data", "GZIP; Q=0.5", "gzip"},
      {"/play/vuro.data", "x-gzip", "gzip"},
      {"/play/vuro.data", "*", "br"},
      {"/play/vuro.data", "*, br;q=0", "gzip"},
      {"/play/vuro.data", "br;q=0.5, gzip;q=0.8", "gzip"},  // the client's order of preference
      {"/play/vuro.data", "gzip;q=0.5, br;q=0.5", "br"},    // equals: the smaller
      {"/play/vuro.data", "identity;q=1, gzip;q=0.5", ""},
      {"/play/vuro.data", "br;q=high, gzip", "gzip"},  // a weight that cannot be read refuses
      {"/play/vuro.data", "deflate, compress", ""},
      {"/play/vuro.wasm", "gzip, br", "br"},
      {"/play/", "gzip, br", "br"},
      {"/play/index.html", "gzip", "gzip"},
      {"/play/icon-192.png", "gzip, br", ""},  // compressed it would only grow
  };
  std::map<std::string, std::map<std::string, std::string>> tags;  // path, coding -> ETag
  for (const Case& c : cases) {
    const std::string path = c.path;
    // A null accept sends no header line at all.
    const Answer answer = Fetch(port_, path, c.accept ? "Accept-Encoding: " + std::string(c.accept) + "\r\n" : "");
    SCOPED_TRACE(path + " with " + (c.accept ? c.accept : "no Accept-Encoding"));
    ASSERT_EQ(answer.status, 200) << answer.head;
    EXPECT_EQ(answer.Header("content-encoding"), c.coding);
    EXPECT_EQ(answer.Header("content-length"), std::to_string(answer.body.size()));
    EXPECT_EQ(answer.Header("vary"), "Accept-Encoding");
    EXPECT_EQ(answer.Header("cache-control"), "no-cache");
    // "/play/" is six characters, so "/play/vuro.data" leaves "vuro.data". at() throws when a case
    // names a file that SetUp did not write.
    const std::string& file = files_.at(path == "/play/" ? "index.html" : path.substr(6));
    EXPECT_EQ(Decoded(answer), file);
    if (*c.coding) {
      EXPECT_LT(answer.body.size(), file.size());
    }
    // Strong and quoted; one tag for each coding of a file, the same each time.
    const std::string tag = answer.Header("etag");
    EXPECT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;
    // Both addresses of the page share one entry, because they serve the same file and must give
    // the same tags.
    auto& known = tags[path == "/play/" ? "/play/index.html" : path];
    if (known.count(c.coding)) {
      EXPECT_EQ(known[c.coding], tag);
    }
    // A strong tag stands for exact bytes, so two codings of one file may not share it: a cache
    // could otherwise take the gzip body for the brotli one.
    for (const auto& [coding, other] : known)
      if (coding != c.coding) {
        EXPECT_NE(other, tag) << coding;
      }
    known[c.coding] = tag;
  }
  // The cases ask /play/ for br and /play/index.html for gzip, so this is where the two addresses
  // are compared in one coding.
  EXPECT_EQ(Fetch(port_, "/play/", "Accept-Encoding: gzip\r\n").Header("etag"), tags["/play/index.html"]["gzip"]);
}

TEST_F(BoardSite, AReturningBrowserGetsNoBodyTwice) {
  const Answer first = Fetch(port_, "/play/vuro.wasm", "Accept-Encoding: gzip, br\r\n");
  ASSERT_EQ(first.Header("content-encoding"), "br");
  const std::string tag = first.Header("etag");
  // If-None-Match compares weakly, so the W/ form counts as the same tag. The comma inside "x,y"
  // must not split the list, and * matches whatever the file's tag is.
  for (const std::string& match : {tag, "W/" + tag, "\"other\", " + tag, "\"x,y\"," + tag, std::string("*")}) {
    SCOPED_TRACE(match);
    const Answer again = Fetch(port_, "/play/vuro.wasm",
                               "Accept-Encoding: gzip, br\r\nIf-None-Match: " + match + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.Header("etag"), tag);
    EXPECT_EQ(again.Header("vary"), "Accept-Encoding");
    EXPECT_EQ(again.Header("cache-control"), "no-cache");
    EXPECT_FALSE(again.Has("content-length")) << "a 304 states no length of its own";
  }
  // Another tag, a tag of another coding than the one this request gets,
  // or no list of tags at all: the whole body.
  for (const std::string& headers :
       {std::string("Accept-Encoding: gzip, br\r\nIf-None-Match: \"other\"\r\n"),
        "Accept-Encoding: gzip\r\nIf-None-Match: " + tag + "\r\n", "If-None-Match: " + tag + "\r\n",
        "Accept-Encoding: br\r\nIf-None-Match: " + tag.substr(1) + "\r\n"}) {
    SCOPED_TRACE(headers);
    // The second and third requests send the br tag but are answered in gzip and uncompressed, so
    // the tag does not fit the body they get. The last one has lost its opening quote and is no
    // tag.
    const Answer whole = Fetch(port_, "/play/vuro.wasm", headers);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(Decoded(whole), files_["vuro.wasm"]);
  }
  // Range is not served on a compressed answer (nor on any): the whole body.
  const Answer ranged = Fetch(port_, "/play/vuro.data", "Accept-Encoding: gzip\r\nRange: bytes=0-9\r\n");
  EXPECT_EQ(ranged.status, 200);
  EXPECT_EQ(ranged.Header("content-encoding"), "gzip");
  EXPECT_EQ(Decoded(ranged), files_["vuro.data"]);
  // HEAD: the headers of the GET, no body.
  const Answer head = Request(port_, "HEAD", "/play/vuro.data", "Accept-Encoding: br\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.Header("content-encoding"), "br");
  // HEAD has to state the length a GET in the same coding would send, here measured on the GET's
  // body.
  EXPECT_EQ(head.Header("content-length"),
            std::to_string(Fetch(port_, "/play/vuro.data", "Accept-Encoding: br\r\n").body.size()));
}

TEST_F(BoardSite, ARebuiltFileGetsANewTagAndTheOthersKeepTheirs) {
  const std::string oldPage = Fetch(port_, "/play/", "Accept-Encoding: br\r\n").Header("etag");
  const std::string wasm = Fetch(port_, "/play/vuro.wasm", "Accept-Encoding: br\r\n").Header("etag");
  // A build writes its files anew, index.html with them.
  const std::string page = files_["index.html"] + "<p>the new build</p>";
  vurotest::WriteFile(site_ / "index.html", page);
  // The server takes up the new file in its own time, so this asks until the decoded page is the
  // new one.
  ASSERT_TRUE(Waits([&] { return Decoded(Fetch(port_, "/play/", "Accept-Encoding: gzip\r\n")) == page; }));
  const Answer changed = Fetch(port_, "/play/", "Accept-Encoding: gzip\r\nIf-None-Match: " + oldPage + "\r\n");
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(Decoded(changed), page);
  EXPECT_NE(changed.Header("etag"), oldPage);
  // The unchanged file keeps its tag and its brotli, made once.
  const Answer same = Fetch(port_, "/play/vuro.wasm", "Accept-Encoding: br\r\nIf-None-Match: " + wasm + "\r\n");
  // A 304 to a br request shows that the brotli copy is still the one chosen. Had it been dropped,
  // another coding with another tag would have come with a 200.
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.Header("etag"), wasm);
}

// The parsers alone, on what clients and proxies send.
TEST(BoardCodings, WeightsAndTags) {
  struct Case {
    const char* header;
    // Weights are in thousandths: q=0.5 is 500 and q=0.001 is 1. Identity that is not named gets
    // 1, allowed but behind nearly anything else, and a * above zero does not raise it. "*;q=0"
    // does refuse it, unless identity is named as well.
    int identity, gzip, br;
  };
  const Case cases[] = {
      {"", 1, 0, 0},
      {"gzip", 1, 1000, 0},
      {"gzip;q=0.5, br;q=0.25", 1, 500, 250},
      {" br ; q = 0.001 ,gzip;q=1.000", 1, 1000, 1},
      {"*;q=0.3", 1, 300, 300},
      {"*;q=0", 0, 0, 0},
      {"*;q=0, identity", 1000, 0, 0},
      {"identity;q=0, gzip", 0, 1000, 0},
      {"gzip;q=1.5, br;q=0.1234, x-gzip;q=-1", 1, 0, 0},  // out of range: refused
      {"gz ip, b\"r", 1, 0, 0},
      {",,;q=1,", 1, 0, 0},
  };
  for (const Case& c : cases) {
    // A weight out of range or with more than three decimals counts as 0, not as the full 1000.
    // Names that are malformed or empty are passed over.
    const board::http::Weights weights = board::http::AcceptedCodings(c.header);
    EXPECT_EQ(weights.identity, c.identity) << c.header;
    EXPECT_EQ(weights.gzip, c.gzip) << c.header;
    EXPECT_EQ(weights.br, c.br) << c.header;
  }
  const std::string tag = "\"abc-br\"";
  // The list allows blanks around a tag and commas within its quotes.
  for (const char* yes : {"\"abc-br\"", "W/\"abc-br\"", " \"x\" , \"abc-br\" ", "*", "\"a,b\", W/\"abc-br\""})
    EXPECT_TRUE(board::http::TagMatches(yes, tag)) << yes;
  // The whole tag has to agree, quotes included, and the weak mark is a capital W with the quote
  // right after its slash. Junk between two tags ends the reading, so the right tag behind it no
  // longer counts.
  for (const char* no :
       {"", "W/", "\"abc\"", "abc-br", "\"abc-br", "\"abc-brr\"", "W/abc-br", "\"x\" junk \"abc-br\"", "w/\"abc-br\""})
    EXPECT_FALSE(board::http::TagMatches(no, tag)) << no;
}

}  // namespace
