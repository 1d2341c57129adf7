// The window's mailbox between threads, without a window: frames handed
// over whole and without copies, wakes only where the window waits for a
// frame, closes and notices acted on once, nothing woken once it is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <set>
#include <thread>

#include "platform/sdl/between_threads.h"

namespace {

using sdl::Frame;
using sdl::Mailbox;
using sdl::Notice;
using sdl::Poster;

// A frame whose every pixel says which it is.
void Fill(Frame& frame, uint8_t number) {
  frame.picture.width = 320;
  frame.picture.height = 200;
  frame.picture.pixels.assign(320 * 200, number);
  frame.palette[0] = number;
}

class MailboxTest : public testing::Test {
 protected:
  void SetUp() override {
    mailbox_.Opened([this] { ++wakes_; });
  }
  Mailbox mailbox_;
  std::atomic<int> wakes_{0};
};

TEST_F(MailboxTest, AFrameHandedOverIsNeverTornAndTheLastOneArrives) {
  constexpr int kFrames = 3000;
  std::atomic<bool> done{false};
  std::thread program([&] {
    Frame back;
    for (int i = 1; i <= kFrames; ++i) {
      Fill(back, static_cast<uint8_t>(i % 251));
      mailbox_.Publish(back);
    }
    done = true;
  });
  Frame shown;
  int last = -1, taken = 0;
  bool finished = false;
  while (!finished) {
    finished = done;  // read before the take: a take after it sees the last frame
    if (!mailbox_.TakeFrame(shown)) continue;
    ++taken;
    const uint8_t number = shown.picture.pixels.front();
    for (const uint8_t pixel : shown.picture.pixels) ASSERT_EQ(pixel, number) << "a torn frame";
    ASSERT_EQ(shown.palette[0], number) << "pixels and colours of different frames";
    last = number;
  }
  program.join();
  EXPECT_EQ(last, kFrames % 251) << "the newest frame is the one left to show";
  EXPECT_GE(taken, 1);
  EXPECT_FALSE(mailbox_.TakeFrame(shown)) << "a frame is taken once";
}

TEST_F(MailboxTest, FramesAreSwappedNotAllocated) {
  Frame back, shown;
  Fill(back, 1);
  Fill(shown, 2);
  std::set<const uint8_t*> buffers{back.picture.pixels.data(), shown.picture.pixels.data()};
  mailbox_.Publish(back);  // the mailbox's own empty frame comes back
  for (int i = 0; i < 50; ++i) {
    Fill(back, static_cast<uint8_t>(i));
    buffers.insert(back.picture.pixels.data());
    mailbox_.Publish(back);
    ASSERT_TRUE(mailbox_.TakeFrame(shown));
    EXPECT_EQ(shown.picture.pixels.front(), static_cast<uint8_t>(i));
    buffers.insert(shown.picture.pixels.data());
  }
  // The two buffers and the mailbox's (filled once it comes back): the
  // same three go round.
  EXPECT_LE(buffers.size(), 3u);
}

TEST_F(MailboxTest, OnlyAFrameThatFindsTheWindowWaitingForOneWakesIt) {
  Frame back, shown;
  mailbox_.AwaitFrame(false);  // a present is due: the window looks by itself
  mailbox_.Publish(back);
  EXPECT_EQ(wakes_, 0);
  EXPECT_FALSE(mailbox_.AwaitFrame(true)) << "a frame waits: no sleep for one";
  ASSERT_TRUE(mailbox_.TakeFrame(shown));

  EXPECT_TRUE(mailbox_.AwaitFrame(true));
  mailbox_.Publish(back);
  mailbox_.Publish(back);
  EXPECT_EQ(wakes_, 1) << "one wake for one sleep, however many frames come";
  ASSERT_TRUE(mailbox_.TakeFrame(shown));
  EXPECT_TRUE(mailbox_.AwaitFrame(true));
  mailbox_.Publish(back);
  EXPECT_EQ(wakes_, 2) << "the next sleep is woken again";
}

TEST_F(MailboxTest, ACloseAndASeekAreTakenOnce) {
  std::deque<sdl::InputEvent> inputs;
  mailbox_.PostInput(sdl::InputEvent::Motion(1, 0));
  mailbox_.PostInput(sdl::InputEvent::Motion(2, 0));
  mailbox_.PostClose();
  mailbox_.PostSeek(0.5);
  EXPECT_TRUE(mailbox_.TakeInputs(inputs));
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].dx, 1);
  EXPECT_EQ(inputs[1].dx, 2);
  EXPECT_FALSE(mailbox_.TakeInputs(inputs));
  EXPECT_TRUE(inputs.empty());
  EXPECT_DOUBLE_EQ(mailbox_.TakeSeek(), 0.5);
  EXPECT_DOUBLE_EQ(mailbox_.TakeSeek(), -1);

  mailbox_.PostClose();
  EXPECT_TRUE(mailbox_.WaitForClose(std::chrono::seconds(5)));
  EXPECT_FALSE(mailbox_.WaitForClose(std::chrono::milliseconds(1)));
}

TEST_F(MailboxTest, APauseStopsTheWaitAndACloseEndsIt) {
  EXPECT_FALSE(mailbox_.WaitWhilePaused(std::chrono::seconds(5))) << "not paused: no wait";
  EXPECT_TRUE(mailbox_.SetPaused(true));
  EXPECT_FALSE(mailbox_.SetPaused(true));
  EXPECT_TRUE(mailbox_.WaitWhilePaused(std::chrono::milliseconds(1)));
  std::thread window([&] { mailbox_.PostClose(); });
  // A close wakes the paused wait; it stays for the program to take.
  while (mailbox_.WaitWhilePaused(std::chrono::seconds(5))) {
  }
  window.join();
  std::deque<sdl::InputEvent> inputs;
  EXPECT_TRUE(mailbox_.TakeInputs(inputs));
}

TEST_F(MailboxTest, EachPostersNoticeIsDeliveredOnceTheWholeOnesFirst) {
  ASSERT_TRUE(mailbox_.PostNotice(Poster::kGame, {"saved vuro0001.png", 100, 0}));
  ASSERT_TRUE(mailbox_.PostNotice(Poster::kSender, {"world rank 3 of 40", 200, 0}));
  ASSERT_TRUE(mailbox_.PostNotice(Poster::kSender, {"what a replay makes public", 0, 10}));
  EXPECT_EQ(wakes_, 3);
  sdl::WindowNews news = mailbox_.ReadNews();
  ASSERT_EQ(news.notices.size(), 3u) << "neither poster's notice overwrote the other's";
  EXPECT_EQ(news.notices[0].text, "what a replay makes public");
  EXPECT_EQ(news.notices[0].wholeForNs, 10);
  EXPECT_EQ(news.notices[1].text, "saved vuro0001.png");
  EXPECT_EQ(news.notices[2].text, "world rank 3 of 40");
  EXPECT_TRUE(mailbox_.ReadNews().notices.empty()) << "a notice is delivered once";

  // One poster's newer notice replaces its older one not yet read.
  mailbox_.PostNotice(Poster::kGame, {"capture started", 1, 0});
  mailbox_.PostNotice(Poster::kGame, {"capture stopped", 2, 0});
  news = mailbox_.ReadNews();
  ASSERT_EQ(news.notices.size(), 1u);
  EXPECT_EQ(news.notices[0].text, "capture stopped");
}

TEST_F(MailboxTest, OnceTheWindowIsGoneNothingWakesItAndNoticesAreDropped) {
  mailbox_.Closed();
  EXPECT_FALSE(mailbox_.PostNotice(Poster::kSender, {"world rank 1", 1, 0}));
  Frame back;
  mailbox_.AwaitFrame(true);
  mailbox_.Publish(back);
  mailbox_.MouseRead(0);
  mailbox_.Quit();
  EXPECT_EQ(wakes_, 0);
  EXPECT_TRUE(mailbox_.ReadNews().quit);
}

// The sender posts while the window closes: every notice is either read
// or refused, and no wake comes after the close.
TEST_F(MailboxTest, ASenderPostingWhileTheWindowClosesIsSafe) {
  std::atomic<int> accepted{0};
  std::thread sender([&] {
    for (int i = 0; i < 2000; ++i)
      if (mailbox_.PostNotice(Poster::kSender, {"rank", i, 0})) ++accepted;
  });
  int read = 0;
  for (int i = 0; i < 200; ++i) read += mailbox_.ReadNews().notices.empty() ? 0 : 1;
  mailbox_.Closed();
  const int wakesAtClose = wakes_;
  sender.join();
  read += mailbox_.ReadNews().notices.empty() ? 0 : 1;
  EXPECT_EQ(wakes_, wakesAtClose);
  EXPECT_EQ(wakes_, accepted.load()) << "each accepted notice woke the window";
  EXPECT_LE(read, accepted.load());
}

}  // namespace
