/*
 * Builds, copies, reads, refreshes and frees mesh sets, and picks the level to draw. A stored set
 * is first walked on a copy of the stream; only when all of it fits is the block allocated, its
 * level entries filled, and its parts and node table requested from the registry. These requests
 * may finish later, so MeshSetRefresh is posted to run after them: it caches the resources' words
 * in the base parts and then passes the base level's shared state to the other levels. Sets start
 * with a reference count of 0, so an owner adds its reference before it may call MeshSetRelease.
 */
#include "game/render/mesh_set.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_arrays.h"
#include "game/render/node_table.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/mesh_set.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;
using scene::MeshResource;
using scene::MeshResourceFlags;

namespace {

inline constexpr uint32_t kNoId = 0xFFFFFFFF;
inline constexpr uint32_t kLevelEntrySize = sizeof(MeshLevelEntry);
inline constexpr uint32_t kPartCountLimit = 255;

MeshSet& Set(uint32_t set) { return GuestRef<MeshSet>(set); }
MeshPart& Part(uint32_t set, uint32_t i) { return GuestRef<MeshPart>(MeshPartAddress(set, i)); }
MeshResource& Resource(uint32_t resource) { return GuestRef<MeshResource>(resource); }
uint32_t LevelsOf(uint32_t set) { return set + uint32_t(offsetof(MeshSet, levels)); }

// The entry is read without a bound check: r must be below levels.count.
float Threshold(uint32_t set, uint32_t r) {
  return GuestRef<MeshLevelEntry>(Set(set).levels.data + kLevelEntrySize * r).threshold;
}

// The count is taken to be the record's first two bytes, as in a NodeTable. A record of 0 is
// passed over, so a clone of a set without a table needs no test of its own.
void AddReference16(uint32_t record) {
  if (record == 0) return;
  orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(record);
  count = uint16_t(count + 1);
}

// Drops the set's reference on its node table; the last one destroys the table.
void NodeTableDrop(uint32_t table) {
  orvix::be<uint16_t>& count = GuestRef<NodeTable>(table).ref_count;
  count = uint16_t(count - 1);
  if (count == 0) NodeTableRelease(table);
}

// Reads through a copy of the stream what a stored set is made of, without moving the cursors: a
// set is allocated only for a stream that holds all of it, so that no acquisition is ever left
// writing into a set that was refused.
// Whether the resource registry holds an element of id, so that its acquisition finds it, now or
// when it is loaded.
bool ResourceStored(uint32_t id) {
  const uint32_t registry = *core::g_resource_registry;
  if (registry == 0 || id == kNoId) return false;
  const uint32_t dir = GuestRef<core::ResourceRegistry>(registry).directory;
  return dir != 0 && core::DirectoryFindId(dir, id) != core::kIdHashNotFound;
}

// A stored part whose resource is not there is passed over without acquiring anything: the
// acquisitions of its elements could still be waiting to write into its array when the next part
// takes the slot.
void MeshPartSkip() {
  // Reads the same fields as one part in StoredSetFits: the resource id, the element count, one
  // byte, then the element ids. The commit moves the cursors to the next part.
  core::LoadStream s = core::LoadStream::Open();
  s.Id();
  const uint8_t n = s.U8();
  s.U8();
  for (uint32_t k = 0; k < n; ++k) s.Id();
  s.Commit();
}

// The stream comes by value, so the caller's copy still stands at the start of the set. The
// results are the node table's id, which lies behind all the parts, and the number of acquisitions
// the refresh has to wait for.
bool StoredSetFits(core::LoadStream s, uint32_t index, uint32_t* table_id, uint32_t* acquisitions) {
  *acquisitions = 0;
  const uint8_t count = s.U8();
  const uint16_t entries = s.U16();
  if (!s.Holds(entries, kLevelEntrySize, "mesh set levels")) return false;
  s.Skip(kLevelEntrySize * entries);
  // The records are laid out by the stored level count, whatever it wraps to in a byte.
  const uint32_t levels = entries >= 2 ? entries : 1u;
  // For example, 64 parts by 4 levels make 256 records, which a byte would hold as 0, so the set
  // is refused; 51 by 5 make 255 and pass.
  if (count * levels > kPartCountLimit) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshSetRead: element {} stores {} parts by {} levels, more than {} records",
                    index, count, levels, kPartCountLimit);
    return false;
  }
  for (uint32_t p = 0; p < count * uint8_t(levels); ++p) {
    const bool stored = ResourceStored(s.Id());
    const uint8_t elements = s.U8();
    s.U8();
    // Checked before the loop, so a damaged count cannot run past the ids that are left.
    if (elements > s.ids_left()) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MeshSetRead: element {}: a part of {} elements, {} ids left", index,
                      elements, s.ids_left());
      return false;
    }
    for (uint32_t k = 0; k < elements; ++k) s.Id();
    // One for the resource and one for each element: a part with 3 elements adds 4. A part whose
    // resource is not stored adds nothing, since MeshPartSkip requests nothing for it; the two
    // must agree or the refresh would wait for the wrong number.
    if (stored) *acquisitions += 1 + elements;
  }
  *table_id = s.Id();
  if (*table_id != kNoId) ++*acquisitions;
  if (!s.ok()) ORVIX_LOG_ERROR(core::CoreLog(), "MeshSetRead: element {} is cut short", index);
  return s.ok();
}

// Gives up what the set holds before the block itself, because the part records and the header of
// the levels array lie inside that block. It does not look at the reference count, so it also
// serves a set that was never handed out.
void MeshSetDestroy(uint32_t set) {
  for (uint32_t i = 0; i < Set(set).part_count; ++i) {
    const uint32_t part = MeshPartAddress(set, i);
    if (const uint32_t resource = Part(set, i).resource; resource != 0) {
      scene::MeshResourceRelease(resource);
      Part(set, i).resource = 0;
    }
    scene::RefObjectArraySetSize(part, 0);
  }
  core::RegistryReleaseById(*core::g_object_directory, set);
  if (const uint32_t table = Set(set).node_table; table != 0) NodeTableDrop(table);
  math::ShortArrayFree(LevelsOf(set));
  core::HeapFreeLocked(set);
}

// Gives the level's resource t the base resource b's shared state.
void SyncResource(uint32_t b, uint32_t t) {
  MeshResource& target = Resource(t);
  const MeshResource& base = Resource(b);
  scene::MeshVertexBufferAssign(t, base.vertex_buffer, base.vertex_count);
  // Only the quantised bit follows the base; the target keeps its other flags. The vertex format
  // and stride are worked out from the merged word, so they must come after it to match the buffer
  // just assigned.
  const uint32_t flags = FlagsTest(b, MeshResourceFlags::kQuantised) ? target.flags | MeshResourceFlags::kQuantised
                                                                       : target.flags & ~MeshResourceFlags::kQuantised;
  target.flags = flags;
  target.vertex_format = scene::VertexFormatOfFlags(flags);
  target.vertex_stride = scene::VertexStrideOfFlags(flags);
  if (FlagsTest(b, MeshResourceFlags::kStreamSet)) scene::MeshResourceSetTextureHolder(t, base.stream_set);
  // The two resources may be split into different numbers of sub-meshes; only the pairs that both
  // have share a blob.
  const uint32_t n = std::min(base.sub_mesh_count, target.sub_mesh_count);
  for (uint32_t k = 0; k < n; ++k) {
    scene::SubMeshBlobAssign(scene::SubMeshAddress(t, k), GuestRef<scene::SubMesh>(scene::SubMeshAddress(b, k)).blob);
  }
}

}  // namespace

uint32_t MeshSetCreate(uint8_t count, uint16_t levels) {
  // The block is sized by the wrapped count, so records and size agree: 3 by 4 gives 12 parts and
  // 20 + 20 x 12 = 260 bytes, while 200 by 2 gives 400 mod 256 = 144 parts.
  const uint8_t part_count = uint8_t(count * levels);
  const uint32_t size = kMeshSetHeaderSize + uint32_t(sizeof(MeshPart)) * part_count;
  uint32_t set;
  {
    core::HeapLockScope lock;
    set = core::HeapNew(size);
  }
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshSetCreate: no room for {} parts", part_count);
    return 0;
  }
  // Zero is the empty state of every field: no references, no node table, no flags, and parts
  // without resource or elements.
  orvix::console::GuestMemset(set, 0, size);
  Set(set).count = count;
  Set(set).part_count = part_count;
  math::ShortArrayReserve64(LevelsOf(set), 0);
  return set;
}

uint32_t MeshSetClone(uint32_t source) {
  const uint32_t set = MeshSetCreate(Set(source).count, MeshSetLevelCount(source));
  if (set == 0) return 0;
  const uint32_t table = Set(source).node_table;
  // The clone takes its own reference on the shared table, so either set can be destroyed first.
  if (Set(set).node_table != table) {
    if (Set(set).node_table != 0u) NodeTableDrop(Set(set).node_table);
    Set(set).node_table = table;
    AddReference16(table);
  }
  math::ShortArrayCopy64(LevelsOf(set), LevelsOf(source));
  const uint32_t n = std::min(Set(set).part_count, Set(source).part_count);
  for (uint32_t i = 0; i < n; ++i) {
    scene::MeshPartAssign(MeshPartAddress(set, i), MeshPartAddress(source, i));
    // Written after the assignment, so that the source's flags with the copied mark are what
    // remains.
    Part(set, i).part_flags = uint8_t(Part(source, i).part_flags | MeshPartFlags::kCopied);
  }
  return set;
}

void MeshSetRelease(uint32_t set) {
  orvix::be<uint16_t>& count = Set(set).ref_count;
  // The old value is tested, so only the step from 1 to 0 destroys. A release at 0 would wrap to
  // 65535 and free nothing.
  const uint16_t old = count;
  count = uint16_t(old - 1);
  if (old == 1) MeshSetDestroy(set);
}

uint32_t MeshSetRead(uint32_t index) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    // The fetch opens the element's block for the stream that MeshSetReadStream reads; the length
    // is needed only as a place for the call to write to.
    if (core::RegistryBlockFetch(dir, index, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MeshSetRead: element {} has no block to read a set from", index);
      return 0;
    }
  }
  return MeshSetReadStream(index);
}
TARN_GUEST_FUNCTION(MeshSetRead);

uint32_t MeshSetReadStream(uint32_t index) {
  core::LoadStream s = core::LoadStream::Open();
  uint32_t table_id = kNoId, acquisitions = 0;
  if (!StoredSetFits(s, index, &table_id, &acquisitions)) {
    s.End("mesh set");
    s.Commit();
    return 0;
  }
  const uint8_t count = s.U8();
  const uint16_t entries = s.U16();
  std::vector<MeshLevelEntry> local(entries);
  for (MeshLevelEntry& e : local) {
    e.threshold = s.F32();
    e.word = s.U32();
  }
  // This narrowing loses nothing when the set has parts: with a count of at least 1, StoredSetFits
  // has already kept the levels to 255 or fewer.
  const uint8_t levels = entries >= 2 ? uint8_t(entries) : uint8_t(1);
  // The cursors must stand at the first part from here on, because MeshPartRead and the peek below
  // open their own streams there.
  s.Commit();
  const uint32_t set = MeshSetCreate(count, levels);
  if (set == 0) return 0;
  math::ShortArrayReserve64(LevelsOf(set), entries);
  // Without room for the entries the set is destroyed directly; its reference count is still 0, so
  // MeshSetRelease would not free it.
  if (entries != 0 && Set(set).levels.data == 0u) {
    MeshSetDestroy(set);
    return 0;
  }
  for (uint32_t i = 0; i < entries; ++i) GuestRef<MeshLevelEntry>(Set(set).levels.data + kLevelEntrySize * i) = local[i];
  Set(set).levels.count = entries;
  // The refresh waits for every acquisition that the set makes.
  if (acquisitions != 0) core::DeferredCallPostFor(kMeshSetType, TARN_GUEST_ADDRESS(MeshSetRefresh), acquisitions, set, 0, 0, 0);
  for (uint32_t level = 0; level < levels; ++level) {
    // Parts are packed to the front of their level. With 3 parts per level, level 1 owns slots 3
    // to 5: if its second stored part is missing, the third goes to slot 4 and slot 5 stays empty.
    uint32_t slot = count * level;
    for (uint32_t d = 0; d < count; ++d) {
      const uint32_t part = MeshPartAddress(set, slot);
      // The peek is not committed, so whichever branch follows reads the part from its first id
      // again.
      core::LoadStream peek = core::LoadStream::Open();
      if (!ResourceStored(peek.Id())) {
        MeshPartSkip();
        continue;
      }
      if (scene::MeshPartRead(part, set, index) != 0) {
        ++slot;
        continue;
      }
      // Stored but not acquired (no request was free, or the id names a record of another kind):
      // its elements' acquisitions may still wait to write into the array, so they are taken back
      // before it goes; the next part takes the slot.
      core::RegistryWithdraw(Part(set, slot).elements, Part(set, slot).element_count * uint32_t(sizeof(uint32_t)));
      scene::RefObjectArraySetSize(part, 0);
      Part(set, slot).part_flags = 0;
    }
  }
  // The table's id is already known from StoredSetFits; reading it here only moves the cursors
  // past it.
  core::LoadStream tail = core::LoadStream::Open();
  tail.Id();
  tail.Commit();
  if (table_id != kNoId) {
    core::RegistryAcquireByIdOfKind(table_id, kNodeTableType, core::RequestState::kAddReference, 0,
                                    set + uint32_t(offsetof(MeshSet, node_table)));
  }
  return set;
}

// A set already visited returns at once, so its fields are relocated a single time even when
// several objects share it. The node table is marked through its relocated address.
void GcMarkMeshSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  for (uint32_t i = 0; i < Set(set).part_count; ++i) scene::GcRelocateMeshPart(MeshPartAddress(set, i));
  const uint32_t table = core::GcRelocateField(Set(set).node_table);
  if (table >= core::kGcPlainNumberLimit) GcMarkNodeTable(table);
  core::GcRelocateField(Set(set).levels.data);
}

// With thresholds 10, 20 and 30: distance 5 gives level 0 at one half, 15 gives level 1 at (15 -
// 10) / (20 - 10) = 0.5, 25 gives level 1 at one, and 35 gives level 2 with no weight written. A
// weight address of 0 asks for the level alone.
uint8_t MeshSetPickLevel(uint32_t set, float distance, uint32_t weight) {
  const uint32_t n = Set(set).levels.count;
  uint32_t l = 1;
  if (n >= 2) {
    l = n;
    // The search starts at entry 1 because entry 0 only marks where the blend begins. A distance
    // beyond every threshold keeps the last level.
    for (uint32_t r = 1; r < n; ++r) {
      if (Threshold(set, r) >= distance) {
        l = r;
        break;
      }
    }
  }
  uint32_t level = l - 1;
  const float e0 = n != 0 ? Threshold(set, 0) : kLevelWeightZero;
  const auto write = [&](float w) {
    if (weight != 0) GuestRef<orvix::be<float>>(weight) = w;
  };
  // Blending needs two levels and a first threshold above zero; otherwise one half is written,
  // whatever the level.
  if (e0 > kLevelWeightZero && n >= 2) {
    if (level == 0) {
      if (distance > e0) {
        level = 1;
        const float e1 = Threshold(set, 1);
        const float d = e1 - e0;
        write(d > kLevelWeightZero ? (std::min(std::max(distance, e0), e1) - e0) / d : kLevelWeightZero);
      } else if (Set(set).flags & MeshSetFlags::kBaseNeedsFirstDetail) {
        level = 1;
        write(kLevelWeightZero);
      } else {
        write(kLevelWeightHalf);
      }
    } else if (level == 1) {
      write(kLevelWeightOne);
    }
  } else {
    write(kLevelWeightHalf);
  }
  return uint8_t(level);
}
TARN_GUEST_FUNCTION(MeshSetPickLevel);

void MeshSetRefresh(uint32_t set) {
  // A wrapped part_count can be smaller than count, so the walk takes the lower of the two.
  const uint32_t base = std::min(Set(set).count, Set(set).part_count);
  for (uint32_t i = 0; i < base; ++i) {
    MeshPart& p = Part(set, i);
    if (const uint32_t resource = p.resource; resource != 0) {
      p.cached_data = uint32_t(Resource(resource).extra_word);
      p.cached_flags = uint32_t(Resource(resource).flags);
      scene::PartPickLevel(MeshPartAddress(set, i));
    }
    for (uint32_t k = 0; k < p.element_count; ++k) {
      const uint32_t e = GuestRef<orvix::be<uint32_t>>(p.elements + 4 * k);
      // One flagged element is enough to mark the part. The mark is only ever added here, not
      // taken away.
      if (e != 0 && FlagsTest(e, 0x1) != 0) {
        p.part_flags = uint8_t(p.part_flags | MeshPartFlags::kElementFlagged);
        break;
      }
    }
  }
  // Last, once the base parts' cached words are up to date.
  MeshSetSyncLevels(set);
}
TARN_GUEST_FUNCTION(MeshSetRefresh);

// Works by columns: base slot d is paired with slot d + count x level, so with 3 parts per level,
// slot 1 at level 2 is record 7. A column without a base resource is left alone, and an empty slot
// further down is passed over.
void MeshSetSyncLevels(uint32_t set) {
  const uint32_t count = Set(set).count, part_count = Set(set).part_count;
  const uint32_t entries = Set(set).levels.count;
  const uint32_t levels = MeshSetLevelCount(set);
  for (uint32_t d = 0; d < count && d < part_count; ++d) {
    const uint32_t b = Part(set, d).resource;
    if (b == 0) continue;
    if (Resource(b).flags & MeshResourceFlags::kExtended) {
      Set(set).flags = Set(set).flags | MeshSetFlags::kBaseNeedsFirstDetail;
    }
    for (uint32_t level = 1; level < levels; ++level) {
      const uint32_t source = level < entries ? level : 0;
      const uint32_t target = d + count * source;
      if (target >= part_count) break;
      const uint32_t t = Part(set, target).resource;
      if (t != 0) SyncResource(b, t);
    }
  }
}

uint16_t MeshSetLevelCount(uint32_t set) {
  const uint16_t n = Set(set).levels.count;
  return n == 0 ? uint16_t(1) : n;
}

// Reads the word at offset 4 without knowing the object's type, so it fits mesh resources and part
// elements alike; object must not be 0.
uint8_t FlagsTest(uint32_t object, uint32_t mask) {
  return (GuestRef<orvix::be<uint32_t>>(object + 4) & mask) != 0 ? 1 : 0;
}

}  // namespace tarn::render
