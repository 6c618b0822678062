/*
 * Each native posts a layer of one fixed kind, for kinds 0 to 14. It names only the arguments its
 * kind takes in a PostValues, whose defaults fill the rest, and Post checks the object and
 * position before pushing the layer onto the object's stack. The state lives in the layer pool, so
 * a refused post leaves the stack as it was.
 */
#include "game/natives/request_post_natives.h"

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/script/state_layers.h"
#include "orvix/console/guest_range.h"

namespace tarn::natives {

namespace {

// What a post fills beyond its kind, priority and parameter; the defaults are those of a kind that
// takes no such argument.
struct PostValues {
  // Member order matters: the natives fill this with designated initializers, which C++ requires
  // in declaration order.
  uint32_t value_a = 0;
  uint32_t value_b = 0;
  uint32_t position = 0;
  // -1 marks a float the kind does not supply, so a script that passes -1 itself looks the same as
  // one that passes none.
  float float_a = kRequestDefaultFloat;
  float float_b = kRequestDefaultFloat;
  uint32_t byte_a = kRequestDefaultByte;
  uint32_t byte_b = kRequestDefaultByte;
};

// A position that is not a whole Vec3 in guest memory posts nothing. The natives read their
// arguments by position: a float still holds the integer register of its position.
void Post(uint32_t kind, uint32_t object, uint32_t priority, uint32_t parameter, const PostValues& v) {
  const uint32_t pool = *script::g_state_layer_pool;
  // The object comes from the script, not from the current object, so it is checked here before
  // anything uses it.
  if (pool == 0 || ScriptObjectOrZero("NativePostRequest", object) == 0) return;
  // Position 0 means none was given and skips the range test. Any other address must cover a whole
  // Vec3, or the entire post is dropped, not just its position.
  if (v.position != 0 && !orvix::console::GuestRangeInMemory("NativePostRequest", v.position, sizeof(math::Vec3))) {
    return;
  }
  // Narrowing happens here for all kinds: priority and the two bytes keep their low 8 bits, the
  // parameter its low 16, so a parameter of 0x12345 is pushed as 0x2345.
  script::StateLayerPush(pool, object, kind, uint8_t(priority), v.value_a, v.value_b, v.position, v.float_a, v.float_b,
                         uint16_t(parameter), uint8_t(v.byte_a), uint8_t(v.byte_b));
}

}  // namespace

void NativePostRequestKind0(uint32_t object, uint32_t priority, uint32_t position, uint32_t value_b, float float_a,
                            uint32_t parameter) {
  // value_a and float_b are left out, so the layer carries 0 and -1 for them. Kinds 8 and 9 take
  // the same arguments.
  Post(0, object, priority, parameter, {.value_b = value_b, .position = position, .float_a = float_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind0);

void NativePostRequestKind1(uint32_t object, uint32_t priority, uint32_t value_a, float float_b, uint32_t parameter) {
  // The float goes to float_b here, while kind 5 with the same parameter types fills float_a.
  // Kinds 3 and 6 follow this one.
  Post(1, object, priority, parameter, {.value_a = value_a, .float_b = float_b});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind1);

void NativePostRequestKind2(uint32_t object, uint32_t priority, uint32_t position, float float_b, uint32_t parameter) {
  Post(2, object, priority, parameter, {.position = position, .float_b = float_b});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind2);

void NativePostRequestKind3(uint32_t object, uint32_t priority, uint32_t value_a, float float_b, uint32_t parameter) {
  Post(3, object, priority, parameter, {.value_a = value_a, .float_b = float_b});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind3);

// The first float of the script is float B, the second float A.
void NativePostRequestKind4(uint32_t object, uint32_t priority, uint32_t position, float float_b, float float_a,
                            uint32_t parameter) {
  // The initializers follow the struct's order, not the script's. They match by name, so float_b
  // still receives the script's first float.
  Post(4, object, priority, parameter, {.position = position, .float_a = float_a, .float_b = float_b});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind4);

void NativePostRequestKind5(uint32_t object, uint32_t priority, uint32_t value_a, float float_a, uint32_t parameter) {
  // Same shape as kinds 1, 3 and 6 except for the float's slot: this value lands in float_a, and
  // float_b stays at -1.
  Post(5, object, priority, parameter, {.value_a = value_a, .float_a = float_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind5);

void NativePostRequestKind6(uint32_t object, uint32_t priority, uint32_t value_a, float float_b, uint32_t parameter) {
  Post(6, object, priority, parameter, {.value_a = value_a, .float_b = float_b});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind6);

void NativePostRequestKind7(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter) {
  // Takes no position or float, so only byte_a departs from the defaults and byte_b stays 255.
  // Kinds 12, 13 and 14 do the same.
  Post(7, object, priority, parameter, {.byte_a = byte_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind7);

void NativePostRequestKind8(uint32_t object, uint32_t priority, uint32_t position, uint32_t value_b, float float_a,
                            uint32_t parameter) {
  Post(8, object, priority, parameter, {.value_b = value_b, .position = position, .float_a = float_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind8);

void NativePostRequestKind9(uint32_t object, uint32_t priority, uint32_t position, uint32_t value_b, float float_a,
                            uint32_t parameter) {
  Post(9, object, priority, parameter, {.value_b = value_b, .position = position, .float_a = float_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind9);

void NativePostRequestKind10(uint32_t object, uint32_t priority, uint32_t value_a, uint32_t parameter) {
  // The shortest form with a full word: value_a is passed on uncut, unlike the byte arguments.
  Post(10, object, priority, parameter, {.value_a = value_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind10);

void NativePostRequestKind11(uint32_t object, uint32_t priority, uint32_t byte_b, uint32_t parameter) {
  // The one kind that fills byte_b; byte_a stays 255. Written as byte_a it would still compile,
  // but the value would reach the wrong field.
  Post(11, object, priority, parameter, {.byte_b = byte_b});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind11);

void NativePostRequestKind12(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter) {
  Post(12, object, priority, parameter, {.byte_a = byte_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind12);

void NativePostRequestKind13(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter) {
  Post(13, object, priority, parameter, {.byte_a = byte_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind13);

// The last kind. The parameter comes right after the byte, as both are plain integers a swap would
// go unnoticed by the compiler.
void NativePostRequestKind14(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter) {
  Post(14, object, priority, parameter, {.byte_a = byte_a});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostRequestKind14);

}  // namespace tarn::natives
