// The replays waiting in unsent/: how they are written, which are too long
// to send, and the rank line told after a send.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "board/core/api.h"
#include "board/core/unsent_replays.h"
#include "tests/platform/scratch_current_folder.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A game crashing mid-write, or another game starting meanwhile, must
// never find part of a replay under a name it would send: the name comes
// into unsent/ only by a rename of the whole file.
TEST(UnsentReplays, AReplayAppearsUnderItsNameOnlyWhole) {
  machinetest::ScratchCurrentFolder folder("unsent-whole");
  fs::create_directory("unsent");
  // What a game that crashed mid-write left: never sent.
  std::ofstream("unsent/.0000000000001-1-1.replay.part", std::ios::binary) << "vuro replay 1\n###";
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, "unsent", IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
  const std::string replay = "vuro replay 1\n" + std::string(200000, '#') + "\n";
  const std::string name = board::KeepUnsent(replay, 7);
  ASSERT_NE(name, "");

  alignas(inotify_event) char events[65536];
  std::vector<std::string> seen;
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && event->name == name) {
        const uint32_t kind = event->mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
        seen.push_back(kind == IN_MOVED_TO ? "renamed in" : kind == IN_CREATE ? "created" : "written");
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(seen, std::vector<std::string>{"renamed in"});
  EXPECT_EQ(Read(fs::path("unsent") / name), replay);
  EXPECT_EQ(Files("unsent"), (std::vector<std::string>{".0000000000001-1-1.replay.part", name}))
      << "a temporary left behind";
  EXPECT_EQ(board::WaitingReplays(), std::vector<std::string>{name});
}

// The table takes replays up to its limit, that size included.
TEST(UnsentReplays, OnlyAReplayOverTheLimitIsSetAside) {
  struct Case {
    size_t bytes;
    bool sent;
  };
  for (const Case c : {Case{board::kMaxReplayBytes - 1, true}, Case{board::kMaxReplayBytes, true},
                       Case{board::kMaxReplayBytes + 1, false}}) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    machinetest::ScratchCurrentFolder folder("unsent-limit");
    fs::create_directory("unsent");
    const std::string text(c.bytes, 'x');
    std::ofstream(fs::path("unsent") / "0000000000001-1-1.replay", std::ios::binary) << text;
    std::string replay, line;
    EXPECT_EQ(board::TakeUnsent("0000000000001-1-1.replay", replay, line), c.sent);
    if (c.sent) {
      EXPECT_EQ(replay.size(), c.bytes);
      EXPECT_EQ(line, "");
      EXPECT_EQ(Files("unsent"), std::vector<std::string>{"0000000000001-1-1.replay"});
      EXPECT_FALSE(fs::exists("unsent/refused"));
    } else {
      EXPECT_NE(line.find("too long"), std::string::npos) << line;
      EXPECT_EQ(Files("unsent"), std::vector<std::string>{});
      EXPECT_EQ(Files("unsent/refused"),
                (std::vector<std::string>{"0000000000001-1-1.reason", "0000000000001-1-1.replay"}));
    }
  }
}

// A total below the rank (the table asked after another server took more
// entries, or lags behind) never reads "rank 5 of 4".
TEST(UnsentReplays, TheRankLineNeverNamesATotalBelowTheRank) {
  struct Case {
    int64_t rank;
    std::optional<int64_t> total;
    const char* line;
  };
  for (const Case c : {Case{3, 10, "world rank 3 of 10"}, Case{4, 4, "world rank 4 of 4"},
                       Case{5, 4, "world rank 5 of 5"}, Case{2, std::nullopt, "world rank 2"}})
    EXPECT_EQ(board::WorldRankLine(c.rank, c.total), c.line);
}

// A 201 answer to the line the player reads, as the sender makes it: the
// answer settled, then the total asked. "· your best" only for the best row
// (player_rank a rank) of the key the replay went with; an anonymous game
// is a player of its own, so its player_rank says nothing about the sender.
TEST(UnsentReplays, TheRankLineSaysWhenTheGameIsThePlayersBest) {
  const std::optional<board::Signature> anna = board::Signature{"ANNA", 1234};
  const std::string mine(43, 'k');
  const std::string key = "\"player\":\"" + mine + "\"";
  const auto answer = [&](const std::string& player, const std::string& playerRank) {
    return "{\"entries\":[{\"id\":9,\"name\":\"ANNA\",\"score\":1234,\"rank\":3," + player + playerRank + "}]}";
  };
  struct Case {
    const char* what;
    std::string body;
    std::string sender;  // the key it went with
    std::optional<int64_t> total;
    const char* told;  // at once, before the total is asked
    const char* line;
  };
  const std::string best = "world rank 3 of 40 \xC2\xB7 your best";
  const Case cases[] = {
      {"the player's best", answer(key, ",\"player_rank\":2"), mine, 40, "world rank 3 \xC2\xB7 your best",
       best.c_str()},
      {"not the player's best", answer(key, ",\"player_rank\":null"), mine, 40, "world rank 3", "world rank 3 of 40"},
      {"no total", answer(key, ",\"player_rank\":1"), mine, std::nullopt, "world rank 3 \xC2\xB7 your best",
       "world rank 3 \xC2\xB7 your best"},
      {"anonymous", answer("\"player\":null", ",\"player_rank\":3"), mine, 40, "world rank 3", "world rank 3 of 40"},
      {"an empty key", answer("\"player\":\"\"", ",\"player_rank\":3"), "", 40, "world rank 3", "world rank 3 of 40"},
      {"a server without players", answer("\"x\":0", ""), mine, 40, "world rank 3", "world rank 3 of 40"},
      {"player_rank 0", answer(key, ",\"player_rank\":0"), mine, 40, "world rank 3", "world rank 3 of 40"},
      {"player_rank as text", answer(key, ",\"player_rank\":\"1\""), mine, 40, "world rank 3", "world rank 3 of 40"},
      {"player_rank a fraction", answer(key, ",\"player_rank\":1.5"), mine, 40, "world rank 3", "world rank 3 of 40"},
      {"player_rank below zero", answer(key, ",\"player_rank\":-1"), mine, 40, "world rank 3", "world rank 3 of 40"},
      // A session signed twice: the game just signed decides, not the other.
      {"the other game of the session is the best",
       "{\"entries\":[{\"id\":4,\"name\":\"ANNA\",\"score\":2000,\"rank\":1," + key +
           ",\"player_rank\":1},{\"id\":9,\"name\":\"ANNA\",\"score\":1234,\"rank\":3," + key +
           ",\"player_rank\":null}]}",
       mine, 40, "world rank 3", "world rank 3 of 40"},
      {"the game just signed is the best",
       "{\"entries\":[{\"id\":4,\"name\":\"ANNA\",\"score\":1000,\"rank\":5," + key +
           ",\"player_rank\":null},{\"id\":9,\"name\":\"ANNA\",\"score\":1234,\"rank\":3," + key +
           ",\"player_rank\":2}]}",
       mine, 40, "world rank 3 \xC2\xB7 your best", best.c_str()},
      // Sent again without the key, or from another device: the answer is
      // the entry stored first, somebody else's best.
      {"sent anonymously", answer(key, ",\"player_rank\":1"), "", 40, "world rank 3", "world rank 3 of 40"},
      {"sent with another key", answer(key, ",\"player_rank\":1"), std::string(43, 'j'), 40, "world rank 3",
       "world rank 3 of 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machinetest::ScratchCurrentFolder folder("unsent-best");
    const std::string name = board::KeepUnsent("# vuro replay 1\n", 1);
    ASSERT_FALSE(name.empty());
    std::optional<board::AnsweredEntry> rank;
    EXPECT_EQ(board::Settle(name, {201, c.body, ""}, anna, c.sender, rank), c.told);
    ASSERT_TRUE(rank.has_value());
    EXPECT_EQ(rank->rank, 3);
    EXPECT_EQ(board::WorldRankLine(rank->rank, c.total, rank->playerBest), c.line);
    EXPECT_EQ(Files("unsent"), std::vector<std::string>{}) << "taken, so gone";
  }
}

}  // namespace
