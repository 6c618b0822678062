// The runtime library's integer-to-text conversion.
#pragma once

#include <cstdint>

namespace orvix::console {

// The longest text GuestItoa writes, terminator included: 32 binary digits, a sign and the 0.
inline constexpr uint32_t kItoaTextBound = 34;

// Writes value in the radix (2 to 36; lower-case letters) into buffer with its terminator and
// returns buffer. A negative value gets a minus sign in radix 10 only; other radixes write its
// 32-bit pattern. A radix outside 2 to 36, or a buffer that cannot take the whole text, is left
// as it was (logged).
uint32_t GuestItoa(int32_t value, uint32_t buffer, uint32_t radix);

}  // namespace orvix::console
