/*
 * Brings an instance's composite data (its child objects, the counted records stored after them
 * and the link elements in those records) into line with a source object. InstanceCompositeSync
 * picks one of three ways: drop the data, refresh the existing children in place, or build a new
 * table and swap it in. Counts decide what survives: a child or element needed past the old
 * table's teardown gets an extra count first, which is later passed on or released. Slot numbers
 * matter, since child j and record k of the new data answer to those of the source, so empty slots
 * stay as 0.
 */
#include "game/characters/instance_composite.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/instance_links.h"
#include "game/characters/world_object_lists.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/core/heap.h"
#include "game/core/ref_counted16.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/objects/child_table_sync.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/object_clone.h"
#include "game/objects/object_placement.h"
#include "game/objects/object_release.h"
#include "game/objects/object_services.h"
#include "game/scene/short_array_ensure.h"

namespace tarn::characters {

namespace {

using Bits = objects::ObjectTypeBits;
using core::GuestRef;
using objects::CountedRecord40;
using objects::GameObject;
using objects::ObjectChildTable;
using objects::ObjectExtension;

constexpr uint8_t kWorldWorkFlags = objects::RecordFlagBits::kOwnArea | objects::RecordFlagBits::kSharedArea;
constexpr uint32_t kNewObjectList = offsetof(app::WorldRecord, active_list);
constexpr uint32_t kLinkList = offsetof(app::WorldRecord, area_list);
constexpr uint32_t kLinksField = offsetof(CountedRecord40, links);

uint32_t Type(uint32_t object) { return GuestRef<GameObject>(object).type; }
bool HasComposite(uint32_t object) { return (Type(object) & kCompositeTypeBit) != 0; }

uint32_t DataOf(uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  if (!(o.type & kCompositeTypeBit) || o.ext == 0) return 0;
  return GuestRef<ObjectExtension>(o.ext).child_table;
}

// The composite data as lists; an object without data has none.
struct Composite {
  std::vector<uint32_t> children;
  std::vector<uint32_t> records;
};
Composite Read(uint32_t data) {
  Composite c;
  if (data == 0) return c;
  const ObjectChildTable& t = GuestRef<ObjectChildTable>(data);
  for (uint32_t i = 0; i < t.count; ++i) c.children.push_back(GuestRef<be<uint32_t>>(objects::ObjectChildAddress(data, i)));
  // Records follow the children in one run of words: with 3 children and 2 records, slots 0 to 2
  // are children, and 3 and 4 are records.
  for (uint32_t k = 0; k < t.counted; ++k) {
    c.records.push_back(GuestRef<be<uint32_t>>(objects::ObjectChildAddress(data, t.count + k)));
  }
  return c;
}

// The smaller of count and capacity bounds the loops, so an array whose count exceeds its capacity
// is not read past its block.
uint16_t Readable(const core::ShortArray& a) { return a.data == 0 ? uint16_t(0) : std::min<uint16_t>(a.count, a.capacity); }
// Returns a copy without the zero entries, so callers may change the array while looping, and a
// position here need not be the array's index.
std::vector<uint32_t> Elements(uint32_t record) {
  std::vector<uint32_t> out;
  if (record == 0) return out;
  const core::ShortArray& links = GuestRef<CountedRecord40>(record).links;
  for (uint16_t i = 0; i < Readable(links); ++i) {
    if (const uint32_t e = GuestRef<be<uint32_t>>(links.data + 4u * i); e != 0) out.push_back(e);
  }
  return out;
}
// Attachment entries' objects (their third word).
bool Attaches(uint32_t record, uint32_t object) {
  const core::ShortArray& edges = GuestRef<CountedRecord40>(record).edges;
  for (uint16_t i = 0; i < Readable(edges); ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(edges.data + 4u * i);
    if (entry != 0 && GuestRef<objects::CountedRecord40Entry>(entry).object == object) return true;
  }
  return false;
}
// Adds one count to the element for the new entry, and only on success; on false the element is as
// it was. links.data is read after ShortArrayEnsure32, which may have moved the block.
bool AppendElement(uint32_t record, uint32_t element) {
  const uint32_t array = record + kLinksField;
  core::ShortArray& links = GuestRef<core::ShortArray>(array);
  if (links.count == core::kShortArrayCapacityLimit) return false;
  if (!scene::ShortArrayEnsure32(array, uint16_t(links.count + 1))) return false;
  GuestRef<be<uint32_t>>(links.data + 4u * links.count) = element;
  links.count = uint16_t(links.count + 1);
  LinkElement& e = GuestRef<LinkElement>(element);
  e.count = uint16_t(e.count + 1);
  return true;
}

// Zero is an empty slot, not an object, and must not match another empty slot.
int IndexOf(const std::vector<uint32_t>& list, uint32_t object) {
  if (object == 0) return -1;
  const auto it = std::find(list.begin(), list.end(), object);
  return it == list.end() ? -1 : int(it - list.begin());
}

// The world's lists.
bool Untrack(uint32_t list, uint32_t x, uint32_t entry_size) {
  const uint32_t i = app::WorldListFind(list, x, entry_size);
  if (i == app::kNoListEntry) return false;
  TaggedListRemove(list, i, entry_size);
  return true;
}
// The lists of the world and of each of its sub-worlds that held x.
uint32_t UntrackEverywhere(uint32_t world, uint32_t offset, uint32_t x, uint32_t entry_size) {
  // Removes at most one entry per list and returns how many lists gave one up. For a child that is
  // the number of counts to release: held by the world and two sub-worlds gives 3.
  uint32_t found = Untrack(world + offset, x, entry_size) ? 1 : 0;
  const app::WorldRecord& w = GuestRef<app::WorldRecord>(world);
  const uint32_t n = std::min<uint32_t>(w.section_count, app::kWorldSectionCount);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t sub = w.sections[i];
    if (sub != 0 && Untrack(sub + offset, x, entry_size)) ++found;
  }
  return found;
}
// The list holds a count on a child just when the push succeeded, which keeps later releases in
// step with UntrackEverywhere.
void TrackChild(uint32_t world, uint32_t child) {
  if (app::GrowVectorPushPair(world + kNewObjectList, child, Type(child))) core::RefCounted16Add(child);
}
// Unlike a child, a record gets no count from its list, so untracking one calls for no release.
void TrackRecord(uint32_t world, uint32_t record) { app::GrowVectorPush(world + kLinkList, record); }
// Tells whether the instance itself still stands in the world's new-object list. World 0 gives
// false, so a true result also means that world may be dereferenced. Sub-world lists are not
// searched.
bool Pending(uint32_t world, uint32_t instance) {
  return world != 0 && app::WorldListFind(world + kNewObjectList, instance, app::kPairEntry) != app::kNoListEntry;
}
void MarkLinkWork(uint32_t world, uint32_t record) {
  uint8_t& work = GuestRef<app::WorldRecord>(world).link_work;
  if (GuestRef<CountedRecord40>(record).flags & kWorldWorkFlags) work |= LinkWorkBits::kRecords;
  if (!Elements(record).empty()) work |= LinkWorkBits::kElements;
}

// The bit goes through GameObjectApplyTypeWord rather than straight into the type, as clearing it
// must also tear the old child table down.
void ApplyComposite(uint32_t instance, bool on) {
  const uint32_t word = Type(instance);
  objects::GameObjectApplyTypeWord(instance, on ? word | kCompositeTypeBit : word & ~kCompositeTypeBit);
}

// The records' one count each, which the table's teardown does not drop. A child that outlives
// them must not keep naming a freed record.
void ReleaseRecords(const Composite& old) {
  // The children are still alive here because the table holds its counts on them, so this must run
  // before ApplyComposite clears the bit.
  for (const uint32_t child : old.children) {
    const uint32_t ext = child != 0 ? uint32_t(GuestRef<GameObject>(child).ext) : 0u;
    if (ext != 0 && IndexOf(old.records, GuestRef<ObjectExtension>(ext).counted_record) >= 0) {
      GuestRef<ObjectExtension>(ext).counted_record = 0;
    }
  }
  for (const uint32_t record : old.records) {
    if (record != 0) objects::RefCounted16ReleaseH(record);
  }
}

// The source lost its composite data. Each child gives back what the world's lists held.
void DropComposite(uint32_t instance, uint32_t world) {
  const Composite old = Read(DataOf(instance));
  const bool pending = Pending(world, instance);
  for (const uint32_t child : old.children) {
    if (child == 0 || !pending) continue;
    for (uint32_t n = UntrackEverywhere(world, kNewObjectList, child, app::kPairEntry); n > 0; --n) {
      objects::GameObjectRelease(child, 0);
    }
  }
  for (const uint32_t record : old.records) {
    if (record == 0) continue;
    if (pending) {
      MarkLinkWork(world, record);
      UntrackEverywhere(world, kLinkList, record, app::kWordEntry);
    }
  }
  ReleaseRecords(old);
  ApplyComposite(instance, false);
}

math::Vec3f PositionOf(uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  if (o.transform == 0) return {0.0f, 0.0f, 0.0f};
  const uint32_t at = (o.type & Bits::kFullTransform) ? math::kMatrixPositionOffset : math::kPositionOffset;
  return math::Load(GuestRef<math::Vec3>(o.transform + at));
}

// The old-element map: per old child, the first element that names it, holding one count, and
// where the child stood (it may be gone by the time the element moves).
struct OldElement {
  uint32_t child;
  uint32_t element;
  math::Vec3f position;
};
using ElementMap = std::vector<OldElement>;
// An element joining two old children can get two entries and two counts, one for each end;
// ReleaseElementMap gives back one per entry. The counts keep the elements alive when the old
// records are released.
ElementMap OldElementMap(const Composite& old) {
  ElementMap map;
  for (const uint32_t child : old.children) {
    if (child == 0) continue;
    bool found = false;
    for (const uint32_t record : old.records) {
      for (const uint32_t e : Elements(record)) {
        const LinkElement& l = GuestRef<LinkElement>(e);
        if (l.end_a != child && l.end_b != child) continue;
        GuestRef<LinkElement>(e).count = uint16_t(l.count + 1);
        map.push_back({child, e, PositionOf(child)});
        found = true;
        break;
      }
      if (found) break;
    }
  }
  return map;
}
void ReleaseElementMap(const ElementMap& map) {
  for (const OldElement& o : map) LinkElementRelease(o.element);
}

bool AnyElements(const Composite& c) {
  return std::any_of(c.records.begin(), c.records.end(), [](uint32_t r) { return !Elements(r).empty(); });
}
bool AnyWorldWork(const Composite& c) {
  return std::any_of(c.records.begin(), c.records.end(),
                     [](uint32_t r) { return r != 0 && (GuestRef<CountedRecord40>(r).flags & kWorldWorkFlags); });
}

// The source each old child was made from, or 0 when it has no link.
std::vector<uint32_t> OldLinkSources(const Composite& old) {
  std::vector<uint32_t> sources;
  for (const uint32_t child : old.children) {
    const uint32_t link = child != 0 ? InstanceLinkFind(child) : 0;
    sources.push_back(link != 0 ? uint32_t(GuestRef<InstanceLink>(link).source) : 0u);
  }
  return sources;
}

// Children are compared slot by slot. If the old ones were made from A and B and the source now
// lists B and A, the sizes agree but slot 0 differs, so a rebuild follows. The size test comes
// first because the loops index both lists together.
bool RebuildNeeded(const Composite& old, const Composite& from, const std::vector<uint32_t>& link_sources,
                   bool shared) {
  if (shared || old.children.size() != from.children.size() || old.records.size() != from.records.size()) return true;
  for (size_t i = 0; i < old.children.size(); ++i) {
    if (link_sources[i] == 0 || link_sources[i] != from.children[i]) return true;
  }
  for (size_t k = 0; k < old.records.size(); ++k) {
    // Two empty slots agree; one empty and one filled do not. CountedRecord40Matches is thus never
    // handed 0.
    if (old.records[k] == 0 || from.records[k] == 0) {
      if (old.records[k] != from.records[k]) return true;
      continue;
    }
    if (objects::CountedRecord40Matches(old.records[k], from.records[k]) == 0) return true;
  }
  return false;
}

void PlaceAndCopyState(uint32_t instance, uint32_t source) {
  objects::CompositeChildrenPlace(instance, source);
  objects::ChildTableSyncComponents(instance, DataOf(source));
}

// The source's link elements copied onto the new records, each distinct source element once.
void CopyElements(const Composite& from, const Composite& made) {
  // A source element can stand in several records. If it joins children 0 and 2 and is listed in
  // records 0 and 1, one copy joins new children 0 and 2, is appended to both records and ends
  // with a count of 2.
  std::vector<std::pair<uint32_t, uint32_t>> copies;  // (source element, new element); grows as needed
  for (size_t k = 0; k < from.records.size() && k < made.records.size(); ++k) {
    if (made.records[k] == 0) continue;
    for (const uint32_t e : Elements(from.records[k])) {
      const LinkElement& l = GuestRef<LinkElement>(e);
      const int a = IndexOf(from.children, l.end_a);
      const int b = IndexOf(from.children, l.end_b);
      if (a < 0 || b < 0) continue;
      auto it = std::find_if(copies.begin(), copies.end(), [e](const auto& p) { return p.first == e; });
      if (it == copies.end()) {
        const uint32_t copy = core::NewLocked(sizeof(LinkElement));
        if (copy == 0) {
          ORVIX_LOG_ERROR(app::WorldLog(), "no room for a copy of link element {:08X}", e);
          continue;
        }
        LinkElement& n = GuestRef<LinkElement>(copy);
        // The count starts at 0 because AppendElement adds one for each record that takes the
        // copy.
        n.count = 0;
        n.flags = uint16_t(l.flags);
        n.end_a = made.children[size_t(a)];
        n.end_b = made.children[size_t(b)];
        copies.emplace_back(e, copy);
        // emplace_back may move the vector's storage, which would leave an older iterator
        // dangling.
        it = copies.end() - 1;
      }
      // A count of 0 means that no record took the copy, so it is freed and its pair erased, or a
      // later record would be given the freed address. With a higher count an earlier record still
      // holds it.
      if (!AppendElement(made.records[k], it->second) && GuestRef<LinkElement>(it->second).count == 0) {
        ORVIX_LOG_ERROR(app::WorldLog(), "record {:08X}: no room for link element {:08X}", made.records[k], e);
        core::HeapFreeLocked(it->second);
        copies.erase(it);
      }
    }
  }
}

bool ChildLinked(const Composite& made, uint32_t child) {
  for (const uint32_t record : made.records) {
    for (const uint32_t e : Elements(record)) {
      const LinkElement& l = GuestRef<LinkElement>(e);
      if (l.end_a == child || l.end_b == child) return true;
    }
  }
  return false;
}
// Outside elements of the old records move to the nearest free new child of kind 1 and join the
// last new record that attaches it; those still joining an outside object are appended there.
void ReattachElements(const ElementMap& map, const Composite& made) {
  for (const auto& [old_child, element, c] : map) {
    float best_distance = kReattachDistanceSquaredLimit;
    uint32_t best = 0;
    for (const uint32_t n : made.children) {
      if (n == 0 || GuestRef<GameObject>(n).kind != objects::GameObjectKind::kCountedEntry) continue;
      const math::Vec3f p = PositionOf(n);
      const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
      const float d = dx * dx + dy * dy + dz * dz;
      // A child that already has an element, copied or appended in an earlier round, is passed
      // over. The test walks the new records, so it runs only for a child nearer than the best so
      // far.
      if (d < best_distance && !ChildLinked(made, n)) {
        best_distance = d;
        best = n;
      }
    }
    if (best == 0) continue;
    uint32_t owner = 0;
    for (const uint32_t record : made.records) {
      if (record != 0 && Attaches(record, best)) owner = record;
    }
    if (owner == 0) continue;
    LinkElement& e = GuestRef<LinkElement>(element);
    // OldElementMap chose the element because one end named old_child, so if end_a does not, end_b
    // does.
    if (e.end_a == old_child) {
      e.end_a = best;
    } else {
      e.end_b = best;
    }
    const bool inside = IndexOf(made.children, e.end_a) >= 0 && IndexOf(made.children, e.end_b) >= 0;
    if (!inside && !AppendElement(owner, element)) {
      ORVIX_LOG_ERROR(app::WorldLog(), "record {:08X}: no room for link element {:08X}", owner, element);
    }
  }
}

// The rebuild, with the new data already allocated (data_block). old is empty for an instance that
// gains its composite data.
void Rebuild(uint32_t instance, uint32_t source, uint32_t world, const Composite& old, const Composite& from,
             const std::vector<uint32_t>& link_sources, bool shared, uint32_t data_block, uint32_t work) {
  const bool pending = Pending(world, instance);
  const bool old_links = AnyElements(old);
  const ElementMap old_elements = old_links ? OldElementMap(old) : ElementMap{};
  if (world != 0) {
    uint8_t& work = GuestRef<app::WorldRecord>(world).link_work;
    if (old_links) work |= LinkWorkBits::kElements;
    if (AnyWorldWork(old)) work |= LinkWorkBits::kRecords;
  }

  // Kept children hold one extra count until the new data holds them; so does a shared child on
  // its way out, given back below.
  std::vector<uint32_t> kept(from.children.size(), 0);
  std::vector<uint32_t> released;
  std::vector<uint32_t> extra;
  // An old child goes one of three ways. One that the source itself holds is replaced, but stays
  // alive through extra. The first one made from a given source child is kept in that child's
  // slot. The rest are released, including a second copy of the same source child.
  for (size_t i = 0; i < old.children.size(); ++i) {
    const uint32_t child = old.children[i];
    if (child == 0) continue;
    const int j = link_sources[i] != 0 ? IndexOf(from.children, link_sources[i]) : -1;
    if (shared && IndexOf(from.children, child) >= 0) {
      core::RefCounted16Add(child);
      extra.push_back(child);
      released.push_back(child);
    } else if (j >= 0 && kept[size_t(j)] == 0) {
      core::RefCounted16Add(child);
      kept[size_t(j)] = child;
    } else {
      released.push_back(child);
    }
  }
  if (pending) {
    // The old table still holds its count on these children, so dropping the world's counts does
    // not free them yet.
    for (const uint32_t child : released) {
      for (uint32_t n = UntrackEverywhere(world, kNewObjectList, child, app::kPairEntry); n > 0; --n) {
        objects::GameObjectRelease(child, 0);
      }
    }
    for (const uint32_t record : old.records) {
      if (record != 0) UntrackEverywhere(world, kLinkList, record, app::kWordEntry);
    }
  }
  std::vector<uint32_t> made_children = kept;
  for (size_t j = 0; j < from.children.size(); ++j) {
    // Kept children fill their slots already and stay in the world's lists, so just the gaps are
    // made new. A child that cannot be made leaves its slot at 0.
    if (made_children[j] != 0 || from.children[j] == 0) continue;
    const uint32_t child = objects::GameObjectRebuildComponents(from.children[j], 0);
    if (child == 0) continue;
    core::RefCounted16Add(child);
    made_children[j] = child;
    if (pending) TrackChild(world, child);
  }
  // The element map already holds its counts by now; without them this release could free elements
  // that are still to be reattached.
  ReleaseRecords(old);
  for (const uint32_t child : made_children) {
    if (child == 0 || GuestRef<GameObject>(child).kind != objects::GameObjectKind::kCountedEntry) continue;
    if (const uint32_t ext = GuestRef<GameObject>(child).ext; ext != 0) GuestRef<ObjectExtension>(ext).counted_record = 0;
  }

  // registry_word must be saved before the bit is cleared, since the old table goes with it. An
  // instance new to composite data gets 0.
  const uint32_t old_data = DataOf(instance);
  const uint32_t registry_word = old_data != 0 ? uint32_t(GuestRef<ObjectChildTable>(old_data).registry_word) : 0u;
  // Clearing the bit drops the old table with its counts on the children, and setting it again
  // prepares the instance for the new one. The extension is therefore looked up after both calls.
  if (HasComposite(instance)) ApplyComposite(instance, false);
  ApplyComposite(instance, true);
  const uint32_t ext = GuestRef<GameObject>(instance).ext;
  if (ext == 0) {
    // No extension to hold the data: nothing of it can live on.
    core::HeapFreeLocked(data_block);
    core::HeapFreeLocked(work);
    // The counts meant for the new table go back here, as this exit skips the code that would
    // store the children.
    for (const uint32_t child : made_children) {
      if (child != 0) objects::GameObjectRelease(child, 0);
    }
    ReleaseElementMap(old_elements);
    for (const uint32_t child : extra) objects::GameObjectRelease(child, 0);
    return;
  }
  ObjectChildTable& t = GuestRef<ObjectChildTable>(data_block);
  t.count = uint16_t(from.children.size());
  t.counted = uint8_t(from.records.size());
  t.flags = GuestRef<ObjectChildTable>(DataOf(source)).flags;
  t.registry_word = registry_word;
  GuestRef<ObjectExtension>(ext).child_table = data_block;
  Composite made;
  made.children = made_children;
  for (size_t j = 0; j < made_children.size(); ++j) {
    GuestRef<be<uint32_t>>(objects::ObjectChildAddress(data_block, uint32_t(j))) = made_children[j];
  }
  // The records copy their attachments from the source children onto the new ones (work: both
  // lists, n words each).
  const uint32_t n = uint32_t(from.children.size());
  // With 3 children the keys take bytes 0 to 11 and the values 12 to 23, so pair j is found at the
  // same index in both.
  const uint32_t keys = work;
  const uint32_t values = work + 4u * n;
  for (uint32_t j = 0; j < n; ++j) {
    GuestRef<be<uint32_t>>(keys + 4u * j) = from.children[j];
    GuestRef<be<uint32_t>>(values + 4u * j) = made_children[j];
  }
  for (size_t k = 0; k < from.records.size(); ++k) {
    uint32_t record = from.records[k] != 0 ? objects::CountedRecord40Create() : 0u;
    if (record != 0) {
      objects::CountedRecord40CloneFrom(record, from.records[k], keys, values, n);
      if (pending) {
        MarkLinkWork(world, record);
        TrackRecord(world, record);
      }
    } else if (from.records[k] != 0) {
      ORVIX_LOG_ERROR(app::WorldLog(), "object {:08X}: no room for link record {}", instance, k);
    }
    // A record that the source lacks or that could not be made is stored as 0, so that record k
    // still answers to source record k in CopyElements.
    GuestRef<be<uint32_t>>(objects::ObjectChildAddress(data_block, n + uint32_t(k))) = record;
    made.records.push_back(record);
  }
  // Placement has to come before ReattachElements, which measures from the new children's
  // positions. CopyElements comes before it too, as it passes over children already linked.
  PlaceAndCopyState(instance, source);
  CopyElements(from, made);
  if (old_links) {
    ReattachElements(old_elements, made);
    ReleaseElementMap(old_elements);
  }
  // The shared children are let go last, because they are also the source's children and were read
  // up to here.
  for (const uint32_t child : extra) objects::GameObjectRelease(child, 0);
  core::HeapFreeLocked(work);
}

}  // namespace

void LinkElementRelease(uint32_t element) { core::RefCounted16Release(element); }

void InstanceCompositeSync(uint32_t instance, uint32_t source, uint32_t world) {
  if (instance == 0 || source == 0) return;
  const bool i = HasComposite(instance);
  const bool s = HasComposite(source);
  if (!i && !s) return;
  if (i && !s) {
    DropComposite(instance, world);
    return;
  }
  // A source with the bit but without data gives nothing to copy, and the instance is left as it
  // is.
  if (DataOf(source) == 0) return;
  const Composite old = i ? Read(DataOf(instance)) : Composite{};
  const Composite from = Read(DataOf(source));
  const std::vector<uint32_t> link_sources = OldLinkSources(old);
  const bool shared = std::any_of(from.children.begin(), from.children.end(),
                                  [&old](uint32_t c) { return IndexOf(old.children, c) >= 0; });
  // An instance without the bit must be rebuilt even when the source's lists are empty: two empty
  // lists would compare as equal and the bit would not be set.
  if (i && !RebuildNeeded(old, from, link_sources, shared)) {
    PlaceAndCopyState(instance, source);
    objects::ChildTableCopyState(instance, DataOf(source));
    return;
  }
  // The new data first: without it the old composite data stays as it is.
  const uint32_t bytes =
      uint32_t(sizeof(ObjectChildTable)) + 4u * uint32_t(from.children.size() + from.records.size());
  const uint32_t data_block = core::NewLockedZeroed(bytes);
  // The key and value lists take 4 bytes each per child; the added 4 keep the size above 0 with no
  // children. A failed data_block also gives work 0, so one test covers both.
  const uint32_t work = data_block != 0 ? core::NewLockedZeroed(8u * uint32_t(from.children.size()) + 4u) : 0u;
  if (work == 0) {
    if (data_block != 0) core::HeapFreeLocked(data_block);
    ORVIX_LOG_ERROR(app::WorldLog(), "object {:08X}: no room for new composite data, the old stays", instance);
    return;
  }
  Rebuild(instance, source, world, old, from, link_sources, shared, data_block, work);
}

}  // namespace tarn::characters
