/*
 * Reports a failed assertion on stderr, flushes stderr and the log so that buffered output
 * survives, then aborts the process.
 */
#include "orvix/graphics/orvix_assert.h"

#include <cstdio>
#include <cstdlib>

#include "orvix/log.h"

namespace orvix {

void orvix_assert_fail(const char* location, int line, const char* expression, const char* message) {
  std::fprintf(stderr, "Assertion failed: %s\n  Expression: %s\n  Location: %s:%d\n", message, expression, location,
               line);
  std::fflush(stderr);
  FlushLogging();
  std::abort();
}

}  // namespace orvix
