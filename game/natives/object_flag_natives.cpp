/*
 * Reads and changes three words of the current object: type, flag byte and state. The setters
 * share one rule, clear first and then set, so a bit named in both masks ends up set; they differ
 * in how the result is stored, since type and state go through object services and the flag byte
 * is written directly. The testers answer 1 for any shared bit, and 0 for an empty mask or without
 * a current object.
 */
#include "game/natives/object_flag_natives.h"

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"

namespace tarn::natives {

using objects::GameObject;
using objects::ObjectFlagBits;

void NativeObjectApplyTypeBits(uint32_t set, uint32_t clear) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  objects::GameObjectApplyTypeWord(object, (Object(object).type & ~clear) | set);
}
TARN_GUEST_FUNCTION(NativeObjectApplyTypeBits);

uint32_t NativeObjectTestTypeBits(uint32_t mask) {
  const uint32_t object = CurrentObject();
  return object != 0 && (Object(object).type & mask) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeObjectTestTypeBits);

void NativeObjectSetFlagByte(uint8_t set, uint8_t clear) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // Widened before the store, so 0x10 also wins over clear: flags 0x01 with set 0x08 and clear
  // 0x11 become 0x18.
  if (set & ObjectFlagBits::kMarked) set |= ObjectFlagBits::kMarkedToo;
  GameObject& o = Object(object);
  // The frame's sound emitter job reads the byte while the script job runs: one whole store.
  orvix::store_shared<uint8_t>(&o.flags8, uint8_t((o.flags8 & ~clear) | set));
}
TARN_GUEST_FUNCTION(NativeObjectSetFlagByte);

uint32_t NativeObjectTestFlagByte(uint8_t mask) {
  const uint32_t object = CurrentObject();
  return object != 0 && (Object(object).flags8 & mask) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeObjectTestFlagByte);

void NativeObjectSetStateFlags(uint16_t set, uint16_t clear) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // Taken before the setter overwrites it, because the world is told the previous state.
  const uint16_t old = Object(object).state;
  objects::SetObjectFlags(object, uint16_t((old & ~clear) | set));
  app::ObjectStateChanged(*app::kCurrentWorld, object, old, 1);
}
TARN_GUEST_FUNCTION(NativeObjectSetStateFlags);

uint32_t NativeObjectTestStateFlags(uint16_t mask) {
  const uint32_t object = CurrentObject();
  return object != 0 && (Object(object).state & mask) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeObjectTestStateFlags);

uint32_t NativeGetCurrentObject() { return CurrentObjectWord(); }
TARN_GUEST_FUNCTION(NativeGetCurrentObject);

}  // namespace tarn::natives
