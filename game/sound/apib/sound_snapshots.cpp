/*
 * Copies geometries, portals and path points out of the processing engine for a caller. The
 * SoundApiB functions go through Entry, which takes the group's lock and reads the engine, then
 * check the caller's memory and hand over to the SoundProc or SoundSource routine that does the
 * work. A geometry snapshot is an array whose elements own further blocks, so its release needs
 * the element count; a portal snapshot is one flat block and has a simpler release. Path points go
 * straight into the caller's buffer.
 */
#include "game/sound/apib/sound_snapshots.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/console/guest_range.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t WordAt(uint32_t data, uint32_t i) { return GuestRef<be<uint32_t>>(data + 4 * i); }

// Neighbours in a stack are given by their id, with all ones for none.
uint32_t StackId(uint32_t geometry) { return geometry == 0 ? 0xFFFFFFFFu : uint32_t(GuestRef<PathRegion>(geometry).id); }

// count records of the size in one block, each filled by fill(i, address); 0 for none or no block.
template <typename Fill>
uint32_t Copies(uint32_t count, uint32_t size, Fill fill) {
  // When the allocation fails the summary's count still gives the full number, so a reader has to
  // test the block's address and not the count.
  if (count == 0) return 0;
  const uint32_t block = SoundHeapAlloc(count * size);
  for (uint32_t i = 0; block != 0 && i < count; ++i) fill(i, block + i * size);
  return block;
}

void Summarise(uint32_t geometry, SoundGeometrySummary& s) {
  const PathRegion& g = GuestRef<PathRegion>(geometry);
  s.id = g.id;
  // A count without storage behind it is taken as 0, here and for the outlines and links below.
  s.vertex_count = g.nodes == 0 ? 0u : uint32_t(g.node_count);
  s.vertices = Copies(s.vertex_count, sizeof(SoundVertexCopy), [&](uint32_t i, uint32_t at) {
    const PathNode& n = GuestRef<PathNode>(g.nodes + i * uint32_t(sizeof(PathNode)));
    GuestRef<SoundVertexCopy>(at) = {n.x, n.y, n.description_word, n.description_float};
  });
  s.anchor_count = g.polygons.data == 0 ? 0u : uint32_t(g.polygons.count);
  s.anchors = Copies(s.anchor_count, sizeof(SoundAnchorCopy), [&](uint32_t i, uint32_t at) {
    // Polygons are reached through an array of addresses, while nodes and links lie one after
    // another in a single table.
    const PathPolygon& p = GuestRef<PathPolygon>(WordAt(g.polygons.data, i));
    // The copy names the corner by its index, since a node's address would tie the copy to the
    // geometry.
    const int32_t first = p.first_corner == 0 ? kPathNodeNoIndex : int32_t(GuestRef<PathNode>(p.first_corner).index);
    GuestRef<SoundAnchorCopy>(at) = {p.closed, first, p.corner_count};
  });
  s.link_count = g.links == 0 ? 0u : uint32_t(g.link_count);
  s.links = Copies(s.link_count, sizeof(SoundLinkCopy), [&](uint32_t i, uint32_t at) {
    const SoundLink& l = GuestRef<SoundLink>(g.links + i * uint32_t(sizeof(SoundLink)));
    const auto id = [](uint32_t node) { return node == 0 ? kPathNodeNoIndex : int32_t(GuestRef<PathNode>(node).index); };
    GuestRef<SoundLinkCopy>(at) = {id(l.a), id(l.b), l.value, l.id, l.last};
  });
  s.stacked = g.stacked;
  s.floor = g.floor;
  s.ceiling = g.ceiling;
  s.above_id = StackId(g.above);
  s.below_id = StackId(g.below);
  s.id_again = SoundGeometryId(geometry);
}

bool Writable(const char* what, uint32_t address, uint64_t size) {
  return orvix::console::GuestRangeInMemory(what, address, size, orvix::memory::kProtectReadWrite);
}

// Runs call with the engine while the group's section is held, and answers none when the section
// cannot be taken or there is no engine. The engine word is read after the lock, so it cannot be
// one from before the wait.
template <typename R, typename Call>
R Entry(R none, Call call) {
  const SoundApiBLockScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0) return none;
  return call(engine);
}

}  // namespace

uint32_t SoundProcGeometrySnapshot(uint32_t engine, uint32_t out) {
  if (out == 0) return 0;
  // Cleared first, so that the early returns leave 0 and not an old address in the caller's word.
  GuestRef<be<uint32_t>>(out) = 0;
  const SoundList& list = GuestRef<SoundProcEngine>(engine).geometries;
  const uint32_t n = list.count;
  if (n == 0) return 0;
  const uint32_t array = SoundHeapAlloc(n * uint32_t(sizeof(SoundGeometrySummary)));
  GuestRef<be<uint32_t>>(out) = array;
  if (array == 0) return 0;
  uint32_t filled = 0;
  // Bounded by the end of the list and by n, the number of summaries the array has room for.
  for (uint32_t node = list.head; node != 0 && filled < n; node = GuestRef<SoundListNode>(node).next) {
    Summarise(GuestRef<SoundListNode>(node).payload,
              GuestRef<SoundGeometrySummary>(array + filled * uint32_t(sizeof(SoundGeometrySummary))));
    ++filled;
  }
  // The release must get this number, because it walks that many summaries.
  return filled;
}

void SoundProcGeometrySnapshotFree(uint32_t, uint32_t array_word, uint32_t count) {
  if (array_word == 0 || count == 0) return;
  const uint32_t array = GuestRef<be<uint32_t>>(array_word);
  if (array == 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    // The inner blocks go before the array, which holds their addresses.
    SoundGeometrySummary& s = GuestRef<SoundGeometrySummary>(array + i * uint32_t(sizeof(SoundGeometrySummary)));
    for (be<uint32_t>* copy : {&s.vertices, &s.anchors, &s.links}) {
      SoundHeapFree(*copy);
      *copy = 0;
    }
  }
  SoundHeapFree(array);
}

uint32_t SoundProcPortalSnapshot(uint32_t engine, uint32_t out) {
  if (out == 0) return 0;
  GuestRef<be<uint32_t>>(out) = 0;
  const SoundWordArray& portals = GuestRef<SoundProcEngine>(engine).portals;
  const uint32_t n = portals.data == 0 ? 0u : uint32_t(portals.count);
  if (n == 0) return 0;
  // These summaries hold plain values and own no further blocks, so this one block is the whole
  // snapshot.
  const uint32_t array = SoundHeapAlloc(n * uint32_t(sizeof(SoundPortalSummary)));
  GuestRef<be<uint32_t>>(out) = array;
  if (array == 0) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The portal's own address goes into the last field, which lets the caller tell the portals
    // apart.
    const uint32_t portal = WordAt(portals.data, i);
    const SoundPortal& p = GuestRef<SoundPortal>(portal);
    GuestRef<SoundPortalSummary>(array + i * uint32_t(sizeof(SoundPortalSummary))) = {
        p.home, p.linked, p.first_end.x, p.first_end.y, p.second_end.x, p.second_end.y,
        p.value1, p.value2, p.portal_word, orvix::be<uint32_t>(portal)};
  }
  return n;
}

// Frees a single block, which fits a portal snapshot. A geometry snapshot given here would leave
// its vertex, outline and link blocks allocated.
void SoundProcSnapshotFree(uint32_t, uint32_t array_word) {
  if (array_word != 0) SoundHeapFree(GuestRef<be<uint32_t>>(array_word));
}

// Serves two steps: a first call with out or max 0 asks for the count, and a second one copies.
// The answer is then the number copied: a path of 5 points with max 3 gives 3 and writes 24 bytes.
uint32_t SoundSourcePathPointsGet(uint32_t engine, uint32_t context, uint32_t client, uint32_t out, uint32_t max) {
  const uint32_t source = SoundSourceFind(engine, context, client, 0);
  if (source == 0) return 0;
  const SoundWordArray& path = GuestRef<SoundSource>(source).path_a;
  const uint32_t count = path.data == 0 ? 0u : uint32_t(path.count);
  if (out == 0 || max == 0) return count;
  const uint32_t copied = count < max ? count : max;
  // A path's crossings are the worker's scratch places, which its step writes under the inner
  // section.
  const SoundProcInnerScope inner(engine);
  for (uint32_t i = 0; i < copied; ++i) {
    const PathNode& n = GuestRef<PathNode>(WordAt(path.data, i));
    GuestRef<be<float>>(out + 8 * i) = n.x;
    GuestRef<be<float>>(out + 8 * i + 4) = n.y;
  }
  return copied;
}

uint32_t SoundApiBGeometrySnapshot(uint32_t out) {
  return Entry(0u, [out](uint32_t e) {
    // The word is checked before the routine runs, because its first act is to write 0 there.
    return Writable("SoundApiBGeometrySnapshot", out, 4) ? SoundProcGeometrySnapshot(e, out) : 0u;
  });
}

void SoundApiBGeometrySnapshotFree(uint32_t array_word, uint32_t count) {
  Entry(0u, [=](uint32_t e) {
    // The release has no result; the 0 only satisfies the form that Entry expects.
    if (Writable("SoundApiBGeometrySnapshotFree", array_word, 4)) SoundProcGeometrySnapshotFree(e, array_word, count);
    return 0u;
  });
}

uint32_t SoundApiBPortalSnapshot(uint32_t out) {
  return Entry(0u, [out](uint32_t e) {
    return Writable("SoundApiBPortalSnapshot", out, 4) ? SoundProcPortalSnapshot(e, out) : 0u;
  });
}

void SoundApiBSnapshotFree(uint32_t array_word) {
  Entry(0u, [=](uint32_t e) {
    if (Writable("SoundApiBSnapshotFree", array_word, 4)) SoundProcSnapshotFree(e, array_word);
    return 0u;
  });
}

uint32_t SoundApiBSourcePathPoints(uint32_t context, uint32_t client, uint32_t out, uint32_t max) {
  return Entry(0u, [=](uint32_t e) {
    // Eight bytes for a point, counted in 64 bits: a max of 0x20000000 gives 0x100000000, where 32
    // bits would wrap to 0 and pass as an empty range. The check is skipped when the call only
    // asks for the count.
    if (out != 0 && max != 0 && !Writable("SoundApiBSourcePathPoints", out, uint64_t{8} * max)) return 0u;
    return SoundSourcePathPointsGet(e, context, client, out, max);
  });
}

}  // namespace tarn::sound
