/*
 * Bakes the members of each mesh group into one mesh set, going down the list until the byte
 * budget is passed. For one group, the members are checked, their distinct objects listed, a build
 * item made for each member, and the assembled resource put into a clone of the first member's
 * mesh set. The checks must come first, because the later helpers read members without testing
 * them. Members are pointed at the group only after its merge has succeeded. A group that yields
 * no bytes is freed and its slot zeroed; one that breaks the budget is dissolved and ends the
 * list.
 */
#include "game/scene/meshgroups/mesh_group_merge.h"

#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/objects/game_object.h"
#include "game/render/material_set.h"
#include "game/render/render_object.h"
#include "game/render/render_utilities.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/mesh_set.h"
#include "game/scene/meshgroups/mesh_geometry.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_list.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/scene/ptr_array_object_reset.h"

namespace tarn::scene {

using core::GuestRef;
using Word = orvix::be<uint32_t>;

namespace {

constexpr uint32_t kWordSize = 4;
// A merged group draws one sub-mesh per distinct object, named by an 8-bit index byte.
constexpr uint16_t kMaxGroupObjects = 64;
// Objects with either bit are listed after all the others.
constexpr uint8_t kLateObjectBits = 0x05;
constexpr float kIdentityOne = 1.0f;
constexpr float kIdentityZero = 0.0f;

uint32_t WordAt(uint32_t address) { return GuestRef<Word>(address); }

// The member's first mesh part, or 0 (logged) when it has none to merge.
uint32_t FirstPart(uint32_t member) {
  const uint32_t render = member != 0 ? uint32_t(GuestRef<objects::GameObject>(member).render) : 0u;
  const uint32_t set = render != 0 ? uint32_t(GuestRef<render::RenderObject>(render).mesh_set) : 0u;
  if (set == 0 || GuestRef<MeshSet>(set).part_count == 0 ||
      GuestRef<MeshPart>(MeshPartAddress(set, 0)).resource == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member {:#010x} has no mesh part", member);
    return 0;
  }
  return MeshPartAddress(set, 0);
}

// Tests nothing on the way, so it is only for members whose render object is known to exist, as
// FirstPart has established for those used here.
render::RenderObject& RenderOf(uint32_t member) {
  return GuestRef<render::RenderObject>(GuestRef<objects::GameObject>(member).render);
}

uint32_t Member(const MeshGroup& g, uint32_t i) { return WordAt(g.members.data + kWordSize * i); }
uint32_t Element(const MeshPart& part, uint32_t j) { return WordAt(part.elements + kWordSize * j); }

// The group's distinct objects and the members' parts, checked, gathered before anything is made.
class ObjectList {
 public:
  // Takes the guest address of a ShortArray that the caller provides; this object owns only the
  // block the array points to, and its destructor frees that on each way out of the build.
  explicit ObjectList(uint32_t array) : array_(array) {}
  ~ObjectList() {
    core::ShortArray& a = GuestRef<core::ShortArray>(array_);
    if (a.data != 0) core::HeapFreeLocked(a.data);
    a = core::ShortArray{};
  }
  bool Reserve() {
    render::ShortArrayReserve32(array_, kMaxGroupObjects);
    // Success is read from the capacity the reserve left behind.
    return GuestRef<core::ShortArray>(array_).capacity == kMaxGroupObjects;
  }
  uint16_t Count() const { return GuestRef<core::ShortArray>(array_).count; }
  uint32_t At(uint32_t i) const { return WordAt(GuestRef<core::ShortArray>(array_).data + kWordSize * i); }
  int32_t Find(uint32_t object) const {
    for (uint32_t i = 0; i < Count(); ++i)
      if (At(i) == object) return int32_t(i);
    return -1;
  }
  // False when the object would be the 65th.
  bool Add(uint32_t object) {
    // Comes before the limit test, so an object already listed is accepted even when the list
    // holds 64.
    if (Find(object) >= 0) return true;
    if (Count() >= kMaxGroupObjects) return false;
    return core::ShortArrayPushWord(array_, object);
  }

 private:
  uint32_t array_;
};

// Plain objects first, then those with kLateObjectBits, each in first-seen order.
bool CollectObjects(const MeshGroup& g, ObjectList& list) {
  // Two passes over the same members give the order. Slots A (late), B, C (late), D are listed as
  // B, D, A, C, and these positions become the index bytes.
  for (const bool late : {false, true}) {
    for (uint32_t i = 0; i < g.members.count; ++i) {
      // Relies on MemberSlots having passed: a member without a part would give address 0 here,
      // and a null object would be read for its flags.
      const MeshPart& part = GuestRef<MeshPart>(FirstPart(Member(g, i)));
      for (uint32_t j = 0; j < part.element_count; ++j) {
        const uint32_t object = Element(part, j);
        const bool is_late = (GuestRef<render::MaterialSet>(object).flags_byte & kLateObjectBits) != 0;
        if (is_late != late) continue;
        if (!list.Add(object)) {
          ORVIX_LOG_INFO(core::CoreLog(), "mesh merge: group of {} members draws more than {} objects",
                         uint32_t(g.members.count), kMaxGroupObjects);
          return false;
        }
      }
    }
  }
  return true;
}

// Every member has a transform and a first part whose objects exist and whose sub-meshes name
// only those objects; the result is the number of object slots, 0 when one is missing (logged).
uint32_t MemberSlots(const MeshGroup& g) {
  // Counts slots, not distinct objects: two members of 3 slots sharing the same objects still give
  // 6, the number of index bytes BuildItems allocates.
  uint32_t slots = 0;
  for (uint32_t i = 0; i < g.members.count; ++i) {
    const uint32_t member = Member(g, i);
    const uint32_t part_address = FirstPart(member);
    if (part_address == 0) return 0;
    if (RenderOf(member).transform == 0u) {
      ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member {:#010x} has no transform", member);
      return 0;
    }
    const MeshPart& part = GuestRef<MeshPart>(part_address);
    for (uint32_t j = 0; j < part.element_count; ++j) {
      if (Element(part, j) == 0) {
        ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member {:#010x} has no object in slot {}", member, j);
        return 0;
      }
    }
    const uint32_t resource = part.resource;
    for (uint32_t e = 0; e < GuestRef<MeshResource>(resource).sub_mesh_count; ++e) {
      const uint8_t slot = GuestRef<SubMesh>(SubMeshAddress(resource, e)).object_slot;
      // A member owns exactly element_count index bytes, so a slot at or past that count would
      // fall among the bytes of the next member or past the block.
      if (slot >= part.element_count) {
        ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: sub-mesh {} of mesh {:#010x} names object {} of {}", e,
                        resource, slot, part.element_count);
        return 0;
      }
    }
    slots += part.element_count;
  }
  return slots;
}

void FillItem(MeshBuildItem& item, uint32_t member, uint32_t index_bytes) {
  const render::RenderObject& r = RenderOf(member);
  const MeshPart& part = GuestRef<MeshPart>(FirstPart(member));
  item.resource = uint32_t(part.resource);
  item.index_bytes = index_bytes;
  if ((r.flags & render::RenderObjectFlags::kPositionOnly) == 0) {
    item.transform = GuestRef<math::Matrix44>(r.transform);
  } else {
    // With this flag the transform pointer leads to a bare Vec3, not a matrix, so the matrix is
    // made here. A position of (5, 0, -2) gives identity rows with 5, 0, -2, 1 as the last row.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) item.transform.m[i][j] = i == j ? kIdentityOne : kIdentityZero;
    const math::Vec3& p = GuestRef<math::Vec3>(r.transform);
    item.transform.m[3][0] = float(p.x);
    item.transform.m[3][1] = float(p.y);
    item.transform.m[3][2] = float(p.z);
  }
  const bool colours = (r.flags & render::RenderObjectFlags::kPartBuffers) != 0 && r.part_buffers != 0u;
  item.colour_record = colours ? WordAt(r.part_buffers) : 0u;
  item.colour_offset = 0;
}

// The merge's members, one MeshBuildItem each, with their object index bytes; 0 (logged) when the
// heap has no room. The caller frees both blocks.
struct MemberItems {
  uint32_t items = 0, index_bytes = 0;
  // Frees whichever block was obtained, so BuildItems can return after one failed allocation
  // without cleaning up the other.
  ~MemberItems() {
    if (items != 0) core::HeapFreeLocked(items);
    if (index_bytes != 0) core::HeapFreeLocked(index_bytes);
  }
};
bool BuildItems(const MeshGroup& g, const ObjectList& list, uint32_t slots, MemberItems& out) {
  const uint32_t n = g.members.count;
  out.items = core::NewLocked(n * uint32_t(sizeof(MeshBuildItem)));
  out.index_bytes = core::NewLocked(slots);
  if (out.items == 0 || out.index_bytes == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: no room for the items of {} members", n);
    return false;
  }
  uint32_t next = out.index_bytes;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t member = Member(g, i);
    MeshBuildItem& item = GuestRef<MeshBuildItem>(out.items + i * uint32_t(sizeof(MeshBuildItem)));
    // Must come before the byte loop below, which moves next on: the item has to keep the address
    // of its member's first byte.
    FillItem(item, member, next);
    const MeshPart& part = GuestRef<MeshPart>(FirstPart(member));
    // With the list A, B, C, members drawing {A, B} and {B, C} write 0, 1, 1, 2, and the second
    // item starts at byte 2. Find cannot miss, since CollectObjects went over the same slots, and
    // 64 objects keep the index at 63 or less.
    for (uint32_t j = 0; j < part.element_count; ++j) GuestRef<uint8_t>(next++) = uint8_t(list.Find(Element(part, j)));
  }
  return true;
}

// The resource the merge made and nothing holds yet.
void DiscardResource(uint32_t resource) {
  // Bypasses the reference count, so it is only for a resource that no mesh part has taken.
  MeshResourceDestroy(resource);
  core::HeapFreeLocked(resource);
}

// The new set's first part draws the merged resource with the group's objects. False (logged,
// nothing of the part's new state kept by the caller) when its object array cannot be had.
bool PartTakesMerge(uint32_t part, uint32_t merged, const ObjectList& list) {
  RefObjectArraySetSize(part, 0);
  RefObjectArraySetSize(part, uint8_t(list.Count()));
  const MeshPart& p = GuestRef<MeshPart>(part);
  // The array's size shows whether it was obtained. Leaving here comes before the resource is
  // exchanged, which the caller relies on when it decides who frees the merged one.
  if (p.element_count != list.Count()) return false;
  for (uint32_t j = 0; j < list.Count(); ++j) {
    GuestRef<Word>(p.elements + kWordSize * j) = list.At(j);
    // The part's array holds a reference of its own to each object; the ObjectList takes none.
    core::RefCounted16Add(list.At(j));
  }
  if (p.resource != merged) {
    const uint32_t old = p.resource;
    GuestRef<MeshPart>(part).resource = merged;
    // The part's reference to the merged resource is counted before the old one is given up, and
    // the objects are extended only once the new resource is in place.
    core::RefCounted16Add(merged);
    if (old != 0) MeshResourceRelease(old);
    MeshPartExtendObjects(part);
  }
  return true;
}

// Drops groups from index on (group `from` was merged, so it is dissolved first) and shortens the
// list to them.
void ListCut(uint32_t list, uint32_t from) {
  core::ShortArray& groups = GuestRef<MeshGroupList>(list).groups;
  // Groups after this one have not been reached by the current build, so they are freed without
  // being dissolved.
  PtrArrayObjectReset(WordAt(groups.data + kWordSize * from));
  for (uint32_t i = from; i < groups.count; ++i) {
    const uint32_t group = WordAt(groups.data + kWordSize * i);
    GuestRef<Word>(groups.data + kWordSize * i) = 0;
    if (group != 0) MeshGroupFree(group);
  }
  // With nothing kept, the block is freed outright instead of being shrunk to zero bytes.
  if (from == 0) {
    core::HeapFreeLocked(groups.data);
    groups = core::ShortArray{};
    return;
  }
  const uint32_t kept = core::HeapReallocLocked(groups.data, kWordSize * from);
  // A failed shrink is harmless to the list: data and capacity stay as they were, and only the
  // count drops.
  if (kept != 0) {
    groups.data = kept;
    groups.capacity = uint16_t(from);
  }
  groups.count = uint16_t(from);
}

}  // namespace

uint32_t MeshGroupBuild(uint32_t group, uint32_t scratch) {
  MeshGroup& g = GuestRef<MeshGroup>(group);
  const uint32_t n = g.members.count;
  // One member leaves nothing to merge; the result 0 makes MeshGroupListBuild free the group.
  if (n < 2) return 0;
  g.flags = uint8_t(g.flags | MeshGroupFlags::kIndexedObjects);

  bridge::GuestStackFrame frame;
  auto array = frame.Local<core::ShortArray>();
  auto desc = frame.Local<MeshBuildDesc>();
  // Declared after the frame, so it is destroyed before it: the destructor still writes to the
  // ShortArray living there.
  ObjectList list(array.address());
  if (!list.Reserve()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: no room for the object list of group {:#010x}", group);
    return 0;
  }
  const uint32_t slots = MemberSlots(g);
  // The order matters: slots is tested first, so CollectObjects runs only on members that passed
  // the checks.
  if (slots == 0 || !CollectObjects(g, list)) return 0;

  uint32_t merged = 0;
  {
    // The inner scope gives the items and index bytes back to the heap before the mesh set is
    // cloned.
    MemberItems items;
    if (!BuildItems(g, list, slots, items)) return 0;
    desc->member_count = n;
    desc->indexed = 1;
    desc->object_count = uint8_t(list.Count());
    merged = MeshGeometryAssemble(desc.address(), items.items, scratch);
  }
  if (merged == 0) return 0;

  const uint32_t first_set = RenderOf(Member(g, 0)).mesh_set;
  const uint32_t set = render::MeshSetClone(first_set);
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: no room for the mesh set of group {:#010x}", group);
    DiscardResource(merged);
    return 0;
  }
  // This is the group's reference; the failure path below returns it with MeshSetRelease.
  core::RefCounted16Add(set);
  if (!PartTakesMerge(MeshPartAddress(set, 0), merged, list)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: no room for the {} objects of group {:#010x}", list.Count(), group);
    // When the part did not take the resource, releasing the set would not free it, so it is
    // discarded by hand. The test reads the set and so must precede its release.
    if (GuestRef<MeshPart>(MeshPartAddress(set, 0)).resource != merged) DiscardResource(merged);
    render::MeshSetRelease(set);
    return 0;
  }
  const uint32_t old = GuestRef<MeshGroup>(group).mesh_set;
  GuestRef<MeshGroup>(group).mesh_set = set;
  if (old != 0) render::MeshSetRelease(old);

  const math::Vec3f centre = math::Load(desc->centre);
  const MeshResource& r = GuestRef<MeshResource>(merged);
  MeshGroup& done = GuestRef<MeshGroup>(group);
  // The merged box is relative to the centre: low_x -4 and high_x 4 around a centre x of 100 give
  // bounds from 96 to 104. The transform below carries the same centre as its translation.
  math::Store(done.bounds.min, {r.low_x + centre.x, r.low_y + centre.y, r.low_z + centre.z});
  math::Store(done.bounds.max, {r.high_x + centre.x, r.high_y + centre.y, r.high_z + centre.z});
  math::Store(done.transform, math::kIdentity);
  done.transform.m[3][0] = centre.x;
  done.transform.m[3][1] = centre.y;
  done.transform.m[3][2] = centre.z;
  // Left until nothing can fail any more, so a build that returns 0 has not pointed a member at a
  // group about to be freed.
  for (uint32_t i = 0; i < n; ++i) RenderOf(Member(done, i)).pointer_array = group;
  return desc->result_size;
}

uint32_t MeshGroupListBuild(uint32_t list, uint32_t built, uint32_t member_sum) {
  // One block serves the groups in turn; without it the list is returned with its groups unmerged.
  const uint32_t scratch = core::NewLocked(kMeshMergeScratchBytes);
  if (scratch == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshGroupListBuild: no room for the scratch; no group merged");
    return 0;
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < GuestRef<MeshGroupList>(list).groups.count; ++i) {
    const uint32_t slot = GuestRef<MeshGroupList>(list).groups.data + kWordSize * i;
    const uint32_t group = WordAt(slot);
    if (group == 0) continue;
    const uint32_t size = MeshGroupBuild(group, scratch);
    // The budget is 10,485,760 bytes: at a total of 10,000,000 a group of 400,000 still fits and
    // one of 500,000 ends the list. As total alone is within the budget, a size of 0 cannot get in
    // here, so the group being cut has been merged.
    if (total + size > kMeshGroupMergeBudget) {
      ORVIX_LOG_INFO(core::CoreLog(), "MeshGroupListBuild: the budget ends the list at group {}", i);
      ListCut(list, i);
      break;
    }
    if (size == 0) {
      MeshGroupFree(group);
      // The slot stays as a null entry, so the indices of the groups after it do not shift during
      // the loop.
      GuestRef<Word>(slot) = 0;
      continue;
    }
    total += size;
    // Both counters are added to, not reset, so the caller must set their starting values.
    GuestRef<Word>(built) = WordAt(built) + 1;
    GuestRef<Word>(member_sum) = WordAt(member_sum) + GuestRef<MeshGroup>(group).members.count;
  }
  core::HeapFreeLocked(scratch);
  return total;
}

}  // namespace tarn::scene
