// The console runtime library's math routines that game code calls by role name. Each has the
// meaning of the standard routine of its name, in double precision.
#pragma once

#include <cstdint>

namespace orvix::console {

double GuestSin(double x);
double GuestCos(double x);
double GuestSqrt(double x);
// The angle of the slope x in [−π/2, π/2].
double GuestAtan(double x);
// The angle of (x, y) in [−π, π]; y comes first.
double GuestAtan2(double y, double x);
double GuestPow(double base, double exponent);
double GuestCeil(double x);
// The natural logarithm: -inf for 0, NaN below.
double GuestLog(double x);
double GuestTan(double x);
// The tangent behind the library's argument check: an infinite or NaN argument gives a quiet NaN
// without raising the invalid-operation flag.
double GuestTanChecked(double x);
// The remainder of x / y with the sign of x.
double GuestFmod(double x, double y);
double GuestLog10(double x);
// Non-zero (1) for a finite value, 0 for an infinity or a NaN.
int32_t GuestIsFinite(double x);

}  // namespace orvix::console
