// CurveResource: a stand-alone curve in the game heap, built by the resource registry's loader for
// entries of its type, shared by a 16-bit reference count (holders add one and release one) and
// known to the object directory until its last release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/curves/curve.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

inline constexpr uint16_t kCurveResourceType = 0x0EB2;

struct CurveResource {
  orvix::be<uint16_t> reference_count;  // 0 when loaded
  orvix::be<uint16_t> spare;
  CurveRecord curve;  // owned data
};
static_assert(offsetof(CurveResource, curve) == 4 && sizeof(CurveResource) == 12);

// The load handler of kCurveResourceType (element, user): the resource built from the element's
// block, or 0 when the block cannot be fetched or the heap is out of memory.
uint32_t CurveResourceLoad(uint32_t element, uint32_t user);
// Drops one reference; the release from 1 frees the curve, forgets the resource in the object
// directory and frees it. A release at 0 wraps the count and frees nothing.
void CurveResourceRelease(uint32_t resource);
// The collector's mark routine of the type.
void GcMarkObjectCB(uint32_t resource);
// Empty routines of the type's table.
void CurveEmptyA();
void CurveEmptyB();

}  // namespace tarn::math
