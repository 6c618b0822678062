// A failed internal check of the GPU plug-in: the process cannot go on.
#pragma once

namespace orvix {

// Writes "Assertion failed: <message>", "  Expression: <expression>" and
// "  Location: <location>:<line>", each on its own line, to standard error, and aborts.
[[noreturn]] void orvix_assert_fail(const char* location, int line, const char* expression, const char* message);

}  // namespace orvix
