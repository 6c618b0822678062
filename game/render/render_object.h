// The render object of a game object (GameObject::render with type bit 0x8), also called its level
// record: the fields that the object services and the level accessors reach.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct RenderObject {
  orvix::be<uint32_t> flags;      // RenderObjectFlags
  orvix::be<uint32_t> mesh_set;   // 0 while the object has no mesh set
  orvix::be<uint32_t> transform;  // the game object's transform record
  orvix::be<uint32_t> bounds;     // the game object's bounds record
  uint8_t bytes16[4];
  uint8_t level;                  // 0 to 255
  uint8_t level_base;
  orvix::be<uint16_t> level_product;  // level × level_base
  uint8_t bytes24[8];
  orvix::be<uint16_t> part_flags;
  uint8_t bytes34[2];
  orvix::be<uint16_t> object_state;   // RenderObjectStateBits
  uint8_t bytes38[66];
  orvix::be<uint32_t> list_object;    // the scene list that holds the object, 0 when none
};
static_assert(offsetof(RenderObject, transform) == 8 && offsetof(RenderObject, bounds) == 12);
static_assert(offsetof(RenderObject, level) == 20 && offsetof(RenderObject, level_base) == 21 &&
              offsetof(RenderObject, level_product) == 22);
static_assert(offsetof(RenderObject, part_flags) == 32 && offsetof(RenderObject, object_state) == 36);
static_assert(offsetof(RenderObject, list_object) == 104);
static_assert(sizeof(RenderObject) == 108);

struct RenderObjectFlags {
  static constexpr uint32_t kPositionOnly = 0x00100000;  // the transform is a position, not a matrix
  static constexpr uint32_t kFrozen = 0x00800000;        // the game object's update leaves it alone
};

struct RenderObjectStateBits {
  static constexpr uint16_t kCreated = 0x0004;
};

// The collector's visit of a render object: once, relocating its mesh set, transform and bounds.
void GcMarkRenderObject(uint32_t object);

}  // namespace tarn::render
