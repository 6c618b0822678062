// The character side of each animation step: which characters of the world are animated this
// step. Characters carry their own update clock (period and rate); level-throttled ones update on
// alternate frames by their parity bit; held and suspended ones are skipped, and whatever a
// skipped character would have produced is reset to its none value. The due characters that the
// playback manager has something for are listed for the two pass halves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// GameObject::state bits read here.
inline constexpr uint16_t kStateExemptFromDrawTest = 0x0001;
inline constexpr uint16_t kStateAnimationSuspended = 0x2000;
// GameObject::type: the object is level-throttled (it has a render object).
inline constexpr uint32_t kTypeLevelThrottled = 0x00000008;
// GameObject::flags8 bits.
inline constexpr uint8_t kObjectActive = 0x01;
inline constexpr uint8_t kObjectDrawn = 0x02;
// GameObject::byte9, the behaviour flags.
inline constexpr uint8_t kBehaviourIgnoresHold = 0x01;
inline constexpr uint8_t kBehaviourOnlyWhileDrawn = 0x40;
// A drawn level-throttled object counts as drawn only above this draw level.
inline constexpr uint8_t kDrawnLevelFloor = 0xE1;
// AnimRecord::state_flags bits read here (kCharacterAnimated is bit 6).
inline constexpr uint8_t kCharacterHeld = 0x08;
inline constexpr uint8_t kCharacterListedAlways = 0x30;  // either: listed without asking the playback side
inline constexpr uint8_t kCharacterEveryStep = 0x20;     // also: due every step, the clock untouched
// AnimRecord::skeleton_flags: updates suspended; the due test clears it with the palette bit.
inline constexpr uint8_t kSkeletonUpdatesSuspended = 0x08;
inline constexpr uint8_t kSkeletonDueClearMask = 0xD7;
// What a character that does not update gets in its two displacements.
inline constexpr float kCharacterResetComponent = 0.0f;
inline constexpr uint16_t kNoOrientationRequest = 0xFFFF;

// The frame parity byte (bit 0 is the parity; a per-frame job advances it) and the throttle
// threshold after it: throttled objects whose render object's size measure lies below it update on
// alternate frames.
struct FrameParity {
  uint8_t parity;
  uint8_t throttle_threshold;
};
static_assert(offsetof(FrameParity, throttle_threshold) == 1);
extern bridge::PlacedGuestGlobal<FrameParity> g_frame_parity;
// The shared event list whose count every step clears; 0 while there is none.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_shared_event_list;  // EventList

// Rebuilds the update list of the character-side record from world's characters (list 6), at most
// 336 of them, and advances its frame counter. Without a character-side record it does nothing
// (logged once).
void CharacterAnimUpdate(uint32_t world, float step);
// 1 when the character's animation is due this step (its clock advanced by step), else 0; a
// character that does not update has its orientation requests and displacements reset.
uint8_t CharacterUpdateDue(uint32_t object, uint8_t hold, float step);

}  // namespace tarn::characters
