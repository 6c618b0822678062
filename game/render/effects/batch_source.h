// The batch source: the shared, reference-counted description of one effect: slot count, emission
// terms, sixteen sampled key tracks (compact copies of sixteen of its twenty key arrays, in one
// baked block), ranges and parameters of its particles, and sixteen child emitters that each may
// name another source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/key_track.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kBatchSourceKeyArrays = 20;
inline constexpr uint32_t kBatchSourceChildEmitters = 16;
inline constexpr uint32_t kBatchSourceLevels = 16;
// Template trees from data may be cyclic or deep: what walks a tree follows it this many levels
// at most (level 0 is the root), logged beyond.
inline constexpr uint32_t kBatchSourceMaxDepth = 16;
// The most slots one instance of a template keeps: a 40 MiB slot array (640 bytes a slot), under a
// tenth of the game heap's first reservation (a template's default is 100). A count beyond it is
// refused when a template is read and corrected to 0 when slots are allocated.
inline constexpr int32_t kBatchSourceSlotLimit = 1 << 16;
// The object registry's type id of effect templates.
inline constexpr uint16_t kBatchSourceTypeId = 4724;

// Bits of BatchSource::flags.
enum BatchSourceFlags : uint32_t {
  kSourceBurstOnly = 0x00000001,       // no rate emission; also set for a template with nothing to show
  kSourceRespawn = kSourceBurstOnly,   // the slot code's reading: with kSourceParentLinks a dying slot respawns
  kSourceMapGridDraw = 0x00000004,     // the map view also draws the instances in its grid mode
  kSourceRateFromSlots = 0x00000008,
  kSourceParentLinks = 0x00000010,
  kSourceRecycleOldest = 0x00000020,  // a full instance recycles its oldest slot (else the element is dropped)
  kSourceVelocityIsPosition = 0x00000080,
  kSourceWorldSpace = 0x00000100,      // slots keep their own world matrices
  kSourceRandomPerAxis = 0x00000200,   // randomVector draws one number per axis
  kSourceAccelerationMode = 0x00004000,
  kSourceSizeFromSpeed = 0x00008000,   // sizeFactor follows the launch speed
  kSourceLocalAcceleration = 0x00010000,
  kSourceOverlayParamsSet = 0x00020000,  // kept by the per-frame update: overlay_params has a nonzero component
  kSourceOffsetUnrotated = 0x00040000, // the emitter offset is not turned by the local rotation
  kSourceCollideChance = 0x00400000,
  kSourceRestAtLimit = 0x00800000,
  kSourceLevelSwitch = 0x01000000,    // one child level is updated, chosen by distance
  kSourceMapHidden = 0x02000000,      // hidden in the map view unless the instance overrides
  kSourceSkipUpdate = 0x04000000,
  kSourceKillAll = 0x08000000,        // kill every slot of the tree and skip the update
  kSourceRandomStartFrame = 0x80000000,
};

// Bits of BatchSource::draw_flags.
enum BatchSourceDrawFlags : uint32_t {
  kSourceDrawStretch = 0x02,      // the stretch gains differ from zero
  kSourceDrawLooping = 0x08,      // a single slot that lives on its own (rate terms both one)
  kSourceDrawMapFiltered = 0x10,  // left out of the map view while the map filter is set
};

// Orientation modes of BatchSource::orient_mode (and BatchSlot::orient_mode).
inline constexpr uint32_t kOrientAlongMotion = 0x40000;
inline constexpr uint32_t kOrientFixedAxis = 0x50000;
inline constexpr uint32_t kOrientAlongParent = 0x60000;

// Bits of ChildEmitter::flags.
enum ChildEmitterFlags : uint32_t {
  kChildSizeFromParent = 0x01,
  kChildAlphaFromParent = 0x02,
  kChildBurst = 0x04,
  kChildOffsetByOrigin = 0x08,
};

// A child slot of a template: a nested template (a sub-effect or a level of detail) and its rate.
struct ChildEmitter {
  orvix::be<uint32_t> flags;   // ChildEmitterFlags
  orvix::be<uint32_t> source;  // BatchSource holding one reference for this entry, or 0
  scene::KeyArray rate_a;
  scene::KeyArray rate_b;
};
static_assert(sizeof(ChildEmitter) == 40 && offsetof(ChildEmitter, rate_a) == 8 &&
              offsetof(ChildEmitter, rate_b) == 24);

// A four-float vector of the source; definitions store its first three.
struct SourceVec4 {
  orvix::be<float> x, y, z, w;
};
static_assert(sizeof(SourceVec4) == 16);

// The shared, reference-counted effect template (9744 bytes in the game heap). The baked tables
// (+4) are compact copies of sixteen of the twenty key arrays; bytes not named are not used.
struct BatchSource {
  orvix::be<uint16_t> ref_count;
  uint8_t drawable;  // 0 not known yet, 1 the tree has a render object, 2 none
  uint8_t byte3;
  // The sampled tracks, in the baked block.
  scene::KeyTrack colour_a, colour_b;          // Vec4Key
  scene::KeyTrack size_a, size_b;              // Vec2Key
  scene::KeyTrack intensity_a, intensity_b;    // ScalarKey
  scene::KeyTrack alpha_a, alpha_b;            // ScalarKey
  scene::KeyTrack velocity_a, velocity_b;      // Vec3Key
  scene::KeyTrack acceleration_a, acceleration_b;  // Vec3Key
  scene::KeyTrack axis_track;                  // Vec3Key
  scene::KeyTrack track13;                     // Vec3Key, not sampled by the particles
  scene::KeyTrack spin_a, spin_b;              // ScalarKey
  uint8_t key_arrays_released;
  uint8_t pad133[3];
  orvix::be<uint32_t> rotation_ranges;  // array of rotation_range_count addresses of 24-byte RotationRanges
  orvix::be<uint32_t> rotation_range_count;
  orvix::be<uint32_t> baked_block;  // heap block of the baked tables
  orvix::be<uint32_t> baked_size;
  orvix::be<uint32_t> baked_used;   // bytes of it handed out
  scene::KeyArray array156, array172;  // kind 3
  orvix::be<float> pivot[2];           // fractions of the quad's size
  scene::KeyArray array196, array212, array228, array244, array260, array276, array292;
  orvix::be<uint32_t> render_object;
  scene::KeyArray array312, array328;
  uint8_t pad344[8];
  SourceVec4 v0, v1;
  scene::KeyArray array384, array400;
  SourceVec4 v2, v3;
  orvix::be<float> stretch_min[2];
  orvix::be<float> stretch_max[2];
  orvix::be<float> stretch_ref_speed[2];
  orvix::be<float> stretch_gain[2];
  scene::KeyArray array480, array496, array512;
  orvix::be<float> spin_centre_min[2];
  orvix::be<float> spin_centre_max[2];
  orvix::be<float> spin_angle_min;
  orvix::be<float> spin_angle_max;
  scene::KeyArray array552, array568, array584, array600;
  orvix::be<float> duration_min;
  orvix::be<float> duration_max;
  orvix::be<float> shape_a;
  orvix::be<float> shape_b;
  orvix::be<uint32_t> emission_kind;
  orvix::be<uint32_t> pad636;
  SourceVec4 emission_origin;  // V4
  SourceVec4 colour_min;       // V5
  SourceVec4 colour_max;       // V6
  SourceVec4 emission_direction;  // V7
  // The map view's overlay of an instance: an anchor in the instance's space (x, y, z stored), four
  // parameters (all stored; kSourceOverlayParamsSet tells whether one is nonzero) and two heights,
  // the first of which the slot code reads as its drag.
  SourceVec4 anchor;
  SourceVec4 overlay_params;
  orvix::be<float> drag;  // also the overlay's height A
  orvix::be<float> height_b;
  orvix::be<uint32_t> orient_mode;  // key word bits 16 to 19 of array292's first key
  orvix::be<float> bounce_tangent;
  orvix::be<float> bounce_normal;
  orvix::be<float> bounce_word;
  orvix::be<float> bounce_scatter;
  orvix::be<uint32_t> bounce_limit;
  uint8_t flip_columns;
  uint8_t flip_rows;
  uint8_t flip_frames;
  uint8_t byte771;
  orvix::be<float> flip_loop_time;
  orvix::be<int32_t> slot_count;         // elements an instance keeps alive at once
  orvix::be<int32_t> stored_slot_count;  // as stored, before the slot-count divisor
  orvix::be<float> rate_a;               // the two rate terms of emission
  orvix::be<float> rate_b;
  orvix::be<float> collide_chance;
  orvix::be<float> delay_min;
  orvix::be<float> delay_max;
  orvix::be<int32_t> burst_min;
  orvix::be<int32_t> burst_max;
  orvix::be<uint32_t> flags;       // BatchSourceFlags
  orvix::be<uint32_t> draw_flags;  // BatchSourceDrawFlags
  orvix::be<float> param820;
  orvix::be<float> update_distance_sq;  // greatest squared distance at which instances update
  orvix::be<float> level_thresholds[kBatchSourceLevels];
  orvix::be<uint32_t> layer_mask;         // the map layers its instances are drawn on
  orvix::be<uint32_t> child_count_known;  // the child extent is known
  orvix::be<int32_t> child_count;         // the child extent: child slots in use by the tree code
  orvix::be<uint32_t> template_key;       // key of the registry node the template was made for
  uint8_t byte908;                        // cleared by the create handler
  uint8_t unused909[9100 - 909];
  ChildEmitter child_emitters[kBatchSourceChildEmitters];
  uint8_t unused9740[4];
};
static_assert(offsetof(BatchSource, colour_a) == 4 && offsetof(BatchSource, size_a) == 20);
static_assert(offsetof(BatchSource, intensity_a) == 36 && offsetof(BatchSource, alpha_a) == 52);
static_assert(offsetof(BatchSource, velocity_a) == 68 && offsetof(BatchSource, velocity_b) == 76);
static_assert(offsetof(BatchSource, acceleration_a) == 84 && offsetof(BatchSource, axis_track) == 100);
static_assert(offsetof(BatchSource, spin_a) == 116 && offsetof(BatchSource, spin_b) == 124);
static_assert(offsetof(BatchSource, key_arrays_released) == 132 && offsetof(BatchSource, rotation_ranges) == 136);
static_assert(offsetof(BatchSource, baked_block) == 144 && offsetof(BatchSource, array156) == 156);
static_assert(offsetof(BatchSource, pivot) == 188 && offsetof(BatchSource, array196) == 196);
static_assert(offsetof(BatchSource, array292) == 292 && offsetof(BatchSource, render_object) == 308);
static_assert(offsetof(BatchSource, array312) == 312 && offsetof(BatchSource, v0) == 352);
static_assert(offsetof(BatchSource, array384) == 384 && offsetof(BatchSource, v2) == 416);
static_assert(offsetof(BatchSource, stretch_min) == 448 && offsetof(BatchSource, stretch_gain) == 472);
static_assert(offsetof(BatchSource, array480) == 480 && offsetof(BatchSource, spin_centre_min) == 528);
static_assert(offsetof(BatchSource, spin_angle_min) == 544 && offsetof(BatchSource, array552) == 552);
static_assert(offsetof(BatchSource, duration_min) == 616 && offsetof(BatchSource, shape_a) == 624);
static_assert(offsetof(BatchSource, emission_kind) == 632 && offsetof(BatchSource, emission_origin) == 640);
static_assert(offsetof(BatchSource, colour_min) == 656 && offsetof(BatchSource, colour_max) == 672);
static_assert(offsetof(BatchSource, emission_direction) == 688 && offsetof(BatchSource, drag) == 736);
static_assert(offsetof(BatchSource, orient_mode) == 744 && offsetof(BatchSource, bounce_tangent) == 748);
static_assert(offsetof(BatchSource, bounce_limit) == 764 && offsetof(BatchSource, flip_columns) == 768);
static_assert(offsetof(BatchSource, flip_loop_time) == 772 && offsetof(BatchSource, slot_count) == 776);
static_assert(offsetof(BatchSource, rate_a) == 784 && offsetof(BatchSource, collide_chance) == 792);
static_assert(offsetof(BatchSource, delay_min) == 796 && offsetof(BatchSource, burst_min) == 804);
static_assert(offsetof(BatchSource, flags) == 812 && offsetof(BatchSource, draw_flags) == 816);
static_assert(offsetof(BatchSource, anchor) == 704 && offsetof(BatchSource, overlay_params) == 720);
static_assert(offsetof(BatchSource, height_b) == 740 && offsetof(BatchSource, stored_slot_count) == 780);
static_assert(offsetof(BatchSource, param820) == 820 && offsetof(BatchSource, update_distance_sq) == 824);
static_assert(offsetof(BatchSource, level_thresholds) == 828 && offsetof(BatchSource, layer_mask) == 892);
static_assert(offsetof(BatchSource, child_count_known) == 896 && offsetof(BatchSource, child_count) == 900);
static_assert(offsetof(BatchSource, template_key) == 904 && offsetof(BatchSource, drawable) == 2);
static_assert(offsetof(BatchSource, byte908) == 908 && offsetof(BatchSource, child_emitters) == 9100);
static_assert(sizeof(BatchSource) == 9744);

// The twenty key arrays of a source, in header order.
inline constexpr uint32_t kBatchSourceKeyArrayOffsets[kBatchSourceKeyArrays] = {
    offsetof(BatchSource, array156), offsetof(BatchSource, array172), offsetof(BatchSource, array196),
    offsetof(BatchSource, array212), offsetof(BatchSource, array228), offsetof(BatchSource, array244),
    offsetof(BatchSource, array260), offsetof(BatchSource, array276), offsetof(BatchSource, array292),
    offsetof(BatchSource, array312), offsetof(BatchSource, array328), offsetof(BatchSource, array384),
    offsetof(BatchSource, array400), offsetof(BatchSource, array480), offsetof(BatchSource, array496),
    offsetof(BatchSource, array512), offsetof(BatchSource, array552), offsetof(BatchSource, array568),
    offsetof(BatchSource, array584), offsetof(BatchSource, array600)};

// The source's 16-bit reference count, changed under the batch-source lock; source 0 is ignored.
// The last release frees the source and releases its child sources.
void BatchSourceAddRef(uint32_t source);
void BatchSourceRelease(uint32_t source);
// The collector's mark routine of a source; word is the source's baked_block.
void GcMarkBatchSource(uint32_t source, uint32_t word);

}  // namespace tarn::render
