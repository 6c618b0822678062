// Helpers shared by the presenter's source files.
#pragma once

#include "Foundation/Foundation.hpp"
#include "orvix/ui/metal/metal_presenter_flags.h"

namespace orvix::ui::metal {

// The error's description, or `none` without one.
const char* ErrorText(const NS::Error* error, const char* none);

inline bool DebugMarkersEnabled() { return cvars::metal_presenter_debug_markers.get(); }

}  // namespace orvix::ui::metal
