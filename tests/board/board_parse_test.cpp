// The server's readers of outside input: replays, hiscore tables, query
// strings; its rate limit and the page's escaping.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/core/base64.h"
#include "board/core/cp437.h"
#include "board/font.h"
#include "board/page.h"
#include "board/query.h"
#include "board/rate_limit.h"
#include "board/replay.h"
#include "graphics/font.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/machine_fixture.h"

namespace {

using board::ParseReplay;
using board::Replay;

// Ends after the "# switches" line without leaving the header, so a "# file" or second "# clock"
// line appended to it is still read as a header line. A command such as "wait 10" is what closes
// the header, which is why a clock after one counts as missing.
const std::string kHeader =
    "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n# machine cpu=cpuid,memory=600000\n# switches\n";

TEST(BoardReplay, RefusesWhatIsNotAReplayTheServerRuns) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "empty body"},
      {"a plain script", "key enter\nwait 100\n", "not a replay"},
      {"another format", "# vuro replay 2\n# clock 1998-03-05 12:00:00\n", "not a replay"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "not a replay"},
      {"no clock", "# vuro replay 1\n# switches\nwait 10\n", "no clock"},
      {"clock in the body", "# vuro replay 1\nwait 10\n# clock 1998-03-05 12:00:00\n", "no clock"},
      {"two clocks", kHeader + "# clock 1998-03-05 12:00:00\n", "second clock"},
      {"a clock of another shape", "# vuro replay 1\n# clock 5.3.1998 12:00\n", "bad clock"},
      {"another file", kHeader + "# file vuro001.sav AAAA\n", "another file"},
      {"a path as the file", kHeader + "# file ../vuro.his AAAA\n", "another file"},
      {"bad base64", kHeader + "# file vuro.his AA*A\n", "bad vuro.his"},
      {"a starting file over 207 bytes", kHeader + "# file vuro.his " + std::string(280, 'A') + "\n", "bad vuro.his"},
      {"two starting files", kHeader + "# file vuro.his AAAA\n# file vuro.his AAAA\n", "second vuro.his"},
      // What the game's header reader refuses or reads as a plain script.
      {"a blank before the first line", " " + kHeader, "not a replay"},
      {"a damaged switch", "# vuro replay 1\n# clock 1998-03-05 12:00:00\n# switches -l %4\n", "bad switch"},
      {"two machine lines", kHeader + "# machine cpu=386\n", "second machine"},
  };
  for (const Case& c : cases) {
    Replay replay;
    std::string error;
    EXPECT_FALSE(ParseReplay(c.text, replay, error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST(BoardReplay, ReadsTheHeaderAndDropsEveryShotLine) {
  const std::string table = hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 3, 250);
  const std::string text =
      kHeader + "# file vuro.his " + board::Base64Encode(table) +
      "\nwait 100\nshot ../../etc/x\n  shot\tmenu.dump\r\nshotgun 1\n# shot in a comment\nkey enter\n";
  Replay replay;
  std::string error;
  ASSERT_TRUE(ParseReplay(text, replay, error)) << error;
  EXPECT_EQ(replay.played, "1998-03-05 12:00:00.000");
  ASSERT_TRUE(replay.startingTable.has_value());
  EXPECT_EQ(*replay.startingTable, table);
  EXPECT_EQ(replay.droppedShots, 2);
  // Dropped lines stay as blank lines, so the game's line numbers hold.
  EXPECT_EQ(replay.input.substr(replay.input.find("wait 100")),
            "wait 100\n\n\nshotgun 1\n# shot in a comment\nkey enter\n");

  // No file line: no starting table (the game makes the default one).
  ASSERT_TRUE(ParseReplay(kHeader + "key enter\n", replay, error));
  EXPECT_FALSE(replay.startingTable.has_value());
}

// The starting table is read as the game reads it: canonical base64 only,
// so that the server never runs a replay the game would refuse.
TEST(BoardReplay, TheStartingTableTakesTheGamesBase64Only) {
  const std::pair<const char*, bool> cases[] = {{"Zm9v", true},  {"Zm8=", true},   {"Zm8", false},
                                                {"Zh==", false}, {"Zm9v!", false}, {"Zg==Zm9v", false}};
  for (const auto& [text, taken] : cases) {
    board::Replay replay;
    std::string error;
    EXPECT_EQ(ParseReplay(kHeader + "# file vuro.his " + text + "\nkey enter\n", replay, error), taken) << text;
  }
}

TEST(BoardTable, NewEntriesAreThoseTheStartingTableLacked) {
  using board::TableEntry;
  // The file format's own rules: keys, length bytes, wrapping scores.
  std::vector<hiscorefile::Entry> before = {{"AAA", 500}, {"BBB", 400}, {"CCC", 300}, {"DDD", 200}, {"EEE", 100},
                                            {"FFF", 90},  {"GGG", 80},  {"HHH", 70},  {"III", 60},  {"JJJ", 50}};
  std::vector<hiscorefile::Entry> after = before;
  after.insert(after.begin() + 3, {"NEW", 300});  // below the equal score, as the game places it
  after.pop_back();
  after.insert(after.begin() + 1, {"AAA", 450});  // a second entry of the same name
  after.pop_back();
  const auto start = board::ReadTable(hiscorefile::HiscoreFile(before, 200, 201));
  const auto end = board::ReadTable(hiscorefile::HiscoreFile(after, 17, 254));
  ASSERT_TRUE(start && end);
  EXPECT_EQ((*start)[2], (TableEntry{"CCC", 300}));
  EXPECT_EQ(board::NewEntries(*start, *end), (std::vector<TableEntry>{{"AAA", 450}, {"NEW", 300}}));
  EXPECT_TRUE(board::NewEntries(*end, *end).empty());
  // The same entry twice where the start had it once: one is new.
  std::vector<TableEntry> twice = *start;
  twice[9] = twice[0];
  EXPECT_EQ(board::NewEntries(*start, twice), (std::vector<TableEntry>{{"AAA", 500}}));

  std::string file = hiscorefile::HiscoreFile(before, 1, 1);
  EXPECT_FALSE(board::ReadTable(file.substr(0, 206)).has_value());
  file[32] = static_cast<char>(200);  // a length byte above 12 is taken as 12
  EXPECT_EQ((*board::ReadTable(file))[0].name.size(), 12u);
  const auto lowest = board::ReadTable(
      hiscorefile::HiscoreFile({{"", INT32_MIN}, {"", INT32_MAX}, {}, {}, {}, {}, {}, {}, {}, {}}, 254, 254));
  EXPECT_EQ((*lowest)[0].score, INT32_MIN);
  EXPECT_EQ((*lowest)[1].score, INT32_MAX);
}

TEST(BoardTable, NamesBecomeUtf8) {
  EXPECT_EQ(board::cp437::ToUtf8("AB 12"), "AB 12");
  EXPECT_EQ(board::cp437::ToUtf8("\x80\x94\xe1"), "\u00c7\u00f6\u00df");
  EXPECT_EQ(board::cp437::ToUtf8(std::string("\x01\x7f", 2)), "\u263a\u2302");
}

TEST(BoardQuery, PagingIsStrict) {
  struct Case {
    const char* query;
    bool ok;
    int64_t limit, offset;
  } cases[] = {
      {"", true, 20, 0},
      {"limit=5", true, 5, 0},
      {"limit=100&offset=10000000", true, 100, 10000000},
      {"offset=%33", true, 20, 3},
      {"&&limit=7&", true, 7, 0},
      {"limit=0", false, 0, 0},
      {"limit=101", false, 0, 0},
      {"limit=-1", false, 0, 0},
      {"limit=1e3", false, 0, 0},
      {"limit=", false, 0, 0},
      {"limit=99999999999999999999", false, 0, 0},
      {"offset=10000001", false, 0, 0},
      {"offset=1000000000", false, 0, 0},
      {"limit=5&limit=6", false, 0, 0},
      {"order=name", false, 0, 0},
      {"limit=%3", false, 0, 0},
      {"limit=%zz", false, 0, 0},
  };
  for (const Case& c : cases) {
    board::Paging paging;
    std::string error;
    EXPECT_EQ(board::ParsePaging(c.query, paging, error), c.ok) << c.query;
    if (c.ok) {
      EXPECT_EQ(paging.limit, c.limit) << c.query;
      EXPECT_EQ(paging.offset, c.offset) << c.query;
    } else {
      EXPECT_FALSE(error.empty()) << c.query;
    }
  }
  // Beyond the bound: the reason names it.
  {
    board::Paging paging;
    std::string error;
    EXPECT_FALSE(board::ParsePaging("offset=10000001", paging, error));
    EXPECT_NE(error.find("offset must be a whole number from 0 to 10000000"), std::string::npos) << error;
  }
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string error;
  EXPECT_FALSE(board::ParseQuery(std::string(board::kMaxQuery + 1, 'a'), parameters, error));
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "a=1&";
  EXPECT_FALSE(board::ParseQuery(seventeen, parameters, error));
  EXPECT_TRUE(board::ParseQuery(seventeen.substr(4), parameters, error));
  EXPECT_EQ(board::QueryOf("/api/entries?limit=3#top"), "limit=3");
  EXPECT_EQ(board::QueryOf("/api/entries"), "");
}

TEST(BoardRateLimit, ABucketPerAddress) {
  board::RateLimiter limiter(60, 2, 3);  // one a second, two at once, three addresses
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  EXPECT_TRUE(limiter.Take("10.0.0.1", at(0)));
  EXPECT_TRUE(limiter.Take("10.0.0.1", at(0)));
  EXPECT_FALSE(limiter.Take("10.0.0.1", at(0)));
  EXPECT_FALSE(limiter.Take("10.0.0.1", at(900)));
  EXPECT_TRUE(limiter.Take("10.0.0.1", at(1000)));      // the 900 ms counted too
  for (const char* other : {"10.0.0.2", "10.0.0.3"}) {  // each address has its own
    EXPECT_TRUE(limiter.Take(other, at(1000)));
    EXPECT_TRUE(limiter.Take(other, at(1000)));
  }
  // The table is full: a fourth address still gets its bucket (never 429
  // for want of room), in the place of the one used longest ago; the
  // buckets used since keep what they hold.
  EXPECT_TRUE(limiter.Take("10.0.0.4", at(1500)));
  EXPECT_FALSE(limiter.Take("10.0.0.2", at(1500)));
  EXPECT_FALSE(limiter.Take("10.0.0.3", at(1500)));
  EXPECT_EQ(limiter.Tracked(), 3u);
  // 100,000 new addresses over a table of 1,000: every one served.
  board::RateLimiter small(10, 10, 1000);
  int refused = 0;
  for (int i = 0; i < 100000; ++i)
    refused += !small.Take("10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." +
                               std::to_string(i & 255),
                           at(2000));
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(small.Tracked(), 1000u);
  // An IPv6 client's /64 is one bucket; IPv4 and mapped addresses are their own.
  EXPECT_EQ(board::RateKey("2001:db8:1:2:aaaa::1"), board::RateKey("2001:db8:1:2:bbbb::9"));
  EXPECT_NE(board::RateKey("2001:db8:1:2::1"), board::RateKey("2001:db8:1:3::1"));
  EXPECT_EQ(board::RateKey("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(board::RateKey("::ffff:10.1.2.3"), "::ffff:10.1.2.3");
  board::RateLimiter none(0, 1);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(none.Take("10.0.0.1", t0));
}

TEST(BoardPage, NamesAndScoresAreTextAndEscaped) {
  board::PageView view;
  view.total = 45;
  view.page = 2;
  view.watchable = true;
  view.entries = {
      {21,
       21,
       "<script>alert(1)</script>",
       900,
       "1998-03-05 12:00:00.000",
       "2026-12-25T00:00:00Z",
       {},
       true,
       0,
       {},
       false},
      {7, 22, "A&B \"Q\" 'R'", 800, "1998-03-06 13:14:15.000", "2026-12-25T00:00:01Z", {}, true, 0, {}, false}};
  const std::string html = board::RenderTablePage(board::Look{}, view);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("A&amp;B &quot;Q&quot; &#39;R&#39;"), std::string::npos);
  EXPECT_NE(html.find(">900<"), std::string::npos);
  EXPECT_NE(html.find("1998-03-05 12:00"), std::string::npos);
  EXPECT_NE(html.find("href=\"/play/?replay=21\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/?page=1\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/?page=3\""), std::string::npos);
  view.watchable = false;
  view.page = 3;
  const std::string last = board::RenderTablePage(board::Look{}, view);
  EXPECT_EQ(last.find("/play/"), std::string::npos);
  EXPECT_EQ(last.find("page=4"), std::string::npos);
}

TEST(BoardPage, DrawsTheGamesOwnFont) {
  // Every character code as the game's DrawText draws it, cell 1 of a
  // page: columns 2..6, rows 1..5.
  vurotest::StartMachine();
  for (int code = 0; code < 256; ++code) {
    FrameBuffer page{};
    DrawText(std::string(1, static_cast<char>(code)), 0, 0, 1, page);
    const char* const* rows = board::GlyphRows(static_cast<uint8_t>(code));
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        EXPECT_EQ(page.pixels[(1 + i) * 320 + 2 + j] != 0, rows != nullptr && rows[i][j] == '#')
            << "code " << code << " row " << i << " column " << j;
  }
  // The page's pixels of "A1": the glyph's set pixels, one path step each.
  board::PageView view;
  view.entries = {{1, 1, "A1", 7, "", "", {}, true, 0, {}, false}};
  const std::string html = board::RenderTablePage(board::Look{}, view);
  EXPECT_NE(html.find("d=\"M2 1h1v1h-1zM3 1h1v1h-1zM4 1h1v1h-1zM1 2h1v1h-1z"), std::string::npos) << html;
}

}  // namespace
