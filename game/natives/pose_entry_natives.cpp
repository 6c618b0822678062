/*
 * Appends entries to the list in a render object's pose record and tells how many more fit. An
 * append creates the record if needed, refuses a full list, grows the storage, and only then fills
 * the slot and raises the count.
 */
#include "game/natives/pose_entry_natives.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "orvix/log.h"

namespace tarn::natives {

using core::GuestRef;

namespace {

render::PoseRecord* PoseOf(uint32_t object) {
  const uint32_t record = GuestRef<render::RenderObject>(object).pose;
  return record != 0 ? &GuestRef<render::PoseRecord>(record) : nullptr;
}

}  // namespace

uint32_t RenderPoseEntryRoom(uint32_t object) {
  // An object without a pose record has room for the full 127 entries, since an append would
  // create the record. A count of 120 leaves 7, and a count of 127 or more leaves 0 instead of
  // wrapping round.
  const render::PoseRecord* p = PoseOf(object);
  const uint32_t used = p != nullptr ? uint32_t(p->unit_count) : 0u;
  return used < kPoseEntriesMost ? kPoseEntriesMost - used : 0u;
}

bool RenderPoseEntryAppend(uint32_t object, const scene::BlendRecord& entry) {
  render::RenderObject& o = GuestRef<render::RenderObject>(object);
  if (o.pose == 0) render::ObjectListUpdate(object, o.flags | render::RenderObjectFlags::kPose);
  // Read again because the update above may just have set it; still 0 means that no record could
  // be made.
  const uint32_t record = GuestRef<render::RenderObject>(object).pose;
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "pose entries: render object {:08X} has no pose record", object);
    return false;
  }
  const uint8_t count = GuestRef<render::PoseRecord>(record).unit_count;
  if (count >= kPoseEntriesMost) {
    ORVIX_LOG_ERROR(core::CoreLog(), "pose entries: render object {:08X} holds {}, entry refused", object, count);
    return false;
  }
  if (count >= GuestRef<render::PoseRecord>(record).unit_capacity) render::PoseUnitsGrow(record);
  // The units address and capacity are read after the growth, which may have changed both.
  render::PoseRecord& p = GuestRef<render::PoseRecord>(record);
  if (p.units == 0 || count >= p.unit_capacity) return false;  // the grow logged it
  // The second and fourth bytes belong to the render side: they are left as they are.
  scene::BlendRecord& slot = GuestRef<scene::BlendRecord>(p.units + uint32_t(count) * render::kPoseUnitSize);
  slot.a = entry.a;
  slot.c = entry.c;
  slot.weight = entry.weight;
  // Raised last, once the slot is filled. It cannot wrap, as count is at most 126 here.
  p.unit_count = uint8_t(count + 1);
  return true;
}

void RenderPoseEntryHeaderAdd(uint32_t object, uint8_t part, uint8_t pairs) {
  scene::BlendRecord header;
  header.a = part;
  header.c = pairs;
  // The result is dropped, so the caller does not learn of a refused header; RenderPoseEntryRoom
  // can be asked beforehand.
  RenderPoseEntryAppend(object, header);
}
TARN_GUEST_FUNCTION(RenderPoseEntryHeaderAdd);

}  // namespace tarn::natives
