/*
 * Empties a world section record: its view is deleted first, then its lists are walked and their
 * objects released. An object's id is dropped before the release because it is read through the
 * object's own anim record. List data and counts stay as they were, so a second call before the
 * owner resets them would release the same objects again.
 */
#include "game/physics/section_release.h"

#include "game/app/world_record.h"
#include "game/characters/anim_playback.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/physics/object_id_list.h"
#include "game/render/view_record.h"

namespace tarn::physics {

namespace {

using app::ViewSlotRecord;
using app::WorldListRecord;

// Bytes of an entry of list k: the first list holds pairs.
uint32_t EntrySize(uint32_t k) { return k == 0 ? uint32_t(sizeof(app::WorldListPair)) : 4u; }

// Drops the object's id from the global object id list when the object is listed there.
void ObjectIdLeave(uint32_t object) {
  const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  if (!(o.type & objects::ObjectTypeBits::kAnimation) || o.anim == 0) return;
  const uint32_t id = core::GuestRef<characters::AnimRecord>(o.anim).id;
  if (id != 0) RemoveFromIdList(g_object_id_list.address(), id);
}

void ReleaseListObjects(const WorldListRecord& list, uint32_t entry_size) {
  if (list.data == 0) return;
  // A count above the capacity is cut to it: count 12 with capacity 8 walks 8 entries.
  const uint32_t count = list.count <= list.capacity ? uint32_t(list.count) : uint32_t(list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    // The object is an entry's first word, so the rest of a pair is skipped.
    const uint32_t object = core::GuestRef<orvix::be<uint32_t>>(list.data + i * entry_size);
    if (object == 0 || (object & app::kWorldListTag) != 0) continue;
    ObjectIdLeave(object);
    objects::GameObjectRelease(object, 0);
  }
}

}  // namespace

void WorldSectionReleaseObjects(uint32_t record) {
  ViewSlotRecord& r = core::GuestRef<ViewSlotRecord>(record);
  if (const uint32_t view = r.view; view != 0) {
    render::ViewDelete(view);
    // Cleared so that a repeated call does not delete the view twice.
    r.view = 0;
  }
  for (uint32_t k = 0; k < app::kViewSlotListCount; ++k) ReleaseListObjects(r.lists[k], EntrySize(k));
}

}  // namespace tarn::physics
