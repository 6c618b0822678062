/*
 * Frees, drains and orders the mesh groups of a world's list. Clearing and destroying share one
 * loop and differ in the step run on a group before it is freed: a full reset, or only making the
 * members' render objects forget it. Mesh sets queued in the deferred array leave it a few at a
 * time as the list's step counter advances, or together when the list is destroyed. Sorting
 * computes a key per group once and moves keys and groups in parallel.
 */
#include "game/scene/meshgroups/mesh_group_list.h"

#include <algorithm>
#include <array>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/ptr_array_object_reset.h"

namespace tarn::scene {

using core::GuestRef;
using orvix::be;

namespace {

// The largest value a key holds, as the single-precision bound of the key's quotient.
constexpr float kSortKeyLimit = 4294967296.0f;
constexpr uint32_t kSortKeyMax = 0xFFFFFFFF;

MeshGroup& Group(uint32_t group) { return GuestRef<MeshGroup>(group); }
MeshGroupList& List(uint32_t list) { return GuestRef<MeshGroupList>(list); }

uint32_t Element(uint32_t data, uint32_t i) { return GuestRef<be<uint32_t>>(data + 4 * i); }

// Leaves an empty array behind, so a second call finds no data and frees nothing.
void FreeArray(core::ShortArray& array) {
  if (array.data != 0) core::HeapFreeLocked(array.data);
  array = core::ShortArray{};
}

// The render object of member i, 0 when it has none.
uint32_t MemberRender(uint32_t group, uint32_t i) {
  const uint32_t member = Element(Group(group).members.data, i);
  return member != 0 ? uint32_t(GuestRef<objects::GameObject>(member).render) : 0;
}

// Frees every non-null group of the list with step before MeshGroupFree, then the group array.
template <typename Step>
void FreeGroups(uint32_t list, Step step) {
  const uint32_t n = List(list).groups.count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t group = Element(List(list).groups.data, i);
    if (group == 0) continue;
    // Must run before the free: the step still needs the group's member array, which MeshGroupFree
    // gives back together with the record.
    step(group);
    MeshGroupFree(group);
  }
  FreeArray(List(list).groups);
}

}  // namespace

void MeshGroupForgetMembers(uint32_t group) {
  // A null array counts as no members, whatever its count says.
  const uint32_t n = Group(group).members.data != 0 ? uint32_t(Group(group).members.count) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (const uint32_t render = MemberRender(group, i); render != 0) {
      GuestRef<render::RenderObject>(render).pointer_array = 0;
    }
  }
}

void MeshGroupFree(uint32_t group) {
  FreeArray(Group(group).members);
  if (const uint32_t set = Group(group).mesh_set; set != 0) {
    Group(group).mesh_set = 0;
    render::MeshSetRelease(set);
  }
  core::HeapFreeLocked(group);
}

void MeshGroupListClear(uint32_t list) { FreeGroups(list, PtrArrayObjectReset); }

void MeshGroupListDestroy(uint32_t list) {
  FreeGroups(list, MeshGroupForgetMembers);
  // With all set, the stamps are ignored; this must come before the deferred array is freed, since
  // the mesh sets are read from it.
  MeshGroupListReleaseStep(list, true);
  core::U32Vector& deferred = List(list).deferred;
  if (deferred.data != 0) core::HeapFreeLocked(deferred.data);
  deferred = core::U32Vector{};
}

void MeshGroupListReleaseStep(uint32_t list, bool all) {
  const uint32_t data = List(list).deferred.data;
  auto entry = [&](int32_t i) -> DeferredSetRelease& { return GuestRef<DeferredSetRelease>(data + 8 * uint32_t(i)); };
  if (all) {
    for (int32_t i = 0; i < List(list).deferred.count; ++i) render::MeshSetRelease(entry(i).mesh_set);
    List(list).deferred.count = 0;
  } else {
    uint32_t released = 0;
    // Walks from the end and stops at the first entry not yet due. An entry stamped 10 gives 10 +
    // 4 = 14, so it stays while the step is 14 or less and can go from step 15.
    for (int32_t i = List(list).deferred.count - 1; i >= 0 && released < kDeferredReleasesPerStep; --i) {
      // Unsigned on purpose, as the stamps are: a stamp near the top wraps and stays due.
      if (List(list).step <= uint32_t(entry(i).stamp + (kDeferredReleaseDelay - 1))) break;
      const uint32_t set = entry(i).mesh_set;
      const int32_t last = List(list).deferred.count - 1;
      // The last entry fills the gap, which is why the mesh set was read out first. The entry has
      // left the array by the time its set is released.
      entry(i) = DeferredSetRelease{entry(last).stamp, entry(last).mesh_set};
      List(list).deferred.count = last;
      ++released;
      render::MeshSetRelease(set);
    }
  }
  List(list).step = List(list).step + 1;
}

// Four members of 3 slots each have a sum of 12: sharing the same 3 objects gives 12 × 4 / 3 = 16,
// sharing none gives 12 × 4 / 12 = 4.
uint32_t MeshGroupSortKey(uint32_t group) {
  std::array<uint32_t, kSortKeyDistinctLimit> distinct{};
  uint32_t distinct_count = 0;
  uint32_t sum = 0;
  const uint32_t members = Group(group).members.data != 0 ? uint32_t(Group(group).members.count) : 0;
  for (uint32_t i = 0; i < members; ++i) {
    const uint32_t render = MemberRender(group, i);
    const uint32_t set = render != 0 ? uint32_t(GuestRef<render::RenderObject>(render).mesh_set) : 0;
    if (set == 0 || GuestRef<render::MeshSet>(set).part_count == 0) continue;
    const render::MeshPart& part = GuestRef<render::MeshPart>(render::MeshPartAddress(set, 0));
    sum += part.element_count;
    if (part.elements == 0) continue;
    for (uint32_t j = 0; j < part.element_count; ++j) {
      const uint32_t object = Element(part.elements, j);
      if (std::find(distinct.begin(), distinct.begin() + distinct_count, object) != distinct.begin() + distinct_count) {
        continue;
      }
      // Reached only by a 256th distinct object, as repeats were skipped above; key 0 puts the
      // group behind those with a larger key.
      if (distinct_count == kSortKeyDistinctLimit) return 0;
      distinct[distinct_count++] = object;
    }
  }
  if (distinct_count == 0) return 0;
  const float key = float(sum) * float(members) / float(distinct_count);
  // Converting a float beyond the range of uint32_t is undefined in C++, so larger quotients are
  // capped first.
  return key < kSortKeyLimit ? uint32_t(key) : kSortKeyMax;
}

void MeshGroupListSort(uint32_t list) {
  const uint32_t n = List(list).groups.data != 0 ? uint32_t(List(list).groups.count) : 0;
  std::vector<uint32_t> keys(n);
  const uint32_t data = List(list).groups.data;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t group = Element(data, i);
    // Null slots are kept and get key 0, so they sink behind the groups with larger keys.
    keys[i] = group != 0 ? MeshGroupSortKey(group) : 0;
  }
  // Written as i + 1 < n because n - 1 would wrap for an empty list.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      if (keys[i] >= keys[j]) continue;
      std::swap(keys[i], keys[j]);
      be<uint32_t>& a = GuestRef<be<uint32_t>>(data + 4 * i);
      be<uint32_t>& b = GuestRef<be<uint32_t>>(data + 4 * j);
      const uint32_t t = a;
      a = uint32_t(b);
      b = t;
    }
  }
}

}  // namespace tarn::scene
