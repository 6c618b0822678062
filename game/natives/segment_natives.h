// The native that stores a segment (two end points and a value) into an entry of the current
// object's segment table, taking world points into the object's own frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The segment table (component record +16): its entry count and the array of entry addresses.
struct SegmentTable {
  uint8_t bytes0[2];
  uint8_t count;
  uint8_t bytes3[5];
  orvix::be<uint32_t> entries;
};
static_assert(offsetof(SegmentTable, count) == 2 && offsetof(SegmentTable, entries) == 8);

struct SegmentEntry {
  uint8_t head[32];
  math::Vec3 a;
  math::Vec3 b;
  orvix::be<float> value;
};
static_assert(offsetof(SegmentEntry, a) == 32 && offsetof(SegmentEntry, b) == 44);
static_assert(offsetof(SegmentEntry, value) == 56);

// Entry index (low byte) := {a, b, value}; with local 0 (low 16 bits) a and b are world points,
// stored in the object's frame. An index at or past the entry count, or an empty entry, changes
// nothing.
void NativeObjectSetSegment(uint32_t index, uint32_t a, uint32_t b, uint32_t local, float value);

}  // namespace tarn::natives
