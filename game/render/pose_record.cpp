/*
 * Manages the pose records of render objects: their creation and removal, the sizes of their
 * arrays, copies, and the collector's visit. The functions that take an object have
 * ObjectListUpdate make or drop the record by way of the kPose flag, then pass the record's
 * address to the resize functions. The part matrices and part weights share one count, part_slots,
 * so resizing either has to deal with the other. A resize can move an array, so its address must
 * be read from the record again afterwards.
 */
#include "game/render/pose_record.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/mesh_set.h"
#include "game/render/part_slot_array.h"
#include "game/render/render_object.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

constexpr float kMatrixOne = 1.0f;
constexpr float kMatrixZero = 0.0f;
constexpr uint32_t kMatrixRow = 4;

PoseRecord& Pose(uint32_t record) { return core::GuestRef<PoseRecord>(record); }
RenderObject& Object(uint32_t object) { return core::GuestRef<RenderObject>(object); }

// Fills matrices first up to but not including end. Elements 0, 5, 10 and 15 are the diagonal, the
// ones whose index divides by 5, and being symmetric the result is the same in transposed storage.
void SetIdentity(uint32_t matrices, uint32_t first, uint32_t end) {
  for (uint32_t m = first; m < end; ++m) {
    auto* e = &core::GuestRef<orvix::be<float>>(matrices + m * kPoseMatrixSize);
    for (uint32_t i = 0; i < kMatrixRow * kMatrixRow; ++i) e[i] = i % (kMatrixRow + 1) == 0 ? kMatrixOne : kMatrixZero;
  }
}

void SetNeutralWeights(uint32_t weights, uint32_t first, uint32_t end) {
  for (uint32_t i = first; i < end; ++i) {
    WeightEntry& w = core::GuestRef<WeightEntry>(weights + i * uint32_t(sizeof(WeightEntry)));
    w.weight = kFullWeightScale;
    w.weight_scale = kFullWeightScale;
    w.weight_product = kFullWeightProduct;
  }
}

// Grows or shrinks the array at field to n elements of size bytes, allocating it when absent; false
// (logged, the field kept) when the heap gives up.
bool Resize(orvix::be<uint32_t>& field, uint32_t n, uint32_t size, const char* what) {
  const uint32_t old = field;
  // Callers handle n = 0 themselves through FreeField, so the size here is never 0. The field is
  // replaced only after success, which keeps the old array reachable when the heap fails. Added
  // elements have no set values yet; filling them is the caller's job.
  const uint32_t moved = old != 0 ? core::HeapReallocLocked(old, n * size) : core::NewLocked(n * size);
  if (moved == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "pose record: no room for {} {}", n, what);
    return false;
  }
  field = moved;
  return true;
}

// Zeroing the field makes a second call harmless and marks the array as absent for the code that
// tests it.
void FreeField(orvix::be<uint32_t>& field) {
  if (field != 0) core::HeapFreeLocked(field);
  field = 0;
}

uint32_t MeshSetCount(const RenderObject& o) {
  return o.mesh_set != 0 ? core::GuestRef<MeshSet>(o.mesh_set).count : 0;
}

// Setting the flag is a request: ObjectListUpdate does the work, and callers read the object's
// pose again afterwards, taking 0 to mean that no record was made.
void PoseRecordCreate(uint32_t object) {
  ObjectListUpdate(object, Object(object).flags | RenderObjectFlags::kPose);
}
void PoseRecordDrop(uint32_t object) {
  ObjectListUpdate(object, Object(object).flags & ~RenderObjectFlags::kPose);
}

}  // namespace

// Existing matrices keep their values. Growing from 3 to 5 nodes reallocates to 320 bytes and sets
// matrices 3 and 4 to identity; shrinking just cuts the tail. If the heap fails, the count stays
// at the old size, so callers can compare it with n.
void PoseNodeMatricesResize(uint32_t record, uint8_t n) {
  PoseRecord& p = Pose(record);
  const uint8_t old = p.node_count;
  if (n == old) return;
  if (n == 0) {
    FreeField(p.node_matrices);
  } else if (!Resize(p.node_matrices, n, kPoseMatrixSize, "node matrices")) {
    return;
  }
  if (n > old) SetIdentity(p.node_matrices, old, n);
  p.node_count = n;
}

// Matrix values do not survive a change of size, while the weights that remain do. Going from 4 to
// 6 slots with both arrays present sets weights 4 and 5 to neutral and replaces the matrices by
// six identities. Changing a nonzero count also creates weights when there were none.
void PosePartMatricesResize(uint32_t record, uint8_t n) {
  PoseRecord& p = Pose(record);
  const uint8_t old = p.part_slots;
  // The same n is not enough to return: a record with weights alone has a matching count but still
  // needs its matrices.
  if (n == old && p.part_matrices != 0) return;
  if (n == 0) {
    // No part is left for the weights to describe.
    FreeField(p.part_weights);
    FreeField(p.part_matrices);
    p.part_slots = 0;
    return;
  }
  if (old != 0) {
    // The weights go first, because a failure here can still return with the old matrices and
    // count untouched.
    if (old != n) {
      const bool fresh = p.part_weights == 0;
      if (!Resize(p.part_weights, n, sizeof(WeightEntry), "part weights")) return;
      // Fresh weights have no values to keep: all of them start neutral.
      SetNeutralWeights(p.part_weights, fresh ? 0 : old, n);
    }
    FreeField(p.part_matrices);
    if (p.part_weights == 0) p.part_slots = 0;
  }
  const uint32_t matrices = core::NewLocked(uint32_t(n) * kPoseMatrixSize);
  if (matrices == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "pose record: no room for {} part matrices", n);
    return;
  }
  p.part_matrices = matrices;
  p.part_slots = n;
  SetIdentity(matrices, 0, n);
}

// Here n = 0 frees the weights alone, and matrices that exist keep their slots. A new n replaces
// existing matrices by n identities, since both arrays share part_slots, but makes none where
// there were none.
void PosePartWeightsResize(uint32_t record, uint8_t n) {
  PoseRecord& p = Pose(record);
  const uint8_t old = p.part_slots;
  if (!(n == old && p.part_weights != 0)) {
    if (n != 0) {
      if (p.part_matrices != 0 && n != old) {
        core::HeapFreeLocked(p.part_matrices);
        p.part_matrices = core::NewLocked(uint32_t(n) * kPoseMatrixSize);
        if (p.part_matrices != 0) SetIdentity(p.part_matrices, 0, n);
      }
      const bool fresh = p.part_weights == 0;
      if (!Resize(p.part_weights, n, sizeof(WeightEntry), "part weights")) {
        // The matrices were sized to n already: they alone say how many slots there are.
        p.part_slots = p.part_matrices != 0 ? n : 0;
        return;
      }
      p.part_slots = n;
      if (fresh) {
        SetNeutralWeights(p.part_weights, 0, n);
        return;
      }
    } else if (p.part_weights != 0) {
      FreeField(p.part_weights);
      if (p.part_matrices == 0) p.part_slots = 0;
    }
  }
  // Weights that were kept need values just for their new tail: from 4 to 6 slots, entries 4 and
  // 5. After shrinking, or with the count unchanged, nothing is written.
  if (p.part_weights != 0 && p.part_slots > old) SetNeutralWeights(p.part_weights, old, p.part_slots);
}

void ObjectListPendingUpdateB(uint32_t object, uint8_t n) {
  using Bits = RenderObjectPoseBits;
  if (Object(object).pose == 0) {
    if (n == 0) return;
    PoseRecordCreate(object);
    const uint32_t record = Object(object).pose;
    if (record == 0) return;
    PoseNodeMatricesResize(record, n);
    Object(object).pose_bits = (Object(object).pose_bits & ~Bits::kBoth) | Bits::kNodeMatrices;
    return;
  }
  PoseNodeMatricesResize(Object(object).pose, n);
  if (n != 0) return;
  // The unit count decides, not the capacity: storage reserved for an empty unit list does not
  // keep the record alive.
  if (Pose(Object(object).pose).part_slots == 0 && Pose(Object(object).pose).unit_count == 0) PoseRecordDrop(object);
  // The record may just have been dropped, so pose is read again before the bits are rebuilt from
  // what is left.
  RenderObject& o = Object(object);
  uint32_t bits = o.pose_bits & ~Bits::kBoth;
  if (o.pose != 0 && Pose(o.pose).part_matrices != 0) bits |= Bits::kPartMatrices;
  o.pose_bits = bits;
}

void ObjectListPendingUpdate(uint32_t object, uint8_t n) {
  if (Object(object).pose == 0) {
    if (n == 0) return;
    PoseRecordCreate(object);
    if (Object(object).pose != 0) PosePartWeightsResize(Object(object).pose, n);
    return;
  }
  const uint32_t record = Object(object).pose;
  PosePartWeightsResize(record, n);
  // Unlike in ObjectListPendingUpdateB, the part slots are not asked about, so part matrices alone
  // do not keep the record.
  if (n == 0 && Pose(record).node_count == 0 && Pose(record).unit_count == 0) PoseRecordDrop(object);
}

void ObjectPartMatricesReset(uint32_t object) {
  if (Object(object).pose == 0) PoseRecordCreate(object);
  const uint32_t record = Object(object).pose;
  if (record == 0) return;
  PosePartMatricesResize(record, uint8_t(MeshSetCount(Object(object))));
  const PoseRecord& p = Pose(record);
  // The resize returns early when the count already fits and then leaves the old values in place,
  // so the reset has to be done here.
  if (p.part_matrices != 0) SetIdentity(p.part_matrices, 0, p.part_slots);
}

void ClearPendingEntries(uint32_t object) {
  const uint32_t record = Object(object).pose;
  if (record != 0) Pose(record).unit_count = 0;
}

void PoseRecordFreePartBuffers(uint32_t object) {
  RenderObject& o = Object(object);
  if (o.pose != 0 && Pose(o.pose).part_blocks != 0) {
    PoseRecord& p = Pose(o.pose);
    const uint32_t blocks = p.part_blocks;
    const uint32_t n = PartSlotWalkCount(blocks, MeshSetCount(o));
    // The blocks must be freed before the array, which holds the only addresses used to find them.
    // Empty slots are skipped.
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t block = PartSlot(blocks, i);
      if (block != 0) core::HeapFreeLocked(block);
    }
    core::HeapFreeLocked(blocks);
    p.part_blocks = 0;
  }
  // Cleared even when there was no record or no block array, so the flag is off after every call.
  o.flags2 = uint16_t(o.flags2 & ~RenderObjectFlags2::kPosePartBlocks);
}

void PoseRecordCopy(uint32_t target, uint32_t source) {
  PoseRecord& t = Pose(target);
  const PoseRecord& s = Pose(source);
  if (s.node_matrices == 0) {
    FreeField(t.node_matrices);
    t.node_count = 0;
  } else {
    PoseNodeMatricesResize(target, s.node_count);
    // A failed resize leaves the old count, and the copy is then skipped so that it cannot run
    // past the target's storage.
    if (t.node_count == s.node_count) {
      orvix::console::GuestMemcpy(t.node_matrices, s.node_matrices, uint32_t(s.node_count) * kPoseMatrixSize);
    }
  }
  if (s.part_matrices == 0) {
    FreeField(t.part_matrices);
  } else {
    // The matrices come before the weights on purpose. Once the slot counts agree, the weight
    // resize below leaves the matrices alone; with a differing count it would replace the copied
    // ones by identities.
    PosePartMatricesResize(target, s.part_slots);
    if (t.part_matrices != 0 && t.part_slots == s.part_slots) {
      orvix::console::GuestMemcpy(t.part_matrices, s.part_matrices, uint32_t(s.part_slots) * kPoseMatrixSize);
    }
  }
  if (s.part_weights == 0) {
    // This also removes weights that the matrix resize above may have created though the source
    // has none.
    FreeField(t.part_weights);
  } else {
    PosePartWeightsResize(target, s.part_slots);
    if (t.part_weights != 0 && t.part_slots == s.part_slots) {
      orvix::console::GuestMemcpy(t.part_weights, s.part_weights, uint32_t(s.part_slots) * sizeof(WeightEntry));
    }
  }
  t.part_slots = (t.part_matrices != 0 || t.part_weights != 0) ? s.part_slots : 0;
  if (s.units == 0) {
    FreeField(t.units);
    t.unit_capacity = 0;
    t.unit_count = 0;
    return;
  }
  // Limiting the count to the capacity keeps the copy inside the source's storage. The target gets
  // just what is used: 5 units in a capacity of 8 become a capacity of 5.
  const uint8_t count = s.unit_count <= s.unit_capacity ? s.unit_count : s.unit_capacity;
  PoseUnitsReserve(target, count);
  // If the reserve failed, the capacity differs from count and the target's list ends up empty.
  t.unit_count = t.unit_capacity == count ? count : 0;
  if (t.unit_count != 0) orvix::console::GuestMemcpy(t.units, s.units, uint32_t(count) * kPoseUnitSize);
}

void GcMarkPoseRecord(uint32_t record, uint8_t part_count) {
  // Values below the limit are treated as plain numbers, not addresses. The fields are relocated
  // only when GcVisitObject agrees to the visit.
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  PoseRecord& p = Pose(record);
  core::GcRelocateField(p.node_matrices);
  core::GcRelocateField(p.part_weights);
  core::GcRelocateField(p.units);
  core::GcRelocateField(p.part_matrices);
  // The block array is relocated before its entries, because the loop reaches them through the new
  // address.
  const uint32_t blocks = core::GcRelocateField(p.part_blocks);
  if (blocks < core::kGcPlainNumberLimit) return;
  const uint32_t n = PartSlotWalkCount(blocks, part_count);
  for (uint32_t i = 0; i < n; ++i) core::GcRelocateField(PartSlotField(blocks, i));
}

void PoseUnitsReserve(uint32_t record, uint8_t capacity) {
  PoseRecord& p = Pose(record);
  if (capacity == p.unit_capacity) return;
  if (capacity == 0) {
    FreeField(p.units);
  } else if (!Resize(p.units, capacity, kPoseUnitSize, "units")) {
    return;
  }
  p.unit_capacity = capacity;
  // Shrinking cuts the list: 6 units reserved down to 4 leave a count of 4. Growing leaves the
  // count alone, so the added units are not yet part of the list.
  if (p.unit_count > capacity) p.unit_count = capacity;
}

void PoseUnitsGrow(uint32_t record) {
  const uint8_t capacity = Pose(record).unit_capacity;
  // 128 doubled is 256, which cut to a byte is 0, and PoseUnitsReserve would take that as an order
  // to free the list. From 0 the capacity runs 4, 8, 16 and so on up to 128.
  if (capacity >= kPoseUnitsMost) {
    // A doubling would not fit the count byte; the units the caller holds stay.
    ORVIX_LOG_ERROR(core::CoreLog(), "pose record: {} units, no room to grow", capacity);
    return;
  }
  PoseUnitsReserve(record, capacity == 0 ? kPoseUnitsFirst : uint8_t(capacity * 2));
}

void PoseRecordFreeArrays(uint32_t record) {
  PoseRecord& p = Pose(record);
  if (p.node_matrices != 0) FreeField(p.node_matrices);
  p.node_count = 0;
  if (p.part_matrices != 0) FreeField(p.part_matrices);
  if (p.part_weights != 0) {
    FreeField(p.part_weights);
    p.part_slots = 0;
  }
  if (p.unit_capacity != 0) {
    FreeField(p.units);
    p.unit_capacity = 0;
    p.unit_count = 0;
  }
}

// A nonzero part_slots may belong to the weights alone, so the matrices are tested before the
// count is given.
uint8_t PoseMatrixCount(uint32_t object) {
  const uint32_t record = Object(object).pose;
  if (record == 0 || Pose(record).part_matrices == 0) return 0;
  return Pose(record).part_slots;
}

}  // namespace tarn::render
