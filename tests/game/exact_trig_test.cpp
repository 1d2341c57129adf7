// The paths' sine and cosine: correctly rounded, so that every compiler and
// maths library moves the targets the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/exact_trig.h"

namespace {

struct Case {
  double x, sin, cos;
};

// Arguments the paths form (degrees * pi / 180 as doubles, and the
// jitter's 50 * that), with sine and cosine worked out to 300 bits and
// rounded to the nearest double. The first six are ones where a common
// maths library is one unit in the last place off.
constexpr Case kCases[] = {
    {-0x1.dabac437b2704p+3, -0x1.8836fa2cf5037p-1, -0x1.491b7523c161fp-1},
    {-0x1.1740afa84ad89p+4, 0x1.f838b8c811c1cp-1, 0x1.63a1a7e0b732bp-3},
    {0x1.197c987c952c4p+0, 0x1.c83201d3d2c6cp-1, 0x1.d0e2e2b44de01p-2},
    {-0x1.03258031ade7cp+0, -0x1.b2335c2cda945p-1, 0x1.0f5193eacdd2ap-1},
    {0x1.03258031ade7cp+0, 0x1.b2335c2cda945p-1, 0x1.0f5193eacdd2ap-1},
    {-0x1.a2e1077c7044ep+4, -0x1.bb67ae8584ca1p-1, 0x1.0000000000011p-1},
    {0x1.0c152382d7365p-1, 0x1.fffffffffffffp-2, 0x1.bb67ae8584cabp-1},     // 30 degrees
    {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},    // 90
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},   // 180
    {-0x1.921fb54442d18p+3, 0x1.1a62633145c07p-51, 0x1.0000000000000p+0},   // -720
    {0x1.2d97c7f3321d2p+4, -0x1.a79394c9e8a0ap-51, 0x1.0000000000000p+0},   // 1080
    {-0x1.becde5da115a9p-1, -0x1.8836fa2cf5039p-1, 0x1.491b7523c161dp-1},   // 50 * -1 degree
    {-0x1.3a28c59d5433bp+8, -0x1.1b19140c0c0d5p-49, 0x1.0000000000000p+0},  // 50 * -360
    {0.0, 0.0, 1.0},
};

TEST(ExactTrig, KnownValuesToTheLastBit) {
  // The second pass answers from the values kept by the first.
  for (int pass = 1; pass <= 2; ++pass) {
    for (const Case& c : kCases) {
      EXPECT_EQ(exacttrig::Sin(c.x), c.sin) << std::hexfloat << c.x << " pass " << pass;
      EXPECT_EQ(exacttrig::Cos(c.x), c.cos) << std::hexfloat << c.x << " pass " << pass;
    }
    EXPECT_TRUE(std::signbit(exacttrig::Sin(-0.0)));
    EXPECT_FALSE(std::signbit(exacttrig::Sin(0.0)));
  }
}

// Over everything the paths ask for, within an ulp of the host library:
// a fault in the reduction or the series would be far larger.
TEST(ExactTrig, AgreesWithTheHostLibraryOverThePathsArguments) {
  auto ulps = [](double a, double b) { return a == b ? 0.0 : std::fabs(a - b) / std::ldexp(1.0, std::ilogb(b) - 52); };
  for (int degrees = -720; degrees <= 1080; ++degrees) {
    const double x = degrees * std::numbers::pi / 180.0;
    for (double argument : {x, 50 * x}) {
      EXPECT_LE(ulps(exacttrig::Sin(argument), std::sin(argument)), 1.0) << degrees;
      EXPECT_LE(ulps(exacttrig::Cos(argument), std::cos(argument)), 1.0) << degrees;
    }
  }
}

}  // namespace
