// The tests' calls through a node's table by the node interface's slots, as the output layer's
// owner of a node makes them; a missing operation does nothing and answers 0 (GetTime: the unset
// time sentinel).
#pragma once

#include <cstdint>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/output/sound_node_calls.h"

namespace tarn::sound {

// Reaches a sound node's operations through the function address that SoundOutSlotTarget finds for
// a node and slot number. The two templates do the lookup and the check for a missing target, and
// hand the node itself to the guest function as its first argument. The named wrappers below them
// fix the slot, the argument types and the fallback answer, so a test states only values.
template <typename R, typename... Args>
R SoundNodeCallOr(R missing, uint32_t node, uint32_t slot, Args... args) {
  const uint32_t target = SoundOutSlotTarget(node, slot);
  return target ? bridge::GuestInvoke<R>(target, node, args...) : missing;
}

// Kept apart from SoundNodeCallOr because a void call has no fallback value to return.
template <typename... Args>
void SoundNodeCall(uint32_t node, uint32_t slot, Args... args) {
  const uint32_t target = SoundOutSlotTarget(node, slot);
  if (target) bridge::GuestInvoke<void>(target, node, args...);
}

inline void SoundNodeCallDestroy(uint32_t node, uint32_t flags) { SoundNodeCall(node, kSoundNodeSlotDestroy, flags); }
inline void SoundNodeCallPause(uint32_t node) { SoundNodeCall(node, kSoundNodeSlotPause); }
inline void SoundNodeCallResume(uint32_t node) { SoundNodeCall(node, kSoundNodeSlotResume); }
inline void SoundNodeCallRampLevel(uint32_t node, int32_t duration, int32_t curve, int32_t target) {
  SoundNodeCall(node, kSoundNodeSlotRampLevel, duration, curve, target);
}
inline void SoundNodeCallSetLevel(uint32_t node, int32_t level) { SoundNodeCall(node, kSoundNodeSlotSetLevel, level); }
// R is spelled out, so the answer is read as a float whatever type the marker has. Compare with
// kSoundUnsetMarker before using the result as a time.
inline float SoundNodeCallGetTime(uint32_t node) {
  return SoundNodeCallOr<float>(kSoundUnsetMarker, node, kSoundNodeSlotGetTime);
}
inline void SoundNodeCallGainPair(uint32_t node, uint32_t first, uint32_t second, uint32_t track) {
  SoundNodeCall(node, kSoundNodeSlotGainPair, first, second, track);
}
// A 0 may be the node's own answer or a missing operation; the caller cannot tell which.
inline uint32_t SoundNodeCallTrackOutput(uint32_t node, uint32_t track) {
  return SoundNodeCallOr<uint32_t>(0, node, kSoundNodeSlotTrackOutput, track);
}
inline void SoundNodeCallApplyParams(uint32_t node, uint32_t params, uint32_t track) {
  SoundNodeCall(node, kSoundNodeSlotApplyParams, params, track);
}
inline void SoundNodeCallGetRampState(uint32_t node, uint32_t state) {
  SoundNodeCall(node, kSoundNodeSlotGetRampState, state);
}
inline void SoundNodeCallSetRampState(uint32_t node, uint32_t state) {
  SoundNodeCall(node, kSoundNodeSlotSetRampState, state);
}
// The answer is signed here but unsigned in SoundNodeCallSwitch, though both take the same
// arguments.
inline int32_t SoundNodeCallQueueRequest(uint32_t node, uint32_t request, uint32_t description_slot) {
  return SoundNodeCallOr<int32_t>(0, node, kSoundNodeSlotQueueRequest, request, description_slot);
}
inline uint32_t SoundNodeCallSwitch(uint32_t node, uint32_t request, uint32_t description_slot) {
  return SoundNodeCallOr<uint32_t>(0, node, kSoundNodeSlotSwitch, request, description_slot);
}

}  // namespace tarn::sound
