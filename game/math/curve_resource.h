// A stand-alone curve in the game heap, shared by a 16-bit reference count and known to the
// object registry under its own address (registered kind 3762).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::math {

// The handle every curve is kept in: a kind byte and the value itself (kind 0) or the address of
// the kind's data block.
struct CurveRecord {
  static constexpr uint8_t kConstant = 0;
  static constexpr uint8_t kLastBlockKind = 4;  // kinds 1 to 4 point at a data block

  uint8_t kind;
  uint8_t owned;  // 1: the data block was allocated for this record
  uint8_t flag;
  uint8_t spare;
  orvix::be<uint32_t> value;
};
static_assert(sizeof(CurveRecord) == 8);

struct CurveResource {
  orvix::be<uint16_t> references;
  orvix::be<uint16_t> spare;
  CurveRecord curve;
};
static_assert(offsetof(CurveResource, curve) == 4);
static_assert(sizeof(CurveResource) == 12);

// Drops one reference; the release that finds the count at 1 unregisters the resource and frees
// it. A release at count 0 wraps the count to 0xFFFF and frees nothing.
void CurveResourceRelease(uint32_t resource);

// The collector's mark step of a curve resource: marks it once and relocates its curve's data
// block address.
void GcMarkObjectCB(uint32_t resource);

}  // namespace tarn::math
