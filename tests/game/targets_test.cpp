/*
 * Checks how targets are created, moved, animated, drawn and removed, working directly on the
 * shared list of target records. Records are counted from 1, and the live count decides which of
 * them take part. StepPath moves one target along its curve, while UpdateTargets steps and draws
 * all the live ones and notes how many there were. Most movement tests place a single record with
 * PutTarget, run one of these two and read the result from that same record.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "game/game_state.h"
#include "game/targets.h"
#include "tests/game/game_fixture.h"

namespace {

using gametest::GameTest;

class TargetsTest : public GameTest {
 protected:
  void SetUp() override { Start(); }

  static ObjectRecord& PutTarget(uint8_t path, int16_t angle, int16_t startX, int16_t startY) {
    SetLiveTargets(1);
    // The position starts at (0, 0), away from the reference point, so a step that failed to write
    // it would be noticed.
    Target(1) = ObjectRecord{
        .animation = 1, .frame = 0, .path = path, .angle = angle, .x = 0, .y = 0, .startX = startX, .startY = startY};
    // This refers to the record in the list, not to a copy, so callers see what later steps write
    // to it.
    return Target(1);
  }
};

struct PathCase {
  uint8_t path;
  int16_t angle;
  int dx, dy;  // offset from the reference point
};

TEST_F(TargetsTest, PathsPlaceTheTargetByTheirFormulas) {
  // Offsets are rounded to the nearest pixel, not cut off: 50.9 gives 51 and -70.7 gives -71.
  const PathCase cases[] = {
      {1, 90, 0, 10},      // 20 cos 90 - 30 sin -180; 30 sin 90 + 20 cos 180
      {2, 0, 60, 50},      // 60 cos 0; 50 cos 0
      {2, 1, 60, 51},      // 60 cos 2 + 20 sin 1 = 60.3; 50 sin 1 + 50 cos 1 = 50.9
      {2, 225, -14, -71},  // -20 sin 135 = -14.1; 50 (sin + cos) 225 = -70.7
      {3, 90, 0, -25},     // 40 cos 270 - sin(-25 pi); 25 sin -90 + 30 cos 90
      {4, 0, 10, 10},      // 10 cos 0; 10 cos 0
      {4, 720, 10, 10},    // angles no target reaches in play: the same formulas
      {4, -360, 10, 10},
  };
  // From a second reference point too: the same point of a curve again.
  for (const auto& [startX, startY] : {std::array{100, 100}, std::array{20, 150}})
    for (const PathCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "path " << int{c.path} << " angle " << c.angle << " from " << startX << ","
                                      << startY);
      const ObjectRecord& target = PutTarget(c.path, c.angle, static_cast<int16_t>(startX),
                                             static_cast<int16_t>(startY));
      StepPath(1);
      // The unary plus makes a temporary int of the field. The record is packed, so its fields
      // should not be bound to the references EXPECT_EQ takes, and byte fields then print as
      // numbers too.
      EXPECT_EQ(+target.x, startX + c.dx);
      EXPECT_EQ(+target.y, startY + c.dy);
      // The position comes from the angle before the step. Angle 720 goes on to 721 here, so the
      // return to 0 after 360 is not a general modulo.
      EXPECT_EQ(+target.angle, c.angle + 1);
      // The reference point stays put: each position is worked out from it afresh, so rounding
      // errors cannot add up along the curve.
      EXPECT_EQ(+target.startX, startX);
      EXPECT_EQ(+target.startY, startY);
    }
}

// The compiler's table is the run time's computation, bit for bit: every
// point a target reaches, and StepPath takes it from there.
TEST_F(TargetsTest, TheCurvesTableHoldsTheComputedPoints) {
  for (uint8_t path = 1; path <= 4; ++path)
    for (int16_t angle = 0; angle < kAngleSteps; ++angle) {
      SCOPED_TRACE(testing::Message() << "path " << int{path} << " angle " << angle);
      const PathPoint computed = ComputedPathPoint(path, angle);
      EXPECT_EQ(TablePathPoint(path, angle).x, computed.x);
      EXPECT_EQ(TablePathPoint(path, angle).y, computed.y);
      const ObjectRecord& target = PutTarget(path, angle, 150, 100);
      StepPath(1);
      EXPECT_EQ(+target.x, 150 + computed.x);
      EXPECT_EQ(+target.y, 100 + computed.y);
    }
}

TEST_F(TargetsTest, Path2FromAngle0MovesOnByOneStepAnUpdate) {
  const ObjectRecord& target = PutTarget(2, 0, 100, 100);
  UpdateTargets();
  EXPECT_EQ(+target.x, 160);
  EXPECT_EQ(+target.y, 150);
  EXPECT_EQ(+target.angle, 1);
  UpdateTargets();
  // Angle 1 gives the offset (60.3, 50.9), which rounds to (60, 51), so only y changes in this
  // update.
  EXPECT_EQ(+target.x, 160);
  EXPECT_EQ(+target.y, 151);
}

TEST_F(TargetsTest, AngleRuns359To360ThenBackTo0) {
  // Path 4 at (100, 100): 359 -> (109, 109); 360 and 0 -> (110, 110); 1 -> (111, 111).
  const ObjectRecord& target = PutTarget(4, 359, 100, 100);
  // Each row holds x, y and the angle left for the next update. Angles 360 and 0 are both used and
  // give the same point, so a target rests there for one update and a full turn takes 361 updates.
  const std::array<std::array<int, 3>, 4> expected = {{{109, 109, 360}, {110, 110, 0}, {110, 110, 1}, {111, 111, 2}}};
  for (const auto& [x, y, nextAngle] : expected) {
    UpdateTargets();
    EXPECT_EQ(+target.x, x);
    EXPECT_EQ(+target.y, y);
    EXPECT_EQ(+target.angle, nextAngle);
  }
}

TEST_F(TargetsTest, PathOutsideOneToFourOnlyTurnsTheAngle) {
  for (uint8_t path : {0, 5, 255}) {
    // Starting at 360 shows that the angle still wraps to 0 when no curve applies; 42 and 43 are
    // markers that must survive the step.
    ObjectRecord& target = PutTarget(path, 360, 100, 100);
    target.x = 42;
    target.y = 43;
    StepPath(1);
    EXPECT_EQ(+target.x, 42);
    EXPECT_EQ(+target.y, 43);
    EXPECT_EQ(+target.angle, 0);
  }
}

TEST_F(TargetsTest, FrameCounterWrapsAtTheAnimationsFrameCount) {
  SetAnimation(1, 6, 32, 20, gametest::kTargetColour);
  ObjectRecord& target = PutTarget(1, 0, 150, 100);
  // The counter runs from 1 to 6 here. It may start beyond the animation's last frame, since
  // CreateTarget draws values up to 19 whatever the animation; the first update then brings it to
  // 1.
  target.frame = 10;
  const int expected[] = {1, 2, 3, 4, 5, 6, 1, 2};
  for (int frame : expected) {
    UpdateTargets();
    EXPECT_EQ(+target.frame, frame);
  }
}

TEST_F(TargetsTest, UpdateDrawsEachTargetAndRecordsTheCount) {
  SetAnimation(2, 3, 4, 4, 77);
  AddStillTarget(2, 50, 60);
  AddStillTarget(2, 200, 100);
  // A wrong count to begin with, so that the 2 expected below can only come from the update.
  Game().lastTargetCount = 9;
  UpdateTargets();
  // The pictures are 4 x 4. These are the top-left pixel of the first target, the bottom-right
  // pixel of the second at (203, 103), and the pixel just below the first, which must stay
  // backdrop.
  EXPECT_EQ(WorkBuffer().pixels[60 * 320 + 50], 77);
  EXPECT_EQ(WorkBuffer().pixels[103 * 320 + 203], 77);
  EXPECT_EQ(WorkBuffer().pixels[64 * 320 + 50], gametest::kBackdropColour);
  EXPECT_EQ(+Game().lastTargetCount, 2);
}

TEST_F(TargetsTest, RemovalKeepsTheOrderAndLeavesTheLastRecord) {
  SetLiveTargets(0);
  for (int16_t n = 1; n <= 5; ++n) AddStillTarget(1, static_cast<int16_t>(10 * n), 50);
  // Targets 4 and 5 each move down one place, so 50 ends up in place 4 while place 5 keeps its old
  // copy.
  RemoveTarget(3);
  ASSERT_EQ(LiveTargets(), 4);
  const int16_t expected[] = {10, 20, 40, 50};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(+Target(i).x, expected[i - 1]) << "target " << i;
  EXPECT_EQ(+Target(5).x, 50);  // beyond the count, bytes kept

  // The last live target has nothing behind it to move, so only the count drops.
  RemoveTarget(4);
  EXPECT_EQ(LiveTargets(), 3);
  EXPECT_EQ(+Target(3).x, 40);
}

TEST_F(TargetsTest, CreateDrawsWithinTheRanges) {
  struct ClassCase {
    uint8_t sizeClass;
    std::set<int> animations;
  };
  const ClassCase cases[] = {
      {1, {1, 2, 3, 4}}, {2, {5, 6, 7}}, {3, {1, 2, 3, 4, 5, 6, 7, 8}}, {10, {1}}, {17, {8}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size class " << int{c.sizeClass});
    std::set<int> seen;
    // With 400 draws, even the class with eight animations would miss a given one with a chance of
    // about 6e-24 if they are drawn evenly, so comparing the sets is not a matter of luck.
    for (int n = 0; n < 400; ++n) {
      // Emptying the list puts every new target in place 1 and keeps the loop from reaching the
      // limit, where CreateTarget adds nothing.
      SetLiveTargets(0);
      CreateTarget(c.sizeClass);
      ASSERT_EQ(LiveTargets(), 1);
      const ObjectRecord& t = Target(1);
      seen.insert(t.animation);
      EXPECT_LE(+t.frame, 19);
      EXPECT_GE(+t.path, 1);
      EXPECT_LE(+t.path, 4);
      EXPECT_GE(+t.angle, 0);
      EXPECT_LE(+t.angle, 359);
      EXPECT_GE(+t.x, 7);
      EXPECT_LE(+t.x, 302);
      EXPECT_GE(+t.y, 40);
      EXPECT_LE(+t.y, 186);
      // A new target stands on its own reference point; the first step then moves it to its place
      // on the curve.
      EXPECT_EQ(+t.startX, +t.x);
      EXPECT_EQ(+t.startY, +t.y);
    }
    EXPECT_EQ(seen, c.animations);
  }
}

TEST_F(TargetsTest, UnusedSizeClassesStillNameOneOfTheEightAnimations) {
  // These values lie below, between and above the classes tested above.
  for (int sizeClass : {0, 4, 9, 18, 255}) {
    SetLiveTargets(0);
    CreateTarget(static_cast<uint8_t>(sizeClass));
    EXPECT_GE(+Target(1).animation, 1) << sizeClass;
    EXPECT_LE(+Target(1).animation, 8) << sizeClass;
  }
}

TEST_F(TargetsTest, CreateWithFiftyLiveChangesNothing) {
  SetLiveTargets(0);
  for (int n = 0; n < kMaxTargets; ++n) CreateTarget(3);
  ASSERT_EQ(LiveTargets(), kMaxTargets);
  // A copy is needed here: a reference would compare the record with itself and miss an overwrite
  // of the last place.
  const ObjectRecord last = Target(kMaxTargets);
  CreateTarget(3);
  EXPECT_EQ(LiveTargets(), kMaxTargets);
  EXPECT_EQ(std::memcmp(&Target(kMaxTargets), &last, sizeof last), 0);
}

}  // namespace
