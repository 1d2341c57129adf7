// The game's player key (player.key): made once, kept private, reused, and
// a damaged one never overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/core/base64.h"
#include "platform/machine/replay/private_names.h"
#include "platform/network/player_key.h"
#include "tests/board/board_support.h"
#include "tests/support/hiscore_file.h"

namespace {

namespace fs = std::filesystem;
using board::Base64Url;
using board::KeyLoad;
using board::LoadOrMakePlayerKey;
using board::PlayerKeySeed;
using board::PlayerKeyText;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PlayerKey, MadeOnceOwnerOnlyAndReused) {
  const fs::path dir = boardtest::ScratchDirectory("player-key");
  const std::string path = (dir / "player.key").string();
  const KeyLoad first = LoadOrMakePlayerKey(path);
  ASSERT_TRUE(first.key) << first.problem;
  EXPECT_TRUE(first.made);
  EXPECT_EQ(first.key->publicKey.size(), 32u);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = Read(path);

  const KeyLoad again = LoadOrMakePlayerKey(path);
  ASSERT_TRUE(again.key) << again.problem;
  EXPECT_FALSE(again.made);
  EXPECT_EQ(again.key->publicKey, first.key->publicKey);
  EXPECT_EQ(Read(path), text);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(PlayerKey, DamagedKeyIsLeftAloneAndSaid) {
  const fs::path dir = boardtest::ScratchDirectory("player-key-damaged");
  const std::string path = (dir / "player.key").string();
  const std::string damaged = "vuro player key 1\nnot a key\n";
  { std::ofstream(path, std::ios::binary) << damaged; }
  const KeyLoad load = LoadOrMakePlayerKey(path);
  EXPECT_FALSE(load.key);
  EXPECT_NE(load.problem.find("damaged"), std::string::npos) << load.problem;
  EXPECT_EQ(Read(path), damaged);
}

TEST(PlayerKey, FileTextHasOneSpelling) {
  const std::string seed(32, '\x5a');
  const std::string text = PlayerKeyText(seed);
  EXPECT_EQ(PlayerKeySeed(text), seed);
  const std::string body = Base64Url(seed);
  ASSERT_EQ(body.size(), 43u);
  std::string overBits = body;
  overBits.back() = 'b';  // the last character's two unused bits set
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"no first line", body + "\n"},
      {"no final newline", "vuro player key 1\n" + body},
      {"short", "vuro player key 1\n" + body.substr(1) + "\n"},
      {"padding", "vuro player key 1\n" + body + "=\n"},
      {"standard alphabet", "vuro player key 1\n+" + body.substr(1) + "\n"},
      {"unused bits set", "vuro player key 1\n" + overBits + "\n"},
      {"a later layout", "vuro player key 2\n" + body + "\n"},
  };
  for (const auto& item : refused) EXPECT_FALSE(PlayerKeySeed(item.text)) << item.what;
}

TEST(PlayerKey, Base64UrlFollowsRfc4648) {
  // RFC 4648's test vectors, in the URL alphabet without padding.
  EXPECT_EQ(Base64Url(""), "");
  EXPECT_EQ(Base64Url("f"), "Zg");
  EXPECT_EQ(Base64Url("fo"), "Zm8");
  EXPECT_EQ(Base64Url("foo"), "Zm9v");
  EXPECT_EQ(Base64Url("foob"), "Zm9vYg");
  EXPECT_EQ(Base64Url("\xfb\xff"), "-_8");
}

// board_names = private rewrites the header's table and nothing else.
TEST(PrivateNames, OnlyTheHeadersTableChanges) {
  std::vector<hiscorefile::Entry> table;
  for (int k = 1; k <= 10; ++k) table.push_back({std::string(static_cast<size_t>(k), 'N'), 100 - k});
  const std::string file = hiscorefile::HiscoreFile(table, 250, 13);
  const std::string head = "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n";
  const std::string line = "# file vuro.his " + board::Base64Encode(file) + "\n";
  const std::string replay = head + line + "wait 10\n";
  const std::string changed = machine::WithPrivateNames(replay);
  ASSERT_EQ(changed.compare(0, head.size(), head), 0);
  const size_t from = head.size() + 16;
  const std::string sent = board::Base64Decode(changed.substr(from, changed.find('\n', from) - from)).value_or("");
  ASSERT_EQ(sent.size(), file.size());
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(hiscorefile::ReadEntry(sent, k).name, "ANONYMOUS") << k;
    EXPECT_EQ(hiscorefile::ReadEntry(sent, k).score, 100 - k) << k;
  }
  EXPECT_EQ(sent.substr(0, 32), file.substr(0, 32));  // the title and key a
  EXPECT_EQ(sent.substr(162), file.substr(162));      // the scores and key b
  EXPECT_EQ(changed.substr(changed.size() - 8), "wait 10\n");

  const struct {
    const char* what;
    std::string replay;
  } unchanged[] = {
      {"no starting table", head + "wait 10\n"},
      {"an empty starting file", head + "# file vuro.his\nwait 10\n"},
      {"damaged base64", head + "# file vuro.his AAA*\nwait 10\n"},
      {"a file short of a table", head + "# file vuro.his " + board::Base64Encode(file.substr(0, 100)) + "\n"},
      {"a line after the header", head + "wait 10\n" + line},
  };
  for (const auto& c : unchanged) EXPECT_EQ(machine::WithPrivateNames(c.replay), c.replay) << c.what;
}

}  // namespace
