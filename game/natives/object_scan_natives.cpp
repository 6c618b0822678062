#include "game/natives/object_scan_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"

namespace tarn::natives {
namespace {

using app::WorldListRecord;

inline constexpr uint8_t kNotListed = 0xFF;

// The placed-object list of the current world, or null.
const WorldListRecord* PlacedList() {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 ? &core::GuestRef<app::WorldRecord>(world).placed_list : nullptr;
}
// The entries a walk may read: the count, kept within the capacity and 0 without storage.
uint32_t Readable(const WorldListRecord& l) { return l.data == 0 ? 0u : std::min<uint32_t>(l.count, l.capacity); }
uint32_t EntryObject(const WorldListRecord& l, uint32_t i) {
  return core::GuestRef<app::WorldListPair>(l.data + i * uint32_t(sizeof(app::WorldListPair))).object;
}

// Whether the object's component set lists the script's target descriptor.
bool Matches(uint32_t object) {
  const objects::GameObject& o = Object(object);
  if ((o.type & objects::ObjectTypeBits::kComponentSet) == 0 || o.ext == 0) return false;
  const uint32_t set = core::GuestRef<objects::ObjectExtension>(o.ext).component_set;
  const uint32_t vm = *script::kGameSingleton;
  if (set == 0 || vm == 0) return false;
  return script::ByteListIndexOf(set, core::GuestRef<script::ScriptVm>(vm).target_descriptor) != kNotListed;
}

}  // namespace

uint32_t NativeBeginObjectScan() { return kScanStartAt; }
TARN_GUEST_FUNCTION(NativeBeginObjectScan, 820FD480);

uint32_t NativeNextScanObject(uint32_t cursor) {
  if (cursor & kScanFinished) return cursor;
  const uint32_t start = (cursor & kScanStartAt) ? (cursor & kScanIndexMask) : cursor + 1;
  if (const WorldListRecord* l = PlacedList()) {
    const uint32_t count = Readable(*l);
    for (uint32_t i = start; i < count; ++i) {
      const uint32_t object = EntryObject(*l, i);
      if (object != 0 && (object & app::kWorldListTag) == 0 && Matches(object)) return i;
    }
  }
  return start | kScanFinished;
}
TARN_GUEST_FUNCTION(NativeNextScanObject, 820FD4F0);

uint32_t NativeGetScanObject(uint32_t cursor) {
  const WorldListRecord* l = PlacedList();
  if ((cursor & kScanFinished) || l == nullptr || cursor >= Readable(*l)) return 0;
  const uint32_t object = EntryObject(*l, cursor);
  return (object & app::kWorldListTag) != 0 ? 0u : object;
}
TARN_GUEST_FUNCTION(NativeGetScanObject, 820FD488);

uint32_t NativeEndObjectScan(uint32_t cursor) {
  if (cursor & kScanFinished) return cursor;
  if (cursor & kScanStartAt) return (cursor & kScanIndexMask) | kScanFinished;
  return (cursor + 1) | kScanFinished;
}
TARN_GUEST_FUNCTION(NativeEndObjectScan, 820FD4C8);

}  // namespace tarn::natives
