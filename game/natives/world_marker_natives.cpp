/*
 * Keeps the current object's marker in the world's source table, finds the view that follows the
 * object, and packs two detail levels into one of its bytes. Markers are found by scanning the
 * table for the object's address, so a value can be set only after the object has been marked. The
 * detail natives share DetailLevel and differ in the table they pass and the nibble they replace.
 */
#include "game/natives/world_marker_natives.h"

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_services.h"
#include "game/script/script_vm.h"
#include "game/natives/current_object.h"
#include "game/render/renderer.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<DetailThresholds> g_detail_thresholds{"natives.detail_thresholds"};

namespace {

inline constexpr uint8_t kNearNibbleShift = 4;
inline constexpr uint8_t kNibbleMask = 0x0F;

app::WorldRecord& World(uint32_t world) { return core::GuestRef<app::WorldRecord>(world); }

// The current object's marker entry, or nullptr.
app::WorldSourceEntry* FindMarker(uint32_t world, uint32_t object) {
  const uint32_t count = app::WorldSourceEntryCount(world);
  for (uint32_t i = 0; i < count; ++i) {
    if (World(world).sources[i].object == object) return &World(world).sources[i];
  }
  return nullptr;
}

uint8_t DetailLevel(const orvix::be<float> (&table)[kDetailLevelCount], float distance) {
  // Comparing the inverse square avoids a square root. At distance 2, q is 0.25, so thresholds
  // starting 1, 0.5, 0.2 give level 2. The first match wins, so the order of the table matters.
  const float q = 1.0f / (distance * distance);
  for (uint8_t i = 0; i < kDetailLevelCount; ++i) {
    if (table[i] <= q) return i;
  }
  // Also reached for a NaN distance, as no comparison with it holds.
  return kDetailLevelCount - 1;
}

}  // namespace

void NativeWorldMarkObject(uint8_t enable) {
  const uint32_t object = CurrentObject();
  const uint32_t world = *app::kCurrentWorld;
  if (object == 0 || world == 0) return;
  if (enable == 0) {
    app::WorldKeyedEntryRemove(world, object);
    return;
  }
  // Marking twice adds no second entry and leaves a value set earlier as it is.
  if (FindMarker(world, object) != nullptr) return;
  const uint32_t count = app::WorldSourceEntryCount(world);
  if (count == app::kWorldSourceCount) {
    ORVIX_LOG_WARN(script::ScriptLog(), "the world's source table is full ({} entries): object {:08X} is not marked", count, object);
    return;
  }
  // The count is the index of the first free entry; raising it afterwards makes the new entry
  // visible to FindMarker.
  World(world).sources[count] = {object, kDefaultMarkerValue};
  World(world).source_count = int32_t(count + 1);
}
TARN_GUEST_FUNCTION(NativeWorldMarkObject);

void NativeWorldSetMarkerValue(float value) {
  const uint32_t object = CurrentObject();
  const uint32_t world = *app::kCurrentWorld;
  if (object == 0 || world == 0) return;
  // Without a marker the value is dropped, not kept for a later marking.
  if (app::WorldSourceEntry* marker = FindMarker(world, object)) marker->radius = value;
}
TARN_GUEST_FUNCTION(NativeWorldSetMarkerValue);

int32_t NativeWorldFindRecordIndex() {
  const uint32_t object = CurrentObject();
  const uint32_t world = *app::kCurrentWorld;
  if (object == 0 || world == 0) return -1;
  const core::ByteArray& slots = World(world).view_slots;
  if (slots.data == 0) return -1;
  const uint32_t transform = Object(object).transform;
  for (uint32_t n = 0; n < slots.count; ++n) {
    const uint32_t view = core::GuestRef<app::ViewSlotRecord>(slots.data + n * sizeof(app::ViewSlotRecord)).view;
    if (view == 0) continue;
    const uint32_t camera = core::GuestRef<render::ViewRecord>(view).render_record;
    // The match is by address: the view's camera must refer to the very transform the object uses,
    // not to an equal one.
    if (camera != 0 && core::GuestRef<render::ViewRenderRecord>(camera).inverse_target == transform) return int32_t(n);
  }
  return -1;
}
TARN_GUEST_FUNCTION(NativeWorldFindRecordIndex);

void NativeObjectSetNearDetail(float distance) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const uint8_t level = DetailLevel(g_detail_thresholds->near_table, distance);
  objects::GameObject& o = Object(object);
  // The low nibble, the far level, is kept. A level is at most 15 and fits: byte 0x37 with level 5
  // becomes 0x57.
  o.byte9 = uint8_t((o.byte9 & kNibbleMask) | (level << kNearNibbleShift));
}
TARN_GUEST_FUNCTION(NativeObjectSetNearDetail);

void NativeObjectSetFarDetail(float distance) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const uint8_t level = DetailLevel(g_detail_thresholds->far_table, distance);
  objects::GameObject& o = Object(object);
  // The near level in the high nibble is kept: 0x37 with level 5 becomes 0x35.
  o.byte9 = uint8_t((o.byte9 & ~kNibbleMask) | level);
}
TARN_GUEST_FUNCTION(NativeObjectSetFarDetail);

}  // namespace tarn::natives
