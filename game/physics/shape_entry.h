// One collision volume of a game object's ShapeList: its kind and geometry, the skeleton node it
// follows, and the mass and density the shapes made from it get (half-precision floats).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct ShapeEntryFlags {
  static constexpr uint16_t kSwept = 0x0001;         // swept between two skeleton nodes
  static constexpr uint16_t kPerInstance = 0x0004;   // every object instance gets its own copy
  static constexpr uint16_t kNodeAttached = 0x0008;  // follows skeleton node `node`
  static constexpr uint16_t kExtraTurn = 0x0100;     // kind 5: a fixed turn, a swept capsule
};

struct ShapeEntryKind {
  static constexpr uint8_t kSphere = 2;
  static constexpr uint8_t kBoxCorners = 3;
  static constexpr uint8_t kBoxHalfExtents = 4;
  static constexpr uint8_t kCapsule = 5;
  static constexpr uint8_t kNone = 6;  // no volume; what a new entry is
};

inline constexpr uint32_t kShapeEntryIdCount = 8;
inline constexpr uint32_t kShapeEntryGeometryWords = 38;

// 184 bytes from the game heap.
struct ShapeEntry {
  be<uint16_t> reference_count;
  be<uint16_t> flags;  // ShapeEntryFlags
  uint8_t kind;        // ShapeEntryKind
  uint8_t variant;     // 0xFF for none
  uint8_t node;        // first skeleton node
  uint8_t node2;       // second skeleton node (swept entries)
  be<uint32_t> word;
  be<uint16_t> mass;     // half-precision float
  be<uint16_t> density;  // half-precision float
  be<uint16_t> ids[kShapeEntryIdCount];  // 0xFFFF for none
  be<uint32_t> geometry[kShapeEntryGeometryWords];  // by kind; floats in the first seven words
};
static_assert(offsetof(ShapeEntry, flags) == 2 && offsetof(ShapeEntry, kind) == 4 && offsetof(ShapeEntry, node) == 6);
static_assert(offsetof(ShapeEntry, word) == 8 && offsetof(ShapeEntry, mass) == 12);
static_assert(offsetof(ShapeEntry, density) == 14);
static_assert(offsetof(ShapeEntry, ids) == 16 && offsetof(ShapeEntry, geometry) == 32 && sizeof(ShapeEntry) == 184);

}  // namespace tarn::physics
