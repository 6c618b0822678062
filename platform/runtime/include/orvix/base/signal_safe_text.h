// Text written from a signal handler: no allocation, no locks, only write(2) to the standard error.
#pragma once

#include <cstdint>

namespace orvix::base {

void WriteToStandardError(const char* text);
// "0x" and the value's hexadecimal digits, `digits` of them (1-16).
void WriteHexToStandardError(uint64_t value, int digits);
void WriteDecimalToStandardError(uint32_t value);

}  // namespace orvix::base
