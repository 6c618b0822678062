// VibrationMixer: one controller's vibration, up to eight effects each played as a CurveResource
// over time and mixed every frame into two motor levels between 0 and 1, which the mixer's output
// operation (slot 2 of its class table) sends to the controller. Its constructor, class table and
// output belong to the core services' device classes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::input {

inline constexpr uint8_t kVibrationEffectLimit = 8;
inline constexpr int8_t kAllEffects = -1;      // the id that Stop, Pause and IsActive take for every effect
inline constexpr uint8_t kNoFreeEffectId = 0xFF;  // the free-id top when no id is free

enum class VibrationState : uint32_t { kFading = 0, kPlaying = 1, kPaused = 2, kPausedFading = 3 };

enum VibrationMotor : uint32_t {
  kMotorA = 0,     // level A, the left motor
  kMotorB = 1,     // level B, the right motor
  kMotorBoth = 2,  // other values drive neither
};

struct VibrationEffect {
  orvix::be<uint32_t> resource;  // CurveResource, 0 when empty; the effect holds one reference
  orvix::be<float> gain;
  orvix::be<float> duration;
  orvix::be<float> time;          // since the start (or the last loop)
  orvix::be<float> fade_length;
  orvix::be<float> fade_elapsed;
  uint8_t id;
  uint8_t loop;
  uint8_t spare[2];
  orvix::be<uint32_t> state;  // VibrationState
  orvix::be<uint32_t> motor;  // VibrationMotor
};
static_assert(offsetof(VibrationEffect, fade_elapsed) == 20 && offsetof(VibrationEffect, id) == 24);
static_assert(offsetof(VibrationEffect, loop) == 25 && offsetof(VibrationEffect, state) == 28);
static_assert(offsetof(VibrationEffect, motor) == 32 && sizeof(VibrationEffect) == 36);

struct VibrationMixer {
  orvix::be<uint32_t> class_table;
  uint8_t count;  // effects 0 to count − 1 are in use
  uint8_t spare0[3];
  VibrationEffect effects[kVibrationEffectLimit];
  uint8_t free_ids[kVibrationEffectLimit];
  uint8_t free_top;  // index of the top free id; kNoFreeEffectId when none is free
  uint8_t spare1[3];
  orvix::be<uint32_t> owner;  // the InputDevice that attached the mixer
  orvix::be<uint16_t> right_motor_max;  // scales level B
  orvix::be<uint16_t> left_motor_max;   // scales level A
  orvix::be<uint32_t> controller_index;
};
static_assert(offsetof(VibrationMixer, count) == 4 && offsetof(VibrationMixer, effects) == 8);
static_assert(offsetof(VibrationMixer, free_ids) == 296 && offsetof(VibrationMixer, free_top) == 304);
static_assert(offsetof(VibrationMixer, owner) == 308 && offsetof(VibrationMixer, right_motor_max) == 312);
static_assert(offsetof(VibrationMixer, left_motor_max) == 314 && offsetof(VibrationMixer, controller_index) == 316);
static_assert(sizeof(VibrationMixer) == 320);

enum VibrationMixerSlot : uint32_t {
  kMixerSlotDelete = 0,
  kMixerSlotMark = 1,
  kMixerSlotOutput = 2,  // (mixer, level A, level B)
  kMixerSlotCount = 3,
};

// One frame: advances, ends and mixes the effects and sends the two levels to the output.
void VibrationMixerUpdate(uint32_t mixer, float dt);
// Starts an effect and returns its id; a full mixer makes room by evicting one.
uint8_t VibrationMixerPlay(uint32_t mixer, uint32_t motor, uint32_t resource, uint8_t loop, float duration);
// Fades out the effect id, or every effect (kAllEffects); kAllEffects with a fade ≤ 0 empties the
// mixer at once.
void VibrationMixerStop(uint32_t mixer, int8_t id, float fade);
void VibrationMixerPause(uint32_t mixer, int8_t id);
// Undoes the pause of the effect id, or of every effect: each goes back to its state before.
void VibrationMixerResume(uint32_t mixer, int8_t id);
void VibrationMixerSetGain(uint32_t mixer, int8_t id, float gain);
uint32_t VibrationMixerIsActive(uint32_t mixer, int8_t id, uint32_t motor);
// The collector's mark routine: the mixer ends every effect, so no effect holds a resource across
// a collection.
void VibrationMixerMark(uint32_t mixer);

}  // namespace tarn::input
