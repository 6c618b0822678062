// The native that reads the current object's position and runs the configured physics-scene probes.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// How many segment and sphere probes each call runs (0 or less: none); nothing in the game sets
// them but a debugging tool.
extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_probe_segment_count;
extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_probe_sphere_count;

// The segment probe runs from (start, start, 1) to (end, end, 1); the sphere probe has this radius.
inline constexpr float kProbeSegmentStart = 0.0f;
inline constexpr float kProbeSegmentEnd = 100.0f;
inline constexpr float kProbeSphereRadius = 1.0f;
inline constexpr uint32_t kProbeRayFlags = 0x10000201;

// out := the current object's position; then the segment probes, and the sphere probes around out.
// An object without a transform leaves out as it was.
void NativeObjectProbePosition(uint32_t out);

}  // namespace tarn::natives
