/*
 * Gives single components to a game object or takes them away, working on the slots of the
 * object's extension record and on counted references. ObjectSetPartsObject stores the type bits
 * that go with its slot, while the array and area-side services leave their type bit to the
 * caller, which switches it around the call. ObjectPartsRebuild makes and fills a fresh parts
 * object, then hands it to ObjectSetPartsObject, which deletes the old one. Records with a count
 * are raised when a slot takes them, so whoever empties the slot owes one release.
 */
#include "game/objects/object_components.h"

#include "game/areas/area_agent.h"
#include "game/characters/variant_records.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

// The object's extension, or 0 when its type word says it has none.
uint32_t ExtensionOf(uint32_t object) {
  // The ext word counts only while its type bit is set. A 0 here therefore covers both a clear bit
  // and a set bit without a record, and callers need one test.
  const GameObject& o = GuestRef<GameObject>(object);
  return (o.type & ObjectTypeBits::kExtension) ? uint32_t(o.ext) : 0u;
}

// A placed object's parts follow its transform: a matrix, or a bare position.
void PartsFollowTransform(uint32_t object, uint32_t parts) {
  const GameObject& o = GuestRef<GameObject>(object);
  if (!(o.type & ObjectTypeBits::kPlaced)) return;
  if (o.type & ObjectTypeBits::kFullTransform) {
    render::PartsPropagateWord(parts, o.transform);
  } else {
    render::PartsAttachPosition(parts, o.transform);
  }
}

// The parts object that a rebuild copies: the template's own parts object, followed one step
// further when that has a template of its own; the current parts object when there is none.
uint32_t RebuildSource(uint32_t current) {
  // Reads parts without a test, so it may be called only with a nonzero address; both calls below
  // have one.
  const auto template_object = [](uint32_t parts) -> uint32_t {
    const uint32_t holder = GuestRef<render::PartsObject>(parts).holder;
    return holder != 0 ? uint32_t(GuestRef<render::PartsObjectHolder>(holder).object) : 0u;
  };
  uint32_t source = template_object(current);
  if (source == 0) return current;
  // At most two steps are taken: A with template B with template C gives C, even if C has a
  // template too. A with template B alone gives B.
  if (const uint32_t further = template_object(source); further != 0) source = further;
  return source;
}

}  // namespace

void ObjectSetPartsObject(uint32_t object, uint32_t parts) {
  GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & ObjectTypeBits::kPartsObject) && ExtensionOf(object) != 0) {
    const uint32_t current = GuestRef<ObjectExtension>(o.ext).parts;
    // Installing the object it has already must not free it.
    if (current != 0 && current != parts) render::RenderNodeDelete(current, object);
  }
  if (!(o.type & ObjectTypeBits::kExtension)) {
    const uint32_t ext = core::NewLockedZeroed(sizeof(ObjectExtension));
    if (ext == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for the extension of its parts object", object);
      // The caller has handed parts over, so it is deleted here on failure and must not be used
      // after the call.
      if (parts != 0) render::RenderNodeDelete(parts, object);
      return;
    }
    o.ext = ext;
    o.type = o.type | ObjectTypeBits::kExtension;
  }
  GuestRef<ObjectExtension>(o.ext).parts = parts;
  PartsFollowTransform(object, parts);
  // The bit goes in last, when the slot is filled and the transform handed on.
  o.type = o.type | ObjectTypeBits::kPartsObject;
}

void ObjectPartsRebuild(uint32_t object) {
  const uint32_t ext = ExtensionOf(object);
  if (!(GuestRef<GameObject>(object).type & ObjectTypeBits::kPartsObject) || ext == 0) return;
  const uint32_t current = GuestRef<ObjectExtension>(ext).parts;
  if (current == 0) return;
  // The holder comes from the current parts object, not from the source. If A has template B and B
  // has template C, the fresh object is sized and filled from C but gets A's holder, so its
  // template is still B.
  const uint32_t holder = GuestRef<render::PartsObject>(current).holder;
  const uint32_t source = RebuildSource(current);
  const uint32_t fresh = render::PartsObjectCreate(GuestRef<render::PartsObject>(source).part_count);
  if (fresh == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room to rebuild its parts object", object);
    return;
  }
  render::PartsObjectRefresh(fresh, source, object);
  PartsFollowTransform(object, fresh);
  render::PartsObjectSetTemplate(fresh, holder);
  if (holder != 0) render::PartsObjectResetFromTemplate(fresh);
  // The source may be the current parts object itself, so the old one must live until the copy is
  // done; this call deletes it.
  ObjectSetPartsObject(object, fresh);
}

uint32_t OwnerElementAt(const OwnerElementList& list, uint32_t i) {
  return GuestRef<orvix::be<uint32_t>>(list.elements + 4 * i);
}

uint32_t RefSlotSelectedIndex(uint32_t object) {
  const uint32_t slot = GuestRef<GameObject>(object).owner;
  if (slot == 0) return 0;
  const RefSlot& s = GuestRef<RefSlot>(slot);
  if (s.held == 0) return 0;
  const OwnerElementList& list = GuestRef<OwnerElementList>(s.held);
  // A held list without elements answers differently from an empty slot: kNoSelectedIndex here, 0
  // above. With duplicates the first match wins, so 0x50 in 0x40, 0x50, 0x50 gives 1.
  if (list.elements == 0) return kNoSelectedIndex;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (OwnerElementAt(list, i) == s.selected) return i;
  }
  return kNoSelectedIndex;
}

void RefSlotAssign(uint32_t slot, uint32_t record) {
  RefSlot& s = GuestRef<RefSlot>(slot);
  const uint32_t held = s.held;
  // Without this return, a record whose only count is this slot's would drop to 0 in the release
  // before it was raised again.
  if (record == held) return;
  if (held != 0) characters::RefCounted16ReleaseI(held);
  s.held = record;
  if (record != 0) {
    orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(record);
    count = uint16_t(count + 1);
  }
}

void PartsSetSourceRecord(uint32_t object, uint32_t record) {
  const uint32_t ext = ExtensionOf(object);
  if (ext == 0) return;
  ObjectExtension& e = GuestRef<ObjectExtension>(ext);
  const uint32_t held = e.physics_side;
  if (held == record) return;
  // Passing 0 does not empty a filled slot either; it is refused and logged like another record.
  if (held != 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: holds source record {:08X} already; {:08X} not taken", object,
                    held, record);
    return;
  }
  e.physics_side = record;
  if (record != 0) {
    orvix::be<uint16_t>& count = GuestRef<physics::ShapeList>(record).reference_count;
    count = uint16_t(count + 1);
  }
}

// Frees the array's storage only; the linked objects are not touched, and the caller clears the
// type bit.
void ObjectPtrArrayFree(uint32_t object) {
  const uint32_t ext = ExtensionOf(object);
  if (ext == 0) return;
  ObjectExtension& e = GuestRef<ObjectExtension>(ext);
  // The type word's switch empties the array before it frees it: the storage goes whatever the
  // count says.
  if (e.object_array != 0) core::HeapFreeLocked(e.object_array);
  e.object_array = 0;
  e.object_capacity = 0;
  e.object_count = 0;
}

void ObjectAreaRecordSet(uint32_t object, uint32_t on) {
  const uint32_t ext = ExtensionOf(object);
  if (ext == 0) return;
  ObjectExtension& e = GuestRef<ObjectExtension>(ext);
  const uint32_t record = e.area_side;
  if (on != 0) {
    // A record made before the type bits are set is kept, not made twice.
    if (record == 0) e.area_side = areas::AreaAgentCreate();
    return;
  }
  if (record == 0) return;
  // The areas let go of the record while its storage still exists; freeing comes second.
  areas::AreaAgentRelease(record, object);
  core::HeapFreeLocked(record);
  e.area_side = 0;
}

}  // namespace tarn::objects
