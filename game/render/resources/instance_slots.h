// The quantisation that maps a card's or a mesh's 16-bit positions to floats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The positions' decoding in force: centre and scale.
struct PositionDequantRecord {
  orvix::be<float> centre[3];
  orvix::be<float> scale;
};
static_assert(sizeof(PositionDequantRecord) == 16);

extern bridge::PlacedGuestGlobal<PositionDequantRecord> g_position_dequant;  // the mesh being decoded

// A quantised position: three signed components and their own scale.
struct QuantisedPosition {
  orvix::be<int16_t> component[3];
  orvix::be<int16_t> scale;
};
static_assert(sizeof(QuantisedPosition) == 8);

// The image's dequantisation factor: a component of 32767 at scale 32767 lies one record scale
// from the centre.
inline constexpr float kDequantizeUnit = 1.0f / (32767.0f * 32767.0f);

// Writes at out the three floats of the quantised position at position: each component ×
// (its scale × the record's scale × kDequantizeUnit) + the record's centre, fused.
void DequantizePosition(uint32_t position, uint32_t out);
// The same of a position the caller holds.
math::Vec3f DequantizePosition(const QuantisedPosition& position);

}  // namespace tarn::render
