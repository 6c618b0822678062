/*
 * Hands double-precision math to the host's C++ library, whose edge results pass through
 * unchanged: GuestSqrt(-1.0) gives NaN.
 */
#include "orvix/console/crt_math.h"

#include <cmath>
#include <limits>

namespace orvix::console {

double GuestSin(double x) { return std::sin(x); }
double GuestCos(double x) { return std::cos(x); }
double GuestSqrt(double x) { return std::sqrt(x); }
double GuestAtan(double x) { return std::atan(x); }
double GuestAtan2(double y, double x) { return std::atan2(y, x); }
double GuestPow(double base, double exponent) { return std::pow(base, exponent); }
double GuestCeil(double x) { return std::ceil(x); }
double GuestLog(double x) { return std::log(x); }
double GuestTan(double x) { return std::tan(x); }
double GuestFmod(double x, double y) { return std::fmod(x, y); }
double GuestLog10(double x) { return std::log10(x); }
double GuestTanChecked(double x) {
  // Infinities and NaNs stop before std::tan, so an infinity raises no domain error there and a
  // NaN's own payload is not passed on.
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  return std::tan(x);
}
// Exactly 1 or 0; infinities and NaN give 0.
int32_t GuestIsFinite(double x) { return std::isfinite(x) ? 1 : 0; }

}  // namespace orvix::console
