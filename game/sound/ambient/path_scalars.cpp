/*
 * Answers small questions of the path layer, some from plain floats and some from guest records
 * read at the given address, with no state kept between calls.
 */
#include "game/sound/ambient/path_scalars.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_word_array.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

constexpr uint32_t kElementBytes = 12;

}  // namespace

uint32_t PathRecordAt12(uint32_t record, uint32_t i) {
  return GuestRef<SoundWordArray>(record).data + i * kElementBytes;
}

float PathSegmentSlope(uint32_t segment) {
  const PathSegment& s = GuestRef<PathSegment>(segment);
  const PathNode& first = GuestRef<PathNode>(s.a);
  const PathNode& second = GuestRef<PathNode>(s.b);
  const float x1 = first.x, x2 = second.x;
  // Only exactly equal x takes the cap; another steep slope is returned as divided, however large.
  if (x1 == x2) return kPathSlopeCap;
  return (float(first.y) - float(second.y)) / (x1 - x2);
}

uint32_t PathValueBetween(float v, float a, float b) {
  const float lo = a < b ? a : b;
  const float hi = a < b ? b : a;
  // With v 2.0005, a 2 and b 1, lo is 1 and hi is 2, and v passes because the upper limit is
  // 2.001.
  return lo - kPathBetweenTolerance <= v && v <= hi + kPathBetweenTolerance ? 1 : 0;
}

int32_t PathSignOf(float v) { return v < kPathZero ? -1 : 1; }

uint32_t PathEmitterChangedGet(uint32_t source) { return GuestRef<SoundSource>(source).changed; }

}  // namespace tarn::sound
