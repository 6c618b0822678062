/*
 * Works out how a source is heard by the engine's listener_b and leaves the result in the source's
 * record: path A with its length, path B with its length, and the output level of the leak. Both
 * entry points mark path B unreached, settle path A, then look for a neighbour geometry close to
 * one party's height. Only with such a neighbour is path B built. The paths hold addresses of
 * position records, not copies of them.
 */
#include "game/sound/apib/sound_propagation.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }
// Also used on whole source and listener records, which relies on their placed part standing at
// offset 0.
uint32_t Position(uint32_t placed) { return Field(placed, offsetof(SoundPlaced, position)); }
uint32_t ListenerB(uint32_t engine) { return Field(engine, offsetof(SoundProcEngine, listener_b)); }

// The straight path rebuilt in place (its block reused): the source, the listener.
void PathStraight(uint32_t path, uint32_t source, uint32_t listener) {
  // Only the count is reset. Source first and listener last is the order both path builders keep.
  GuestRef<SoundWordArray>(path).count = 0;
  SoundWordArrayPushValue(path, Position(source));
  SoundWordArrayPushValue(path, Position(listener));
}

// The route inside the geometry around its walls into the path, its corners traced in place
// between the source and the listener; its length.
float PathAround(uint32_t geometry, uint32_t path, uint32_t source, uint32_t listener) {
  GuestRef<SoundWordArray>(path).count = 0;
  SoundWordArrayPushValue(path, Position(source));
  const float length = SoundGeometryPathFind(geometry, source, listener, path, 0, 0);
  SoundWordArrayPushValue(path, Position(listener));
  return length;
}

bool InRange(uint32_t source, uint32_t listener) {
  // The range is compared with the squared distance, with no root taken: a range of 25 reaches 5
  // units.
  return float(GuestRef<SoundSource>(source).placed.range) >= SoundPointDistanceSquared(Position(source), Position(listener));
}

uint32_t PathA(uint32_t source) { return Field(source, offsetof(SoundSource, path_a)); }
uint32_t PathB(uint32_t source) { return Field(source, offsetof(SoundSource, path_b)); }

// 1 when the source is in range and the line through the neighbour is blocked: path B goes
// around the neighbour's walls.
bool AroundNeighbour(uint32_t neighbour, uint32_t source, uint32_t listener) {
  // Out of range gives false without testing the line, so false does not by itself mean that the
  // line is clear.
  return InRange(source, listener) && SoundGeometryLineClear(neighbour, Position(listener), Position(source)) == 0;
}

// Path B through the neighbour: around its walls, else straight.
void PathThroughNeighbour(uint32_t neighbour, uint32_t source, uint32_t listener, bool around) {
  SoundSource& s = GuestRef<SoundSource>(source);
  if (around) {
    s.path_word_a = 0;
    s.path_word_b = 0;
    s.path_length_b = PathAround(neighbour, PathB(source), source, listener);
    return;
  }
  PathStraight(PathB(source), source, listener);
  s.path_length_b = SoundPointDistance(Position(source), Position(listener));
}

}  // namespace

void SoundSourcePropagateSame(uint32_t engine, uint32_t source) {
  SoundSource& s = GuestRef<SoundSource>(source);
  SoundListener& l = GuestRef<SoundListener>(ListenerB(engine));
  const uint32_t listener = ListenerB(engine);
  const uint32_t g = s.geometry;
  // Set before the early returns, so path B reads as unreached whenever no neighbour is used.
  s.path_length_b = kSoundUnreached;
  s.path_word_a = 0;
  s.path_word_b = 0;
  s.path_length_a = PathAround(g, PathA(source), source, listener);
  if (GuestRef<PathRegion>(g).stacked == 0) {
    s.output_level = kPathZero;
    return;
  }
  const float z = SoundGeometryAbove(l.geometry, g) != 0 ? float(l.level) : float(s.height);
  const float c = SoundGeometryClearance(g, z);
  // Written as a negation so that a NaN clearance also ends here. From this point on, output_level
  // keeps its earlier value unless a neighbour is found.
  if (!(c < kSoundLeakClearance)) return;
  const uint32_t n = SoundGeometryNeighbourAt(g, z);
  if (n == 0) return;
  // Both parties' state[0] is zeroed before the neighbour is queried and again afterwards, so a
  // value left from one geometry is not carried into the next query.
  s.placed.state[0] = 0;
  l.placed.state[0] = 0;
  PathThroughNeighbour(n, source, listener, AroundNeighbour(n, source, listener));
  s.placed.state[0] = 0;
  // The closer the plane, the louder the leak: a clearance of 0.25 gives 0.75.
  s.output_level = kSoundLeakSlope * (kSoundLeakClearance - c);
  l.placed.state[0] = 0;
}

void SoundSourcePropagateStacked(uint32_t engine, uint32_t source) {
  SoundSource& s = GuestRef<SoundSource>(source);
  SoundListener& l = GuestRef<SoundListener>(ListenerB(engine));
  const uint32_t listener = ListenerB(engine);
  const uint32_t a = s.geometry;
  const bool up = SoundGeometryAbove(l.geometry, a) != 0;
  // The upper geometry carries path A, and z is the height of the party inside it. With the
  // listener above, that is its geometry and level, and the mark is the source's.
  const uint32_t g = up ? uint32_t(l.geometry) : a;
  const float z = up ? float(l.level) : float(s.height);
  // The mark of the party in the lower geometry.
  orvix::be<uint32_t>& mark = up ? s.placed.state[0] : l.placed.state[0];
  mark = 0;
  s.path_word_a = 0;
  s.path_word_b = 0;
  s.path_length_b = kSoundUnreached;
  const bool in_range = InRange(source, listener);
  // Out of range counts as clear, so path A is then straight and no line is tested.
  const bool clear = !in_range || SoundGeometryLineClear(g, Position(listener), Position(source)) != 0;
  if (!clear) {
    s.path_length_a = PathAround(g, PathA(source), source, listener);
  } else {
    PathStraight(PathA(source), source, listener);
    s.path_length_a = SoundPointDistance(Position(source), Position(listener));
  }
  mark = 0;
  const float c = SoundGeometryClearance(g, z);
  if (!(c < kSoundLeakClearance)) return;
  const uint32_t n = SoundGeometryNeighbourAt(g, z);
  if (n == 0) return;
  s.placed.state[0] = 0;
  l.placed.state[0] = 0;
  // Three outcomes. A line blocked in the neighbour sends path B around its walls; one blocked
  // only in the upper geometry gives a straight path B. Both leak at the same level, 0.6 for a
  // clearance of 0.4. With neither blocked, or out of range, the level is zero and path B stays
  // unreached.
  if (AroundNeighbour(n, source, listener)) {
    PathThroughNeighbour(n, source, listener, true);
    s.output_level = kSoundLeakSlope * (kSoundLeakClearance - c);
  } else if (!clear) {
    PathThroughNeighbour(n, source, listener, false);
    s.output_level = kSoundLeakSlope * (kSoundLeakClearance - c);
  } else {
    s.output_level = kPathZero;
  }
  s.placed.state[0] = 0;
  l.placed.state[0] = 0;
}

}  // namespace tarn::sound
