// The render side's vertex-buffer slots of instance-layer cells, and the quantisation that maps a
// card's or a mesh's 16-bit positions to floats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct InstanceSlotKind {
  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kBuilding = 1;
  static constexpr uint8_t kBuilt = 2;  // the slot shows a built cell
};

struct InstanceSlot {
  orvix::be<uint32_t> buffer_a;    // GpuBufferRecord
  orvix::be<uint32_t> buffer_b;    // GpuBufferRecord or 0
  orvix::be<uint32_t> third_word;
  orvix::be<uint32_t> layer;       // the InstanceLayer whose cell the slot shows
  orvix::be<uint16_t> cell_index;  // in that layer's grid
  uint8_t kind;                    // InstanceSlotKind
  uint8_t byte19;
  orvix::be<uint32_t> word20;
};
static_assert(offsetof(InstanceSlot, layer) == 12 && offsetof(InstanceSlot, cell_index) == 16);
static_assert(offsetof(InstanceSlot, kind) == 18 && sizeof(InstanceSlot) == 24);

struct InstanceSlotManager {
  uint8_t head[28];
  orvix::be<uint32_t> current_cell;  // the cell index of the build in progress
  orvix::be<uint32_t> current_slot;  // the slot index of the build in progress
  core::ShortArray slots;            // InstanceSlot
};
static_assert(offsetof(InstanceSlotManager, current_cell) == 28 && offsetof(InstanceSlotManager, slots) == 36);
static_assert(sizeof(InstanceSlotManager) == 44);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_instance_slot_manager;  // InstanceSlotManager, or 0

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
