#include "game/natives/object_mask_natives.h"

#include "bridge/guest_function.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

uint16_t ObjectMask(uint32_t object) {
  if (!GuestReadable(object, sizeof(areas::AreaObject))) return 0;
  return GuestRef<areas::AreaObject>(object).query_mask;
}

}  // namespace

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

}  // namespace tarn::natives
