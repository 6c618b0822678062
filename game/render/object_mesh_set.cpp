/*
 * Keeps a render object's two mesh set references counted and derives its draw state from them.
 * Assignment swaps both references and, if the assigned set changed, runs the refresh, which
 * resets weights, option bits and the pose. Cloning replaces only the current set and raises
 * kPrivateMeshSet; the refresh reads that bit to give the clone back and clears it last. The
 * material change clones the set first, so that its writes land in the object's own copy.
 */
#include "game/render/object_mesh_set.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/ptr_array_object_reset.h"

namespace tarn::render {
namespace {

using Flags = RenderObjectFlags;
using Flags2 = RenderObjectFlags2;

constexpr uint32_t kDroppedWithTheSet = Flags::kDroppedOnAssign | Flags::kPartBuffers;
// Each bit has the same position in options and flags, so one mask copies it across.
constexpr uint32_t kRefreshedOptions[] = {Flags::kOptionA, Flags::kNoLevelFloor, Flags::kOptionB};
constexpr float kMatrixOne = 1.0f;
constexpr float kMatrixZero = 0.0f;

RenderObject& Object(uint32_t object) { return core::GuestRef<RenderObject>(object); }
MeshSet& Set(uint32_t set) { return core::GuestRef<MeshSet>(set); }
MeshPart& Part(uint32_t set, uint32_t i) { return core::GuestRef<MeshPart>(MeshPartAddress(set, i)); }

void AddRef(uint32_t set) {
  if (set != 0) Set(set).ref_count = uint16_t(Set(set).ref_count + 1);
}

// The base parts of the set that its records hold.
uint32_t BaseParts(uint32_t set) { return set != 0 ? std::min<uint32_t>(Set(set).count, Set(set).part_count) : 0; }

// An index past the set's parts, or any index without a set, counts as shown: the pose may have
// more slots than the set has parts.
bool StartsHidden(uint32_t set, uint32_t i) {
  return i < BaseParts(set) && (Part(set, i).part_flags & MeshPartFlags::kStartsHidden) != 0;
}

void Identities(uint32_t matrices, uint32_t n) {
  for (uint32_t m = 0; m < n; ++m) {
    auto* e = &core::GuestRef<orvix::be<float>>(matrices + m * kPoseMatrixSize);
    for (uint32_t i = 0; i < 16; ++i) e[i] = i % 5 == 0 ? kMatrixOne : kMatrixZero;
  }
}

void ResetPose(uint32_t object) {
  ClearPendingEntries(object);
  const uint32_t set = Object(object).mesh_set;
  PoseRecord& p = core::GuestRef<PoseRecord>(Object(object).pose);
  for (uint32_t i = 0; p.part_weights != 0 && i < p.part_slots; ++i) {
    WeightEntry& w = core::GuestRef<WeightEntry>(p.part_weights + i * uint32_t(sizeof(WeightEntry)));
    const bool hidden = StartsHidden(set, i);
    w.weight = kFullWeightScale;
    w.weight_scale = hidden ? 0 : kFullWeightScale;
    w.weight_product = hidden ? 0 : kFullWeightProduct;
  }
  if (p.part_matrices != 0) Identities(p.part_matrices, p.part_slots);
  if (p.node_matrices != 0) Identities(p.node_matrices, p.node_count);
}

}  // namespace

// Going from A in both fields to B takes two references off A and adds two to B; with a private
// clone current, A and the clone lose one each.
void ObjectAssignMeshSet(uint32_t object, uint32_t set) {
  RenderObject& r = Object(object);
  bool changed = false;
  if (set != r.assigned_mesh_set) {
    changed = true;
    if (r.assigned_mesh_set != 0) {
      MeshSetRelease(r.assigned_mesh_set);
      ObjectListUpdate(object, r.flags & ~kDroppedWithTheSet);
    }
    r.assigned_mesh_set = set;
    AddRef(set);
  }
  if (set != r.mesh_set) {
    if (r.mesh_set != 0) MeshSetRelease(r.mesh_set);
    r.mesh_set = set;
    AddRef(set);
  }
  // Last, because the refresh reads mesh_set, which must already be the new set.
  if (changed) ObjectMeshRefresh(object);
}

void ObjectMeshRefresh(uint32_t object) {
  RenderObject& r = Object(object);
  r.flags = r.flags & ~Flags::kKeepWeightScale;
  r.weight = kFullWeightScale;
  r.weight_scale = kFullWeightScale;
  r.weight_product = kFullWeightProduct;
  r.level_shown = r.level_wanted;
  for (const uint32_t bit : kRefreshedOptions) ObjectListUpdate(object, (r.flags & ~bit) | (r.options & bit));
  if (r.options & Flags::kHoldsByte) r.held_byte = r.held_default;
  // After an assignment both fields already agree: the count goes down one and up again, and the
  // assigned field's own reference keeps the set alive in between.
  if (r.flags2 & Flags2::kPrivateMeshSet) {
    if (r.mesh_set != 0) MeshSetRelease(r.mesh_set);
    r.mesh_set = r.assigned_mesh_set;
    AddRef(r.mesh_set);
  }
  const uint32_t set = r.mesh_set;
  if (set == 0 || Set(set).node_table == 0) {
    ObjectListUpdate(object, r.flags & ~Flags::kPose);
    ObjectListPendingUpdate(object, 0);
  } else {
    ObjectListUpdate(object, r.flags | Flags::kPose);
  }
  const uint32_t n = BaseParts(set);
  for (uint32_t i = 0; i < n; ++i) {
    // One part that starts hidden is enough to turn the pose on, even for a set without a node
    // table.
    if (!StartsHidden(set, i)) continue;
    ObjectListUpdate(object, r.flags | Flags::kPose);
    ObjectListPendingUpdate(object, uint8_t(Set(set).count));
    break;
  }
  // Done once the set is settled, since the parts that start hidden are looked up in mesh_set.
  if (r.pose != 0) ResetPose(object);
  r.flags2 = uint16_t(r.flags2 & ~(Flags2::kRefreshPending | Flags2::kPrivateMeshSet));
}

void ObjectMeshSetMakePrivate(uint32_t object) {
  RenderObject& r = Object(object);
  if (r.flags2 & Flags2::kPrivateMeshSet) return;
  const uint32_t shared = r.mesh_set;
  if (shared == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "render object {:#x}: no mesh set to make its own", object);
    return;
  }
  // Made before any field changes, so a failure leaves the object as it was.
  const uint32_t clone = MeshSetClone(shared);
  if (clone == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "render object {:#x}: no room for its own mesh set", object);
    return;
  }
  if (r.pointer_array != 0) scene::PtrArrayObjectReset(r.pointer_array);
  // The refresh needs a set to go back to. Taking this reference before the release below also
  // keeps the shared set alive: a count of 1 goes to 2, then back to 1.
  if (r.assigned_mesh_set == 0) {
    r.assigned_mesh_set = shared;
    AddRef(shared);
  }
  r.mesh_set = clone;
  AddRef(clone);
  MeshSetRelease(shared);
  r.flags2 = uint16_t(r.flags2 | Flags2::kPrivateMeshSet);
}

void ObjectPartMaterialMakePrivate(uint32_t object, uint32_t slot, uint32_t element) {
  if (Object(object).mesh_set == 0 || slot >= BaseParts(Object(object).mesh_set)) return;
  ObjectMeshSetMakePrivate(object);
  const uint32_t set = Object(object).mesh_set;
  // A failed clone leaves the bit clear; going on would write into the shared set.
  if (!(Object(object).flags2 & Flags2::kPrivateMeshSet)) return;
  const uint32_t levels = MeshSetLevelCount(set);
  MeshPart& base = Part(set, slot);
  uint32_t old = 0, replacement = 0;
  // For an element past the base part's, old and replacement stay 0, and the level loop then only
  // rewrites empty words with 0.
  if (element < base.element_count) {
    auto& word = core::GuestRef<orvix::be<uint32_t>>(base.elements + element * 4);
    old = word;
    if (old != 0) {
      const uint32_t own = MaterialSetClone(old);
      if (own == 0) {
        ORVIX_LOG_ERROR(core::CoreLog(), "render object {:#x}: no room for its own material set", object);
        return;
      }
      core::GuestRef<MaterialSet>(own).count = uint16_t(core::GuestRef<MaterialSet>(own).count + 1);
      RefObjectRelease(old);
      word = own;
    }
    replacement = word;
  }
  for (uint32_t level = 1; level < levels; ++level) {
    // Levels lie one after another in the part table: with 6 base parts, slot 2 is part 8 at level
    // 1 and part 14 at level 2.
    const uint32_t index = slot + uint32_t(Set(set).count) * level;
    if (index >= Set(set).part_count) break;
    const MeshPart& p = Part(set, index);
    for (uint32_t a = 0; a < p.element_count; ++a) {
      auto& word = core::GuestRef<orvix::be<uint32_t>>(p.elements + a * 4);
      if (word != old) continue;
      if (replacement != 0) {
        core::GuestRef<MaterialSet>(replacement).count = uint16_t(core::GuestRef<MaterialSet>(replacement).count + 1);
      }
      if (word != 0) RefObjectRelease(word);
      word = replacement;
    }
  }
}

void GcMarkMeshSetSlot(uint32_t word) {
  auto& slot = core::GuestRef<orvix::be<uint32_t>>(word);
  if (slot < core::kGcPlainNumberLimit) return;
  GcMarkMeshSet(core::GcRelocateField(slot));
}

// The assigned set stays equal, so no refresh runs; only a current set that differs is replaced.
void RenderObjectReassignMeshSet(uint32_t object) {
  const uint32_t set = Object(object).assigned_mesh_set;
  if (set != 0) ObjectAssignMeshSet(object, set);
}
TARN_GUEST_FUNCTION(RenderObjectReassignMeshSet);

}  // namespace tarn::render
