/*
 * Adds portals to the processing engine and takes them away again. A portal's address stands in
 * three places, the engine's portal array and the arrays of its home and linked geometries, and a
 * built route table names it too, so create and destroy change the arrays first and rebuild the
 * table last. Both hold the API group's section and then the engine's inner section, in that
 * order, until they return.
 */
#include "game/sound/apib/path_portal_entries.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_route_table.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_word_array.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_lookups.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t Portals(uint32_t engine) { return engine + uint32_t(offsetof(SoundProcEngine, portals)); }
uint32_t GeometryPortals(uint32_t geometry) { return geometry + uint32_t(offsetof(PathRegion, portals)); }

// A built table names the portals by address and index: it is built again with the portal set.
void RouteTableRenew(uint32_t engine) {
  // An engine without a table is left without one, so portals made before the first build cause no
  // rebuild.
  if (GuestRef<SoundProcEngine>(engine).route_table != 0) SoundRouteTableRebuild(engine);
}

}  // namespace

void PathPortalRegister(uint32_t engine, uint32_t portal) {
  bridge::GuestStackFrame frame;
  // The array routines take the address of the element, not its value, so the portal's address is
  // put in a guest stack word that serves all the pushes.
  const uint32_t word = frame.Allocate(4);
  GuestRef<be<uint32_t>>(word) = portal;
  SoundWordArrayPush(Portals(engine), word);
  const SoundPortal& p = GuestRef<SoundPortal>(portal);
  // A portal with the same geometry on both sides is pushed to that geometry's array twice.
  for (const uint32_t geometry : {uint32_t(p.home), uint32_t(p.linked)}) {
    if (geometry == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "portal {:08X} registered without one of its geometries", portal);
      continue;
    }
    SoundWordArrayPush(GeometryPortals(geometry), word);
  }
}

uint32_t PathPortalCreate(uint32_t engine, uint32_t desc) {
  const SoundApiBLockScope lock;
  if (!lock || engine == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "portal description {:08X} refused: no processing engine runs", desc);
    return 0;
  }
  // The worker's step reads the portals and the route table under the inner section.
  const SoundProcInnerScope inner(engine);
  // The geometries are the caller's words: only listed ones are read.
  const PathPortalDesc& d = GuestRef<PathPortalDesc>(desc);
  for (const uint32_t geometry : {uint32_t(d.home), uint32_t(d.linked)}) {
    // Geometry 0 passes this check and is left to PathPortalInit to judge.
    if (geometry != 0 && SoundGeometryListed(engine, geometry) == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "portal description {:08X} refused: {:08X} is no listed geometry", desc,
                     geometry);
      return 0;
    }
  }
  const uint32_t block = SoundHeapAlloc(sizeof(SoundPortal));
  if (block == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "portal description {:08X} refused: no storage for the portal", desc);
    return 0;
  }
  const uint32_t portal = SoundPortalInit(block);
  // The portal is in no array yet, so a refusal has only the object and its block to undo.
  if (PathPortalInit(portal, desc) == 0) {
    PathPortalDtor(portal);
    SoundHeapFree(portal);
    return 0;
  }
  // Registered before the rebuild, so that the new table is built from arrays that already hold
  // the portal.
  PathPortalRegister(engine, portal);
  RouteTableRenew(engine);
  return portal;
}

uint32_t PathPortalDestroy(uint32_t engine, uint32_t portal) {
  const SoundApiBLockScope lock;
  if (!lock || engine == 0 || portal == 0) return 0;
  const SoundProcInnerScope inner(engine);
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Allocate(4);
  GuestRef<be<uint32_t>>(word) = portal;
  const SoundPortal& p = GuestRef<SoundPortal>(portal);
  // The removals run in the reverse sense of PathPortalRegister and stop at the first array that
  // lacks the portal. p is read for both geometries, so they must come before the block is freed.
  if (SoundWordArrayRemoveOrdered(Portals(engine), word) == 0) return 0;
  if (p.home == 0 || SoundWordArrayRemoveOrdered(GeometryPortals(p.home), word) == 0) return 0;
  if (p.linked == 0 || SoundWordArrayRemoveOrdered(GeometryPortals(p.linked), word) == 0) return 0;
  PathPortalDtor(portal);
  SoundHeapFree(portal);
  // Until this rebuild the old table still names the freed portal; the inner section, held since
  // before the removals, keeps the worker's step from reading it in between.
  RouteTableRenew(engine);
  return 1;
}

}  // namespace tarn::sound
