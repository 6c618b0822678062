// The effect system's pool of live effect particles: 4,992 fixed-size records with an owner word
// each, a live mask, the per-frame step, and the draw side's vertex cursor and batch table. The
// simulation (EffectPoolStep) ages, moves and releases records; effect_quads.h draws them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEffectRecordCount = 4992;
inline constexpr uint32_t kEffectMaskWords = 157;
inline constexpr uint32_t kEffectScannedMaskWords = kEffectRecordCount / 32;  // 156
inline constexpr uint32_t kEffectBatchCount = 256;
// The mask words and the word after them, cleared together at creation and world reset.
inline constexpr uint32_t kEffectMaskClearBytes = 628;

// Flag word fields.
struct EffectFlagBits {
  static constexpr uint32_t kMotionMask = 0x0000000F;
  static constexpr uint32_t kMotionDamped = 1;
  static constexpr uint32_t kMotionAccelerated = 2;
  static constexpr uint32_t kMotionAcceleratedAlt = 3;
  static constexpr uint32_t kSizeMask = 0x000000F0;
  static constexpr uint32_t kSizeGrow = 0x10;
  static constexpr uint32_t kSizeGrowDie = 0x20;
  static constexpr uint32_t kFadeMask = 0x00000F00;
  static constexpr uint32_t kFadeIn = 0x100;
  static constexpr uint32_t kFadeOut = 0x200;
  static constexpr uint32_t kOrientationMask = 0x000F0000;
  static constexpr uint32_t kOrientationCamera = 0x00000;
  static constexpr uint32_t kOrientationMotion = 0x10000;
  static constexpr uint32_t kAnimated = 0x01000000;
  static constexpr uint32_t kFrameBlend = 0x04000000;
  static constexpr uint32_t kSphere = 0x08000000;
  static constexpr uint32_t kFrameLifetime = 0x10000000;
  static constexpr uint32_t kSpin = 0x40000000;
  static constexpr uint32_t kSpinAcceleration = 0x80000000;
};

// Map word bits, read only while the map pass flag is set.
inline constexpr uint32_t kEffectMapHidden = 0x80000000;
inline constexpr uint32_t kEffectMapScaleHeight = 0x40000000;

struct EffectRecord {
  orvix::be<uint32_t> flags;  // EffectFlagBits; 0 after release
  orvix::be<float> animation_start;
  orvix::be<float> lifetime;
  orvix::be<float> simulated_time;
  orvix::be<float> age;
  orvix::be<uint32_t> birth_frame;
  orvix::be<uint32_t> frame_lifetime;
  orvix::be<float> damping;
  orvix::be<float> growth[2];
  orvix::be<float> fade_rate;
  orvix::be<float> spin_rate;
  orvix::be<float> angle_sine;
  orvix::be<float> angle_cosine;
  orvix::be<float> spin_acceleration;
  orvix::be<float> animation_period;
  uint8_t frame_count, columns, rows;
  uint8_t unused_byte;
  orvix::be<float> frame_phase;
  orvix::be<uint32_t> unused_word;
  orvix::be<uint32_t> map_word;
  orvix::be<float> position[4];
  orvix::be<float> sphere_centre[3];
  orvix::be<float> sphere_radius;
  orvix::be<float> velocity[4];
  orvix::be<float> gathered_velocity[4];
  orvix::be<float> last_motion[4];
  orvix::be<float> acceleration[4];
  orvix::be<float> acceleration_change[4];
  orvix::be<float> colour[4];  // alpha is the fade value
  orvix::be<float> size[2];
  orvix::be<float> angle;
  orvix::be<uint32_t> unused_tail;
};
static_assert(offsetof(EffectRecord, animation_start) == 4 && offsetof(EffectRecord, birth_frame) == 20);
static_assert(offsetof(EffectRecord, damping) == 28 && offsetof(EffectRecord, fade_rate) == 40);
static_assert(offsetof(EffectRecord, spin_rate) == 44 && offsetof(EffectRecord, spin_acceleration) == 56);
static_assert(offsetof(EffectRecord, animation_period) == 60 && offsetof(EffectRecord, frame_count) == 64);
static_assert(offsetof(EffectRecord, frame_phase) == 68);
static_assert(offsetof(EffectRecord, map_word) == 76 && offsetof(EffectRecord, position) == 80);
static_assert(offsetof(EffectRecord, sphere_radius) == 108 && offsetof(EffectRecord, velocity) == 112);
static_assert(offsetof(EffectRecord, last_motion) == 144 && offsetof(EffectRecord, acceleration_change) == 176);
static_assert(offsetof(EffectRecord, colour) == 192 && offsetof(EffectRecord, size) == 208);
static_assert(offsetof(EffectRecord, angle) == 216 && sizeof(EffectRecord) == 224);

// One owner's vertex range in the frame's effect vertices.
struct EffectBatch {
  orvix::be<uint32_t> start;
  orvix::be<uint32_t> end;    // end − start = 4 × quads
  orvix::be<uint32_t> owner;  // 0: holds none
};
static_assert(sizeof(EffectBatch) == 12);

// Owner object of effect records: the draw side reads its second word.
struct EffectOwner {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> flags;
};
inline constexpr uint32_t kEffectOwnerHiddenOnMap = 0x1000;

struct EffectRecordPool {
  EffectRecord records[kEffectRecordCount];
  orvix::be<uint32_t> owners[kEffectRecordCount];  // guest pointer per record, 0 = none
  orvix::be<uint32_t> live_count;
  orvix::be<uint32_t> frame_counter;
  orvix::be<uint32_t> live_mask[kEffectMaskWords];   // bit (i mod 32) of word (i div 32)
  orvix::be<uint32_t> drawn_mask[kEffectMaskWords];
  orvix::be<float> last_time;
  orvix::be<float> step;
  orvix::be<uint32_t> vertex_destination;
  orvix::be<uint32_t> vertex_count;
  orvix::be<uint32_t> vertex_limit;
  EffectBatch batches[kEffectBatchCount];
  orvix::be<uint32_t> batch_count;  // follows the table: the draw side reads them as one record
  orvix::be<uint32_t> cleared_word;
  orvix::be<uint32_t> vertex_write_index;
  orvix::be<uint32_t> current_owner;
  orvix::be<uint32_t> unused_words[3];
};
static_assert(offsetof(EffectRecordPool, owners) == 0x111000 && offsetof(EffectRecordPool, live_count) == 0x115E00);
static_assert(offsetof(EffectRecordPool, live_mask) == 0x115E08 && offsetof(EffectRecordPool, drawn_mask) == 0x11607C);
static_assert(offsetof(EffectRecordPool, last_time) == 0x1162F0 && offsetof(EffectRecordPool, vertex_limit) == 0x116300);
static_assert(offsetof(EffectRecordPool, batches) == 0x116304 && offsetof(EffectRecordPool, batch_count) == 0x116F04);
static_assert(offsetof(EffectRecordPool, current_owner) == 0x116F10 && sizeof(EffectRecordPool) == 0x116F20);

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> g_effect_pool{0x828F13C0};  // EffectRecordPool, 0 when absent
// While set the pool does not advance.
extern bridge::PlacedGuestGlobal<uint8_t> g_effect_freeze;

// Length of one substep, and substeps per unit of time.
inline constexpr float kEffectStepLength = 1.0f / 60.0f;
inline constexpr float kEffectSubstepRate = 60.0f;
inline constexpr float kEffectDistanceTolerance = 1.0e-6f;
// The title's zero, the start value of the pool clock.
inline constexpr uint32_t kEffectTitleZero = 0x8209A474;

// EffectRecordPoolCreate: the pool the global names, else a new one stored there. A heap that
// cannot supply the block gives 0 and leaves the global 0 (logged). The argument is not read.
uint32_t EffectRecordPoolCreate(uint32_t unused);
// The world reset's part: count and tick 0, clock and step the title's zero, mask words cleared.
void EffectRecordPoolReset(uint32_t pool);
// Marks the block and keeps every object a live record's value slot holds, relocated.
void GcMarkEffectRecordPool(uint32_t pool);

// Advances every live record to the game clock's time; the pool is the one the global names.
void EffectPoolStep(uint32_t pool, float time);
// Ages record index, releases it when it expires, else runs its substeps.
void EffectRecordStep(uint32_t pool, uint32_t record, uint32_t index);
// Clears the live bit, the flag word and the owner word of record index.
void EffectRecordRelease(EffectRecordPool& pool, uint32_t index);

}  // namespace tarn::render
