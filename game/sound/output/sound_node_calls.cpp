/*
 * Forwards node operations to the guest routines in the node's own table, so a caller need not
 * know which kind of node it holds. The named functions fix the slot and the argument order; two
 * templates look up the slot's target and call it with the node as first argument. Where a slot
 * has no target, a void operation does nothing and a valued one answers its fallback.
 */
#include "game/sound/output/sound_node_calls.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"

namespace tarn::sound {

namespace {

// R is named at the call, as it cannot be deduced from the slot. A fallback of 0 looks the same to
// the caller as a routine that answered 0.
template <typename R, typename... Args>
R CallOr(R missing, uint32_t node, uint32_t slot, Args... args) {
  const uint32_t target = SoundOutSlotTarget(node, slot);
  return target ? bridge::GuestInvoke<R>(target, node, args...) : missing;
}

template <typename... Args>
void Call(uint32_t node, uint32_t slot, Args... args) {
  const uint32_t target = SoundOutSlotTarget(node, slot);
  if (target) bridge::GuestInvoke<void>(target, node, args...);
}

}  // namespace

void SoundNodeCallDestroy(uint32_t node, uint32_t flags) { Call(node, kSoundNodeSlotDestroy, flags); }
// Goes through slot 2, not the plain test in slot 1. For the voice base slot 2 is the format
// setter, so asking may also change the node.
uint32_t SoundNodeCallAcceptsFormat(uint32_t node, uint32_t format) {
  return CallOr<uint32_t>(0, node, kSoundNodeSlotAcceptsFormat, format);
}
void SoundNodeCallPause(uint32_t node) { Call(node, kSoundNodeSlotPause); }
void SoundNodeCallResume(uint32_t node) { Call(node, kSoundNodeSlotResume); }
void SoundNodeCallRampLevel(uint32_t node, int32_t duration, int32_t curve, int32_t target) {
  Call(node, kSoundNodeSlotRampLevel, duration, curve, target);
}
void SoundNodeCallSetLevel(uint32_t node, int32_t level) { Call(node, kSoundNodeSlotSetLevel, level); }
// The fallback is the unset marker because 0 could be a real time.
float SoundNodeCallGetTime(uint32_t node) { return CallOr<float>(kSoundUnsetMarker, node, kSoundNodeSlotGetTime); }
void SoundNodeCallGainPair(uint32_t node, uint32_t first, uint32_t second, uint32_t track) {
  Call(node, kSoundNodeSlotGainPair, first, second, track);
}
uint32_t SoundNodeCallTrackOutput(uint32_t node, uint32_t track) {
  return CallOr<uint32_t>(0, node, kSoundNodeSlotTrackOutput, track);
}
void SoundNodeCallApplyParams(uint32_t node, uint32_t params, uint32_t track) {
  Call(node, kSoundNodeSlotApplyParams, params, track);
}
void SoundNodeCallGetRampState(uint32_t node, uint32_t state) { Call(node, kSoundNodeSlotGetRampState, state); }
void SoundNodeCallSetRampState(uint32_t node, uint32_t state) { Call(node, kSoundNodeSlotSetRampState, state); }
int32_t SoundNodeCallQueueRequest(uint32_t node, uint32_t request, uint32_t description_slot) {
  return CallOr<int32_t>(0, node, kSoundNodeSlotQueueRequest, request, description_slot);
}
uint32_t SoundNodeCallSwitch(uint32_t node, uint32_t request, uint32_t description_slot) {
  return CallOr<uint32_t>(0, node, kSoundNodeSlotSwitch, request, description_slot);
}

}  // namespace tarn::sound
