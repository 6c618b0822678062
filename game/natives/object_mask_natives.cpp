/*
 * Answers script questions about an object's area masks and keeps the two script flag words in its
 * extension. The mask natives check that the whole guest record is readable before they touch it.
 * The flag natives go through FlagsToRead or FlagsToWrite, which turn the script's address into an
 * extension or null, and pass their own name along for the log.
 */
#include "game/natives/object_mask_natives.h"

#include "bridge/guest_function.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

// The check covers the full AreaObject and not just the mask, so an address near the end of
// readable memory gives 0 even if the mask itself could be read.
uint16_t ObjectMask(uint32_t object) {
  if (!GuestReadable(object, sizeof(areas::AreaObject))) return 0;
  return GuestRef<areas::AreaObject>(object).query_mask;
}

using objects::GameObject;
using objects::ObjectExtension;

// The extension of an object a script reads flags of; null when it has none (or is no object).
const ObjectExtension* FlagsToRead(const char* native, uint32_t object) {
  // From here on object is the checked address, 0 when the script's value was refused.
  object = ScriptObjectOrZero(native, object);
  if (object == 0 || Object(object).ext == 0) return nullptr;
  return &GuestRef<ObjectExtension>(Object(object).ext);
}

// The extension of an object a script writes flags of; null, logged, for an address whose object
// has no extension or whose extension may not be written.
ObjectExtension* FlagsToWrite(const char* native, uint32_t object) {
  object = ScriptObjectOrZero(native, object);
  if (object == 0) return nullptr;
  // Stricter than the read path, which tests only for a non-zero extension address. The refusal
  // below is for a live object with no usable extension; an address that is no object has already
  // returned.
  ObjectExtension* e = core::GuestRecordOrNull<ObjectExtension>(Object(object).ext);
  if (e == nullptr) RefuseScriptAddress(native, object);
  return e;
}

uint32_t FlagsA(const char* native, uint32_t object) {
  const ObjectExtension* e = FlagsToRead(native, object);
  return e != nullptr ? uint32_t(e->script_flags_a) : 0u;
}

uint32_t FlagsB(const char* native, uint32_t object) {
  const ObjectExtension* e = FlagsToRead(native, object);
  return e != nullptr ? uint32_t(e->script_flags_b) : 0u;
}

}  // namespace

// Two steps: the owner link gives the record's address, and the mask is that record's area_id. A
// missing link fails the readability test and ends as 0.
uint32_t NativeGetLinkMask(uint32_t object) {
  const uint32_t record = objects::GetOwnerLinkChecked(object);
  if (!GuestReadable(record, sizeof(areas::TableRecord))) return 0;
  return GuestRef<areas::TableRecord>(record).area_id;
}
TARN_GUEST_FUNCTION(NativeGetLinkMask);

uint32_t NativeGetObjectMask(uint32_t object) { return ObjectMask(object); }
TARN_GUEST_FUNCTION(NativeGetObjectMask);

uint32_t NativeTestObjectMask(uint32_t object, uint16_t bits) { return (ObjectMask(object) & bits) != 0 ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeTestObjectMask);

// Replaces the whole word; NativeChangeObjectFlags is the one that keeps the bits it is not told
// about.
void NativeSetObjectFlags(uint32_t object, uint32_t flags) {
  if (ObjectExtension* e = FlagsToWrite("NativeSetObjectFlags", object)) e->script_flags_a = flags;
}
TARN_GUEST_FUNCTION(NativeSetObjectFlags);

void NativeChangeObjectFlags(uint32_t object, uint32_t set, uint32_t clear) {
  if (ObjectExtension* e = FlagsToWrite("NativeChangeObjectFlags", object)) {
    // With flags 0x6, set 0x1 and clear 0x3 this gives (0x6 & ~0x3) | 0x1 = 0x5.
    e->script_flags_a = (uint32_t(e->script_flags_a) & ~clear) | set;
  }
}
TARN_GUEST_FUNCTION(NativeChangeObjectFlags);

uint32_t NativeGetObjectFlags(uint32_t object) { return FlagsA("NativeGetObjectFlags", object); }
TARN_GUEST_FUNCTION(NativeGetObjectFlags);

uint32_t NativeGetObjectFlags2(uint32_t object) { return FlagsB("NativeGetObjectFlags2", object); }
TARN_GUEST_FUNCTION(NativeGetObjectFlags2);

uint32_t NativeTestObjectFlags(uint32_t object, uint32_t bits) {
  return (FlagsA("NativeTestObjectFlags", object) & bits) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeTestObjectFlags);

uint32_t NativeTestObjectFlags2(uint32_t object, uint32_t bits) {
  return (FlagsB("NativeTestObjectFlags2", object) & bits) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeTestObjectFlags2);

}  // namespace tarn::natives
