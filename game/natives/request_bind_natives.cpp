/*
 * Fifteen thin natives, for kinds 0 to 14, that differ only in the kind number they hand to one
 * shared Bind. Bind gathers what the script does not pass, namely the layer pool, the current
 * object and the running target's descriptor, and forwards everything to StateHandlerBind. The
 * binding itself lives in the pool's records; nothing is kept here.
 */
#include "game/natives/request_bind_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/script/script_vm.h"
#include "game/script/state_layers.h"

namespace tarn::natives {

namespace {

// The three state arguments share one integer type, so a swapped order compiles silently. It must
// stay state, start, end from the native down to StateHandlerBind.
void Bind(uint32_t kind, uint32_t state, uint32_t start, uint32_t end) {
  const uint32_t pool = *script::g_state_layer_pool;
  const uint32_t vm = *script::kGameSingleton;
  const uint32_t object = CurrentObject();
  // Without a pool, a script machine or a current object the call does nothing, and the script
  // gets no sign of it. The vm test must come before the read below.
  if (pool == 0 || vm == 0 || object == 0) return;
  // Taken from the machine at the time of the call, so the same native binds a different
  // descriptor when another target is current.
  const uint32_t descriptor = core::GuestRef<script::ScriptVm>(vm).target_descriptor;
  // Script words are cut to their low byte: 256 would arrive as state 0.
  script::StateHandlerBind(pool, object, descriptor, kind, uint8_t(state), uint8_t(start), uint8_t(end));
}

}  // namespace

// The kind is fixed by the native's name and literal, and the two have to agree for each of them.
void NativeBindRequestKind0(uint32_t state, uint32_t start, uint32_t end) { Bind(0, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind0);

void NativeBindRequestKind1(uint32_t state, uint32_t start, uint32_t end) { Bind(1, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind1);

void NativeBindRequestKind2(uint32_t state, uint32_t start, uint32_t end) { Bind(2, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind2);

void NativeBindRequestKind3(uint32_t state, uint32_t start, uint32_t end) { Bind(3, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind3);

void NativeBindRequestKind4(uint32_t state, uint32_t start, uint32_t end) { Bind(4, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind4);

void NativeBindRequestKind5(uint32_t state, uint32_t start, uint32_t end) { Bind(5, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind5);

void NativeBindRequestKind6(uint32_t state, uint32_t start, uint32_t end) { Bind(6, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind6);

void NativeBindRequestKind7(uint32_t state, uint32_t start, uint32_t end) { Bind(7, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind7);

void NativeBindRequestKind8(uint32_t state, uint32_t start, uint32_t end) { Bind(8, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind8);

void NativeBindRequestKind9(uint32_t state, uint32_t start, uint32_t end) { Bind(9, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind9);

void NativeBindRequestKind10(uint32_t state, uint32_t start, uint32_t end) { Bind(10, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind10);

void NativeBindRequestKind11(uint32_t state, uint32_t start, uint32_t end) { Bind(11, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind11);

void NativeBindRequestKind12(uint32_t state, uint32_t start, uint32_t end) { Bind(12, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind12);

void NativeBindRequestKind13(uint32_t state, uint32_t start, uint32_t end) { Bind(13, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind13);

void NativeBindRequestKind14(uint32_t state, uint32_t start, uint32_t end) { Bind(14, state, start, end); }
TARN_GUEST_FUNCTION(NativeBindRequestKind14);

}  // namespace tarn::natives
