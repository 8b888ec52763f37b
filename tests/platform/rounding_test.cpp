/*
 * Checks that RoundHalfEven sends ties to the even neighbour under all four floating-point
 * rounding modes and passes NaN and infinity through.
 */
#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace lumet::test {
namespace {

TEST(Rounding, TiesGoToTheEvenNeighbourInEveryRoundingMode) {
  const struct {
    // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and taking the floor would
    // wrongly give 1.
    double x, want;
  } cases[] = {
      {0.5, 0},      {1.5, 2},     {2.5, 2},    {-2.5, -2},  {-0.5, 0},  {3.5, 4},
      {76.5, 76},    {127.5, 128}, {312.5, 312}, {0.49999999999999994, 0},
      {2.5000000000000004, 3},     {-1.6, -2},  {7, 7},      {4503599627370497.0, 4503599627370497.0},
  };
  // Another library may leave the mode changed; the result must not follow it.
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.want) << c.x << " mode " << mode;
  }
  // Restores the default mode for later tests.
  std::fesetround(FE_TONEAREST);
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace lumet::test
