// Filling a render object from another one or from its stored record. The stored record lies in
// the object directory's load stream: the byte cursor holds the format word, the flags, the level,
// the light mask and the optional held byte, fade, extra record and part buffer count; the id
// cursor holds the mesh set's id and the part buffers' ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The object creation entries' summary of a stored render object.
struct RenderObjectSummary {
  orvix::be<uint32_t> summary_flags;  // the stored flags' kSummaryFlags
  orvix::be<uint16_t> light_mask;
  uint8_t part_count;
  uint8_t missing;                    // part buffers the registry does not hold
  uint8_t held_default;
  uint8_t byte9[3];
  orvix::be<uint32_t> buffers;        // part_count part buffers, 0 for a missing one
};
static_assert(offsetof(RenderObjectSummary, part_count) == 6 && offsetof(RenderObjectSummary, held_default) == 8);
static_assert(offsetof(RenderObjectSummary, buffers) == 12 && sizeof(RenderObjectSummary) == 16);

// The stored light mask's high byte is kept inverted.
inline constexpr uint16_t kStoredLightMaskFlip = 0xFF00;

// Makes target draw what source draws: its mesh sets, flags (but kPartBuffers, which stays the
// target's own, and 0x20 and 0x40), options, pose, levels, weight, held byte, fade and light
// mask; part buffers that no longer fit the target's parts are cleared.
void ObjectListRebuild(uint32_t target, uint32_t source);
// Loads a stored record into a fresh object; the mesh set arrives through the registry and is
// assigned by a deferred call. The mesh set acquisition's result.
uint32_t RenderObjectRead(uint32_t object, uint32_t load_context);
// Reads a stored record into summary, or skips it with summary 0; the mesh set's id.
uint32_t RenderObjectReadSummary(uint32_t summary);

}  // namespace tarn::render
