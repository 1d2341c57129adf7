// The HTTP API on 127.0.0.1 with a real client, against replays the game
// itself recorded and signed.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <future>
#include <string>

#include "board/store.h"
#include "platform/network/gzip_body.h"
#include "tests/board/board_support.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/run_vuro.h"

namespace {

using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::EntriesOf;
using boardtest::Get;
using boardtest::Post;
using boardtest::TotalOf;

// The server gives this time back as "played" with .000 added. The refusal test also searches the
// replay for "# clock 1998-03-05", so a new date here has to be changed there as well.
const char* const kClock = "1998-03-05 12:00:00";

// Digits where `shape` has d, its other characters as they are.
bool Shaped(const std::string& text, const std::string& shape) {
  // Equal lengths keep shape[i] in range below.
  if (text.size() != shape.size()) return false;
  // The cast is needed because isdigit is undefined for a negative char. "1998-03-05" fits
  // "dddd-dd-dd"; "1998-3-05" is already out by its length.
  for (size_t i = 0; i < text.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  return true;
}

// Tests that open a database twice keep the returned path instead of calling this again.
std::string Database(const std::string& name) { return (boardtest::ScratchDirectory(name) / "board.sqlite").string(); }

TEST(BoardHttp, AcceptsSignedEntriesWithTheirRanksAndGivesThemAgain) {
  const boardtest::SignedReplay abc = boardtest::MakeSignedReplay(kClock, "abc");
  const boardtest::SignedReplay xyz = boardtest::MakeSignedReplay(kClock, "xyz 9");
  ASSERT_GT(abc.score, 0) << "the sweep scored nothing";
  // Equal scores leave the order of submission as the one thing that can rank the two.
  ASSERT_EQ(xyz.score, abc.score);  // the same game, another signature

  Board server(BoardArgs(Database("accept"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  // Twice at once: one verification, one entry, the same answer to both.
  auto twin = std::async(std::launch::async, [&] { return Post(server.port(), "/api/entries", abc.text); });
  // Races with `twin`, and either may be verified first, so both answers are compared with the
  // same entry. `twin` is declared after `server` and therefore destroyed before it: if an ASSERT
  // leaves early, its future waits for the request while the server still runs.
  const boardtest::Reply first = Post(server.port(), "/api/entries", abc.text);
  ASSERT_EQ(first.status, 201) << first.body << server.Log();
  EXPECT_EQ(EntriesOf(first.body), (std::vector<boardtest::Entry>{{1, 1, "ABC", abc.score}}));
  const boardtest::Reply second_ = twin.get();
  EXPECT_EQ(second_.status, 201);
  EXPECT_EQ(EntriesOf(second_.body), EntriesOf(first.body));
  // An equal score ranks below the earlier submission.
  const boardtest::Reply second = Post(server.port(), "/api/entries", xyz.text);
  ASSERT_EQ(second.status, 201) << second.body;
  EXPECT_EQ(EntriesOf(second.body), (std::vector<boardtest::Entry>{{2, 2, "XYZ 9", xyz.score}}));
  // Sent again: the same entries, not a second copy.
  const boardtest::Reply again = Post(server.port(), "/api/entries", abc.text);
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(EntriesOf(again.body), EntriesOf(first.body));

  const boardtest::Reply list = Get(server.port(), "/api/entries?limit=10");
  ASSERT_EQ(list.status, 200);
  // Four submissions so far, two entries.
  EXPECT_EQ(TotalOf(list.body), 2);
  EXPECT_EQ(EntriesOf(list.body),
            (std::vector<boardtest::Entry>{{1, 1, "ABC", abc.score}, {2, 2, "XYZ 9", xyz.score}}));
  EXPECT_NE(list.body.find("\"played\":\"1998-03-05 12:00:00.000\""), std::string::npos) << list.body;
  const size_t submitted = list.body.find("\"submitted\":\"");
  ASSERT_NE(submitted, std::string::npos);
  // The submission time comes from the running server, so its form is checked and not its value.
  // The key with its quotes and colon is 13 characters, the time 20.
  EXPECT_TRUE(Shaped(list.body.substr(submitted + 13, 20), "dddd-dd-ddTdd:dd:ddZ")) << list.body;
  // The offset skips a row without renumbering: the entry keeps rank 2 as the first of its page.
  EXPECT_EQ(EntriesOf(Get(server.port(), "/api/entries?limit=1&offset=1").body),
            (std::vector<boardtest::Entry>{{2, 2, "XYZ 9", xyz.score}}));
  // A limit out of range is an error, not quietly cut down.
  EXPECT_EQ(Get(server.port(), "/api/entries?limit=1000").status, 400);

  const boardtest::Reply replay = Get(server.port(), "/api/entries/2/replay");
  EXPECT_EQ(replay.status, 200);
  // Byte for byte what was sent, so the entry can be verified again from it.
  EXPECT_EQ(replay.body, xyz.text);
  EXPECT_EQ(Get(server.port(), "/api/entries/3/replay").status, 404);
  // One entry, as the list gives it: what a page watching it names.
  const boardtest::Reply one = Get(server.port(), "/api/entries/2");
  EXPECT_EQ(one.status, 200);
  // A single entry comes as a bare object; wrapping it as a list lets EntriesOf read it.
  EXPECT_EQ(EntriesOf("{\"entries\":[" + one.body + "]}"), (std::vector<boardtest::Entry>{{2, 2, "XYZ 9", xyz.score}}));
  EXPECT_NE(one.body.find("\"played\":\"1998-03-05 12:00:00.000\""), std::string::npos) << one.body;
  EXPECT_EQ(Get(server.port(), "/api/entries/3").status, 404);
  // Eighteen digits still fit a signed 64-bit integer, so this is an entry that does not exist.
  // "2x" below must not be read as 2.
  EXPECT_EQ(Get(server.port(), "/api/entries/999999999999999999").status, 404);
  EXPECT_EQ(Get(server.port(), "/api/entries/2x").status, 404);
  EXPECT_EQ(Get(server.port(), "/healthz").status, 200);

  const boardtest::Reply page = Get(server.port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(">ABC<"), std::string::npos);
  EXPECT_NE(page.body.find(">XYZ 9<"), std::string::npos);
  EXPECT_NE(page.body.find(">" + std::to_string(abc.score) + "<"), std::string::npos);
  EXPECT_EQ(Get(server.port(), "/?page=x").status, 400);

  // Stopped before the log is read, so that the counts below are taken from a finished log.
  EXPECT_EQ(server.Stop(), 0);
  // One line a request, one a verification: two, the copies were not run.
  const std::string log = server.Log();
  auto count = [&](const std::string& part) {
    long n = 0;
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  };
  // Four POSTs (twin, first, second, again) and twelve GETs. A request added above changes this
  // number.
  EXPECT_EQ(count("Z 127.0.0.1 GET /") + count("Z 127.0.0.1 POST /"), 16) << log;
  EXPECT_EQ(count("Z verify 127.0.0.1 "), 2) << log;
  // A lower bound, because the copies answer 201 too and may or may not carry a verification time.
  EXPECT_GE(count(" POST /api/entries 201 verify;dur="), 2) << log;
  EXPECT_EQ(count(" status 124 entries 1 "), 2) << log;
  EXPECT_EQ(count(" ms cpu "), 2) << log;
}

TEST(BoardHttp, AnEntryOnRowFourOfTheStartingTable) {
  // The score first, from a run with no table, then a table in which it
  // equals entry 3 and beats entry 4: the game puts it on row 4.
  const int score = boardtest::MakeSignedReplay(kClock, "probe").score;
  ASSERT_GT(score, 0);
  // For a score of 100 the table reads 102, 101, 100, then 96 down to 90. A new 100 goes below the
  // equal OLD3 and above OLD4, which is row 4.
  std::vector<hiscorefile::Entry> table = {{"OLD1", score + 2}, {"OLD2", score + 1}, {"OLD3", score}};
  for (int k = 4; k <= 10; ++k) table.push_back({"OLD" + std::to_string(k), score - k});
  const std::string start = hiscorefile::HiscoreFile(table, 77, 99);
  const boardtest::SignedReplay row4 = boardtest::MakeSignedReplay(kClock, "four", start);
  // The starting table must not change the play, or the rows worked out from the probe's score
  // would be wrong.
  ASSERT_EQ(row4.score, score);
  ASSERT_EQ(row4.row, 4);
  // Proves that the replay carries its starting table; without it the server would replay against
  // another one and the test would show nothing.
  ASSERT_NE(row4.text.find("\n# file vuro.his "), std::string::npos);

  Board server(BoardArgs(Database("row4"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const boardtest::Reply reply = Post(server.port(), "/api/entries", row4.text);
  ASSERT_EQ(reply.status, 201) << reply.body << server.Log();
  // Only the signed entry: the starting table's are not this run's.
  EXPECT_EQ(EntriesOf(reply.body), (std::vector<boardtest::Entry>{{1, 1, "FOUR", score}}));
  EXPECT_EQ(TotalOf(Get(server.port(), "/api/entries").body), 1);
}

TEST(BoardHttp, RefusesEachBadSubmissionWithItsStatusAndStoresNothing) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "abc");
  ASSERT_GT(signed_.score, 0);
  // Each line that starts with "mouse" is overwritten up to its newline, and the search goes on
  // from at + 1, past the match just handled. Waits and key presses stay, so the signature is
  // still typed but there is no score to sign.
  std::string missed = signed_.text;
  // Every mouse position off the play field (rows 40..195).
  for (size_t at = missed.find("\nmouse "); at != std::string::npos; at = missed.find("\nmouse ", at + 1))
    missed.replace(at + 1, missed.find('\n', at + 1) - at - 1, "mouse 300 10");
  std::string garbage;
  // 7919 is odd, so every 256 steps run through all byte values once, zero bytes included: 13, 252
  // and so on. 4096 bytes make sixteen rounds, the same at each run.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  std::string damaged = signed_.text;
  // The 18 characters are exactly "# clock 1998-03-05". 30 February keeps the form of a date
  // without being one.
  damaged.replace(damaged.find("# clock 1998-03-05"), 18, "# clock 1998-02-30");
  // `reason` is looked for inside the error body, so each case must fail for its own cause and not
  // just with the right status.
  struct Case {
    const char* what;
    std::string body;
    long status;
    const char* reason;
  } cases[] = {
      {"shots edited to miss", missed, 422, "signs no entry"},
      {"cut before the signature", boardtest::CutAt(signed_.text, "press a "), 422, "signs no entry"},
      {"a damaged header", damaged, 422, "status 64"},
      {"binary garbage", garbage, 422, "not a replay"},
      {"a body of 2 MiB", signed_.text + std::string(size_t{2} << 20, '\n'), 413, "over 1 MiB"},
      // Signed, then days under the table: its polling costs minutes of
      // processor time, over the limit.
      {"a wait of days under the table", signed_.text + "wait 172800000\nkey space\n", 422, "over the limits"},
  };
  // Two seconds of processor time keep the last case short: its wait of 172800000 ms is two days
  // of game time.
  Board server(BoardArgs(Database("refuse"), {"--rate-exempt-loopback", "--cpu-seconds", "2"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  for (const Case& c : cases) {
    // All cases go to the same server, so one that upset it would show in those after it.
    const boardtest::Reply reply = Post(server.port(), "/api/entries", c.body);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find("{\"error\":"), std::string::npos) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.reason), std::string::npos) << c.what << ": " << reply.body;
    // Counted after each case, so that a stored entry is blamed on the submission that caused it.
    EXPECT_EQ(TotalOf(Get(server.port(), "/api/entries").body), 0) << c.what;
  }
  // The same server still takes the replay they were made from.
  EXPECT_EQ(Post(server.port(), "/api/entries", signed_.text).status, 201);
}

// What the body is once its Content-Encoding is undone is what is bounded:
// the library alone would take a chunked or compressed body of any size.
TEST(BoardHttp, CompressedAndChunkedBodiesAreBoundedOnceDecoded) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "zip");
  ASSERT_GT(signed_.score, 0);
  const std::string gzip = *board::Gzip(signed_.text);
  // Small enough on the wire to pass the 1 MiB limit, so only the bound on the decoded size can
  // refuse it.
  const std::string bomb = *board::Gzip(std::string(size_t{200} << 20, '#'));  // 200 KiB on the wire
  // Over both limits, and the reason expected is the 1 MiB one: what is sent is measured before
  // what it decodes to.
  const std::string nineMiB = signed_.text + std::string(size_t{9} << 20, '\n');
  // Between the limits, over 1 MiB but under 8, so the limit on what is sent has to catch it
  // alone.
  const std::string twoMiB = signed_.text + std::string(size_t{2} << 20, '\n');
  const std::vector<std::string> gzipped = {"Content-Encoding: gzip"};
  // `body` is a pointer so that the megabytes are not copied into the table. The strings it points
  // to must live until the loop is done.
  struct Case {
    const char* what;
    const std::string* body;
    std::vector<std::string> headers;
    bool chunked;
    long status;
    const char* reason;
  } cases[] = {
      {"200 MiB in 200 KiB of gzip", &bomb, gzipped, false, 413, "over 8 MiB"},
      // Chunked or not, what is sent is at most 1 MiB.
      {"9 MiB chunked, no length", &nineMiB, {}, true, 413, "over 1 MiB"},
      {"2 MiB chunked, no length", &twoMiB, {}, true, 413, "over 1 MiB"},
      {"gzip damaged", nullptr, gzipped, false, 400, "could not be read"},
  };
  // Inverts the bytes from a third to a half of the way through: 200 to 299 of 600. The gzip
  // header and trailer stay whole, so the damage is met inside the compressed data.
  std::string damaged = gzip;
  for (size_t i = damaged.size() / 3; i < damaged.size() / 2; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  // Index 3 is the "gzip damaged" row, whose body is null until now. The loop dereferences every
  // body, so a row put in above it must move this index too.
  cases[3].body = &damaged;
  Board server(BoardArgs(Database("encoded"), {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  for (const Case& c : cases) {
    // A damaged encoding gives 400 where a readable body that is no replay gives 422: the first
    // fails before there is a text to verify.
    const boardtest::Reply reply = boardtest::PostRaw(server.port(), "/api/entries", *c.body, c.headers, c.chunked);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.reason), std::string::npos) << c.what << ": " << reply.body;
  }
  EXPECT_EQ(TotalOf(Get(server.port(), "/api/entries").body), 0);
  // Compressed or chunked, a replay is the same replay: one entry.
  const boardtest::Reply zipped = boardtest::PostRaw(server.port(), "/api/entries", gzip, gzipped, false);
  ASSERT_EQ(zipped.status, 201) << zipped.body << server.Log();
  EXPECT_EQ(EntriesOf(zipped.body), (std::vector<boardtest::Entry>{{1, 1, "ZIP", signed_.score}}));
  const boardtest::Reply chunked = boardtest::PostRaw(server.port(), "/api/entries", signed_.text, {}, true);
  EXPECT_EQ(chunked.status, 201) << chunked.body;
  // Copies are recognised by the decoded text, so the way a replay was sent does not make it a new
  // one.
  EXPECT_EQ(EntriesOf(chunked.body), EntriesOf(zipped.body));
  // The stored replay is the plain text, although the first copy arrived as gzip.
  EXPECT_EQ(boardtest::Get(server.port(), "/api/entries/1/replay").body, signed_.text);
  EXPECT_EQ(TotalOf(Get(server.port(), "/api/entries").body), 1);
}

TEST(BoardHttp, TooManyFromOneAddressAndEveryVerifierBusy) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "abc");
  {
    // Loopback is limited like any address unless told otherwise.
    Board server(BoardArgs(Database("rate"), {"--rate-per-minute", "1", "--rate-burst", "2"}));
    ASSERT_GT(server.port(), 0) << server.Log();
    // A refused submission uses up the allowance like a good one. The burst of 2 is spent by this
    // 422 and the 201 after it, and at one a minute nothing has come back by the third.
    EXPECT_EQ(Post(server.port(), "/api/entries", "not a replay").status, 422);
    EXPECT_EQ(Post(server.port(), "/api/entries", signed_.text).status, 201);
    // This replay is already stored, and still the limit answers first.
    const boardtest::Reply third = Post(server.port(), "/api/entries", signed_.text);
    EXPECT_EQ(third.status, 429) << third.body;
    EXPECT_NE(third.body.find("too many"), std::string::npos);
    EXPECT_EQ(Get(server.port(), "/api/entries").status, 200);  // reads are not limited
  }
  // One verifier, no queue: while a long replay runs, the next is refused.
  const boardtest::fs::path work = boardtest::ScratchDirectory("busy-work");
  // `--work` puts the scratch folders where the test can watch them. `--cpu-seconds` ends the long
  // replay, which would otherwise hold the verifier for minutes.
  Board server(BoardArgs(Database("busy"), {"--rate-exempt-loopback", "--verifiers", "1", "--queue", "0",
                                            "--cpu-seconds", "2", "--work", work.string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const int watch = inotify_init1(IN_CLOEXEC);
  // Watched before the submission is sent: inotify reports only what happens afterwards, and a
  // folder made earlier would leave the read below waiting.
  ASSERT_GE(inotify_add_watch(watch, work.c_str(), IN_CREATE), 0);
  // On another thread, since Post returns only with the answer and the verifier has to be busy
  // meanwhile.
  auto running = std::async(std::launch::async, [&] {
    return Post(server.port(), "/api/entries", signed_.text + "wait 172800000\nkey space\n");
  });
  // The verification's scratch folder shows that the verifier is busy.
  char event[4096];
  // Blocks until something is created in `work`. That it returns is all that matters, so the event
  // itself is not looked at; 4096 bytes hold one with the longest file name.
  ASSERT_GT(read(watch, event, sizeof event), 0);
  close(watch);
  // A replay that would be accepted on an idle server, so the 503 can come from nothing but the
  // busy verifier.
  const boardtest::Reply busy = Post(server.port(), "/api/entries", signed_.text);
  EXPECT_EQ(busy.status, 503) << busy.body;
  EXPECT_NE(busy.body.find("busy"), std::string::npos);
  // Waits for the long replay to end at its processor limit. It must come before the next
  // submission, which needs the one verifier free again.
  EXPECT_EQ(running.get().status, 422);
  EXPECT_EQ(Post(server.port(), "/api/entries", signed_.text).status, 201);
}

TEST(BoardHttp, ARestartKeepsEveryEntryAndThePageEscapesNames) {
  const std::string database = Database("restart");
  const boardtest::SignedReplay abc = boardtest::MakeSignedReplay(kClock, "abc");
  {
    // A name no signature can type, put in by the store itself.
    const auto store = board::OpenStore(database);
    // The name holds all five characters that HTML escapes: < > & " and '. The store closes at the
    // end of this block, before a server opens the same file.
    store->AddReplay("hand-made", "# vuro replay 1\n", "1998-01-01 00:00:00.000", "2026-12-25T00:00:00Z",
                     {{"<b>HI</b>&\"'", 1}});
  }
  // Declared outside the block to outlive the first server, which is gone before the second one
  // starts.
  std::string before;
  {
    Board server(BoardArgs(database, {"--rate-exempt-loopback"}));
    ASSERT_GT(server.port(), 0) << server.Log();
    ASSERT_EQ(Post(server.port(), "/api/entries", abc.text).status, 201);
    before = Get(server.port(), "/api/entries").body;
    EXPECT_EQ(server.Stop(), 0) << server.Log();
  }
  Board server(BoardArgs(database, {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const std::string after = Get(server.port(), "/api/entries").body;
  EXPECT_EQ(TotalOf(after), 2);
  // Compared as whole text, so ranks, names and both times must survive the restart and not just
  // the number of entries.
  EXPECT_EQ(after, before);
  // JSON needs the double quote escaped and nothing else here; the angle brackets stay as they
  // are. Making them harmless is left to the page, checked next.
  EXPECT_NE(after.find("\"name\":\"<b>HI</b>&\\\"'\""), std::string::npos) << after;
  const std::string page = Get(server.port(), "/").body;
  EXPECT_EQ(page.find("<b>HI"), std::string::npos);
  // The check above would also pass if the page left the name out, so the escaped form has to be
  // there.
  EXPECT_NE(page.find("&lt;b&gt;HI&lt;/b&gt;&amp;&quot;&#39;"), std::string::npos);
  // Nor does a path forge a line of the log.
  EXPECT_EQ(Get(server.port(), "/x%0aFORGED%0d").status, 404);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Log().find("\nFORGED"), std::string::npos) << server.Log();
  // %0a and %0d decode to a line feed and a carriage return. The log writes each as a question
  // mark, which keeps the request on one line.
  EXPECT_NE(server.Log().find(" GET /x?FORGED? 404"), std::string::npos) << server.Log();
}

TEST(BoardHttp, SigtermLetsTheRunningVerificationFinishAndStore) {
  const boardtest::SignedReplay abc = boardtest::MakeSignedReplay(kClock, "abc");
  const std::string database = Database("sigterm");
  const boardtest::fs::path work = boardtest::ScratchDirectory("sigterm-work");
  // One verifier and a `work` folder of its own, so the first thing created there belongs to this
  // submission.
  Board server(BoardArgs(database, {"--rate-exempt-loopback", "--verifiers", "1", "--work", work.string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, work.c_str(), IN_CREATE), 0);
  // Sent from another thread so that this one can stop the server while the verification runs.
  auto submission = std::async(std::launch::async, [&] { return Post(server.port(), "/api/entries", abc.text); });
  char event[4096];
  ASSERT_GT(read(watch, event, sizeof event), 0);  // the verification has begun
  close(watch);
  // Stop is called with the answer still owed. Exit status 0 and the 201 read afterwards together
  // show that the server finished the work and replied before it ended.
  EXPECT_EQ(server.Stop(), 0) << server.Log();
  const boardtest::Reply reply = submission.get();
  EXPECT_EQ(reply.status, 201) << reply.body << server.Log();
  EXPECT_NE(server.Log().find("stopping on SIGTERM"), std::string::npos);
  // Nothing of it is left behind, and the entry is there at the next start.
  EXPECT_TRUE(boardtest::fs::is_empty(work));
  // A second server on the same file shows that the entry reached the database and not only the
  // reply.
  Board again(BoardArgs(database, {"--rate-exempt-loopback"}));
  ASSERT_GT(again.port(), 0) << again.Log();
  EXPECT_EQ(EntriesOf(Get(again.port(), "/api/entries").body),
            (std::vector<boardtest::Entry>{{1, 1, "ABC", abc.score}}));
}

TEST(BoardHttp, ServesTheBrowserBuildUnderPlay) {
  const boardtest::fs::path site = boardtest::ScratchDirectory("site");
  vurotest::WriteFile(site / "index.html", "<!DOCTYPE html><title>game</title>");
  boardtest::fs::create_directories(site / "data");
  // The length is given because the text starts with a zero byte: taken as a C string it would be
  // empty.
  vurotest::WriteFile(site / "data" / "vuro.wasm", std::string("\0asm", 4));
  // Really there, next to the site folder, so a 404 for it below means that the path was refused
  // and not that the file was missing.
  vurotest::WriteFile(site.parent_path() / "outside.txt", "not served");
  // Kept in a variable because args[3], the database path, is used again below; that index relies
  // on the order in which BoardArgs lists its arguments.
  std::vector<std::string> args = BoardArgs(Database("site"), {"--site", site.string()});
  Board server(args);
  ASSERT_GT(server.port(), 0) << server.Log();
  EXPECT_EQ(Get(server.port(), "/play/").body, "<!DOCTYPE html><title>game</title>");
  // The query is for the page's own use and does not change which file is served.
  EXPECT_EQ(Get(server.port(), "/play/?replay=3").body, "<!DOCTYPE html><title>game</title>");
  EXPECT_EQ(Get(server.port(), "/play/data/vuro.wasm").body, std::string("\0asm", 4));
  // The way out of the folder is tried plain and percent-encoded. A folder without an index page
  // is a 404 too, not a listing.
  for (const char* path : {"/play/../outside.txt", "/play/%2e%2e/outside.txt", "/play/data/", "/play/nothing"})
    EXPECT_EQ(Get(server.port(), path).status, 404) << path;
  // With the site, the page links each entry to it.
  const auto store = board::OpenStore(args[3]);
  // Added through a second handle while the server has the database open, so the page has to read
  // the store anew to show it. It is the first entry of a new database, hence replay=1.
  store->AddReplay("h", "# vuro replay 1\n", "1998-01-01 00:00:00.000", "2026-12-25T00:00:00Z", {{"ANY", 5}});
  EXPECT_NE(Get(server.port(), "/").body.find("href=\"/play/?replay=1\""), std::string::npos);
}

TEST(BoardHttp, HelpAndBadOptions) {
  boardtest::Board help({"--help"});
  // Port 0 stands for a server that did not start listening, here because it printed its help and
  // ended.
  EXPECT_EQ(help.port(), 0);
  EXPECT_EQ(help.Stop(), 0);
  boardtest::Board bad({"--verifiers", "lots"});
  EXPECT_EQ(bad.port(), 0);
  // 64 is the usage error of sysexits.h. The log must name the option at fault.
  EXPECT_EQ(bad.Stop(), 64);
  EXPECT_NE(bad.Log().find("--verifiers"), std::string::npos);
  // A port file in a folder that is not there: said, not an abort.
  boardtest::Board nowhere(BoardArgs(Database("nowhere"), {"--port-file", "/nonexistent/folder/port"}));
  EXPECT_EQ(nowhere.port(), 0);
  // 73, the sysexits.h code for a file that cannot be created, keeps this apart from a mistyped
  // option: the option was well formed and the write failed.
  EXPECT_EQ(nowhere.Stop(), 73) << nowhere.Log();
  EXPECT_NE(nowhere.Log().find("--port-file /nonexistent/folder/port: "), std::string::npos) << nowhere.Log();
  // One value serves for all three: 99 is too long a prefix for an IPv4 address, and the whole is
  // not a number for the other two.
  for (const char* option : {"--trusted-proxy", "--connections", "--request-seconds"}) {
    boardtest::Board refused({option, "10.0.0.1/99"});
    EXPECT_EQ(refused.Stop(), 64) << option;
    EXPECT_NE(refused.Log().find(option), std::string::npos) << refused.Log();
  }
}

}  // namespace
