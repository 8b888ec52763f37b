// The one rounding of the whole program: to the nearest integer, ties to the even neighbour
// (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2). Settings written to the printer, the preview's
// levels and tables and the figures shown to the user all round this way, so one value never
// comes out as two numbers in two places.
#pragma once

namespace lumet {

// Whatever the floating-point rounding mode: nothing here depends on what another library may
// have set it to. NaN and infinities come back as they are.
double RoundHalfEven(double x);

}  // namespace lumet
