// The game's physics materials: typed entries with a 16-bit id, listed by the world controller's
// physics material list (a ShortArray of entry pointers, the controller's word +4). Kind 0 entries
// are physical materials that the physics start-up turns into kit materials.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct PhysicsMaterialKind {
  static constexpr uint8_t kPhysical = 0;
  static constexpr uint8_t kFilter = 3;
  static constexpr uint8_t kLast = 7;
};

inline constexpr uint16_t kUnsetMaterialId = 0xFFFF;

struct PhysicsMaterialEntry {
  be<uint16_t> id;  // kUnsetMaterialId until the loader stores it
  uint8_t kind;     // PhysicsMaterialKind
  uint8_t padding3;
};
static_assert(sizeof(PhysicsMaterialEntry) == 4);

// A kind-0 entry.
struct PhysicalMaterialEntry {
  PhysicsMaterialEntry head;
  be<float> dynamic_friction;
  be<float> static_friction;
  be<uint16_t> restitution;  // half-precision float
  be<uint16_t> half14;
  be<float> spring;  // of a spring contact; with damper, 0 means none
  be<float> damper;
  be<uint16_t> half24;
  be<uint16_t> half26;
  be<uint32_t> word28;
  be<float> dynamic_friction_v;  // along the anisotropy direction
  be<float> static_friction_v;
  math::Vec3 anisotropy;  // zero: isotropic
  be<uint32_t> friction_combine_mode;
  be<float> spring_target;
};
static_assert(offsetof(PhysicalMaterialEntry, dynamic_friction) == 4 && offsetof(PhysicalMaterialEntry, restitution) == 12);
static_assert(offsetof(PhysicalMaterialEntry, spring) == 16 && offsetof(PhysicalMaterialEntry, damper) == 20);
static_assert(offsetof(PhysicalMaterialEntry, dynamic_friction_v) == 32 && offsetof(PhysicalMaterialEntry, anisotropy) == 40);
static_assert(offsetof(PhysicalMaterialEntry, friction_combine_mode) == 52 && sizeof(PhysicalMaterialEntry) == 60);

// Kind 1.
struct ByteMaterialEntry {
  PhysicsMaterialEntry head;
  uint8_t value;
  uint8_t padding5[3];
};
static_assert(sizeof(ByteMaterialEntry) == 8);

// Kind 2.
struct FiveByteMaterialEntry {
  PhysicsMaterialEntry head;
  uint8_t values[5];
  uint8_t padding9[3];
};
static_assert(sizeof(FiveByteMaterialEntry) == 12);

// Kind 3: collision masks of shapes and hit filters of scene queries, in the stored order.
struct FilterMaterialEntry {
  PhysicsMaterialEntry head;
  be<uint32_t> words[4];  // word 3, word 2, word 1, word 0
};
static_assert(offsetof(FilterMaterialEntry, words) == 4 && sizeof(FilterMaterialEntry) == 20);

// Kinds 4 to 7 share one payload.
struct BlockMaterialEntry {
  PhysicsMaterialEntry head;
  be<uint32_t> first[4];
  be<uint32_t> second[4];
  be<uint16_t> halves[4];
  uint8_t bytes[4];
  be<uint32_t> last;
};
static_assert(offsetof(BlockMaterialEntry, halves) == 36 && offsetof(BlockMaterialEntry, last) == 48);
static_assert(sizeof(BlockMaterialEntry) == 52);

}  // namespace tarn::physics
