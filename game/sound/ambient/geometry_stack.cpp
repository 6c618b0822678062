/*
 * Follows the links that stack geometries on one another and compares their floor and ceiling
 * heights, to find the geometry two portals share and the portals one step from a portal.
 * Geometries and portals are guest addresses, with 0 for none. A walk ends only at a 0 link, so
 * the links must not form a ring. Geometries and portals are only read; results go to the caller's
 * word array.
 */
#include "game/sound/ambient/geometry_stack.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_containers.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

const PathRegion& G(uint32_t geometry) { return GuestRef<PathRegion>(geometry); }
uint32_t Below(uint32_t geometry) { return G(geometry).below; }
uint32_t Above(uint32_t geometry) { return G(geometry).above; }

uint32_t PortalsOf(uint32_t geometry) { return geometry + uint32_t(offsetof(PathRegion, portals)); }

// Walks the geometries above, then below, start; the first that is b0 or b1, or 0.
uint32_t FirstStackedOf(uint32_t start, uint32_t b0, uint32_t b1) {
  // The order decides when b's geometries lie on both sides of start: with b0 below and b1 above,
  // b1 is returned. start itself is not tested.
  for (uint32_t (*step)(uint32_t) : {Above, Below}) {
    for (uint32_t n = step(start); n != 0; n = step(n)) {
      if (n == b0 || n == b1) return n;
    }
  }
  return 0;
}

}  // namespace

uint32_t SoundGeometryId(uint32_t geometry) { return G(geometry).id; }

uint32_t SoundGeometryStacked(uint32_t geometry, uint32_t other) {
  for (uint32_t (*step)(uint32_t) : {Below, Above}) {
    for (uint32_t n = step(geometry); n != 0; n = step(n)) {
      if (n == other) return 1;
    }
  }
  return 0;
}

uint32_t SoundGeometryNeighbourAt(uint32_t geometry, float z) {
  const PathRegion& g = G(geometry);
  // The floor is tried first, which matters in a low geometry: with floor 0, ceiling 1.5 and z 0.8
  // both tests hold and the geometry below is returned. A height exactly the tolerance away does
  // not count as on it.
  if (std::fabs(z - float(g.floor)) < kSoundStoreyTolerance) return g.below;
  if (std::fabs(z - float(g.ceiling)) < kSoundStoreyTolerance) return g.above;
  return 0;
}

uint32_t SoundGeometryAbove(uint32_t a, uint32_t b) {
  // Equal ceilings give 1 whichever way round the two are passed.
  return float(G(a).ceiling) >= float(G(b).ceiling) ? 1 : 0;
}

float SoundGeometryClearance(uint32_t geometry, float z) {
  const PathRegion& g = G(geometry);
  const float a = float(g.ceiling) - z;
  const float b = z - float(g.floor);
  // With floor 0 and ceiling 10, z = 7 gives 3 and z = 12 gives -2.
  return a < b ? a : b;
}

uint32_t SoundPortalCommonGeometry(uint32_t a, uint32_t b) {
  const uint32_t a0 = GuestRef<SoundPortal>(a).home, a1 = GuestRef<SoundPortal>(a).linked;
  const uint32_t b0 = GuestRef<SoundPortal>(b).home, b1 = GuestRef<SoundPortal>(b).linked;
  if (a0 == b0 || a0 == b1) return a0;
  if (a1 == b0 || a1 == b1) return a1;
  // A stacked home settles the answer alone; the linked geometry's stack is walked only when the
  // home is 0 or not stacked.
  if (a0 != 0 && G(a0).stacked != 0) {
    const uint32_t d = FirstStackedOf(a0, b0, b1);
    if (d == 0) return 0;
    // The higher ceiling wins and a tie keeps a's own geometry: ceilings 8 for a0 and 12 for d
    // give d.
    return float(G(a0).ceiling) >= float(G(d).ceiling) ? a0 : d;
  }
  if (a1 == 0 || G(a1).stacked == 0) return 0;
  const uint32_t d = FirstStackedOf(a1, b0, b1);
  if (d == 0) return 0;
  return float(G(d).ceiling) <= float(G(a1).ceiling) ? a1 : d;
}

void SoundGeometryStackPortals(uint32_t geometry, uint32_t out) {
  for (uint32_t (*step)(uint32_t) : {Below, Above}) {
    for (uint32_t n = step(geometry); n != 0; n = step(n)) SoundWordArrayAppend(out, PortalsOf(n));
  }
}

void SoundNeighbourGather(uint32_t portal, uint32_t out, uint32_t parent) {
  // Without a parent this is 0 and excludes neither side.
  const uint32_t shared = parent != 0 ? SoundPortalCommonGeometry(portal, parent) : 0;
  const SoundPortal& p = GuestRef<SoundPortal>(portal);
  for (const uint32_t g : {uint32_t(p.home), uint32_t(p.linked)}) {
    // Skipping a side also skips the walk of the stack it belongs to.
    if (g == 0 || g == shared) continue;
    SoundWordArrayAppend(out, PortalsOf(g));
    if (G(g).stacked != 0) SoundGeometryStackPortals(g, out);
  }
  // The portal stands in both its geometries' arrays: repeats go first, so that one removal
  // takes it out.
  SoundWordArrayUnique(out);
  bridge::GuestStackFrame frame;
  // The removal takes the address of a word holding the value, so the portal's address is put in a
  // guest stack slot that lasts until the call returns.
  const uint32_t self = frame.Allocate(4);
  GuestRef<orvix::be<uint32_t>>(self) = portal;
  SoundWordArrayRemove(out, self);
}

}  // namespace tarn::sound
