// The render object of a game object (GameObject::render with type bit 0x8), also called its level
// record or render node: what it draws, where, how it is lit and which optional parts it carries.
// Parts that exist exactly while a flag bit is set are made and freed only by ObjectListUpdate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct RenderObject {
  orvix::be<uint32_t> flags;      // RenderObjectFlags; replaced only through ObjectListUpdate
  orvix::be<uint32_t> mesh_set;   // the drawn MeshSet with one reference, 0 while none
  orvix::be<uint32_t> transform;  // world matrix, or a position while kPositionOnly
  orvix::be<uint32_t> bounds;     // six floats: minimum x, y, z, maximum x, y, z; 0 for none
  orvix::be<uint32_t> pose;       // PoseRecord, present exactly while kPose
  uint8_t weight;                 // WeightEntry: also the node's base alpha
  uint8_t weight_scale;           // also the node's fade level
  orvix::be<uint16_t> weight_product;  // weight × weight_scale: the node's effective alpha
  orvix::be<uint16_t> light_mask;      // bit g - 1: lights of group g may light it; the scene passes' layer mask
  uint8_t held_byte;              // kept only while kHoldsByte; signed: the draw-list sort priority
  uint8_t light_count;
  orvix::be<uint32_t> lights;     // light_capacity LightLink, present exactly while kLightList
  orvix::be<uint16_t> level_shown;   // the level record's part flag word of the script natives
  orvix::be<uint16_t> level_wanted;
  orvix::be<uint16_t> flags2;        // RenderObjectFlags2; the scene passes' mark bits (CasterMarks)
  uint8_t size_measure;              // box diagonal over view distance, 0 to 255; the map's detail level
  uint8_t level_index;               // the detail level drawn
  orvix::be<uint32_t> group_word;    // paired with the object on the map pair list when non-zero
  orvix::be<uint32_t> light_bits;    // linked lights per kind: LightCountField
  orvix::be<uint32_t> pose_bits;     // RenderObjectPoseBits
  orvix::be<float> fade;             // kept only while kKeepFade, else 1.0; the scene passes' bias scale
  orvix::be<float> view_distance_squared;  // to the nearest view or the scene pass's viewpoint
  // RenderObjectMapBits; initialisation keeps kMapKeptBits. ViewVectorKernelB's cull bits: the scene
  // passes' classification (CasterClass).
  orvix::be<uint16_t> map_flags;
  uint8_t held_default;              // what the refresh step puts into held_byte
  uint8_t byte63;
  orvix::be<float> cull_distance;     // by how far the last box test culled the bounds; the passes' size term
  orvix::be<uint32_t> extra;         // ObjectExtraRecord, 0 until kExtra is first set
  orvix::be<uint32_t> part_buffers;  // one vertex buffer per base slot while kPartBuffers
  orvix::be<uint16_t> map_channel_mask;  // the map panels (their channel masks) that may draw it
  orvix::be<uint16_t> draw_word_a;  // a draw setting that mesh groups share
  // Bit c: hidden by occlusion channel c's last result (the map's channels draw what is not);
  // kDrawnNow: drawn this frame.
  orvix::be<uint32_t> channel_bits;
  orvix::be<uint32_t> last_summary;  // the cell summary of the last frame that drew it
  orvix::be<uint32_t> options;       // where the refresh step takes kOptionFlags from
  uint8_t fade_countdown;            // counted down by each fade step, to 0
  uint8_t visible_mark;  // 0xFF when last found visible or not tested; the scene passes' draw byte
  uint8_t light_capacity;            // LightLink slots of lights
  uint8_t byte95;
  orvix::be<float> level_blend;      // blend weight between detail levels
  orvix::be<uint32_t> assigned_mesh_set;  // MeshSet with one reference; mesh_set normally equals it
  // The scene list that holds the object, 0 when none: the mesh group it is drawn through, the
  // scene passes' group (scene::MeshGroup).
  orvix::be<uint32_t> pointer_array;
  orvix::be<uint32_t> light_signature;    // XOR of the addresses of the linked lights
  orvix::be<int32_t> shape_chain;    // its chain in the shape manager, negative for none
  orvix::be<uint32_t> scratch;       // a block of its own, cleared and freed at destruction
  orvix::be<uint32_t> drawing_object;  // the object that last asked whether a channel draws it
  // The object's two scene::LightingRecords, owned, 0 until its loader reads them: the record as
  // loaded and the working copy its draws light it with.
  orvix::be<uint32_t> lighting_loaded;
  orvix::be<uint32_t> lighting;
};
static_assert(offsetof(RenderObject, transform) == 8 && offsetof(RenderObject, pose) == 16);
static_assert(offsetof(RenderObject, weight) == 20 && offsetof(RenderObject, weight_scale) == 21 &&
              offsetof(RenderObject, weight_product) == 22);
static_assert(offsetof(RenderObject, held_byte) == 26 && offsetof(RenderObject, lights) == 28);
static_assert(offsetof(RenderObject, level_shown) == 32 && offsetof(RenderObject, flags2) == 36);
static_assert(offsetof(RenderObject, size_measure) == 38 && offsetof(RenderObject, group_word) == 40);
static_assert(offsetof(RenderObject, light_bits) == 44 && offsetof(RenderObject, pose_bits) == 48);
static_assert(offsetof(RenderObject, fade) == 52 && offsetof(RenderObject, view_distance_squared) == 56);
static_assert(offsetof(RenderObject, map_flags) == 60 && offsetof(RenderObject, held_default) == 62);
static_assert(offsetof(RenderObject, extra) == 68 && offsetof(RenderObject, part_buffers) == 72);
static_assert(offsetof(RenderObject, map_channel_mask) == 76 && offsetof(RenderObject, channel_bits) == 80);
static_assert(offsetof(RenderObject, last_summary) == 84 && offsetof(RenderObject, options) == 88);
static_assert(offsetof(RenderObject, fade_countdown) == 92 && offsetof(RenderObject, light_capacity) == 94);
static_assert(offsetof(RenderObject, level_blend) == 96 && offsetof(RenderObject, assigned_mesh_set) == 100);
static_assert(offsetof(RenderObject, pointer_array) == 104 && offsetof(RenderObject, light_signature) == 108);
static_assert(offsetof(RenderObject, shape_chain) == 112 && offsetof(RenderObject, scratch) == 116);
static_assert(offsetof(RenderObject, drawing_object) == 120 && offsetof(RenderObject, lighting_loaded) == 124);
static_assert(offsetof(RenderObject, lighting) == 128 && sizeof(RenderObject) == 132);

// The weight, its scale and their product, as a render object and a pose record's parts hold them.
struct WeightEntry {
  uint8_t weight;
  uint8_t weight_scale;
  orvix::be<uint16_t> weight_product;
};
static_assert(sizeof(WeightEntry) == 4);
inline constexpr uint8_t kFullWeightScale = 255;
inline constexpr uint16_t kFullWeightProduct = 255 * 255;

// The optional record of kExtra; the stored object fills extra_words.
struct ObjectExtraRecord {
  orvix::be<float> extra_a;
  orvix::be<float> extra_b;
  orvix::be<float> extra_scale;
  uint8_t extra_flag_a;
  uint8_t extra_flag_b;
  uint8_t bytes14[2];
  orvix::be<uint32_t> extra_words[4];
  orvix::be<uint32_t> extra_target;  // a render target resource, 0 for none
};
static_assert(offsetof(ObjectExtraRecord, extra_flag_a) == 12 && offsetof(ObjectExtraRecord, extra_words) == 16);
static_assert(offsetof(ObjectExtraRecord, extra_target) == 32 && sizeof(ObjectExtraRecord) == 36);

struct RenderObjectFlags {
  static constexpr uint32_t kPartBuffers = 0x00000008;  // part_buffers holds per-part vertex buffers
  static constexpr uint32_t kPose = 0x00000010;         // the pose record exists
  static constexpr uint32_t kSeparate = 0x00000040;     // dropped whenever kDropsSeparate is newly set
  static constexpr uint32_t kKeepWeightScale = 0x00000100;  // dropped whenever kFullWeight is set
  static constexpr uint32_t kCulled = kKeepWeightScale;      // the world's view bands cull the node
  static constexpr uint32_t kFullWeight = 0x00000400;       // the weight's scale is 255
  static constexpr uint32_t kLevelByDistance = kFullWeight;  // ObjectSelectLevel picks by distance
  static constexpr uint32_t kAlwaysOnMap = kFullWeight;      // drawn on every map
  static constexpr uint32_t kLightLinked = 0x00000800;
  static constexpr uint32_t kKeepFade = 0x00002000;
  static constexpr uint32_t kLightLinkBits = kLightLinked | kKeepFade;  // kept only with kLightLinked
  static constexpr uint32_t kLightList = 0x00004000;     // lights holds the light links
  static constexpr uint32_t kHasAttachments = kLightList;  // lights attach to it when it is shown
  static constexpr uint32_t kExtra = 0x00010000;           // the extra record is wanted
  static constexpr uint32_t kNoLevelFloor = kExtra;        // the global level floor leaves it alone
  static constexpr uint32_t kOptionA = 0x00008000;         // the refresh takes it from the options
  static constexpr uint32_t kDropsSeparate = 0x00020000;
  static constexpr uint32_t kPendingWork = 0x00080000;     // ObjectFlushPending has entries to run
  static constexpr uint32_t kPositionOnly = 0x00100000;    // the transform is a position, not a matrix
  static constexpr uint32_t kDroppedOnAssign = 0x00400000;  // dropped with kPartBuffers by another mesh set
  static constexpr uint32_t kFrozen = 0x00800000;          // the game object's update leaves it alone
  static constexpr uint32_t kOptionB = 0x02000000;         // the refresh takes it from the options
  static constexpr uint32_t kHoldsByte = 0x04000000;
};

// RenderObject::flags2.
struct RenderObjectFlags2 {
  static constexpr uint16_t kRefreshPending = 0x0001;   // cleared by the refresh
  static constexpr uint16_t kPosePartBlocks = 0x0002;   // the pose record's part blocks exist
  static constexpr uint16_t kCreated = 0x0004;
  static constexpr uint16_t kFromDescription = 0x0020;  // shows a mesh built from a description
  static constexpr uint16_t kHiddenByRequest = 0x0040;  // a script asked for the node to be hidden
  static constexpr uint16_t kPrivateMeshSet = 0x0100;   // mesh_set is the object's own clone
};

// RenderObject::pose_bits: what the pose record carries, for the draw code.
struct RenderObjectPoseBits {
  static constexpr uint32_t kPartMatrices = 0x08;
  static constexpr uint32_t kNodeMatrices = 0x10;
  static constexpr uint32_t kBoth = kPartMatrices | kNodeMatrices;
};

// RenderObject::map_flags bits: how its map cell lies in the channel's view.
struct RenderObjectMapBits {
  static constexpr uint16_t kCellSeen = 0x2000;
  static constexpr uint16_t kCellPartly = 0x4000;  // alone: the cell is partly in view
  static constexpr uint16_t kAlways = 0x8000;
  static constexpr uint16_t kAlwaysBits = kCellSeen | kCellPartly | kAlways;
  static constexpr uint16_t kKeptAtInit = 0x1FC0;  // initialisation drops the map bits and the low ones
  static constexpr uint16_t kInitial = 0x0C00;
};
inline constexpr uint32_t kDrawnNow = 0x80000000;  // RenderObject::channel_bits

inline constexpr uint16_t kInitialLightMask = 0x00FF;  // light groups 1 to 8
inline constexpr uint8_t kNearestSizeMeasure = 255;   // RenderObject::size_measure: as near as it gets

// RenderObject::shape_chain of an object without a shape chain.
inline constexpr int32_t kNoShapeChain = -1;
// RenderObject::map_channel_mask of a fresh object, with the word after it: every map may draw it.
inline constexpr uint32_t kAllMapChannels = 0xFFFFFFFF;

// A fresh render object from the game heap, initialised; 0 when the heap gives up.
uint32_t RenderObjectCreate();
// Gives every field its initial value.
void RenderObjectInit(uint32_t object);
// Releases every part of the object and both mesh sets; the caller frees the record.
void RenderObjectDestroy(uint32_t object);

// The collector's visit of a render object and everything it owns.
void GcMarkRenderObject(uint32_t object);

// Replaces the flag word with flags after the rules its bits carry: the pose record, the light
// list, the extra record and the part buffers come and go with their bits; a newly set
// kDropsSeparate drops kSeparate; full weight sets the weight's scale to 255 and drops
// kKeepWeightScale; a word without kLightLinked drops the light-link bits and leaves the lights
// that list the object; without kKeepFade the fade is 1.0; without kHoldsByte the held byte is 0;
// any change but kKeepWeightScale resets the scene list object.
void ObjectListUpdate(uint32_t object, uint32_t flags);
// ObjectListUpdate with every step taken whatever the change: the update that its path for a word
// keeping every part's bit is held to.
void ObjectListUpdateAllSteps(uint32_t object, uint32_t flags);

// The pose record's part matrix count, 0 without a pose record or part matrices.
uint8_t PoseMatrixCount(uint32_t object);

// Its per-world state back to idle when its game object leaves the world.
void RenderObjectReset(uint32_t object);

}  // namespace tarn::render
