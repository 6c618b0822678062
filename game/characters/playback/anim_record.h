// The animation record of an animated game object (GameObject::anim, type bit 0x10): the clip bank
// it plays from, its rate, the root motion of its last evaluation (position and orientation rows),
// its animation flags, queued event ids, node links, throttle state, the embedded playback record
// and its id in the global object id list. Declared once here; the character pass, the pose
// application and the object services all read it through this struct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/playback_record.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

struct AnimRecord {
  be<uint32_t> bank;      // AnimBank held with one count, or 0
  be<uint32_t> bank_set;  // AnimBankSet held with one count, or 0
  be<float> rate;
  be<float> measure;  // what scripts compare with a threshold
  math::Vec3 position;  // the root translation of the last pose application
  math::Vec3 row1;      // second and third orientation rows of the root rotation
  math::Vec3 row2;
  math::Vec3 root_velocity;
  math::Vec3 root_rotation_rate;
  uint8_t state_flags;  // the animation flags; kCharacterAnimated
  uint8_t motion_mode;
  uint8_t event_flags;  // the first state byte; kCharacterQueuedEvents
  uint8_t state79;
  uint8_t state80;
  uint8_t unknown81;
  be<uint16_t> orientation_head;  // 0xFFFF = no pending orientation request
  be<uint16_t> orientation_tail;
  be<uint16_t> word86;            // 0xFFFF, with orientation_tail, when the alternate object set starts
  be<float> update_period;  // the character update's interval
  be<float> update_rate;    // its reciprocal, as stored
  be<float> update_clock;   // time towards the next update
  be<uint16_t> first_queued_event;  // kNoQueuedEvent = none
  be<uint16_t> last_queued_event;
  be<uint32_t> override_flags;    // node link table: one byte per bone, or 0
  be<uint32_t> override_targets;  // four Matrix44 addresses, or 0
  be<uint32_t> override_modes;    // four bytes, read only beside the targets
  be<float> pending_time;
  uint8_t last_update_tick;
  uint8_t padding121[3];
  AnimPlaybackRecord playback;
  uint8_t skeleton_flags;  // the second flags; kCharacterPaletteBuilt
  uint8_t padding165[3];
  be<uint32_t> id;  // in the global object id list, 0 = not listed
  be<float> update_distance;  // per elapsed tick, within which a throttled character is listed
};
static_assert(offsetof(AnimRecord, bank_set) == 4 && offsetof(AnimRecord, rate) == 8);
static_assert(offsetof(AnimRecord, position) == 16 && offsetof(AnimRecord, row1) == 28);
static_assert(offsetof(AnimRecord, row2) == 40 && offsetof(AnimRecord, root_velocity) == 52);
static_assert(offsetof(AnimRecord, root_rotation_rate) == 64 && offsetof(AnimRecord, state_flags) == 76);
static_assert(offsetof(AnimRecord, motion_mode) == 77 && offsetof(AnimRecord, event_flags) == 78);
static_assert(offsetof(AnimRecord, orientation_head) == 82 && offsetof(AnimRecord, update_period) == 88);
static_assert(offsetof(AnimRecord, update_clock) == 96 && offsetof(AnimRecord, first_queued_event) == 100);
static_assert(offsetof(AnimRecord, last_queued_event) == 102 && offsetof(AnimRecord, override_flags) == 104);
static_assert(offsetof(AnimRecord, override_targets) == 108 && offsetof(AnimRecord, override_modes) == 112);
static_assert(offsetof(AnimRecord, pending_time) == 116 && offsetof(AnimRecord, last_update_tick) == 120);
static_assert(offsetof(AnimRecord, playback) == 124 && offsetof(AnimRecord, skeleton_flags) == 164);
static_assert(offsetof(AnimRecord, id) == 168 && sizeof(AnimRecord) == 176);

// state_flags: set while the character is animated: its bone, weight-group, attachment and
// mesh-part channels are evaluated and its pose applied; a clip that reaches its end or starts out
// of range sets it.
inline constexpr uint8_t kCharacterAnimated = 0x40;
// event_flags: the character has queued kind-2 events.
inline constexpr uint8_t kCharacterQueuedEvents = 0x01;
// skeleton_flags: a skin palette has been built for the character.
inline constexpr uint8_t kCharacterPaletteBuilt = 0x20;
inline constexpr uint16_t kNoQueuedEvent = 0xFFFF;

}  // namespace tarn::characters
