// Helpers shared by the presenter's source files.
#pragma once

#include <optional>
#include <string>

#include "Foundation/Foundation.hpp"
#include "Metal/Metal.hpp"
#include "orvix/cvar.h"
#include "orvix/ui/metal/metal_presenter_flags.h"

namespace orvix::ui::metal {

// The error's description, or `none` without one.
const char* ErrorText(const NS::Error* error, const char* none);

// The bilinear, edge-clamped sampling of the window paint, which the host kernels read too; the
// caller owns the state (null when the device could not make it).
MTL::SamplerState* NewPaintSampler(MTL::Device* device);

inline bool DebugMarkersEnabled() { return cvars::metal_presenter_debug_markers.get(); }

// A setting that another component defines counts as on only when its text is exactly "true".
inline bool SettingIsTrue(const char* name) {
  const std::optional<std::string> value = cvar::GetFlagByName(name);
  return value && *value == "true";
}

}  // namespace orvix::ui::metal
