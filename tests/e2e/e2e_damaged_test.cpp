// Damaged and hostile data files given to the whole program: pictures,
// animation files and hiscore files. Each run either ends the way the
// program ends on a bad file, or goes on safely; the hiscore file is never
// harmed. The sanitizer build runs the same cases, which is what shows that
// no reader goes out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/e2e/e2e_startup_common.h"
#include "tests/support/data_formats.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;
using startup::Join;
using startup::kAnimationFiles;
using startup::kBanner;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;
using vurotest::WriteFile;

constexpr uint32_t kScreenBytes = 64000;
constexpr uint32_t kGunBytes = 64 * 40;
constexpr size_t kDumpBytes = 1 + kScreenBytes + 768;

using vurotest::kMenuQuit;
using vurotest::kPassKeyPrompt;
using vurotest::kStartGame;
using vurotest::kTapEsc;

// ---------------------------------------------------------------- bytes

using formats::PutLong;
using formats::PutWord;
namespace pcx = formats::pcx;
namespace layout = formats::animation;

std::string Repeat(const std::string& part, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i) bytes += part;
  return bytes;
}

// ---------------------------------------------------------------- pictures

// A run: `length` (0..63) pixels of `value`.
std::string RunOf(int length, uint8_t value) { return {static_cast<char>(0xC0 + length), static_cast<char>(value)}; }

std::string PcxHeader(uint16_t yMin, uint16_t yMax, uint16_t bytesPerLine) {
  return pcx::Header<std::string>(yMin, yMax, bytesPerLine);
}

// A shipped picture decoded; its pixels fill `blockSize` exactly.
pcx::Decoded DecodeShipped(const char* file, size_t blockSize) {
  pcx::Decoded picture = pcx::Decode(ReadFile(vurotest::DataDirectory() / file), 0);
  EXPECT_TRUE(picture.ok) << file << ": " << picture.fault;
  EXPECT_EQ(picture.pixels.size(), blockSize) << file;
  picture.pixels.resize(blockSize);
  return picture;
}

std::vector<uint8_t> ShippedBackdrop() { return DecodeShipped("tausta.pcx", kScreenBytes).pixels; }
// Where the shipped picture's code ends.
size_t ShippedCodeEnd(const char* file, size_t blockSize) { return DecodeShipped(file, blockSize).end; }
std::vector<uint8_t> ShippedGun() { return DecodeShipped("gun2.pcx", kGunBytes).pixels; }

// The background page the start-up prepares: the backdrop inverted, the
// gun picture's non-zero pixels stamped on at (243, 20).
std::vector<uint8_t> PreparedPage(std::vector<uint8_t> backdrop, const std::vector<uint8_t>& gun) {
  for (uint8_t& p : backdrop) p = static_cast<uint8_t>(255 - p);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x)
      if (const uint8_t g = gun[static_cast<size_t>(y * 64 + x)]; g != 0)
        backdrop[static_cast<size_t>((20 + y) * 320 + 243 + x)] = g;
  return backdrop;
}

std::vector<uint8_t> Filled(size_t size, uint8_t (*pixel)(size_t)) {
  std::vector<uint8_t> block(size);
  for (size_t i = 0; i < size; ++i) block[i] = pixel(i);
  return block;
}

const std::string kLinesBeforeImages = Join(kBanner) + "checking system...done.\r\nchecking files....ok.\r\n";
const std::string kLinesBeforeAnimations = kLinesBeforeImages + "loading images..ok.\r\n";

struct PictureCase {
  const char* what;
  const char* file;  // "tausta.pcx" or "gun2.pcx"
  std::string bytes;
  std::vector<uint8_t> block;  // the picture block the start-up must end with
};

TEST(DamagedPictures, DecodeIntoTheirBlocksAndNoFurther) {
  std::vector<PictureCase> cases;
  // 200 rows of six 63-pixel runs: each row ends 58 pixels late and the next
  // one follows on, so 75600 pixels come for 64000 places.
  {
    std::string data;
    for (int row = 0; row < 200; ++row) data += Repeat(RunOf(63, static_cast<uint8_t>(row + 1)), 6);
    cases.push_back({"runs past the rows and the block", "tausta.pcx", PcxHeader(0, 199, 320) + data,
                     Filled(kScreenBytes, [](size_t i) { return static_cast<uint8_t>(1 + i / 378); })});
  }
  {
    std::string data;
    for (int row = 0; row < 40; ++row) data += Repeat(RunOf(63, static_cast<uint8_t>(row + 1)), 2);
    cases.push_back({"gun runs past the rows and the block", "gun2.pcx", PcxHeader(0, 39, 64) + data,
                     Filled(kGunBytes, [](size_t i) { return static_cast<uint8_t>(1 + i / 126); })});
  }
  // Ymax two below Ymin: 255 rows (8-bit count) of 320 pixels, of which the
  // first 200 fill the block.
  {
    std::string data;
    for (int row = 0; row < 255; ++row)
      data += Repeat(RunOf(63, static_cast<uint8_t>(1 + row % 191)), 5) +
              std::string(5, static_cast<char>(1 + row % 191));
    cases.push_back({"Ymax two below Ymin", "tausta.pcx", PcxHeader(10, 8, 320) + data,
                     Filled(kScreenBytes, [](size_t i) { return static_cast<uint8_t>(1 + (i / 320) % 191); })});
  }
  // A row count of 0: nothing is read after the header.
  cases.push_back({"Ymax one below Ymin", "tausta.pcx", PcxHeader(10, 9, 320), std::vector<uint8_t>(kScreenBytes, 0)});
  cases.push_back({"256 rows", "tausta.pcx", PcxHeader(0, 255, 320), std::vector<uint8_t>(kScreenBytes, 0)});
  cases.push_back({"BytesPerLine 0", "tausta.pcx", PcxHeader(0, 199, 0), std::vector<uint8_t>(kScreenBytes, 0)});
  // What follows the last row (the shipped files' palette) is never read.
  cases.push_back(
      {"backdrop without what follows its rows", "tausta.pcx",
       ReadFile(vurotest::DataDirectory() / "tausta.pcx").substr(0, ShippedCodeEnd("tausta.pcx", kScreenBytes)),
       ShippedBackdrop()});
  cases.push_back({"gun BytesPerLine 0", "gun2.pcx", PcxHeader(0, 39, 0), std::vector<uint8_t>(kGunBytes, 0)});
  // Two rows of 65535 pixels: 1040 runs of 63 and 15 single pixels each.
  {
    const std::string row = Repeat(RunOf(63, 7), 1000) + Repeat(RunOf(63, 8), 40) + std::string(15, '\x09');
    cases.push_back({"BytesPerLine 65535", "tausta.pcx", PcxHeader(0, 1, 65535) + row + row,
                     Filled(kScreenBytes, [](size_t i) { return uint8_t(i < 63000 ? 7 : 8); })});
  }

  for (const PictureCase& c : cases) {
    RunOptions options;
    options.args = {"-l"};
    options.dir = vurotest::GameDirectory("picture");
    WriteFile(options.dir / c.file, c.bytes);
    options.script = "key enter\nwait 2000\nshot menu.dump\n" + kMenuQuit;
    const RunResult run = RunVuro(options);
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.err;
    EXPECT_NE(run.out.find("loading images..ok.\r\n"), std::string::npos) << c.what;

    const bool gun = std::string(c.file) == "gun2.pcx";
    const std::vector<uint8_t> page = PreparedPage(gun ? ShippedBackdrop() : c.block, gun ? c.block : ShippedGun());
    // The menu draws on a copy of the background page; its items start at
    // row 108, so rows 0..99 are the page itself.
    const std::string dump = ReadFile(run.dir / "menu.dump");
    ASSERT_EQ(dump.size(), kDumpBytes) << c.what;
    ASSERT_EQ(static_cast<uint8_t>(dump[0]), 0x13) << c.what;
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < 100 * 320; ++i)
      if (static_cast<uint8_t>(dump[1 + i]) != page[i] && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << c.what << ": first wrong pixel (" << first % 320 << ", " << first / 320 << ")";
    EXPECT_EQ(fs::file_size(run.dir / "vuro.his"), 207u) << c.what;
  }
}

// The hiscore file that lies in the folder before a run that must end early.
const std::string kEarlierHiscores = [] {
  std::string bytes;
  for (int i = 0; i < 207; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  return bytes;
}();

struct EarlyEndCase {
  const char* what;
  const char* file;
  std::string bytes;
  std::string expectedOut;  // the whole console transcript
  int exitCode;
  std::string lastLogLine;
  std::string machine = {};
};

// Runs each case once with an earlier hiscore file, which must stay as it
// was, and once without, when none may be made.
void ExpectEarlyEnds(const std::vector<EarlyEndCase>& cases) {
  for (const EarlyEndCase& c : cases) {
    for (const bool earlier : {true, false}) {
      RunOptions options;
      options.args = {"-l"};
      options.machine = c.machine;
      options.dir = vurotest::GameDirectory("early-end");
      WriteFile(options.dir / c.file, c.bytes);
      if (earlier) WriteFile(options.dir / "vuro.his", kEarlierHiscores);
      options.script = kPassKeyPrompt + kMenuQuit;
      const RunResult run = RunVuro(options);
      EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
      EXPECT_EQ(run.out, c.expectedOut) << c.what;
      const std::string log = ReadFile(run.dir / "vuro.log");
      EXPECT_TRUE(log.ends_with("  " + c.lastLogLine + "\r\n")) << c.what << "\n" << log;
      if (earlier) {
        EXPECT_EQ(ReadFile(run.dir / "vuro.his"), kEarlierHiscores) << c.what;
      } else {
        EXPECT_FALSE(fs::exists(run.dir / "vuro.his")) << c.what;
      }
      EXPECT_FALSE(fs::exists(run.dir / "vuro.his.tmp")) << c.what;
      EXPECT_FALSE(fs::exists(run.dir / "vuro001.sav")) << c.what;
    }
  }
}

TEST(DamagedPictures, ShortPicturesEndTheStartUpWithError100) {
  const std::string backdrop = ReadFile(vurotest::DataDirectory() / "tausta.pcx");
  const std::string gun = ReadFile(vurotest::DataDirectory() / "gun2.pcx");
  std::string wideRows = backdrop;
  PutWord(wideRows, pcx::kBytesPerLine, 65535);
  const std::string out = kLinesBeforeImages + "loading images.Runtime error 100\r\n";
  const std::string log = "[init] memory allocated.";
  ExpectEarlyEnds({
      {"empty backdrop", "tausta.pcx", "", out, 100, log},
      {"backdrop header cut short", "tausta.pcx", backdrop.substr(0, 100), out, 100, log},
      {"backdrop cut in half", "tausta.pcx", backdrop.substr(0, backdrop.size() / 2), out, 100, log},
      {"gun one byte short of its rows", "gun2.pcx", gun.substr(0, ShippedCodeEnd("gun2.pcx", kGunBytes) - 1), out, 100,
       log},
      // The shipped code holds far fewer than 200 rows of 65535 pixels.
      {"backdrop with BytesPerLine 65535", "tausta.pcx", wideRows, out, 100, log},
  });
}

// ---------------------------------------------------------------- animations

constexpr uint32_t kAnimationHeaderBytes = layout::kHeaderBytes;
constexpr uint32_t kPastAnyFile = 0xFFFFFFFF;

// An animation file: the header, then `pictures` from position 2113. Table
// entry k holds offsets[k - 1]; entries without a value point past any file.
std::string AnimationFile(uint16_t frameCountField, uint16_t width, uint16_t height, const std::string& sizeTag,
                          const std::vector<uint32_t>& offsets, const std::string& pictures) {
  std::string file(kAnimationHeaderBytes, '\0');
  file.replace(layout::kIdentifier, layout::kIdentifierBytes, "animation");
  PutWord(file, layout::kFrameCountField, frameCountField);
  PutWord(file, layout::kWidth, width);
  PutWord(file, layout::kHeight, height);
  for (size_t k = 1; k <= layout::kFrameTableEntries; ++k)
    PutLong(file, layout::FrameEntry(k), k <= offsets.size() ? offsets[k - 1] : kPastAnyFile);
  file[layout::kSizeTagLength] = static_cast<char>(sizeTag.size());
  file.replace(layout::kSizeTag, sizeTag.size(), sizeTag);
  return file + pictures;
}

// Every frame the field asks for is the one picture at 2113; the entry
// after them points past the end, so reading it would end the run.
std::string OnePictureFile(uint16_t frameCountField, uint16_t width, uint16_t height, const std::string& sizeTag,
                           const std::string& picture) {
  const uint16_t frames = static_cast<uint16_t>(frameCountField - 1);
  return AnimationFile(frameCountField, width, height, sizeTag,
                       std::vector<uint32_t>(std::min<uint16_t>(frames, 512), kAnimationHeaderBytes), picture);
}

// A W x H frame of one colour, rows of full runs and single pixels.
std::string FramePicture(uint16_t width, uint16_t height, uint8_t colour) {
  const std::string row = Repeat(RunOf(63, colour), width / 63) + std::string(width % 63, static_cast<char>(colour));
  return PcxHeader(0, static_cast<uint16_t>(height - 1), width) + Repeat(row, height);
}

uint32_t FirstSevenAnimationsBytes() {
  uint32_t bytes = 0;
  for (int n = 0; n < 7; ++n) bytes += startup::AnimationBytes(vurotest::DataDirectory() / kAnimationFiles[n]);
  return bytes;
}

// The memory setting that leaves `free` bytes when the eighth file is read.
uint32_t MemoryLeavingForTheEighth(uint32_t free) {
  return startup::PictureBufferBytes() + FirstSevenAnimationsBytes() + free;
}

struct DuckCase {
  const char* what;
  std::string bytes;   // written as duck.mif, animation 8
  bool loaded;         // LoadAnimation's answer for it
  uint32_t heapTaken;  // what its frames take from the heap when loaded
  uint32_t memory = 600000;
};

TEST(DamagedAnimations, RefusedOrLoadedSafelyThenPlayed) {
  const std::string frame32 = FramePicture(32, 20, 0x2A);
  const std::string frame64 = FramePicture(64, 40, 0x2B);
  // A frame whose picture is 320 x 200: 64000 pixels for a 640-byte block.
  std::string oversized = PcxHeader(0, 199, 320);
  for (int row = 0; row < 200; ++row) oversized += Repeat(RunOf(63, 0x2C), 5) + std::string(5, '\x2C');
  // 300 x 300 with no size tag: 90000 bytes a frame, more than 16 bits hold.
  std::string huge = PcxHeader(0, 299, 300);
  for (int row = 0; row < 44; ++row) huge += Repeat(RunOf(63, 0x2D), 4) + RunOf(48, 0x2D);

  const std::vector<DuckCase> cases = {
      {"frame-count field 0", OnePictureFile(0, 32, 20, "", frame32), false, 0},
      {"frame-count field 1: no frames", OnePictureFile(1, 32, 20, "", frame32), true, 0},
      {"frame-count field 101: 100 frames", OnePictureFile(101, 32, 20, "", frame32), true, 100 * 640},
      {"frame-count field 102", OnePictureFile(102, 32, 20, "", frame32), false, 0},
      {"frame-count field 65535", OnePictureFile(65535, 32, 20, "", frame32), false, 0},
      // The check asks for 100 x 2560 bytes; the tag sets 64 x 40 over 1 x 1.
      {"100 frames of 64x40, memory one byte short", OnePictureFile(101, 1, 1, "64x40_vuro", frame64), false, 0,
       MemoryLeavingForTheEighth(256000 - 1)},
      {"100 frames of 64x40, memory just enough", OnePictureFile(101, 1, 1, "64x40_vuro", frame64), true, 256000,
       MemoryLeavingForTheEighth(256000)},
      {"300x300 frames without a size tag", OnePictureFile(2, 300, 300, "", huge), false, 0, 1000000},
      {"frame picture larger than its block", OnePictureFile(2, 32, 20, "", oversized), true, 640},
      {"frames 0 pixels wide", OnePictureFile(2, 0, 20, "", frame32), true, 0},
      // The largest frame there is, far larger than the play field it is
      // drawn on; its picture has 257 rows, of which the 8-bit count keeps 1.
      {"255x257 frames", OnePictureFile(2, 255, 257, "", FramePicture(255, 257, 0x2F)), true, 65536},
  };

  for (const DuckCase& c : cases) {
    RunOptions options;
    options.args = {"-l"};
    options.machine = "memory=" + std::to_string(c.memory);
    options.dir = vurotest::GameDirectory("animation");
    WriteFile(options.dir / "duck.mif", c.bytes);
    // A game of a few seconds in which animation 8's targets fly and are
    // drawn, no shot fired (score 0 takes no place), the table, and Quit.
    options.script = kStartGame + "mouse 60 60\nwait 1500\nmouse 250 170\nwait 1500\n" + kTapEsc + "wait 1500\n" +
                     kTapEsc + kMenuQuit;
    const RunResult run = RunVuro(options);
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.err;

    const int count = c.loaded ? 8 : 7;
    const uint32_t left = c.memory - startup::PictureBufferBytes() - FirstSevenAnimationsBytes() -
                          (c.loaded ? c.heapTaken : 0);
    // The dot follows every attempt, the refused one too.
    std::vector<std::string> lines = startup::NormalLines(left, 8);
    lines.push_back(startup::kFarewell);
    EXPECT_EQ(run.out, Join(lines)) << c.what;
    const std::string log = ReadFile(run.dir / "vuro.log");
    EXPECT_NE(log.find("  [init] " + std::to_string(count) + " animation(s) loaded.\r\n"), std::string::npos) << c.what;
    EXPECT_NE(log.find("  [main] hiscores showed.\r\n"), std::string::npos) << c.what;
    EXPECT_NE(log.find("  [shut] hiscores saved.\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(fs::file_size(run.dir / "vuro.his"), 207u) << c.what;
  }
}

TEST(DamagedAnimations, ShortFilesEndTheStartUp) {
  const std::string duck = ReadFile(vurotest::DataDirectory() / "duck.mif");
  const std::string frame32 = FramePicture(32, 20, 0x2A);
  const std::string frame33 = FramePicture(33, 20, 0x2E);
  const std::string twoFrames = AnimationFile(3, 32, 20, "",
                                              {kAnimationHeaderBytes, kAnimationHeaderBytes + uint32_t(frame32.size())},
                                              frame32);
  const std::string before = kLinesBeforeAnimations + "loading animations." + std::string(7, '.');
  const std::string error100 = before + "Runtime error 100\r\n";
  const std::string log = "[init] images loaded.";
  ExpectEarlyEnds({
      {"empty file", "duck.mif", "", error100, 100, log},
      {"header one byte short", "duck.mif", duck.substr(0, kAnimationHeaderBytes - 1), error100, 100, log},
      {"shipped file cut in half", "duck.mif", duck.substr(0, duck.size() / 2), error100, 100, log},
      {"frame offset at the end of the file", "duck.mif", twoFrames, error100, 100, log},
      {"frame offset past any file", "duck.mif", AnimationFile(2, 32, 20, "", {kPastAnyFile}, frame32), error100, 100,
       log},
      {"frame picture cut short", "duck.mif", OnePictureFile(2, 32, 20, "", frame32.substr(0, frame32.size() - 1)),
       error100, 100, log},
      // 100 frames of 33 x 20 pass the check with exactly 66000 bytes free,
      // but each block takes 672 bytes of the heap: the 99th finds no room.
      {"memory check passed, heap too small", "duck.mif", OnePictureFile(101, 33, 20, "", frame33),
       before + "Runtime error 203\r\n", 203, log, "memory=" + std::to_string(MemoryLeavingForTheEighth(66000))},
  });
}

// ---------------------------------------------------------------- hiscores

constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

struct Name {
  uint8_t length;
  std::string characters;  // 12 bytes
};

// The plain table: header text, keys, names, scores, reserved bytes.
struct Table {
  std::string header = "vuro taplimo! <crypted hiscore>";
  uint8_t key1 = 1, key2 = 254;
  Name names[10];
  int32_t scores[10] = {};
  std::string reserved = std::string(4, '\0');
};

std::string Scrambled(const Table& table) {
  std::string file(207, '\0');
  file.replace(0, 31, table.header);
  file[31] = static_cast<char>(table.key1);
  file[202] = static_cast<char>(table.key2);
  file.replace(203, 4, table.reserved);
  const unsigned keys = table.key1 + table.key2;
  for (int k = 1; k <= 10; ++k) {
    const size_t at = 32 + 13 * (k - 1);
    file[at] = static_cast<char>(table.names[k - 1].length);
    for (int i = 1; i <= 12; ++i)
      file[at + i] = static_cast<char>(static_cast<uint8_t>(table.names[k - 1].characters.at(i - 1)) + keys - k - i);
    const uint32_t score = static_cast<uint32_t>(table.scores[k - 1]) + keys + k + 12u;
    PutLong(file, 162 + 4 * (k - 1), score);
  }
  return file;
}

Table Unscrambled(const std::string& file) {
  Table table;
  table.header = file.substr(0, 31);
  table.key1 = static_cast<uint8_t>(file[31]);
  table.key2 = static_cast<uint8_t>(file[202]);
  table.reserved = file.substr(203, 4);
  const unsigned keys = table.key1 + table.key2;
  for (int k = 1; k <= 10; ++k) {
    const size_t at = 32 + 13 * (k - 1);
    Name& name = table.names[k - 1];
    name.length = static_cast<uint8_t>(file[at]);
    name.characters.clear();
    for (int i = 1; i <= 12; ++i)
      name.characters.push_back(static_cast<char>(static_cast<uint8_t>(file[at + i]) - keys + k + i));
    uint32_t score;
    std::memcpy(&score, file.data() + 162 + 4 * (k - 1), 4);
    table.scores[k - 1] = static_cast<int32_t>(score - keys - k - 12u);
  }
  return table;
}

// Twelve characters that have no glyph: nothing of them is drawn.
const std::string kNoGlyphs = std::string("\x00\xFF", 2) + "az#-!/[\x7F\x80 ";

struct HostileCase {
  const char* what;
  Table table;
  size_t fileSize;  // 207, or more: the rest is ignored
  int rank;         // where a score of 0 goes, 0 for nowhere
};

Table NamesWith(const uint8_t (&lengths)[10], const int32_t (&scores)[10]) {
  Table table;
  for (int k = 0; k < 10; ++k) {
    table.names[k].length = lengths[k];
    table.names[k].characters = k % 2 == 0 ? kNoGlyphs : "ABCDEFGHIJKL";
    table.scores[k] = scores[k];
  }
  return table;
}

// The length byte of a name as a new entry moves it: at most 12.
uint8_t MovedLength(uint8_t length) { return length > 12 ? 12 : length; }

TEST(DamagedHiscores, HostileTablesArePlayedAndWrittenBackWhole) {
  std::vector<HostileCase> cases;
  cases.push_back(
      {"lengths 13..255, no glyphs, nothing beaten",
       NamesWith({13, 255, 200, 12, 0, 5, 100, 13, 255, 77}, {kHighest, 1000000, 65535, 100, 3, 2, 1, 1, 1, kLowest}),
       207, 0});
  {
    Table table = NamesWith({12, 13, 255, 14, 200, 0, 13, 100, 255, 13},
                            {kHighest, 7, -1, kLowest, -2, kLowest, -100, -1, -1, kLowest});
    table.header = "not a hiscore file, or is it?!!";
    table.key1 = 0;
    table.key2 = 255;
    table.reserved = "\x01\x02\x03\x04";
    cases.push_back({"negative scores, other header and keys, 300 bytes", table, 300, 3});
  }
  cases.push_back(
      {"every score the lowest",
       NamesWith({255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                 {kLowest, kLowest, kLowest, kLowest, kLowest, kLowest, kLowest, kLowest, kLowest, kLowest}),
       207, 1});

  const std::vector<uint8_t> page = PreparedPage(ShippedBackdrop(), ShippedGun());
  for (const HostileCase& c : cases) {
    RunOptions options;
    options.args = {"-l"};
    options.dir = vurotest::GameDirectory("hostile");
    std::string file = Scrambled(c.table);
    for (size_t i = file.size(); i < c.fileSize; ++i) file.push_back(static_cast<char>(i));
    WriteFile(options.dir / "vuro.his", file);
    // A game ended at once (score 0), the signature when it earns a place,
    // the table at rest, Esc, Quit.
    options.script = kStartGame + kTapEsc + (c.rank != 0 ? "type zed\nkey enter\n" : "") +
                     "wait 1500\nshot table.dump\n" + kTapEsc + kMenuQuit;
    const RunResult run = RunVuro(options);
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.err;

    const std::string after = ReadFile(run.dir / "vuro.his");
    ASSERT_EQ(after.size(), 207u) << c.what;
    const std::string log = ReadFile(run.dir / "vuro.log");
    EXPECT_NE(log.find("  [main] hiscores showed.\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(log.find("  [main] ZED get into hiscores.\r\n") != std::string::npos, c.rank != 0) << c.what;
    if (c.rank == 0) {
      // Nothing changed: every byte, the ignored ones included, as it came.
      EXPECT_EQ(after, file.substr(0, 207)) << c.what;
    } else {
      const Table saved = Unscrambled(after);
      EXPECT_EQ(saved.header, c.table.header) << c.what;
      EXPECT_EQ(saved.key1, c.table.key1) << c.what;
      EXPECT_EQ(saved.key2, c.table.key2) << c.what;
      EXPECT_EQ(saved.reserved, c.table.reserved) << c.what;
      for (int k = 1; k <= 10; ++k) {
        const Name& got = saved.names[k - 1];
        if (k < c.rank) {
          EXPECT_EQ(got.length, c.table.names[k - 1].length) << c.what << " entry " << k;
          EXPECT_EQ(got.characters, c.table.names[k - 1].characters) << c.what << " entry " << k;
          EXPECT_EQ(saved.scores[k - 1], c.table.scores[k - 1]) << c.what << " entry " << k;
        } else if (k == c.rank) {
          EXPECT_EQ(got.length, 3) << c.what;
          EXPECT_EQ(got.characters.substr(0, 3), "ZED") << c.what;
          EXPECT_EQ(saved.scores[k - 1], 0) << c.what;
        } else {
          const Name& from = c.table.names[k - 2];
          const uint8_t length = MovedLength(from.length);
          EXPECT_EQ(got.length, length) << c.what << " entry " << k;
          EXPECT_EQ(got.characters.substr(0, length), from.characters.substr(0, length)) << c.what << " entry " << k;
          EXPECT_EQ(saved.scores[k - 1], c.table.scores[k - 2]) << c.what << " entry " << k;
        }
      }
    }

    // The table at rest: names at x = 200 from row y = 76 on, 6 rows apart.
    const std::string dump = ReadFile(run.dir / "table.dump");
    ASSERT_EQ(dump.size(), kDumpBytes) << c.what;
    auto pixel = [&](int x, int y) { return static_cast<uint8_t>(dump[1 + y * 320 + x]); };
    const Table shown = c.rank == 0 ? c.table : Unscrambled(after);
    for (int i = 1; i <= 10; ++i) {
      const int y = 70 + 6 * i;
      const Name& name = shown.names[i - 1];
      if (i == c.rank) {
        // "Z" and "E" of the new entry: full top rows in colour 14.
        for (int x = 202; x <= 212; ++x) {
          if (x == 207) continue;
          EXPECT_EQ(pixel(x, y + 1), 14) << c.what << " column " << x;
        }
        continue;
      }
      if (name.characters.substr(0, MovedLength(name.length)) != kNoGlyphs.substr(0, MovedLength(name.length)))
        continue;
      // A name without glyphs leaves the page as it was, right of its score.
      const int scoreEnd = 170 + 6 * static_cast<int>(std::to_string(shown.scores[i - 1]).size());
      for (int row = y + 1; row <= y + 5; ++row) {
        for (int x = std::max(202, scoreEnd + 1); x <= 272; ++x) {
          EXPECT_EQ(pixel(x, row), page[static_cast<size_t>(row * 320 + x)])
              << c.what << " row " << i << " (" << x << ", " << row << ")";
        }
      }
    }
  }
}

TEST(DamagedHiscores, ShortFilesEndTheStartUpUntouched) {
  const uint32_t left = startup::MemoryLeftAfterLoading(vurotest::DataDirectory());
  std::vector<std::string> lines = startup::NormalLines(left);
  lines.resize(lines.size() - 2);  // up to " bytes memory left."
  for (const size_t size : {size_t{0}, size_t{206}}) {
    RunOptions options;
    options.args = {"-l"};
    options.dir = vurotest::GameDirectory("short-hiscores");
    const std::string bytes = kEarlierHiscores.substr(0, size);
    WriteFile(options.dir / "vuro.his", bytes);
    options.script = kPassKeyPrompt + kMenuQuit;
    const RunResult run = RunVuro(options);
    EXPECT_EQ(run.exitCode, 100) << size << "\n" << run.err;
    EXPECT_EQ(run.out, Join(lines) + "Runtime error 100\r\n") << size;
    EXPECT_TRUE(ReadFile(run.dir / "vuro.log").ends_with("  [init] 8 animation(s) loaded.\r\n")) << size;
    EXPECT_EQ(ReadFile(run.dir / "vuro.his"), bytes) << size;
    EXPECT_FALSE(fs::exists(run.dir / "vuro.his.tmp")) << size;
  }
}

}  // namespace
