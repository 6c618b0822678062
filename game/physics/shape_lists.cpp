#include <algorithm>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/ref_counted16.h"
#include "game/math/aabb.h"
#include "game/physics/part_records.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/render/node_matrices.h"

namespace tarn::physics {
namespace {

ShapeList& List(uint32_t list) { return core::GuestRef<ShapeList>(list); }

be<uint32_t>& Slot(const ShapeList& l, uint32_t i) { return core::GuestRef<be<uint32_t>>(l.entries + 4 * i); }

// The slots that exist: none without an array.
uint32_t SlotCount(const ShapeList& l) { return l.entries != 0 ? l.entry_count : 0; }

void RaiseCount(uint32_t entry) {
  be<uint16_t>& count = core::GuestRef<ShapeEntry>(entry).reference_count;
  count = uint16_t(count + 1);
}

}  // namespace

uint32_t PhysicsSideRecordCreate(uint8_t n) {
  const uint32_t list = core::NewLockedZeroed(sizeof(ShapeList));
  if (list == 0) return 0;
  // A list of no slots still gets an array, as callers store into it by the count they set.
  const uint32_t entries = core::NewLockedZeroed(std::max<uint32_t>(4u * n, 4u));
  if (entries == 0) {
    core::HeapFreeLocked(list);
    return 0;
  }
  List(list).entries = entries;
  return list;
}

uint32_t ShapeListInstance(uint32_t list) {
  const ShapeList& l = List(list);
  const uint32_t slots = SlotCount(l);
  bool per_instance = false;
  for (uint32_t i = 0; i < slots && !per_instance; ++i) {
    const uint32_t e = Slot(l, i);
    per_instance = e != 0 && (core::GuestRef<ShapeEntry>(e).flags & ShapeEntryFlags::kPerInstance) != 0;
  }
  if (!per_instance) return list;

  const uint32_t copy = PhysicsSideRecordCreate(l.entry_count);
  if (copy == 0) return 0;
  ShapeList& n = List(copy);
  n.entry_count = l.entry_count;
  n.packed_count = l.packed_count;
  // The packed count may claim more slots than either array has.
  const uint32_t copied = std::min<uint32_t>(uint32_t(l.packed_count >> kShapeListPackedShift), slots);
  for (uint32_t h = 0; h < copied; ++h) {
    uint32_t e = Slot(List(list), h);
    if (e != 0 && (core::GuestRef<ShapeEntry>(e).flags & ShapeEntryFlags::kPerInstance) != 0) {
      e = ShapeEntryClone(e);
      if (e == 0) {
        // Half a list would leave an instance sharing what it must own.
        List(copy).reference_count = 1;
        ShapeListRelease(copy);
        return 0;
      }
    }
    Slot(List(copy), h) = e;
    if (e != 0) RaiseCount(e);
  }
  return copy;
}

void ShapeListRelease(uint32_t list) {
  if (!core::RefCounted16Drop(list)) return;
  const ShapeList& l = List(list);
  const uint32_t entries = l.entries;
  if (entries != 0) {
    for (uint32_t i = 0; i < l.entry_count; ++i) {
      const uint32_t e = Slot(List(list), i);
      if (e != 0) RefCounted16ReleaseJ(e);
    }
    core::HeapFreeLocked(entries);
  }
  if (const uint32_t next = List(list).next_list; next != 0) ShapeListRelease(next);
  core::RefCounted16End(list);
}

uint8_t ShapeListNextEntry(uint32_t list, uint32_t* out, uint8_t after) {
  const ShapeList& l = List(list);
  const uint32_t slots = SlotCount(l);
  for (uint32_t i = uint8_t(after + 1); i < slots; ++i) {
    if (const uint32_t e = Slot(l, i); e != 0) {
      *out = e;
      return uint8_t(i);
    }
  }
  *out = 0;
  return kShapeListNoEntry;
}

uint8_t PhysicsSideRecordNext(uint32_t list, uint32_t* out, uint8_t start) {
  const uint8_t found = ShapeListNextEntry(list, out, uint8_t(start - 1));
  return found == kShapeListNoEntry ? kShapeListNoEntry : uint8_t(found + 1);
}

void GcMarkShapeList(uint32_t list) {
  if (!core::GcVisitObject(list)) return;
  ShapeList& l = List(list);
  if (const uint32_t next = core::GcRelocateField(l.next_list); next >= core::kGcPlainNumberLimit) {
    GcMarkShapeList(next);
  }
  const uint32_t entries = core::GcRelocateField(l.entries);
  if (entries < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < l.entry_count; ++i) {
    // Each slot as a held value: the entry relocated and visited, then the entry's own word.
    const uint32_t e = core::GcRelocateField(Slot(l, i));
    if (e >= core::kGcPlainNumberLimit && core::GcVisitObject(e)) core::GcRelocateField(core::GuestRef<ShapeEntry>(e).word);
  }
}

void ShapeListBounds(uint32_t list, math::Aabb* bounds, const math::Vec3* position, uint32_t render) {
  bridge::GuestStackFrame frame;
  auto a = frame.Local<math::Matrix44>();
  auto b = frame.Local<math::Matrix44>();
  math::Aabb t;
  math::AabbSetEmpty(&t);
  const math::Vec3f p = math::Load(*position);
  const auto node_frame = [&](uint32_t out, uint8_t node) {
    if (render == 0 || render::ObjectTransformSet(render, out, node) == 0) return false;
    math::Matrix44& m = core::GuestRef<math::Matrix44>(out);
    m.m[3][0] = m.m[3][0] + p.x;
    m.m[3][1] = m.m[3][1] + p.y;
    m.m[3][2] = m.m[3][2] + p.z;
    return true;
  };
  for (uint32_t i = 0; i < SlotCount(List(list)); ++i) {
    const uint32_t e = Slot(List(list), i);
    if (e == 0) continue;
    const ShapeEntry& entry = core::GuestRef<ShapeEntry>(e);
    const uint8_t node = entry.node, node2 = entry.node2;
    if ((entry.flags & ShapeEntryFlags::kSwept) && node_frame(a.address(), node) && node_frame(b.address(), node2)) {
      ShapeEntrySweptBounds(e, &t, a.get(), b.get());
    } else if ((entry.flags & ShapeEntryFlags::kNodeAttached) && node_frame(a.address(), node)) {
      ShapeEntryBounds(e, &t, a.get());
    } else {
      ShapeKindBounds(e, &t, position);
    }
    math::AabbMerge(bounds, &t);
  }
}

void PhysicsSideRecordReset(uint32_t list, uint32_t) {
  const uint32_t source = List(list).next_list;
  const auto reset_volume = [](uint32_t e) {
    uint8_t* base = reinterpret_cast<uint8_t*>(&core::GuestRef<ShapeEntry>(e));
    std::memmove(base + kShapeVolumeOffset, base + kShapeVolumeInitialOffset, 4 * kShapeVolumeWords);
  };
  if (source == 0) {
    for (uint32_t i = 0; i < SlotCount(List(list)); ++i) {
      if (const uint32_t e = Slot(List(list), i); e != 0) reset_volume(e);
    }
    return;
  }
  // Only slots both lists have: the source's array may be shorter than this one's.
  const uint32_t slots = std::min(SlotCount(List(list)), SlotCount(List(source)));
  for (uint32_t i = 0; i < slots; ++i) {
    const uint32_t e = Slot(List(source), i);
    // Raised before the old one goes, in case they are the same entry.
    if (e != 0) RaiseCount(e);
    if (const uint32_t old = Slot(List(list), i); old != 0) RefCounted16ReleaseJ(old);
    Slot(List(list), i) = e;
    if (e != 0) reset_volume(e);
  }
}

}  // namespace tarn::physics
