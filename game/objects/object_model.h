// The loaded model record of a game object (GameObject::owner) as the surface marks read it: its
// mesh-part list, whose parts lead to their collision records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

struct ObjectModelRecord {
  orvix::be<uint16_t> part_count;
  uint8_t padding2[2];
  orvix::be<uint32_t> parts;  // part_count ModelMeshPart addresses, 0 for no list
};
static_assert(offsetof(ObjectModelRecord, parts) == 4 && sizeof(ObjectModelRecord) == 8);

struct ModelMeshPart {
  orvix::be<uint32_t> collision;  // physics::CollisionRecord, 0 for none
  orvix::be<uint32_t> flags;      // ModelMeshPartFlags
};
static_assert(offsetof(ModelMeshPart, flags) == 4 && sizeof(ModelMeshPart) == 8);

struct ModelMeshPartFlags {
  static constexpr uint32_t kTakesProjectedMarks = 0x1;
};

}  // namespace tarn::objects
