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
  orvix::be<float> nearest_distance;  // squared distance to the nearest point tested against it
  uint8_t level;                  // 0 to 255: the weight
  uint8_t level_base;             // the weight's scale
  orvix::be<uint16_t> level_product;  // level × level_base
  orvix::be<uint16_t> light_mask;
  uint8_t held_byte;              // kept only while kHoldsByte is set
  uint8_t light_count;
  orvix::be<uint32_t> lights;
  orvix::be<uint16_t> part_flags;
  uint8_t bytes34[2];
  orvix::be<uint16_t> object_state;   // RenderObjectStateBits
  orvix::be<uint16_t> map_channel_mask;  // the map panels (their channel masks) that may draw it
  orvix::be<uint16_t> map_flags;         // RenderObjectMapBits
  uint8_t bytes42[2];
  orvix::be<uint32_t> light_bits;     // linked lights per kind: LightCountField
  orvix::be<uint32_t> channel_bits;   // bit c: drawn by map channel c; kDrawnNow: drawn this frame
  orvix::be<uint32_t> last_summary;   // the cell summary of the last frame that drew it
  orvix::be<uint32_t> drawing_object; // the object that last asked whether a channel draws it
  orvix::be<uint32_t> group_word;     // paired with the item on the map pair list when non-zero
  uint8_t bytes64[40];
  orvix::be<uint32_t> list_object;    // the scene list that holds the object, 0 when none
};
static_assert(offsetof(RenderObject, transform) == 8 && offsetof(RenderObject, bounds) == 12);
static_assert(offsetof(RenderObject, nearest_distance) == 16);
static_assert(offsetof(RenderObject, level) == 20 && offsetof(RenderObject, level_base) == 21 &&
              offsetof(RenderObject, level_product) == 22);
static_assert(offsetof(RenderObject, held_byte) == 26 && offsetof(RenderObject, lights) == 28);
static_assert(offsetof(RenderObject, part_flags) == 32 && offsetof(RenderObject, object_state) == 36);
static_assert(offsetof(RenderObject, light_bits) == 44 && offsetof(RenderObject, list_object) == 104);
static_assert(offsetof(RenderObject, map_channel_mask) == 38 && offsetof(RenderObject, map_flags) == 40);
static_assert(offsetof(RenderObject, channel_bits) == 48 && offsetof(RenderObject, drawing_object) == 56);
static_assert(offsetof(RenderObject, group_word) == 60);
static_assert(sizeof(RenderObject) == 108);

struct RenderObjectFlags {
  static constexpr uint32_t kKeepWeightScale = 0x00000100;  // dropped whenever kFullWeight is set
  static constexpr uint32_t kFullWeight = 0x00000400;       // the weight's scale is 255
  static constexpr uint32_t kLightLinked = 0x00000800;
  static constexpr uint32_t kLightLinkBits = 0x00002800;     // kept only with kLightLinked
  static constexpr uint32_t kPositionOnly = 0x00100000;  // the transform is a position, not a matrix
  static constexpr uint32_t kHoldsByte = 0x04000000;
  static constexpr uint32_t kFrozen = 0x00800000;        // the game object's update leaves it alone
};

// RenderObject::map_flags bits: how its map cell lies in the channel's view.
struct RenderObjectMapBits {
  static constexpr uint16_t kCellSeen = 0x2000;
  static constexpr uint16_t kCellPartly = 0x4000;  // alone: the cell is partly in view
  static constexpr uint16_t kAlways = 0x8000;
  static constexpr uint16_t kAlwaysBits = kCellSeen | kCellPartly | kAlways;
};
inline constexpr uint32_t kDrawnNow = 0x80000000;  // RenderObject::channel_bits
inline constexpr uint32_t kAlwaysOnMap = 0x00000400;  // RenderObject::flags: drawn on every map

struct RenderObjectStateBits {
  static constexpr uint16_t kCreated = 0x0004;
};

// The collector's visit of a render object: once, relocating its mesh set, transform and bounds.
void GcMarkRenderObject(uint32_t object);

inline constexpr uint8_t kFullWeightScale = 255;

// Replaces the flag word with flags after the rules its bits carry: full weight sets the weight's
// scale to 255 and drops kKeepWeightScale, a word without kLightLinked drops the light-link bits,
// a word without kHoldsByte clears the held byte. The parts that other bits carry (pose record,
// light list, extra record, part buffers) come with their subsystems.
void ObjectListUpdate(uint32_t object, uint32_t flags);

}  // namespace tarn::render
