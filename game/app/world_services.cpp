/*
 * Serves callers that walk, query or edit the lists hanging off a world record. Walks over the
 * world's own lists take their bounds from one helper that holds the count to the capacity, and a
 * filter drops zero and tagged words before they are used as object addresses. Some entry points
 * work on the current world global whatever world they are passed, others on the record address
 * given. The area pass sorts its vector in place first, because the two local lists it fills
 * inherit that order, and frees both lists at the end.
 */
#include "game/app/world_services.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/grow_vector.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/areas/area_update.h"
#include "game/areas/link_edge_refresh.h"
#include "game/core/core_roots.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/core/vectors.h"
#include "game/math/float_util.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "game/objects/world_frame_steps.h"
#include "game/render/render_object.h"
#include "orvix/console/search.h"

namespace tarn::app {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<be<uint32_t>> g_overlap_result_count{"app.overlap_result_count"};

namespace {

inline constexpr float kAreaPassListGrowth = 2.0f;  // the pass's two local lists

// The live entries of a list, as a walk sees them: the storage and a count no larger than it.
struct ListSpan {
  // Guest address of the first entry, 0 together with a count of 0 when the list has no storage.
  uint32_t data;
  uint32_t count;
};

// Takes storage and count once, so entries appended during a walk are not visited. A count of 12
// over a capacity of 8 logs a warning and yields 8. A list without storage returns before that
// check, so whatever its count says is neither used nor logged.
ListSpan LiveSpan(uint32_t list_address) {
  const WorldListRecord& list = GuestRef<WorldListRecord>(list_address);
  const uint32_t count = list.count, capacity = list.capacity;
  if (list.data == 0) return {0, 0};
  if (count > capacity) {
    ORVIX_LOG_WARN(WorldLog(), "list {:#010x} counts {} entries beyond its capacity {}", list_address, count, capacity);
  }
  return {list.data, std::min(count, capacity)};
}

uint32_t Entry(const ListSpan& span, uint32_t i) { return GuestRef<be<uint32_t>>(span.data + i * 4); }
bool LiveObject(uint32_t entry) { return entry != 0 && (entry & kWorldListTag) == 0; }

// The per-kind lists lie side by side inside the world record, so the result is the address of a
// list header, not of its entries. The index is not checked here; callers must keep it below
// kWorldKindListCount.
uint32_t KindListAddress(uint32_t world, uint32_t list) {
  return world + uint32_t(offsetof(WorldRecord, kind_lists)) + list * uint32_t(sizeof(WorldListRecord));
}

// 0.5 scales to 127.5 and rounds to the even 128. Nothing is clamped to a byte: 2.0 gives 510, of
// which the low eight bits, 254, remain.
uint8_t ColourByte(float component) {
  return uint8_t(math::TruncateToInt32Saturated(math::RoundToNearestEven(component * kPaletteColourScale)));
}

// A strict overlap on all three axes, tested x, y, z for the minima against the box's maxima, then
// for the maxima against its minima.
bool BoxesOverlap(const math::Aabb& query, const math::Aabb& box) {
  // A query ending at x = 5 and a box starting at x = 5 fail the fourth test. A NaN makes its
  // comparison false, so such boxes count as apart.
  return query.min.x < box.max.x && query.min.y < box.max.y && query.min.z < box.max.z &&
         query.max.x > box.min.x && query.max.y > box.min.y && query.max.z > box.min.z;
}

// Goes by capacity rather than count, since a list can own storage while it holds no entries.
void FreeListStorage(const core::GrowVector& list) {
  if (list.capacity != 0) core::HeapFreeLocked(list.data);
}

}  // namespace

void WorldListForEach(uint32_t, uint8_t list, uint32_t callback, uint32_t argument) {
  const uint32_t world = *kCurrentWorld;
  // The index is tested before the address is formed, as a larger one would point past the lists.
  if (world == 0 || list >= kWorldKindListCount) {
    ORVIX_LOG_REPEATED_WARN(WorldLog(), "WorldListForEach: no list {} in world {:#010x}", list, world);
    return;
  }
  const ListSpan span = LiveSpan(KindListAddress(world, list));
  // Each slot is read just before its turn, so a callback that zeroes or tags a later slot keeps
  // that entry from being called.
  for (uint32_t i = 0; i < span.count; ++i) {
    const uint32_t entry = Entry(span, i);
    if (LiveObject(entry)) bridge::GuestInvoke(callback, entry, argument);
  }
}

uint32_t WorldKeyedEntryRemove(uint32_t record, uint32_t key) {
  WorldRecord& w = GuestRef<WorldRecord>(record);
  const uint32_t count = WorldSourceEntryCount(record);
  for (uint32_t i = 0; i < count; ++i) {
    if (w.sources[i].object != key) continue;
    // With four entries and a match at index 1, entries 2 and 3 move to 1 and 2 and the count
    // becomes 3. The forward copy suits the overlap, and the vacated last slot keeps its old
    // contents beyond the count.
    std::copy(&w.sources[i + 1], &w.sources[count], &w.sources[i]);
    w.source_count = int32_t(count - 1);
    return 1;
  }
  return 0;
}

uint32_t WorldPaletteColor(uint32_t, uint32_t index) {
  const uint32_t world = *kCurrentWorld;
  const uint32_t colours = world != 0 ? uint32_t(GuestRef<WorldRecord>(world).lighting.colour) : 0;
  if (colours == 0) {
    ORVIX_LOG_WARN(WorldLog(), "WorldPaletteColor: world {:#010x} has no colour record", world);
    return 0;
  }
  const ColourSlot& c = GuestRef<WorldColourRecord>(colours).slots[index < kWorldColourSlotCount ? index : 0];
  return uint32_t(ColourByte(c.alpha)) << 24 | uint32_t(ColourByte(c.red)) << 16 |
         uint32_t(ColourByte(c.green)) << 8 | ColourByte(c.blue);
}

// The count is cleared before the first possible return, so after a call without a world it reads
// 0 and not the number of an earlier query.
void OverlapObjectsCollect(uint32_t, uint32_t, uint32_t out, uint32_t, uint32_t box_min, uint32_t box_max) {
  *g_overlap_result_count = 0;
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  const math::Aabb query{GuestRef<math::Vec3>(box_min), GuestRef<math::Vec3>(box_max)};
  const ListSpan span = LiveSpan(KindListAddress(world, kOverlapListIndex));
  uint32_t found = 0;
  // The limit ends the walk itself, so a result of 256 means at least that many objects overlap,
  // not exactly that many.
  for (uint32_t i = 0; i < span.count && found < kOverlapResultLimit; ++i) {
    const uint32_t object = Entry(span, i);
    if (!LiveObject(object)) continue;
    const uint32_t node = GuestRef<objects::GameObject>(object).render;
    const uint32_t box = node != 0 ? uint32_t(GuestRef<render::RenderObject>(node).bounds) : 0;
    if (box == 0 || !BoxesOverlap(query, GuestRef<math::Aabb>(box))) continue;
    GuestRef<be<uint32_t>>(out + found * 4) = object;
    ++found;
  }
  *g_overlap_result_count = found;
}

void PairArrayGcRelocate(uint32_t pair_array) {
  PairArray& r = GuestRef<PairArray>(pair_array);
  // The walk below must use the returned address, since the collection may have moved the items.
  const uint32_t items = core::GcRelocateField(r.items);
  if (items < core::kGcPlainNumberLimit) return;  // no storage to walk
  for (uint32_t i = 0; i < r.count; ++i) {
    PairArrayItem& item = GuestRef<PairArrayItem>(items + i * uint32_t(sizeof(PairArrayItem)));
    core::GcRelocateField(item.pointer);
    const uint32_t w = item.tagged_pointer;
    const uint32_t tag = w & core::kGrowVectorTagBit;
    // The tag is taken off so that the collector sees a plain address, then put back on the
    // relocated one. A small number such as 5 splits into 4 and 1, skips relocation and is written
    // back as 5.
    be<uint32_t> untagged{w & ~tag};
    if (w >= core::kGcPlainNumberLimit) core::GcRelocateField(untagged, 1);
    item.tagged_pointer = untagged | tag;
  }
}

void VectorPushUnique32(uint32_t vector, uint32_t value) {
  const uint32_t x = GuestRef<be<uint32_t>>(value);
  const core::U32Vector& v = GuestRef<core::U32Vector>(vector);
  const int32_t count = v.data != 0 ? std::min<int32_t>(v.count, v.capacity) : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (GuestRef<be<uint32_t>>(v.data + uint32_t(i) * 4) == x) return;
  }
  // v refers to the guest record itself, so reading its count again after the push shows whether
  // the word was taken.
  const int32_t before = v.count;
  core::VectorPush32(vector, value);
  if (v.count == before) {
    ORVIX_LOG_WARN(WorldLog(), "VectorPushUnique32: vector {:#010x} could not take {:#010x}", vector, x);
  }
}

void WorldObjectAreaPass(uint32_t world) {
  if (world == 0) return;
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  if (w.link_work == 0) return;
  const ListSpan span = LiveSpan(world + uint32_t(offsetof(WorldRecord, area_list)));
  const uint32_t data = span.data, count = span.count;
  // Worked in 64 bits because the byte count could wrap in 32. From 0xFFFFFF00 there are 256 bytes
  // left, so 64 entries pass and 65 are refused.
  if (uint64_t(count) * 4 > (uint64_t{1} << 32) - data) {
    ORVIX_LOG_WARN(WorldLog(), "WorldObjectAreaPass: {} entries from {:#010x} leave guest memory", count, data);
    return;
  }
  if (count > 1) orvix::console::GuestQsort(data, count, 4, TARN_GUEST_ADDRESS(WorldObjectCompare));

  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<core::GrowVector> linked = frame.Local<core::GrowVector>();
  const bridge::GuestLocal<core::GrowVector> stepped = frame.Local<core::GrowVector>();
  linked->growth = kAreaPassListGrowth;
  stepped->growth = kAreaPassListGrowth;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(data + i * 4);
    if (!LiveObject(object)) continue;
    const uint8_t link_flags = GuestRef<objects::OwnerLinkHead>(object).link_flags;
    // The own link is tested first, so an object with both flags goes into linked alone and is not
    // stepped.
    if (link_flags & objects::ObjectLinkBits::kOwnLink) {
      GrowVectorPush(linked.address(), object);
    } else if (link_flags & objects::ObjectLinkBits::kOwnersLink) {
      GrowVectorPush(stepped.address(), object);
    }
  }

  const auto each = [](const core::GrowVector& list, auto&& step) {
    for (uint32_t i = 0; i < list.count; ++i) step(uint32_t(GuestRef<be<uint32_t>>(list.data + i * 4)));
  };
  const auto own_link = [](uint32_t record) -> uint32_t { return GuestRef<objects::OwnerLinkHead>(record).link; };
  const auto link_update = [&](uint32_t o, uint32_t mode) {
    core::StepOrderLogAppend("TableRecordRebuildForObject", own_link(o), o, mode);
    areas::TableRecordRebuildForObject(own_link(o), o, mode);
  };
  each(*linked, [&](uint32_t o) { link_update(o, 1); });
  each(*stepped, [&](uint32_t o) {
    core::StepOrderLogAppend("ObjectAreaStep", o, linked.address(), 0);
    objects::ObjectAreaStep(o, linked.address(), 0);
  });
  each(*linked, [&](uint32_t o) { link_update(o, 0); });
  each(*linked, [&](uint32_t o) {
    // The link word is read again after both rebuild walks, so an object whose link has become 0
    // by then is left out.
    if (own_link(o) == 0) return;
    core::StepOrderLogAppend("TableRecordRefreshLinkEdges", objects::GetOwnerLink(o), o);
    areas::TableRecordRefreshLinkEdges(objects::GetOwnerLink(o), o);
  });
  FreeListStorage(*stepped);
  FreeListStorage(*linked);
}

}  // namespace tarn::app
