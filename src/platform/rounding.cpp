#include "platform/rounding.h"

#include <cmath>

namespace lumet {

double RoundHalfEven(double x) {
  // x - trunc(x) is exact in binary floating point, so a tie is seen exactly; halving an even
  // neighbour is exact too.
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return std::round(x);
}

}  // namespace lumet
