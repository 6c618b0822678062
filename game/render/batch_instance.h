// Batch instances: the per-use state of a batch source, with the slots made for it, its own matrix,
// its sixteen child bindings, the step fields that the slot update reads, and two status bits that
// the drawing code reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kBatchChildBindings = 16;

enum BatchInstanceStatus : uint32_t {
  kBatchFinished = 0x1,
  kBatchComplete = 0x2,
  kBatchRestarted = 0x4,
};

struct BatchInstance {
  orvix::be<uint32_t> status;  // BatchInstanceStatus
  orvix::be<uint32_t> source;  // BatchSource whose reference the instance holds, or 0
  uint8_t stopped;
  uint8_t colour_override;  // non-zero: new slots take colour_min..colour_max
  uint8_t visibility_countdown;  // frames until the visibility job tests the instance again
  uint8_t pad11;
  orvix::be<uint32_t> root_instance;  // the tree's root instance, 0 in the root itself
  orvix::be<uint32_t> root_binding;   // the BatchBinding that owns the instance
  orvix::be<int32_t> slot_count;
  orvix::be<int32_t> live_count;
  orvix::be<uint32_t> slots;      // BatchSlot[slot_count], or 0
  orvix::be<uint32_t> live_bits;  // ((slot_count >> 5) + 1) words, or 0
  uint8_t visible;
  uint8_t in_view;  // the visibility job's last answer: some view sees the instance
  uint8_t pad38[10];
  math::Vec3 launch_velocity_min;
  orvix::be<uint32_t> pad60;
  math::Vec3 launch_velocity_max;
  orvix::be<uint32_t> pad76;
  orvix::be<float> colour_min[4];
  orvix::be<float> colour_max[4];
  orvix::be<float> offset[4];              // emission origin, added to every spawn offset
  orvix::be<float> emission_direction[4];
  orvix::be<float> colour_a[4];  // the script's two colours, with colour_override
  orvix::be<float> colour_b[4];
  orvix::be<int32_t> burst_min;  // also the emission rate
  orvix::be<int32_t> burst_max;
  orvix::be<float> size_scale;
  orvix::be<float> alpha_scale;
  orvix::be<int32_t> emission_kind;
  orvix::be<float> shape_a;
  orvix::be<float> shape_b;
  orvix::be<uint32_t> serial;
  orvix::be<uint32_t> step_frame;  // Matrix44 of the current update
  orvix::be<float> step_time;
  orvix::be<float> step_length;
  orvix::be<uint32_t> step_source;     // BatchSource of the current update
  orvix::be<uint32_t> child_instance;  // BatchInstance of the current update, or 0
  orvix::be<float> view_distance_sq;
  uint8_t keep_shown;  // non-zero: the source's hide and kill flags are ignored
  uint8_t pad233[3];
  math::Matrix44 matrix;
  orvix::be<uint32_t> child_bindings[kBatchChildBindings];  // BatchBinding, 0 = empty
  orvix::be<float> emission_clock;
  orvix::be<float> emission_rate;
  orvix::be<float> last_emission_time;
  orvix::be<uint32_t> pad376[2];
};
static_assert(offsetof(BatchInstance, source) == 4 && offsetof(BatchInstance, stopped) == 8);
static_assert(offsetof(BatchInstance, colour_override) == 9 && offsetof(BatchInstance, root_instance) == 12);
static_assert(offsetof(BatchInstance, root_binding) == 16 && offsetof(BatchInstance, slot_count) == 20);
static_assert(offsetof(BatchInstance, live_count) == 24 && offsetof(BatchInstance, slots) == 28);
static_assert(offsetof(BatchInstance, live_bits) == 32 && offsetof(BatchInstance, visible) == 36);
static_assert(offsetof(BatchInstance, visibility_countdown) == 10 && offsetof(BatchInstance, in_view) == 37);
static_assert(offsetof(BatchInstance, launch_velocity_min) == 48 && offsetof(BatchInstance, launch_velocity_max) == 64);
static_assert(offsetof(BatchInstance, colour_min) == 80 && offsetof(BatchInstance, colour_max) == 96);
static_assert(offsetof(BatchInstance, offset) == 112 && offsetof(BatchInstance, emission_direction) == 128);
static_assert(offsetof(BatchInstance, burst_min) == 176 && offsetof(BatchInstance, size_scale) == 184);
static_assert(offsetof(BatchInstance, emission_kind) == 192 && offsetof(BatchInstance, shape_b) == 200);
static_assert(offsetof(BatchInstance, serial) == 204 && offsetof(BatchInstance, step_frame) == 208);
static_assert(offsetof(BatchInstance, step_time) == 212 && offsetof(BatchInstance, step_length) == 216);
static_assert(offsetof(BatchInstance, step_source) == 220 && offsetof(BatchInstance, child_instance) == 224);
static_assert(offsetof(BatchInstance, view_distance_sq) == 228 && offsetof(BatchInstance, keep_shown) == 232);
static_assert(offsetof(BatchInstance, matrix) == 236 && offsetof(BatchInstance, child_bindings) == 300);
static_assert(offsetof(BatchInstance, emission_clock) == 364 && offsetof(BatchInstance, last_emission_time) == 372);
static_assert(sizeof(BatchInstance) == 384);

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchInstanceCount{0x828F1394};  // g_BatchInstanceCount
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchInstanceBytes{0x828F1398};  // g_BatchInstanceBytes

// A new instance owned by the binding, without a source or slots; 0 when the heap has no room.
uint32_t BatchInstanceCreate(uint32_t owner);
// Points the instance at source (0 allowed) and recomputes its status bits.
void BatchInstanceBuild(uint32_t instance, uint32_t source);
void BatchInstanceCopySource(uint32_t instance);
void GcMarkBatchInstance(uint32_t instance);

}  // namespace tarn::render
