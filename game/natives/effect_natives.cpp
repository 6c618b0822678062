/*
 * Takes effect requests from scripts along two paths. Queued requests record the current object,
 * the arguments and the attachment state last set, all under the queue's lock; immediate ones go
 * straight to the effect pool and use neither the queue, the current object nor that state.
 * NativeSetSpawnAttachment must therefore run before the queueing call it is meant for.
 */
#include "game/natives/effect_natives.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/render/effects/effect_spawn.h"

namespace tarn::natives {
namespace {

using objects::ObjectFlagBits;

// The script layer's attachment state, copied into each request.
inline constexpr bridge::GuestGlobal<uint8_t> kScriptAttachNode{0x82653FE1};
inline constexpr bridge::GuestGlobal<std::array<uint8_t, 4>> kScriptAttachState{0x82658028};

// A script that passes no vector gets zeros, not a read of guest address 0.
void CopyVector(orvix::be<float> (&out)[3], uint32_t address) {
  if (address == 0) {
    for (auto& c : out) c = 0.0f;
    return;
  }
  const math::Vec3& v = VecAt(address);
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace

void NativeQueueEffectSpawn(uint32_t kind, uint32_t count, uint32_t value, uint32_t scale, uint32_t params) {
  const uint32_t object = CurrentObject();
  if (object == 0 || (Object(object).flags8 & (ObjectFlagBits::kMarked | ObjectFlagBits::kMarkedToo)) != 0) return;
  // Checked before the lock and before a slot is claimed, so a refused address leaves the queue
  // untouched. Address 0 is allowed and becomes zeros in CopyVector.
  for (const uint32_t vector : {scale, params}) {
    if (vector != 0 && !GuestReadable(vector, sizeof(math::Vec3))) {
      return void(RefuseScriptAddress("NativeQueueEffectSpawn", vector));
    }
  }
  const auto hold = render::EffectSpawnQueueLock();
  const uint32_t n = *render::kEffectSpawnQueueCount;
  if (n >= render::kEffectSpawnQueueCapacity) {
    render::EffectSpawnQueueNoteDrop();
    return;
  }
  *render::kEffectSpawnQueueCount = n + 1;
  // The count already includes this slot while its fields are still being filled, so hold must
  // live until the function returns.
  render::EffectSpawnRequest& e = render::kEffectSpawnQueue->requests[n];
  e.object = object;
  e.object_key = Object(object).render;
  e.value = value;
  e.kind = kind;
  e.count = count;
  // Copied by value: a later NativeSetSpawnAttachment does not alter requests already queued.
  e.node = *kScriptAttachNode;
  std::memcpy(&e.attach_state, kScriptAttachState->data(), 4);
  CopyVector(e.scale, scale);
  CopyVector(e.params, params);
}
TARN_GUEST_FUNCTION(NativeQueueEffectSpawn, 820FFAF0);

void NativeSetSpawnAttachment(uint32_t node, uint32_t options) {
  *kScriptAttachNode = uint8_t(node);
  // Split by shifts so the guest's big-endian order holds on any host: 0x01020304 is stored as 01
  // 02 03 04.
  const uint8_t bytes[4] = {uint8_t(options >> 24), uint8_t(options >> 16), uint8_t(options >> 8), uint8_t(options)};
  std::memcpy(kScriptAttachState->data(), bytes, 4);
}
TARN_GUEST_FUNCTION(NativeSetSpawnAttachment, 820FFAD8);

void NativeSpawnEffectNow(uint32_t kind, uint32_t count, uint32_t value, uint32_t matrix, uint32_t scale,
                          uint32_t params) {
  render::EffectSpawnByKind(*render::g_effect_pool, kind, count, value, matrix, scale, params);
}
TARN_GUEST_FUNCTION(NativeSpawnEffectNow, 820FFAB0);

}  // namespace tarn::natives
