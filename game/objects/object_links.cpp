/*
 * Keeps an object's list of linked partners in step with the bounds manager and mirrors the
 * light-carrying ones onto its render object. BoundsManagerRefile drives a full rebuild: it
 * empties the list through ObjectLinksClear, then offers the partners whose pair state is
 * kBoundsFullPair to ObjectLinkAdd, which filters them by type bits. ObjectLinkRemove undoes a
 * single link. Links are one-way: a call changes a's list and leaves b's alone.
 */
#include "game/objects/object_links.h"

#include <algorithm>

#include "game/areas/link_tables.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"

namespace tarn::objects {

namespace {

using core::GuestRef;
using Bits = ObjectTypeBits;

inline constexpr uint8_t kAreaObjectKind = 1;     // GameObject::kind of an area corner object
inline constexpr uint8_t kKeptLightKind = 3;      // directional lights stay attached
inline constexpr uint32_t kRenderListBits = Bits::kRenderObject | Bits::kAttachable;

const GameObject& O(uint32_t object) { return GuestRef<GameObject>(object); }
bool HasAll(uint32_t object, uint32_t bits) { return (O(object).type & bits) == bits; }

uint32_t LoadedRecordOf(uint32_t object) {
  const uint32_t ext = O(object).ext;
  return ext != 0 ? uint32_t(GuestRef<ObjectExtension>(ext).loaded_record) : 0;
}

// b is the first corner of the counted record that holds it and owns its area.
bool IsAreaOwnerCorner(uint32_t b) {
  const GameObject& o = O(b);
  if (o.kind != kAreaObjectKind || o.ext == 0) return false;
  const uint32_t record = GuestRef<ObjectExtension>(o.ext).counted_record;
  if (record == 0) return false;
  const areas::LinkTable& t = GuestRef<areas::LinkTable>(record);
  if ((t.flags & areas::LinkTableBits::kOwnArea) == 0 || t.edges.count == 0) return false;
  // Edge entries are addresses: the first is followed to its EdgeRecord, whose end has to be b. A
  // corner that is only the end of the second or third edge fails, so one corner stands for the
  // whole area.
  const uint32_t first = GuestRef<be<uint32_t>>(t.edges.data);
  return first != 0 && GuestRef<areas::EdgeRecord>(first).end == b;
}

bool LinkWanted(uint32_t a, uint32_t b) {
  if (HasAll(a, kRenderListBits) && HasAll(b, Bits::kLoadedRecord)) return true;
  return HasAll(a, Bits::kAreaQuery) && IsAreaOwnerCorner(b);
}

}  // namespace

void ObjectLinkAdd(uint32_t a, uint32_t b) {
  if (!LinkWanted(a, b)) return;
  const uint32_t ext = O(a).ext;
  if (ext == 0) return;
  const bool wide = (O(a).flags11 & kObjectLinksWide) != 0;
  const uint32_t cap = wide ? kObjectLinksWideCap : kObjectLinksCap;
  const uint32_t step = wide ? kObjectLinksWideStep : kObjectLinksStep;
  ObjectExtension& e = GuestRef<ObjectExtension>(ext);
  const uint32_t count = e.object_count;
  if (count >= cap) return;
  // Growth goes one step at a time and is clamped to the cap. A normal list of 8 grows to 16 (64
  // bytes) and one of 248 to 255, not 256; a wide list goes from 8 to 40 and from 488 to 511.
  if (e.object_capacity <= count) {
    const uint32_t capacity = std::min<uint32_t>(cap, uint32_t(e.object_capacity) + step);
    const uint32_t array = core::HeapReallocLocked(e.object_array, capacity * 4);
    // Nothing is stored on failure: array, capacity and count keep their values, and b is neither
    // listed nor attached.
    if (array == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ObjectLinkAdd: no room for {} links of {:08X}", capacity, a);
      return;
    }
    ObjectExtension& grown = GuestRef<ObjectExtension>(ext);
    grown.object_array = array;
    grown.object_capacity = uint16_t(capacity);
  }
  ObjectExtension& g = GuestRef<ObjectExtension>(ext);
  GuestRef<be<uint32_t>>(g.object_array + 4 * count) = b;
  g.object_count = uint16_t(count + 1);
  // LinkWanted also lets area links through; those are only listed, with no light to attach.
  if (HasAll(a, kRenderListBits) && HasAll(b, Bits::kLoadedRecord)) {
    render::ObjectAttach(O(a).render, LoadedRecordOf(b), a);
  }
}

void ObjectLinkRemove(uint32_t a, uint32_t b) {
  const uint32_t ext = O(a).ext;
  if (ext == 0) return;
  ObjectExtension& e = GuestRef<ObjectExtension>(ext);
  const uint32_t count = std::min(e.object_count, e.object_capacity);
  if (count == 0) return;
  be<uint32_t>* list = &GuestRef<be<uint32_t>>(e.object_array);
  // Searches from the end. With 3 entries and no match, i runs 2, 1, 0 and then wraps to
  // 0xFFFFFFFF, which the i >= count test catches.
  uint32_t i = count;
  while (i-- > 0 && list[i] != b) {}
  if (i >= count) return;
  if (HasAll(a, Bits::kAttachable) && HasAll(b, Bits::kLoadedRecord)) {
    render::ObjectDetach(O(a).render, LoadedRecordOf(b));
  }
  // The last entry fills the gap, so an index held across a removal goes stale. When b is itself
  // the last entry, only the lower count removes it.
  ObjectExtension& after = GuestRef<ObjectExtension>(ext);
  be<uint32_t>* now = &GuestRef<be<uint32_t>>(after.object_array);
  now[i] = now[count - 1];
  after.object_count = uint16_t(count - 1);
}

void ObjectLinksClear(uint32_t object) {
  const uint32_t ext = O(object).ext;
  if (ext == 0) return;
  const uint32_t render_object = O(object).render;
  if ((O(object).type & Bits::kRenderObject) != 0 && render_object != 0 &&
      (GuestRef<render::RenderObject>(render_object).flags & render::RenderObjectFlags::kLightList) != 0) {
    // i counts the entries left in place. After a detach the next light has moved down to index i,
    // so i must not advance, and the bounds are read again each turn because the count shrinks.
    uint32_t i = 0;
    while (true) {
      const render::RenderObject& r = GuestRef<render::RenderObject>(render_object);
      if (i >= std::min(r.light_count, r.light_capacity) || r.lights == 0) break;
      const uint32_t light = GuestRef<render::LightLink>(r.lights + 8 * i).light;
      if (light == 0 || GuestRef<render::LoadedRecord>(light).type == kKeptLightKind) {
        ++i;
        continue;
      }
      const uint32_t before = r.light_count;
      render::ObjectDetach(render_object, light);
      // The removal closes the gap; a light the object would not let go is passed over.
      if (GuestRef<render::RenderObject>(render_object).light_count == before) ++i;
    }
  }
  GuestRef<ObjectExtension>(ext).object_count = 0;
}

void BoundsManagerRefile(uint32_t, uint32_t object) {
  const uint32_t manager = *g_bounds_manager;
  if (manager == 0) return;
  const BoundsManager& m = GuestRef<BoundsManager>(manager);
  const uint32_t slots = m.object_slots;
  if (slots == 0) return;
  uint32_t i = 0;
  while (i < slots && GuestRef<be<uint32_t>>(m.objects + 4 * i) != object) ++i;
  // An object without a slot in the manager keeps its present list, since the clear comes after
  // this check.
  if (i == slots) return;
  ObjectLinksClear(object);
  for (uint32_t j = 0; j < GuestRef<BoundsManager>(manager).object_slots; ++j) {
    if (j == i) continue;
    const uint32_t other = GuestRef<be<uint32_t>>(GuestRef<BoundsManager>(manager).objects + 4 * j);
    if (other == 0 || BoundsPairState(manager, i, j) != kBoundsFullPair) continue;
    ObjectLinkAdd(object, other);
  }
}

}  // namespace tarn::objects
