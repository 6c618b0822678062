// Instancing and area membership of the counted records: the clone from a template, the reset at
// every world update, the choice of the enclosing record and the containment test behind it.
#include <algorithm>

#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/core_roots.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "game/objects/object_services.h"
#include "game/render/render_utilities.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

using Flags = RecordFlagBits;

CountedRecord40& Record(uint32_t record) { return GuestRef<CountedRecord40>(record); }
CountedRecord40Entry& Entry(uint32_t entry) { return GuestRef<CountedRecord40Entry>(entry); }
uint32_t Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

uint32_t EntriesField(uint32_t record) { return record + uint32_t(offsetof(CountedRecord40, edges)); }

// The elements an array can be read at: none without storage, never past its capacity.
uint16_t ReadableCount(const core::ShortArray& array) {
  return array.data == 0 ? uint16_t(0) : std::min<uint16_t>(array.count, array.capacity);
}
uint32_t EntryAt(const core::ShortArray& array, uint16_t i) { return Word(array.data + 4u * i); }

// The instance's object standing where key stands among the keys, or 0.
uint32_t InstanceObject(uint32_t key, uint32_t keys, uint32_t values, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    if (Word(keys + 4 * j) == key) return Word(values + 4 * j);
  }
  return 0;
}

// The type bit that marks an object as an area-membership entry; the type word derives the
// extension, the bounds and the object array from it.
constexpr uint32_t kMemberTypeBit = ObjectTypeBits::kAreaQuery;

// Makes object the instance's entry for template entry from; 0 (logged) when the heap has no room.
uint32_t NewInstanceEntry(uint32_t dest, uint32_t from, uint32_t object) {
  const uint32_t entry = core::NewLocked(sizeof(CountedRecord40Entry));
  if (entry == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CountedRecord40CloneFrom: no room for an entry of {:#x}", dest);
    return 0;
  }
  GameObject& o = GuestRef<GameObject>(object);
  SetObjectFlags(object, o.state & ~ObjectStateBits::kUnbounded);
  // The word makes the extension that the record is written into.
  GameObjectApplyTypeWord(object, o.type | kMemberTypeBit);
  if ((o.type & ObjectTypeBits::kExtension) && o.ext != 0) {
    GuestRef<ObjectExtension>(o.ext).counted_record = dest;
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "CountedRecord40CloneFrom: object {:#x} has no extension for {:#x}", object,
                    dest);
  }
  const CountedRecord40Entry& t = Entry(from);
  CountedRecord40Entry& e = Entry(entry);
  e.entry_word = t.entry_word;
  e.default_state = t.default_state;
  e.current_state = t.current_state;
  e.object = object;
  return entry;
}

// The instance keeps the entries made so far.
void EndClone(uint32_t dest, uint16_t made) {
  core::ShortArray& entries = Record(dest).edges;
  entries.count = std::min<uint16_t>(made, entries.capacity);
}

void CopyOwnedAreaId(uint32_t dest, uint32_t template_record) {
  const uint32_t area = areas::TableRecordCreate();
  Record(dest).area_link = area;
  if (area == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CountedRecord40CloneFrom: no room for the area of {:#x}", dest);
    return;
  }
  const uint32_t from = objects::GetOwnerLink(template_record);
  // dest owns its area since its flags were taken: the area is its owner link.
  if (from != 0) GuestRef<areas::TableRecord>(area).area_id = GuestRef<areas::TableRecord>(from).area_id;
}

// The per-frame parts of an area that the area code rebuilds.
void ResetArea(uint32_t area) {
  areas::TableRecord& a = GuestRef<areas::TableRecord>(area);
  if (a.change_entries.data != 0) core::HeapFreeLocked(a.change_entries.data);
  a.change_entries = {0, 0, 0};
  // A derived word of 0 stands for the record itself, as one naming the record does.
  if (a.derived != 0 && a.derived != area) {
    areas::OutlineDestroy(a.derived);
    a.derived = area;
  }
  a.queued = 0;
}

bool Tagged(uint32_t value) { return (value & core::kGrowVectorTagBit) != 0; }

}  // namespace

void CountedRecord40CloneFrom(uint32_t dest, uint32_t template_record, uint32_t keys, uint32_t values, uint32_t n) {
  CountedRecord40& d = Record(dest);
  const CountedRecord40& t = Record(template_record);
  d.flags = uint8_t((t.flags & ~kCountedRecordInstanceBits) | (d.flags & kCountedRecordInstanceBits));
  d.current_byte = t.current_byte;
  d.default_byte = t.default_byte;
  d.word6 = t.word6;
  d.current_word = t.current_word;
  d.default_word = t.default_word;
  d.mask = t.mask;
  render::ShortArrayReserve32(EntriesField(dest), t.edges.count);
  for (uint16_t i = 0; i < ReadableCount(t.edges); ++i) {
    const uint32_t from = EntryAt(t.edges, i);
    const uint32_t object = from != 0 ? InstanceObject(Entry(from).object, keys, values, n) : 0u;
    if (object == 0) {
      ORVIX_LOG_DEBUG(core::CoreLog(), "CountedRecord40CloneFrom: entry {} of {:#x} has no instance object", i,
                      template_record);
      return EndClone(dest, i);
    }
    const uint32_t entry = NewInstanceEntry(dest, from, object);
    if (entry == 0) return EndClone(dest, i);
    if (!core::ShortArrayPushWord(EntriesField(dest), entry)) {
      core::HeapFreeLocked(entry);
      ORVIX_LOG_ERROR(core::CoreLog(), "CountedRecord40CloneFrom: no room for entry {} of {:#x}", i, dest);
      return EndClone(dest, i);
    }
  }
  if (t.flags & Flags::kOwnArea) CopyOwnedAreaId(dest, template_record);
  if (t.flags & Flags::kSharedArea) d.area_link = 0;
}

void CountedRecord40ResetState(uint32_t record) {
  CountedRecord40& r = Record(record);
  r.current_byte = r.default_byte;
  r.current_word = r.default_word;
  for (uint16_t i = 0; i < ReadableCount(r.edges); ++i) {
    if (const uint32_t entry = EntryAt(r.edges, i); entry != 0) Entry(entry).current_state = Entry(entry).default_state;
  }
  if (!(r.flags & (Flags::kOwnArea | Flags::kSharedArea)) || r.area_link == 0) return;
  // A borrowed link whose enclosing record has no area leaves nothing to reset.
  if (const uint32_t area = objects::GetOwnerLink(record); area != 0) ResetArea(area);
}

void CountedRecord40AssignEnclosing(uint32_t record, uint32_t candidates) {
  CountedRecord40& r = Record(record);
  if (r.flags & Flags::kOwnArea) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CountedRecord40AssignEnclosing: {:#x} owns its area", record);
    return;
  }
  const uint8_t m = uint8_t(r.mask);
  r.area_link = 0;
  const core::GrowVector& v = GuestRef<core::GrowVector>(candidates);
  const uint32_t n = v.data != 0 ? std::min<uint32_t>(v.count, v.capacity) : 0u;
  const uint32_t first = CountedRecord40FirstObject(record);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = Word(v.data + 4 * i);
    if (e == 0 || Tagged(e)) continue;
    const CountedRecord40& c = Record(e);
    if (!(c.flags & Flags::kOwnArea) || (m & uint8_t(c.mask)) == 0) continue;
    if (CountedRecord40ContainsObject(e, first) != 1) continue;
    // A candidate that also holds the current choice's first object encloses it: the choice stays.
    const uint32_t current = r.area_link;
    if (current == 0 || CountedRecord40ContainsObject(e, CountedRecord40FirstObject(current)) == 0) r.area_link = e;
  }
  if (r.area_link == 0) return;
  const uint32_t area = objects::GetOwnerLink(r.area_link);
  const uint32_t slot = areas::AreaVectorEmplace(area + uint32_t(offsetof(areas::TableRecord, link_tables)), 4);
  if (slot == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CountedRecord40AssignEnclosing: no room for {:#x} among the occupants", record);
    return;
  }
  GuestRef<be<uint32_t>>(slot) = record;
}

uint32_t CountedRecord40ContainsObject(uint32_t record, uint32_t object) {
  if (object == 0) return 0;
  const GameObject& o = GuestRef<GameObject>(object);
  if (o.transform == 0) return 0;
  const uint32_t area = objects::GetOwnerLink(record);
  if (area == 0) return 0;
  const uint32_t at = (o.type & ObjectTypeBits::kFullTransform) ? kMatrixTranslationOffset : 0u;
  return areas::TableRecordContainsPoint(area, &GuestRef<math::Vec3>(o.transform + at));
}

}  // namespace tarn::objects
