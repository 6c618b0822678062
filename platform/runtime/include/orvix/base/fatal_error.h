// Errors the process cannot continue after.
#pragma once

#include <string_view>

namespace orvix {

// Writes "FATAL ERROR: " and the message to standard error, flushes it and the logs, and aborts.
[[noreturn]] void FatalError(std::string_view message);

}  // namespace orvix
