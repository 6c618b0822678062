/*
 * Answers queries about the current object's stack of state layers and pops layers from it. The
 * field readers share one path: TopLayer finds the layer and the reader returns one field or a
 * default. The kind reader looks up a place of the caller's choice instead, bounded by the depth
 * that the count reader returns. Nothing is kept between calls; pool and object are looked up anew
 * each time.
 */
#include "game/natives/active_request_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/request_post_natives.h"
#include "game/script/state_layers.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace tarn::natives {

namespace {

using script::StateLayerRecord;

uint32_t Pool() { return *script::g_state_layer_pool; }

// The current object's top layer, 0 without a pool, object, stack or layer.
const StateLayerRecord* TopLayer() {
  const uint32_t pool = Pool();
  const uint32_t object = CurrentObject();
  if (pool == 0 || object == 0) return nullptr;
  // Place 0 is the top of the stack; higher places lie further below it.
  const uint32_t layer = script::StateLayerAt(pool, object, 0);
  return layer != 0 ? &core::GuestRef<StateLayerRecord>(layer) : nullptr;
}

}  // namespace

uint32_t NativeGetRequestPriority() {
  const StateLayerRecord* l = TopLayer();
  return l != nullptr ? l->priority : kRequestDefaultByte;
}
TARN_GUEST_FUNCTION(NativeGetRequestPriority);

uint32_t NativeGetRequestByteA() {
  const StateLayerRecord* l = TopLayer();
  return l != nullptr ? l->byte_a : kRequestDefaultByte;
}
TARN_GUEST_FUNCTION(NativeGetRequestByteA);

uint32_t NativeGetRequestByteB() {
  const StateLayerRecord* l = TopLayer();
  return l != nullptr ? l->byte_b : kRequestDefaultByte;
}
TARN_GUEST_FUNCTION(NativeGetRequestByteB);

uint32_t NativeGetRequestValueA() {
  const StateLayerRecord* l = TopLayer();
  // A stored 0 reads the same as having no layer, so a caller that must tell them apart needs
  // NativeGetRequestCount.
  return l != nullptr ? uint32_t(l->value_a) : 0;
}
TARN_GUEST_FUNCTION(NativeGetRequestValueA);

uint32_t NativeGetRequestValueB() {
  const StateLayerRecord* l = TopLayer();
  return l != nullptr ? uint32_t(l->value_b) : 0;
}
TARN_GUEST_FUNCTION(NativeGetRequestValueB);

float NativeGetRequestFloatA() {
  const StateLayerRecord* l = TopLayer();
  return l != nullptr ? float(l->float_a) : kRequestDefaultFloat;
}
TARN_GUEST_FUNCTION(NativeGetRequestFloatA);

float NativeGetRequestFloatB() {
  const StateLayerRecord* l = TopLayer();
  return l != nullptr ? float(l->float_b) : kRequestDefaultFloat;
}
TARN_GUEST_FUNCTION(NativeGetRequestFloatB);

void NativeGetRequestPosition(uint32_t out) {
  const StateLayerRecord* l = TopLayer();
  // The whole block is checked before the first write, so out receives all three components or
  // none.
  if (l == nullptr || !orvix::console::GuestRangeInMemory("NativeGetRequestPosition", out, sizeof(l->vector),
                                                          orvix::memory::kProtectReadWrite)) {
    return;
  }
  for (uint32_t c = 0; c < 3; ++c) core::GuestRef<orvix::be<uint32_t>>(out + 4 * c) = uint32_t(l->vector[c]);
}
TARN_GUEST_FUNCTION(NativeGetRequestPosition);

uint32_t NativeGetRequestCount() {
  const uint32_t pool = Pool();
  const uint32_t object = CurrentObject();
  // StateHandlerOf is called only with a nonzero pool and object; a missing one counts as no
  // stack.
  const uint32_t handler = pool != 0 && object != 0 ? script::StateHandlerOf(pool, object) : 0;
  return handler != 0 ? core::GuestRef<script::StateHandlerRecord>(handler).depth : 0;
}
TARN_GUEST_FUNCTION(NativeGetRequestCount);

uint32_t NativeGetRequestKindAt(uint32_t n) {
  // Only the low byte of n counts: 256 reads the top layer and 258 the layer two below it.
  const uint8_t place = uint8_t(n);
  // With a count of 3, places 0 to 2 pass. A missing pool or object gives a count of 0, so this
  // also keeps those zeros from reaching StateLayerAt.
  if (place >= NativeGetRequestCount()) return kNoRequestKind;
  const uint32_t layer = script::StateLayerAt(Pool(), CurrentObject(), place);
  // The depth is a stored number, so the lookup can still find no layer at a place below it and
  // needs its own test.
  return layer != 0 ? uint8_t(core::GuestRef<StateLayerRecord>(layer).slot) : kNoRequestKind;
}
TARN_GUEST_FUNCTION(NativeGetRequestKindAt);

// Whether a layer exists is not tested here: StateLayerPop is called for an empty stack too.
void NativeEndRequest(uint32_t) {
  const uint32_t pool = Pool();
  const uint32_t object = CurrentObject();
  if (pool != 0 && object != 0) script::StateLayerPop(pool, object);
}
TARN_GUEST_FUNCTION(NativeEndRequest);

// Leaves the base layer in place, unlike repeated calls of NativeEndRequest, which has no such
// limit of its own.
void NativeClearRequests() {
  const uint32_t pool = Pool();
  const uint32_t object = CurrentObject();
  if (pool != 0 && object != 0) script::StateLayerPopToBase(pool, object);
}
TARN_GUEST_FUNCTION(NativeClearRequests);

}  // namespace tarn::natives
