/*
 * Passes a text and the stored creation parameters to one of four text services, through one
 * shared path for creating and one for the current object. The parameters are read at the moment
 * of the call and not reset here, so a script sets them beforehand and later calls use them again.
 */
#include "game/natives/create_desc_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/create_param_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/object_create_natives.h"
#include "game/objects/object_services.h"
#include "game/physics/object_create.h"
#include "game/script/string_cell_pool.h"

namespace tarn::natives {
namespace {

uint32_t StyleValuesAddress() {
  return kObjectCreateParams.address() + uint32_t(offsetof(ObjectCreateParams, style_values));
}

// What target means depends on the service: a creating one gets the address of a result word, a
// text-setting one the object itself. The style values go as an address into the block.
void CallWithParams(DescService service, uint32_t target, uint32_t name) {
  const ObjectCreateParams& p = *kObjectCreateParams;
  CallWithWideText(service, target, name, p.font_id, p.flags, p.scale, p.width, p.height, p.style, StyleValuesAddress());
}

uint32_t Create(DescService service, uint32_t name) {
  bridge::GuestStackFrame frame;
  auto result = frame.Local<orvix::be<uint32_t>>();
  *result = 0;
  // The word is 0 beforehand, so a service that writes no object reads as none made.
  CallWithParams(service, result.address(), name);
  const uint32_t object = *result;
  if (object != 0) objects::GameObjectApplyTypeWord(object, Object(object).type | objects::ObjectTypeBits::kBoundsBox);
  // Comes after the service call, which still needs the text, and also runs when no object was
  // made.
  script::StringTempRelease(name);
  return object;
}

void Rebuild(DescService service, uint32_t name) {
  if (const uint32_t object = CurrentObject(); object != 0) CallWithParams(service, object, name);
  script::StringTempRelease(name);
}

}  // namespace

uint32_t NativeCreateObjectA(uint32_t name) { return Create(physics::TextObjectCreateA, name); }
TARN_GUEST_FUNCTION(NativeCreateObjectA, 821038E0);

uint32_t NativeCreateObjectB(uint32_t name) { return Create(physics::TextObjectCreateB, name); }
TARN_GUEST_FUNCTION(NativeCreateObjectB, 82103980);

void NativeRebuildCurrentObjectA(uint32_t name) { Rebuild(physics::TextObjectSetTextA, name); }
TARN_GUEST_FUNCTION(NativeRebuildCurrentObjectA, 82103A20);

void NativeRebuildCurrentObjectB(uint32_t name) { Rebuild(physics::TextObjectSetTextB, name); }
TARN_GUEST_FUNCTION(NativeRebuildCurrentObjectB, 82103AA0);

}  // namespace tarn::natives
