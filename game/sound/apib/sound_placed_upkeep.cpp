/*
 * Refreshes a placed record's range from the running engine's source list, and reflects a point in
 * the line of a segment. The two routines share no state and work in place on guest records.
 */
#include "game/sound/apib/sound_placed_upkeep.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/path_processor_entries.h"

namespace tarn::sound {

using core::GuestRef;

void SoundPlacedRangeFromSources(uint32_t placed) {
  const uint32_t engine = *g_sound_proc_engine;
  if (engine == 0) return;
  const SoundList& sources = GuestRef<SoundProcEngine>(engine).sources;
  if (sources.count == 0) return;
  float m = kPathZero;
  for (uint32_t n = sources.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    const float range = GuestRef<SoundSource>(GuestRef<SoundListNode>(n).payload).placed.range;
    if (range > m) m = range;
  }
  SoundPlaced& p = GuestRef<SoundPlaced>(placed);
  if (!(std::fabs(float(p.range) - m) > kSoundRangeTolerance)) return;
  // Must compare before the range is overwritten: going from 10 to 12 clears state[0], going from
  // 10 to 8 keeps it.
  if (m > float(p.range)) p.state[0] = 0;
  p.range = m;
}
TARN_GUEST_FUNCTION(SoundPlacedRangeFromSources);

void SoundPointReflect(uint32_t point, uint32_t segment, uint32_t out) {
  const PathSegment& s = GuestRef<PathSegment>(segment);
  const PathNode& a = GuestRef<PathNode>(s.a);
  const PathNode& b = GuestRef<PathNode>(s.b);
  const PathNode& p = GuestRef<PathNode>(point);
  const float dx = float(b.x) - float(a.x), dy = float(b.y) - float(a.y);
  // t is not clamped, so the foot may lie beyond either end. With a (0, 0), b (4, 0) and the point
  // (1, 3), t is 4 / 16 = 0.25, the foot (1, 0) and the output (1, -3).
  const float t = std::fma(float(p.y) - float(a.y), dy, (float(p.x) - float(a.x)) * dx) /
                  SoundPointDistanceSquared(s.a, s.b);
  const float fx = std::fma(t, dx, float(a.x)), fy = std::fma(t, dy, float(a.y));
  PathNode& o = GuestRef<PathNode>(out);
  o.x = kSoundMirrorFactor * fx - float(p.x);
  o.y = kSoundMirrorFactor * fy - float(p.y);
}

}  // namespace tarn::sound
