/*
 * Answers three look-ups on the processing engine's geometry list and listener. PathLineCheck
 * compares the working copy's geometry with the listener's before it asks for a line test, while
 * the other two walk the linked list from its head. Nothing here takes a lock; PathPortalCreate
 * and the route query call SoundGeometryListed with the group's section already held.
 */
#include "game/sound/apib/path_lookups.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/path_placement.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/sound_engine_queries.h"
#include "orvix/log.h"

namespace tarn::sound {

uint32_t PathLineCheck(uint32_t engine, uint32_t work) {
  const SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  const uint32_t geometry = core::GuestRef<SoundSource>(work).geometry;
  if (geometry == 0 || e.listener_b.geometry == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "line check of source {:08X} without a geometry", work);
    return 0;
  }
  SoundSourceAuxDeleteAll(work);
  // The owned nodes are gone by now whichever answer follows. Different geometries answer 1
  // without a line test.
  if (geometry != uint32_t(e.listener_b.geometry)) return 1;
  return PathPlacementLineClear(work, engine + uint32_t(offsetof(SoundProcEngine, listener_b))) != 0 ? 0 : 1;
}

uint32_t SoundGeometryListed(uint32_t engine, uint32_t geometry) {
  if (geometry == 0) return 0;
  const SoundList& list = core::GuestRef<SoundProcEngine>(engine).geometries;
  for (uint32_t n = list.head; n != 0; n = core::GuestRef<SoundListNode>(n).next) {
    if (core::GuestRef<SoundListNode>(n).payload == geometry) return 1;
  }
  return 0;
}

// An index is unique only within its geometry: if the first has three links without the id and the
// second has it in its second link, the result is 1 and region_out names the second. On a miss
// region_out is left as it was.
int32_t PathEdgeFind(uint32_t engine, int32_t id, uint32_t region_out) {
  if (id == kPathNodeNoEdge) return kPathEdgeNotFound;
  const SoundList& list = core::GuestRef<SoundProcEngine>(engine).geometries;
  for (uint32_t n = list.head; n != 0; n = core::GuestRef<SoundListNode>(n).next) {
    const uint32_t region = core::GuestRef<SoundListNode>(n).payload;
    const PathRegion& r = core::GuestRef<PathRegion>(region);
    // A region without a link array is skipped, whatever its link_count says.
    for (uint32_t i = 0; r.links != 0 && i < r.link_count; ++i) {
      if (core::GuestRef<SoundLink>(r.links + i * uint32_t(sizeof(SoundLink))).id != id) continue;
      if (region_out != 0) core::GuestRef<orvix::be<uint32_t>>(region_out) = region;
      return int32_t(i);
    }
  }
  return kPathEdgeNotFound;
}

}  // namespace tarn::sound
