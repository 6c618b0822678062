// One collision volume of a game object's ShapeList: its kind and geometry, the skeleton node it
// follows, and the mass and density the shapes made from it get (half-precision floats). The
// record is also the physics side's piece: its geometry holds the volume's current data and, after
// it, the initial copy that a reset restores.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/shapes.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct ShapeEntryFlags {
  static constexpr uint16_t kSwept = 0x0001;         // swept between two skeleton nodes
  static constexpr uint16_t kPerInstance = 0x0004;   // every object instance gets its own copy
  static constexpr uint16_t kNodeAttached = 0x0008;  // follows skeleton node `node`
  static constexpr uint16_t kExtraTurn = 0x0100;     // kind 5: a fixed turn, a swept capsule
};

// What the volume data at ShapeEntry::geometry holds, by kind.
struct ShapeEntryKind {
  static constexpr uint8_t kPoint = 0;           // math::Vec3
  static constexpr uint8_t kTwoPoint = 1;        // math::Segment
  static constexpr uint8_t kSphere = 2;          // math::Sphere
  static constexpr uint8_t kBoxCorners = 3;      // math::Aabb: minimum corner, maximum corner
  static constexpr uint8_t kBoxHalfExtents = 4;  // math::OrientedBoxShape: half extents, placement
  static constexpr uint8_t kCapsule = 5;         // math::Capsule
  static constexpr uint8_t kNone = 6;            // no volume; what a new entry is
};

inline constexpr uint32_t kShapeEntryIdCount = 8;
inline constexpr uint32_t kShapeVolumeWords = 19;  // 76 bytes: the largest kind's data
inline constexpr uint32_t kShapeEntryGeometryWords = 2 * kShapeVolumeWords;
inline constexpr uint8_t kShapeEntryNoVariant = 0xFF;
inline constexpr uint16_t kShapeEntryNoId = 0xFFFF;

// 184 bytes from the game heap.
struct ShapeEntry {
  be<uint16_t> reference_count;
  be<uint16_t> flags;  // ShapeEntryFlags
  uint8_t kind;        // ShapeEntryKind
  uint8_t variant;     // kShapeEntryNoVariant for none
  uint8_t node;        // first skeleton node
  uint8_t node2;       // second skeleton node (swept entries)
  be<uint32_t> word;
  be<uint16_t> mass;     // half-precision float
  be<uint16_t> density;  // half-precision float
  be<uint16_t> ids[kShapeEntryIdCount];  // kShapeEntryNoId for none
  // Words 0 to 18: the volume by kind (floats); words 19 to 37: its initial copy.
  be<uint32_t> geometry[kShapeEntryGeometryWords];
};
static_assert(offsetof(ShapeEntry, flags) == 2 && offsetof(ShapeEntry, kind) == 4 && offsetof(ShapeEntry, node) == 6);
static_assert(offsetof(ShapeEntry, word) == 8 && offsetof(ShapeEntry, mass) == 12);
static_assert(offsetof(ShapeEntry, density) == 14);
static_assert(offsetof(ShapeEntry, ids) == 16 && offsetof(ShapeEntry, geometry) == 32 && sizeof(ShapeEntry) == 184);
static_assert(sizeof(math::OrientedBoxShape) == 4 * kShapeVolumeWords && sizeof(math::Capsule) <= 4 * kShapeVolumeWords);

inline constexpr uint32_t kShapeVolumeOffset = offsetof(ShapeEntry, geometry);
inline constexpr uint32_t kShapeVolumeInitialOffset = kShapeVolumeOffset + 4 * kShapeVolumeWords;

// The game data's constants of new entries and of the volume routines.
inline constexpr float kShapeEntryDefaultMass = 1.0f;
inline constexpr float kShapeEntryOne = 1.0f;
inline constexpr float kShapeMidpointFactor = 0.5f;
inline constexpr float kShapeCollinearTolerance = 1.0e-4f;

// A new entry of kind kNone from the game heap (under the heap lock), every field set: count 0,
// variant none, ids none, the default mass, density one, the rest 0. 0 when the heap gives up.
uint32_t ShapeEntryCreateDefault();
// A new entry with src's flags, kind, variant, mass, density, ids and both volume copies; count,
// nodes and word 0. 0 when the heap gives up.
uint32_t ShapeEntryClone(uint32_t src);

// The world box of the entry's volume carried by m. Kinds without a volume write nothing.
void ShapeEntryBounds(uint32_t entry, math::Aabb* out, const math::Matrix44* m);
// The same with the radii scaled (sphere and capsule): m carries the object's scale in its rows,
// which a radius does not pass through.
void PieceBoundsEvalScaled(uint32_t entry, math::Aabb* out, const math::Matrix44* m, float scale);
// The box of the volume swept between two frames: kind 1 its first point carried by both, kind 5
// the capsule with end A in from and end B in to. Other kinds write nothing.
void ShapeEntrySweptBounds(uint32_t entry, math::Aabb* out, const math::Matrix44* from, const math::Matrix44* to);

// The volume's centre in its own space. Kinds above 5 write nothing (as below).
void ShapeKindEval(uint32_t entry, math::Vec3* out);
// The volume's local box moved by offset.
void ShapeKindBounds(uint32_t entry, math::Aabb* out, const math::Vec3* offset);
// The volume's pose in its own space: identity rotation but for kinds 4 (the stored placement)
// and 5 (a basis along the capsule), translation the centre.
void ShapeKindPose(uint32_t entry, math::Matrix44* out);

}  // namespace tarn::physics
