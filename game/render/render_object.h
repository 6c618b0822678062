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
  uint8_t held_byte;              // kept only while kHoldsByte is set; signed: the draw-list sort priority
  uint8_t light_count;
  orvix::be<uint32_t> lights;
  orvix::be<uint16_t> part_flags;
  uint8_t fade_countdown;         // counted down by each fade step, to 0
  uint8_t byte35;
  orvix::be<uint16_t> object_state;   // RenderObjectStateBits
  orvix::be<uint16_t> map_channel_mask;  // the map panels (their channel masks) that may draw it
  orvix::be<uint16_t> map_flags;         // RenderObjectMapBits
  uint8_t bytes42[2];
  orvix::be<uint32_t> light_bits;     // linked lights per kind: LightCountField
  orvix::be<int32_t> chain_index;     // its shape chain in the chain manager, negative for none
  orvix::be<uint32_t> channel_bits;   // bit c: drawn by map channel c; kDrawnNow: drawn this frame
  orvix::be<uint32_t> last_summary;   // the cell summary of the last frame that drew it
  orvix::be<uint32_t> drawing_object; // the object that last asked whether a channel draws it
  orvix::be<uint32_t> group_word;     // paired with the item on the map pair list when non-zero
  orvix::be<uint16_t> flags2;               // bits 0x1000 to 0x8000: the renderer constant mode to draw with
  uint8_t bytes70[2];
  orvix::be<float> view_distance_squared;   // from the viewpoint, read by the draw code
  uint8_t bytes76[18];
  uint8_t light_capacity;             // LightLink slots of lights
  uint8_t byte95;
  uint8_t bytes96[8];
  orvix::be<uint32_t> list_object;    // the scene list that holds the object, 0 when none
  orvix::be<uint32_t> light_signature;  // XOR of the addresses of the linked lights
  uint8_t bytes112[12];
};
static_assert(offsetof(RenderObject, transform) == 8 && offsetof(RenderObject, bounds) == 12);
static_assert(offsetof(RenderObject, nearest_distance) == 16);
static_assert(offsetof(RenderObject, level) == 20 && offsetof(RenderObject, level_base) == 21 &&
              offsetof(RenderObject, level_product) == 22);
static_assert(offsetof(RenderObject, held_byte) == 26 && offsetof(RenderObject, lights) == 28);
static_assert(offsetof(RenderObject, part_flags) == 32 && offsetof(RenderObject, object_state) == 36);
static_assert(offsetof(RenderObject, light_bits) == 44 && offsetof(RenderObject, list_object) == 104);
static_assert(offsetof(RenderObject, chain_index) == 48 && offsetof(RenderObject, fade_countdown) == 34);
static_assert(offsetof(RenderObject, map_channel_mask) == 38 && offsetof(RenderObject, map_flags) == 40);
static_assert(offsetof(RenderObject, channel_bits) == 52 && offsetof(RenderObject, drawing_object) == 60);
static_assert(offsetof(RenderObject, group_word) == 64);
static_assert(offsetof(RenderObject, light_capacity) == 94 && offsetof(RenderObject, light_signature) == 108);
static_assert(sizeof(RenderObject) == 124);

struct RenderObjectFlags {
  static constexpr uint32_t kKeepWeightScale = 0x00000100;  // dropped whenever kFullWeight is set
  static constexpr uint32_t kCulled = kKeepWeightScale;      // the world's view bands cull the node
  static constexpr uint32_t kFullWeight = 0x00000400;       // the weight's scale is 255
  static constexpr uint32_t kLightLinked = 0x00000800;
  static constexpr uint32_t kLightLinkBits = 0x00002800;     // kept only with kLightLinked
  static constexpr uint32_t kLightList = 0x00004000;     // lights holds the light links
  static constexpr uint32_t kSeparate = 0x00000040;      // dropped whenever kDropsSeparate is newly set
  static constexpr uint32_t kDropsSeparate = 0x00020000;
  static constexpr uint32_t kPositionOnly = 0x00100000;  // the transform is a position, not a matrix
  static constexpr uint32_t kHoldsByte = 0x04000000;
  static constexpr uint32_t kFrozen = 0x00800000;        // the game object's update leaves it alone
  static constexpr uint32_t kHasAttachments = 0x00004000;  // lights attach to it when it is shown
  static constexpr uint32_t kPendingWork = 0x00080000;     // ObjectFlushPending has entries to run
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
  static constexpr uint16_t kHiddenByRequest = 0x0040;  // a script asked for the node to be hidden
};

// The head of the record that a render node's mesh_set word names, as the world's view side reads
// it: its enabled byte (a node whose record is 0 or disabled is never in view) and its pending
// record, whose kind byte the node's pending update is queued again with.
struct RenderNodeOwnerHead {
  uint8_t bytes0[2];
  uint8_t enabled;
  uint8_t byte3;
  orvix::be<uint32_t> pending;
};
struct RenderNodePendingHead {
  uint8_t bytes0[2];
  uint8_t kind;
};
static_assert(offsetof(RenderNodeOwnerHead, enabled) == 2 && offsetof(RenderNodeOwnerHead, pending) == 4);
static_assert(offsetof(RenderNodePendingHead, kind) == 2);

// The collector's visit of a render object: once, relocating its mesh set, transform and bounds.
void GcMarkRenderObject(uint32_t object);

inline constexpr uint8_t kFullWeightScale = 255;

// Replaces the flag word with flags after the rules its bits carry: kLightList creates the light
// list (room for 8) or flushes and frees it; a newly set kDropsSeparate drops kSeparate; full
// weight sets the weight's scale to 255 and drops kKeepWeightScale; a word without kLightLinked
// drops the light-link bits and leaves the lights that list the object; a word without kHoldsByte
// clears the held byte; any change but kKeepWeightScale resets the scene list object. The parts
// that other bits carry (pose record, extra record, part buffers) come with their subsystems.
void ObjectListUpdate(uint32_t object, uint32_t flags);

// A least form until the engine's object lists are built: it records its call and changes nothing.
// ObjectListPendingUpdateB queues the node's pending update again with kind.
void ObjectListPendingUpdateB(uint32_t node, uint8_t kind);

}  // namespace tarn::render
