/*
 * Prints the message to stderr, flushes the log and aborts, so control never returns to the
 * caller.
 */
#include "orvix/base/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include "orvix/log.h"

namespace orvix {

void FatalError(std::string_view message) {
  std::fprintf(stderr, "FATAL ERROR: %.*s\n", int(message.size()), message.data());
  std::fflush(stderr);
  FlushLogging();
  std::abort();
}

}  // namespace orvix
