/*
 * Turns a number or string passed by a script into widened guest text and hands it to a
 * DescService that makes a text object or changes one. Numbers are first printed into a buffer on
 * the guest stack; strings are read where they lie and released after the service has run. Both
 * routes meet in CallWithWideText, whose target is a result word when creating and the current
 * object itself when rebinding. The exported natives only choose the route, the service and the
 * box size.
 */
#include "game/natives/object_create_natives.h"

#include <string>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/current_object.h"
#include "game/physics/object_create.h"
#include "game/render/text_mesh.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/number_text.h"

namespace tarn::natives {

void CallWithWideText(DescService service, uint32_t target, uint32_t name, int32_t a, int32_t b, float f1, float f2,
                      float f3, uint8_t style, uint32_t style_values) {
  const std::string narrow = render::TextRead8(name, render::kTextMaxCharacters + 1);
  // Two bytes per character plus a terminator: the text "42" takes 2 * (2 + 1) = 6 bytes, holding
  // 0x0034, 0x0032 and 0x0000.
  const uint32_t wide = core::NewLocked(uint32_t(2 * (narrow.size() + 1)));
  if (wide == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no room to widen a text of {} characters", narrow.size());
  } else {
    // Runs one step past the last character to write the terminator. The cast to uint8_t keeps a
    // byte such as 0xE9 at 0x00E9, where a signed char would extend to 0xFFE9.
    for (size_t i = 0; i <= narrow.size(); ++i) {
      core::GuestRef<orvix::be<uint16_t>>(wide + uint32_t(2 * i)) = i < narrow.size() ? uint8_t(narrow[i]) : 0u;
    }
  }
  // Reached with wide 0 as well, so the service runs once on either path. The cast of b keeps its
  // bits: -1 arrives as 0xFFFFFFFF.
  service(target, wide, a, uint32_t(b), f1, f2, f3, style, style_values);
  // The block has to outlast the service call, which is given its address.
  if (wide != 0) core::HeapFreeLocked(wide);
}

namespace {

// The natives give no style.
constexpr uint8_t kNoStyle = 0;

struct NumberText {
  char text[orvix::console::kItoaTextBound];
};

// The services return nothing and write the new object through a guest address, so the result
// needs a word on the guest stack. It starts at 0, which is what the caller gets when the service
// leaves it alone.
uint32_t Create(DescService service, uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  bridge::GuestStackFrame frame;
  auto result = frame.Local<orvix::be<uint32_t>>();
  *result = 0;
  CallWithWideText(service, result.address(), name, a, b, f1, f2, f3, kNoStyle, 0);
  return *result;
}

// The digits live in this function's frame, which stays open until Create has returned. They are
// no pool string, so nothing is released here, unlike in CreateByName.
uint32_t CreateById(int32_t id, int32_t a, int32_t b, float f1, float f2, float f3) {
  bridge::GuestStackFrame frame;
  auto text = frame.Local<NumberText>();
  const uint32_t name = orvix::console::GuestItoa(id, text.address(), 10);
  return Create(physics::TextObjectCreateA, name, a, b, f1, f2, f3);
}

// The release comes last because Create still reads the characters at name.
uint32_t CreateByName(DescService service, uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  const uint32_t object = Create(service, name, a, b, f1, f2, f3);
  script::StringTempRelease(name);
  return object;
}

void Rebind(DescService service, uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  if (const uint32_t object = CurrentObject(); object != 0) {
    CallWithWideText(service, object, name, a, b, f1, f2, f3, kNoStyle, 0);
  }
}

void RebindById(int32_t id, int32_t a, int32_t b, float f1, float f2, float f3) {
  bridge::GuestStackFrame frame;
  auto text = frame.Local<NumberText>();
  const uint32_t name = orvix::console::GuestItoa(id, text.address(), 10);
  Rebind(physics::TextObjectSetTextA, name, a, b, f1, f2, f3);
}

// The release stands outside Rebind's test for a current object, so the string goes back to the
// pool even when no service was called.
void RebindByName(DescService service, uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  Rebind(service, name, a, b, f1, f2, f3);
  script::StringTempRelease(name);
}

}  // namespace

// The single float is the scale: f = 1.5 reaches the service as scale 1.5, width 0 and height 0.
uint32_t NativeCreateObjectById(int32_t id, int32_t a, int32_t b, float f) {
  return CreateById(id, a, b, f, kDefaultBoxSize, kDefaultBoxSize);
}
TARN_GUEST_FUNCTION(NativeCreateObjectById);

uint32_t NativeCreateObjectById3(int32_t id, int32_t a, int32_t b, float f1, float f2, float f3) {
  return CreateById(id, a, b, f1, f2, f3);
}
TARN_GUEST_FUNCTION(NativeCreateObjectById3);

uint32_t NativeCreateObjectByName(uint32_t name, int32_t a, int32_t b, float f) {
  return CreateByName(physics::TextObjectCreateA, name, a, b, f, kDefaultBoxSize, kDefaultBoxSize);
}
TARN_GUEST_FUNCTION(NativeCreateObjectByName);

uint32_t NativeCreateObjectByNameB(uint32_t name, int32_t a, int32_t b, float f) {
  return CreateByName(physics::TextObjectCreateB, name, a, b, f, kDefaultBoxSize, kDefaultBoxSize);
}
TARN_GUEST_FUNCTION(NativeCreateObjectByNameB);

uint32_t NativeCreateObjectByName3(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  return CreateByName(physics::TextObjectCreateA, name, a, b, f1, f2, f3);
}
TARN_GUEST_FUNCTION(NativeCreateObjectByName3);

uint32_t NativeCreateObjectByName3B(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  return CreateByName(physics::TextObjectCreateB, name, a, b, f1, f2, f3);
}
TARN_GUEST_FUNCTION(NativeCreateObjectByName3B);

void NativeRebindObjectById(int32_t id, int32_t a, int32_t b, float f) {
  RebindById(id, a, b, f, kDefaultBoxSize, kDefaultBoxSize);
}
TARN_GUEST_FUNCTION(NativeRebindObjectById);

void NativeRebindObjectById3(int32_t id, int32_t a, int32_t b, float f1, float f2, float f3) {
  RebindById(id, a, b, f1, f2, f3);
}
TARN_GUEST_FUNCTION(NativeRebindObjectById3);

void NativeRebindObjectByName(uint32_t name, int32_t a, int32_t b, float f) {
  RebindByName(physics::TextObjectSetTextA, name, a, b, f, kDefaultBoxSize, kDefaultBoxSize);
}
TARN_GUEST_FUNCTION(NativeRebindObjectByName);

void NativeRebindObjectByNameB(uint32_t name, int32_t a, int32_t b, float f) {
  RebindByName(physics::TextObjectSetTextB, name, a, b, f, kDefaultBoxSize, kDefaultBoxSize);
}
TARN_GUEST_FUNCTION(NativeRebindObjectByNameB);

void NativeRebindObjectByName3(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  RebindByName(physics::TextObjectSetTextA, name, a, b, f1, f2, f3);
}
TARN_GUEST_FUNCTION(NativeRebindObjectByName3);

void NativeRebindObjectByName3B(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3) {
  RebindByName(physics::TextObjectSetTextB, name, a, b, f1, f2, f3);
}
TARN_GUEST_FUNCTION(NativeRebindObjectByName3B);

}  // namespace tarn::natives
