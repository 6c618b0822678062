#pragma once

#include "Foundation/Foundation.hpp"

namespace orvix::graphics::metal {

// The description of a Metal error for a log line, or `unknown` when there is none.
inline const char* ErrorText(NS::Error* error, const char* unknown) {
  return error && error->localizedDescription() ? error->localizedDescription()->utf8String() : unknown;
}

}  // namespace orvix::graphics::metal
