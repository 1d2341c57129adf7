// The keys of a replay watched in the window, as a video player's: each
// one's effect on the moment, the speed and the pause, and the moment as
// the title writes it.
#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/watch_controls.h"

namespace {

using sdl::WatchControls;

constexpr int64_t kS = 1000000000;

// 3:10.0 long, at 0:42.3, playing at 1x.
WatchControls At423() {
  WatchControls c;
  c.lengthNs = 190 * kS;
  c.positionNs = 42300000000;
  return c;
}

TEST(WatchControls, EachKeyDoesWhatAPlayerExpects) {
  struct Case {
    const char* key;
    uint8_t scanCode, charCode;
    int64_t positionNs;
    int speed;  // into kWatchSpeeds: 2 is 1x
    bool paused;
  };
  for (const Case& c : {
           Case{"Space", 0x39, ' ', 42300000000, 2, true},
           Case{"K", 0x25, 'k', 42300000000, 2, true},
           Case{"left", 0x4B, 0, 37300000000, 2, false},
           Case{"right", 0x4D, 0, 47300000000, 2, false},
           Case{"comma", 0x33, ',', 42300000000 - sdl::kWatchFrameNs, 2, true},
           Case{"period", 0x34, '.', 42300000000 + sdl::kWatchFrameNs, 2, true},
           Case{"minus", 0x0C, '-', 42300000000, 1, false},
           Case{"plus", 0x0D, '+', 42300000000, 3, false},
           Case{"[", 0x1A, '[', 42300000000, 1, false},
           Case{"]", 0x1B, ']', 42300000000, 3, false},
           Case{"Home", 0x47, 0, 0, 2, false},
           Case{"End", 0x4F, 0, 190 * kS, 2, false},
           Case{"0", 0x0B, '0', 0, 2, false},
           Case{"3", 0x04, '3', 57 * kS, 2, false},
           Case{"9", 0x0A, '9', 171 * kS, 2, false},
       }) {
    WatchControls w = At423();
    EXPECT_TRUE(w.Key(c.scanCode, c.charCode)) << c.key;
    EXPECT_EQ(w.positionNs, c.positionNs) << c.key;
    EXPECT_EQ(w.speed, c.speed) << c.key;
    EXPECT_EQ(w.paused, c.paused) << c.key;
  }
  WatchControls w = At423();
  EXPECT_FALSE(w.Key(0x1E, 'a'));  // no control: nothing changes
  EXPECT_EQ(w.positionNs, 42300000000);
}

TEST(WatchControls, TheEndsHoldAndTheSpeedGoesFromAQuarterToSixteen) {
  WatchControls w = At423();
  for (int i = 0; i < 20; ++i) w.Key(0x4B, 0);
  EXPECT_EQ(w.positionNs, 0);
  for (int i = 0; i < 60; ++i) w.Key(0x4D, 0);
  EXPECT_EQ(w.positionNs, 190 * kS);
  for (int i = 0; i < 10; ++i) w.Key(0x0D, '+');
  EXPECT_EQ(sdl::kWatchSpeeds[static_cast<size_t>(w.speed)], 16);
  for (int i = 0; i < 10; ++i) w.Key(0x0C, '-');
  EXPECT_EQ(sdl::kWatchSpeeds[static_cast<size_t>(w.speed)], 0.25);

  // Playing at 4x, a second of real time is four of the replay; at the
  // end it stops there, paused, and going on starts it again.
  w = At423();
  w.speed = 4;
  EXPECT_FALSE(w.Advance(kS));
  EXPECT_EQ(w.positionNs, 46300000000);
  EXPECT_TRUE(w.Advance(100 * kS));
  EXPECT_EQ(w.positionNs, 190 * kS);
  EXPECT_TRUE(w.paused);
  w.Key(0x39, ' ');
  EXPECT_EQ(w.positionNs, 0);
  EXPECT_FALSE(w.paused);
}

TEST(WatchControls, PageUpAndDownGoToTheLevelsStarts) {
  WatchControls w = At423();
  w.levelStarts = {2 * kS, 40 * kS, 100 * kS};
  w.Key(0x51, 0);  // Page Down: the next level
  EXPECT_EQ(w.positionNs, 100 * kS);
  w.Key(0x51, 0);  // none after the last: it stays
  EXPECT_EQ(w.positionNs, 100 * kS);
  w.Key(0x49, 0);  // Page Up at a level's start: the one before
  EXPECT_EQ(w.positionNs, 40 * kS);
  w.positionNs = 55 * kS;
  w.Key(0x49, 0);  // well inside a level: its start
  EXPECT_EQ(w.positionNs, 40 * kS);
  w.positionNs = kS;
  w.Key(0x49, 0);  // before the first level: the start
  EXPECT_EQ(w.positionNs, 0);
}

TEST(WatchControls, TheMomentAndTheLengthReadAsTheBarShowsThem) {
  WatchControls w = At423();
  EXPECT_EQ(sdl::WatchLine(w), "0:42.3 / 3:10.0, 1×");
  w.paused = true;
  w.speed = 0;
  EXPECT_EQ(sdl::WatchLine(w), "0:42.3 / 3:10.0, ¼×, paused");
  EXPECT_EQ(sdl::MomentText(0), "0:00.0");
  EXPECT_EQ(sdl::MomentText(59999999999), "0:59.9");
  EXPECT_EQ(sdl::MomentText(int64_t{3723} * kS + 400000000), "1:02:03.4");
}

}  // namespace
