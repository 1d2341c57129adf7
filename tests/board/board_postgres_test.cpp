// Two vuro-board processes on one PostgreSQL database.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "tests/board/board_support.h"

namespace {

using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::EntriesOf;
using boardtest::Get;
using boardtest::Post;

TEST(BoardPostgres, TwoServersShareOneTableAndStoreEachReplayOnce) {
  // Declared before the two boards, so it is destroyed after them and the database outlives its
  // clients.
  boardtest::Postgres postgres;
  ASSERT_TRUE(postgres.ok()) << postgres.error();
  const std::string url = postgres.Url("world");
  std::vector<boardtest::SignedReplay> replays;
  for (const char* name : {"one", "two", "three", "four"})
    replays.push_back(boardtest::MakeSignedReplay("1998-03-05 12:00:00", name));

  Board a(BoardArgs(url, {"--rate-exempt-loopback"}));
  Board b(BoardArgs(url, {"--rate-exempt-loopback"}));
  ASSERT_GT(a.port(), 0) << a.Log();
  ASSERT_GT(b.port(), 0) << b.Log();
  // Submissions split between them.
  for (size_t i = 0; i < 3; ++i) {
    // Replays one and three go to a, two goes to b. The third rank is right only if a counts the
    // entry that b stored.
    const boardtest::Reply reply = Post(i % 2 ? b.port() : a.port(), "/api/entries", replays[i].text);
    ASSERT_EQ(reply.status, 201) << reply.body;
    ASSERT_EQ(EntriesOf(reply.body).size(), 1u);
    EXPECT_EQ(EntriesOf(reply.body)[0].rank, static_cast<long long>(i) + 1);  // equal scores: in order sent
  }
  // The fourth to both at once: one copy, the same entry in both answers.
  auto toA = std::async(std::launch::async, [&] { return Post(a.port(), "/api/entries", replays[3].text); });
  // The async policy gives each post its own thread; a deferred one would run only at get(), and
  // the two would no longer overlap.
  auto toB = std::async(std::launch::async, [&] { return Post(b.port(), "/api/entries", replays[3].text); });
  const boardtest::Reply fromA = toA.get(), fromB = toB.get();
  ASSERT_EQ(fromA.status, 201) << fromA.body;
  ASSERT_EQ(fromB.status, 201) << fromB.body;
  EXPECT_EQ(EntriesOf(fromA.body), EntriesOf(fromB.body));

  const std::string listA = Get(a.port(), "/api/entries").body;
  // Three single posts and the shared one make 4; had both servers stored the fourth replay, it
  // would be 5.
  EXPECT_EQ(boardtest::TotalOf(listA), 4);
  EXPECT_EQ(listA, Get(b.port(), "/api/entries").body);
  const std::vector<boardtest::Entry> entries = EntriesOf(listA);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "ONE");
  EXPECT_EQ(entries[3].name, "FOUR");
  // This replay was posted to a and is fetched from b, byte for byte, so the text itself must be
  // in the database and not just the entry.
  EXPECT_EQ(Get(b.port(), "/api/entries/" + std::to_string(entries[0].id) + "/replay").body, replays[0].text);
  EXPECT_EQ(a.Stop(), 0) << a.Log();
  EXPECT_EQ(b.Stop(), 0) << b.Log();
}

}  // namespace
