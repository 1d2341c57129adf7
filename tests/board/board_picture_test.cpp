// The picture of the screen at each signature: what the verifying run
// leaves read as hostile bytes, and a real vuro-board keeping, serving and
// linking it, against the screen straight headless play shows then.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "board/picture.h"
#include "board/store.h"
#include "tests/board/board_support.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/png_reading.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::Get;
using boardtest::Post;

const char* const kClock = "1998-03-05 12:00:00";

std::string BigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return BigEndian(static_cast<uint32_t>(data.size())) + type + data + BigEndian(static_cast<uint32_t>(crc));
}

std::string Ihdr(uint32_t width, uint32_t height, char depth = 8, char colour = 3) {
  return Chunk("IHDR", BigEndian(width) + BigEndian(height) + std::string{depth, colour, 0, 0, 0});
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

std::string Png(const std::string& header, const std::string& rest = "") {
  return kSignature + header + Chunk("PLTE", std::string(768, '\0')) + Chunk("IDAT", "x") + rest + Chunk("IEND", "");
}

TEST(BoardPictureCheck, TakesTheGamesKindOfPngAndNothingElse) {
  std::string badCrc = Png(Ihdr(320, 200));
  badCrc[kSignature.size() + 8 + 13] ^= 1;  // the IHDR's CRC
  struct Case {
    const char* what;
    std::string bytes;
    bool taken;
  };
  const Case cases[] = {
      {"indexed 320x200", Png(Ihdr(320, 200)), true},
      {"RGB text screen", Png(Ihdr(720, 400, 8, 2)), true},
      {"no signature", Png(Ihdr(320, 200)).substr(1), false},
      {"HTML", "<html><script>alert(1)</script>", false},
      {"a CRC wrong", badCrc, false},
      {"IDAT first", kSignature + Chunk("IDAT", "x") + Ihdr(320, 200) + Chunk("IEND", ""), false},
      {"a text chunk", Png(Ihdr(320, 200), Chunk("tEXt", std::string("Comment\0<b>", 11))), false},
      {"bytes after IEND", Png(Ihdr(320, 200)) + "<html>", false},
      {"cut short", Png(Ihdr(320, 200)).substr(0, 60), false},
      {"no IEND", kSignature + Ihdr(320, 200) + Chunk("IDAT", "x"), false},
      {"no width", Png(Ihdr(0, 200)), false},
      {"too wide", Png(Ihdr(100000, 200)), false},
      {"16-bit", Png(Ihdr(320, 200, 16, 2)), false},
      {"IHDR too short", kSignature + Chunk("IHDR", std::string(12, '\1')) + Chunk("IEND", ""), false},
      {"a length past the end", kSignature + BigEndian(0xfffffff0u) + "IHDR" + std::string(20, '\0'), false},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(board::CheckPicture(c.bytes, reason), c.taken) << c.what << ": " << reason;
    EXPECT_EQ(reason.empty(), c.taken) << c.what;
  }
}

TEST(BoardPictureCheck, TheListReadsItsGoodLinesAndStopsAtTheFirstBadOne) {
  struct Case {
    const char* text;
    size_t lines;
  };
  const Case cases[] = {
      {"1 83412000000 1250 ANNA\n2 90000000000 -5 \n", 2},  // an empty name, a score below 0
      {"1 5 10 XYZ 9\n", 1},                                // spaces belong to the name
      {"1 5 10 ANNA", 0},                                   // no newline: cut short
      {"2 5 10 ANNA\n", 0},                                 // not numbered from 1
      {"1 5 10 A\n1 6 10 B\n", 1},                          // numbered twice
      {"1 5 10 THIRTEENBYTES\n", 0},                        // longer than the table's names
      {"1 -5 10 A\n", 0},                                   // a moment before the start
      {"1 5 2147483648 A\n", 0},                            // a score past 32 bits
      {"1 5 1e3 A\n", 0},
      {"1 5\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(board::ParseShotList(c.text).size(), c.lines) << c.text;
  const auto lines = board::ParseShotList("1 83412000000 1250 ANNA\n2 9 -5 XYZ 9\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].ns, 83412000000);
  EXPECT_EQ(lines[0].entry, (board::TableEntry{"ANNA", 1250}));
  EXPECT_EQ(lines[1].entry, (board::TableEntry{"XYZ 9", -5}));
  std::string many;
  for (int i = 1; i <= 100; ++i) many += std::to_string(i) + " 1 1 A\n";
  EXPECT_EQ(board::ParseShotList(many).size(), board::kMaxShotLines);

  // Two games signed alike take a line each; an entry the run did not list gets none.
  const auto matched = board::MatchShots({{"A", 5}, {"B", 7}, {"A", 5}},
                                         board::ParseShotList("1 10 5 A\n2 20 5 A\n3 30 9 B\n"));
  ASSERT_EQ(matched.size(), 3u);
  ASSERT_TRUE(matched[0] && matched[2]);
  EXPECT_EQ(matched[0]->number, 1);
  EXPECT_FALSE(matched[1]);
  EXPECT_EQ(matched[2]->number, 2);
}

// The run's folder is the replay's: what it names is never followed out.
TEST(BoardPictureCheck, ARunsFilesAreReadOnlyAsRegularFilesWithinTheLimit) {
  const boardtest::fs::path dir = boardtest::ScratchDirectory("run-files");
  vurotest::WriteFile(dir / "small", "12345");
  vurotest::WriteFile(dir.parent_path() / "host-secret", "secret");
  boardtest::fs::create_symlink(dir.parent_path() / "host-secret", dir / "link");
  boardtest::fs::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  bool over = true;
  EXPECT_EQ(board::ReadRunFile(dir, "small", 5, &over), "12345");
  EXPECT_FALSE(over);
  EXPECT_FALSE(board::ReadRunFile(dir, "small", 4, &over));
  EXPECT_TRUE(over);
  for (const char* name : {"link", "folder", "fifo", "missing", "../host-secret", ""})
    EXPECT_FALSE(board::ReadRunFile(dir, name, 100)) << name;  // the FIFO without a writer: no wait either
}

vurotest::ReadPicture DecodePng(const std::string& bytes) {
  vurotest::ReadPicture out;
  vurotest::ReadPngBytes(bytes, out);
  return out;
}

// The value of a header of the reply, its name in any case.
std::string HeaderOf(const std::string& headers, const std::string& name) {
  std::string lower = headers;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t at = lower.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + 4 + name.size();
  return headers.substr(from, headers.find("\r\n", from) - from);
}

// The text between `before` and the next quote.
std::string Between(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  if (at == std::string::npos) return "";
  const size_t from = at + before.size();
  return text.substr(from, text.find('"', from) - from);
}

// The replay with `shot FILE` once the cursor reaches `ms`, after the
// lines of that very moment: the screen a viewer sees there.
std::string WithShotAt(const std::string& replay, int64_t ms, const std::string& file, int64_t& enterMs) {
  std::string out;
  int64_t cursor = 0;
  bool shot = false;
  enterMs = -1;
  size_t at = 0;
  while (at < replay.size()) {
    const size_t end = std::min(replay.find('\n', at), replay.size());
    const std::string line = replay.substr(at, end - at);
    at = end + 1;
    if (line.rfind("wait ", 0) == 0) {
      const int64_t step = std::stoll(line.substr(5));
      if (!shot && cursor + step > ms) {
        if (ms > cursor) out += "wait " + std::to_string(ms - cursor) + "\n";
        out += "shot " + file + "\nwait " + std::to_string(cursor + step - ms) + "\n";
        shot = true;
      } else {
        out += line + "\n";
      }
      cursor += step;
      continue;
    }
    if (line.rfind("press enter", 0) == 0) enterMs = cursor;
    out += line + "\n";
  }
  if (!shot && cursor <= ms)
    out += (ms > cursor ? "wait " + std::to_string(ms - cursor) + "\n" : "") + "shot " + file + "\n";
  return out;
}

// The screen at `t` (seconds, as the watch link gives it) of `replay`
// played straight, headless: the dump (mode, pixels, DAC). `enterMs`: the
// moment of the replay's last Enter.
std::string DumpAt(const std::string& replay, const std::string& t, const std::string& tag, int64_t& enterMs) {
  const size_t point = t.find('.');
  EXPECT_LE(t.size() - (point == std::string::npos ? t.size() : point + 1), 3u) << "not a whole millisecond: " << t;
  const int64_t ms = std::stoll(t.substr(0, point)) * 1000 +
                     (point == std::string::npos ? 0 : std::stoll((t.substr(point + 1) + "000").substr(0, 3)));
  vurotest::RunOptions options;
  options.clock = kClock;
  options.tag = tag;
  options.script = WithShotAt(replay, ms, "at.dump", enterMs);
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 124) << run.err;
  return vurotest::ReadFile(run.dir / "at.dump");
}

// The picture is the mode 13h screen of the dump: its pixels, and the DAC
// as the game's PNGs show it (c * 255 / 63, rounded).
void ExpectSameScreen(const vurotest::ReadPicture& decoded, const std::string& dump) {
  ASSERT_EQ(dump.size(), 1u + 64000 + 768);
  ASSERT_EQ(static_cast<uint8_t>(dump[0]), 0x13);
  ASSERT_EQ(decoded.width, 320);
  ASSERT_EQ(decoded.height, 200);
  ASSERT_EQ(decoded.colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(decoded.palette.size(), 256u);
  EXPECT_TRUE(
      std::equal(decoded.pixels.begin(), decoded.pixels.end(), reinterpret_cast<const uint8_t*>(dump.data()) + 1));
  for (size_t i = 0; i < 256; ++i) {
    const auto shown = [&](size_t c) { return (static_cast<uint8_t>(dump[1 + 64000 + 3 * i + c]) * 255 + 31) / 63; };
    ASSERT_EQ(decoded.palette[i].red, shown(0)) << i;
    ASSERT_EQ(decoded.palette[i].green, shown(1)) << i;
    ASSERT_EQ(decoded.palette[i].blue, shown(2)) << i;
  }
}

TEST(BoardPicture, TheSignedScreenIsKeptServedAndLinkedToItsMoment) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "pic");
  const std::string database = (boardtest::ScratchDirectory("picture") / "board.sqlite").string();
  {
    // An entry of a server from before pictures: none, and no moment.
    const auto store = board::OpenStore(database);
    store->AddReplay("old", "# vuro replay 1\n", "1998-01-01 00:00:00.000", "2026-12-25T00:00:00Z", {{"OLD", 1}});
  }
  const boardtest::fs::path site = boardtest::ScratchDirectory("picture-site");
  vurotest::WriteFile(site / "index.html", "<!DOCTYPE html><title>game</title>");
  Board server(BoardArgs(database, {"--rate-exempt-loopback", "--site", site.string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const boardtest::Reply posted = Post(server.port(), "/api/entries", signed_.text);
  ASSERT_EQ(posted.status, 201) << posted.body;
  const std::vector<boardtest::Entry> entries = boardtest::EntriesOf(posted.body);
  ASSERT_EQ(entries.size(), 1u);
  const std::string id = std::to_string(entries[0].id);
  const std::string url = "/api/entries/" + id + "/picture.png";

  // The table: the small picture, and a watch link starting at the signature.
  const std::string table = Get(server.port(), "/").body;
  EXPECT_NE(table.find("<a href=\"/entries/" + id + "\"><img class=\"shot\" src=\"" + url +
                       "\" width=\"80\" height=\"50\" loading=\"lazy\" decoding=\"async\" alt=\"the screen as PIC "
                       "signed\"></a>"),
            std::string::npos)
      << table;
  const std::string t = Between(table, "href=\"/play/?replay=" + id + "&amp;t=");
  ASSERT_FALSE(t.empty()) << table;
  EXPECT_EQ(table.find("/api/entries/1/picture.png"), std::string::npos);  // the old entry has none,
  EXPECT_NE(table.find("href=\"/play/?replay=1\""), std::string::npos);    // nor a moment

  // The entry's page, and what a shared link's preview reads.
  const std::string page = Get(server.port(), "/entries/" + id).body;
  EXPECT_NE(page.find("<meta property=\"og:image\" content=\"" + url + "\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<meta name=\"twitter:image\" content=\"" + url + "\">"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"" + url + "\""), std::string::npos);
  EXPECT_NE(page.find("?replay=" + id + "&amp;t=" + t + "\""), std::string::npos);

  // The API says the same: the moment and where the picture is.
  EXPECT_NE(Get(server.port(), "/api/entries/" + id).body.find(",\"signed_at\":" + t + ",\"picture\":\"" + url + "\","),
            std::string::npos);
  EXPECT_NE(Get(server.port(), "/api/entries/1").body.find(",\"signed_at\":null,\"picture\":null,"), std::string::npos);

  const boardtest::Reply picture = Get(server.port(), url);
  ASSERT_EQ(picture.status, 200) << picture.body;
  EXPECT_EQ(HeaderOf(picture.headers, "content-type"), "image/png");
  EXPECT_NE(HeaderOf(picture.headers, "cache-control").find("immutable"), std::string::npos);
  EXPECT_EQ(HeaderOf(picture.headers, "x-content-type-options"), "nosniff");
  const std::string tag = HeaderOf(picture.headers, "etag");
  ASSERT_GE(tag.size(), 3u);
  EXPECT_EQ(tag.front(), '"');  // strong: the same bytes for good
  for (const std::string& asked : {tag, "\"other\", W/" + tag, std::string("*")}) {
    const boardtest::Reply again = boardtest::GetWith(server.port(), url, {"If-None-Match: " + asked});
    EXPECT_EQ(again.status, 304) << asked;
    EXPECT_TRUE(again.body.empty());
  }
  for (const std::string& asked : {std::string("\"other\""), tag.substr(0, tag.size() - 2) + "\""})
    EXPECT_EQ(boardtest::GetWith(server.port(), url, {"If-None-Match: " + asked}).status, 200) << asked;

  struct Missing {
    std::string path, reason;
  };
  for (const Missing& missing :
       {Missing{"/api/entries/1/picture.png", "has no picture"},
        Missing{"/api/entries/999999/picture.png", "no such entry"},
        Missing{"/api/entries/0/picture.png", "no such entry"},
        Missing{"/api/entries/1234567890123456789/picture.png", ""}, Missing{"/api/entries/-1/picture.png", ""},
        Missing{"/api/entries/x/picture.png", ""}}) {
    const boardtest::Reply reply = Get(server.port(), missing.path);
    EXPECT_EQ(reply.status, 404) << missing.path;
    EXPECT_NE(reply.body.find(missing.reason), std::string::npos) << missing.path << ": " << reply.body;
  }
  EXPECT_EQ(server.Stop(), 0) << server.Log();

  // The signature's moment is the Enter that ended it, and the picture is
  // the screen straight play shows there, pixel for pixel.
  int64_t enterMs = -1;
  ExpectSameScreen(DecodePng(picture.body), DumpAt(signed_.text, t, "signed", enterMs));
  EXPECT_EQ(std::llround(std::stod(t) * 1000), enterMs) << t;
}

// Two games signed in one session, one replay: each entry its own
// picture, of its own moment.
TEST(BoardPicture, EachGameOfASessionGetsThePictureOfItsOwnSignature) {
  vurotest::RunOptions session;
  session.clock = kClock;
  session.dir = vurotest::GameDirectory("picture-session");
  // Ended at once, a game scores 0, which this table takes.
  vurotest::WriteFile(session.dir / "vuro.his", hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 7, 9));
  session.script = vurotest::kStartGame + vurotest::kTapEsc + "type one\nkey enter\nwait 1000\n" + vurotest::kTapEsc +
                   "wait 500\nkey enter\nwait 1000\n" + vurotest::kTapEsc + "type two\nkey enter\nwait 1000\n" +
                   vurotest::kTapEsc + vurotest::kMenuQuit;
  session.env = {{"VURO_RECORD", "session.replay"}};
  const vurotest::RunResult played = vurotest::RunVuro(session);
  ASSERT_EQ(played.exitCode, 0) << played.err;
  const std::string replay = vurotest::ReadFile(played.dir / "session.replay");

  Board server(BoardArgs((boardtest::ScratchDirectory("picture-session-db") / "board.sqlite").string(),
                         {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const boardtest::Reply posted = Post(server.port(), "/api/entries", replay);
  ASSERT_EQ(posted.status, 201) << posted.body;
  const std::vector<boardtest::Entry> entries = boardtest::EntriesOf(posted.body);
  ASSERT_EQ(entries.size(), 2u);
  std::vector<std::pair<std::string, std::string>> moments;  // name, t
  std::vector<std::string> pictures;
  for (const boardtest::Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const std::string id = std::to_string(entry.id);
    const std::string json = Get(server.port(), "/api/entries/" + id).body;
    const size_t at = json.find("\"signed_at\":");
    ASSERT_NE(at, std::string::npos) << json;
    const std::string t = json.substr(at + 12, json.find(',', at) - at - 12);
    moments.emplace_back(entry.name, t);
    pictures.push_back(Get(server.port(), "/api/entries/" + id + "/picture.png").body);
    int64_t enterMs = -1;
    ExpectSameScreen(DecodePng(pictures.back()), DumpAt(replay, t, entry.name, enterMs));
  }
  std::sort(moments.begin(), moments.end());
  ASSERT_EQ(moments[0].first, "ONE");
  EXPECT_LT(std::stod(moments[0].second), std::stod(moments[1].second));
  EXPECT_NE(pictures[0], pictures[1]);  // each its own signature on the screen
  EXPECT_EQ(server.Stop(), 0) << server.Log();
}

// The game's side, as a player uses it: this run's pictures only, listed
// with whose they are; a name that cannot be written is said, and the
// game goes on and signs.
TEST(BoardPicture, TheGameListsThisRunsSignaturesOnly) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "mine");
  struct Case {
    const char* name;
    bool written;
  };
  for (const Case c : {Case{"shots", true}, Case{"no-such-folder/shots", false}}) {
    SCOPED_TRACE(c.name);
    vurotest::RunOptions options;
    options.clock = kClock;
    options.dir = vurotest::GameDirectory(std::string("signature-shots-") + (c.written ? "1" : "0"));
    vurotest::WriteFile(options.dir / "shots.txt", "1 5 999 EARLIER\n2 6 998 EARLIER\n");
    vurotest::WriteFile(options.dir / "shots-2.png", "an earlier run's");
    options.script = signed_.text;
    options.env = {{"VURO_SIGNATURE_SHOTS", c.name}};
    const vurotest::RunResult run = vurotest::RunVuro(options);
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_EQ(hiscorefile::ReadEntry(vurotest::ReadFile(run.dir / "vuro.his"), signed_.row).name, "MINE");
    if (!c.written) {
      EXPECT_NE(run.err.find("vuro: VURO_SIGNATURE_SHOTS: cannot write no-such-folder/shots.txt"), std::string::npos)
          << run.err;
      continue;
    }
    const auto lines = board::ParseShotList(vurotest::ReadFile(run.dir / "shots.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].entry, (board::TableEntry{"MINE", signed_.score}));
    std::string reason;
    EXPECT_TRUE(board::CheckPicture(vurotest::ReadFile(run.dir / "shots-1.png"), reason)) << reason;
    EXPECT_EQ(vurotest::ReadFile(run.dir / "shots-2.png"), "an earlier run's");  // left, and listed no more
  }
}

// Over the operator's limit the picture goes, and the entry and its
// moment stay.
TEST(BoardPicture, APictureOverTheLimitIsDroppedNotTheEntry) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "big");
  const std::string database = (boardtest::ScratchDirectory("picture-limit") / "board.sqlite").string();
  const boardtest::fs::path site = boardtest::ScratchDirectory("picture-limit-site");
  vurotest::WriteFile(site / "index.html", "<!DOCTYPE html><title>game</title>");
  Board server(BoardArgs(database, {"--rate-exempt-loopback", "--site", site.string(), "--picture-kb", "1"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const boardtest::Reply posted = Post(server.port(), "/api/entries", signed_.text);
  ASSERT_EQ(posted.status, 201) << posted.body;
  const std::string id = std::to_string(boardtest::EntriesOf(posted.body).at(0).id);
  const boardtest::Reply picture = Get(server.port(), "/api/entries/" + id + "/picture.png");
  EXPECT_EQ(picture.status, 404);
  EXPECT_NE(picture.body.find("has no picture"), std::string::npos) << picture.body;
  const std::string table = Get(server.port(), "/").body;
  EXPECT_EQ(table.find("<img class=\"shot\""), std::string::npos);
  EXPECT_FALSE(Between(table, "href=\"/play/?replay=" + id + "&amp;t=").empty()) << table;
  EXPECT_EQ(server.Stop(), 0) << server.Log();
}

}  // namespace
