/*
 * Walks the entries once in angle order, emitting each wall point and, after an entry that only
 * ends a span, a path along the circle to the next entry. The list must have been through
 * WallSpanListFinish, whose flags decide where the gaps are. Points dropped for want of room are
 * not counted.
 */
#include "game/math/wall_span_outline.h"

#include <algorithm>

#include "game/math/float_util.h"
#include "orvix/memory/memory.h"

namespace tarn::math {

void WallSpanListToOutline(const WallSpanList* list, OutlineInfo* out, uint32_t room) {
  orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  const Vec3f c = Load(list->centre);
  const float r = list->radius;
  const uint32_t vertices = out->vertices;
  uint32_t written = 0;
  const auto emit = [&](float x, float y) {
    if (written == room) return;
    Store(*memory.At<Vec3>(vertices + written * sizeof(Vec3)), {x, y, c.z});
    ++written;
  };
  const auto circle_point = [&](float angle) {
    const SinCos sc = SinCosValues(angle);
    emit(c.x + r * sc.cos, c.y + r * sc.sin);
  };

  const uint32_t count = WallSpanListCount(list);
  if (count == 0) {  // no wall: the circle, from its −x point counter-clockwise
    float angle = -kPi;
    do {
      circle_point(angle);
      angle += kFreeSpaceCircleStep;
    } while (angle < kPi);
  }
  for (uint32_t j = 0; j < count; ++j) {
    const WallSpanEntry& e = list->entries[j];
    const Vec3f p = Load(e.point);
    emit(c.x + p.x, c.y + p.y);
    if (e.start != 0) continue;
    // A span ends here and none starts: step out to the circle, follow it to the next entry and
    // step back in.
    const bool wraps = j + 1 == count;
    const WallSpanEntry& target = wraps ? list->entries[0] : list->entries[j + 1];
    const float from = e.angle;
    // The last gap runs on to the first entry one turn later: from 3 to −3 gives about 3.28, so
    // the sweep stays positive.
    const float to = wraps ? float(target.angle) + kTwoPi : float(target.angle);
    // Two walls at one angle but different distances need no arc: the next point emitted joins
    // them radially.
    if (!wraps && to == from) continue;
    if (float(e.distance) < r) circle_point(from);
    const float sweep = to - from;
    // A sweep of 2.5 gives n = 3, hence two points between the ends; with n below 2 the arc adds
    // none.
    const int32_t n = std::min(TruncateToInt32Saturated(sweep * kFreeSpaceArcDensity), kFreeSpaceArcStepBound);
    if (n > 1) {
      const float step = sweep / float(n);
      float angle = from;
      for (int32_t i = 1; i < n; ++i) {
        angle += step;
        circle_point(angle);
      }
    }
    if (float(target.distance) < r) circle_point(to);
  }
  *memory.At<orvix::be<uint16_t>>(out->contour_sizes) = uint16_t(written);
  out->contour_count = 1;
}

}  // namespace tarn::math
