/*
 * Samples six easing curves into guest float arrays and turns a tween's position into a value
 * between two key values. The table's initialisation clears it and then builds it, and the release
 * frees the arrays that the build allocated. A curve whose array could not be allocated keeps a 0
 * pointer, which the value lookup takes as a reason to blend linearly.
 */
#include "game/ui/element_ease.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_owner.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/heaps.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_element_ease_table{"ui.element_ease_table"};

void ElementEaseTableInit(uint32_t table) {
  GuestRef<ElementEaseTable>(table) = ElementEaseTable{};
  ElementEaseTableBuild(table, kElementEaseSamples);
}

void ElementEaseTableBuild(uint32_t table, uint32_t n) {
  ElementEaseTable& t = GuestRef<ElementEaseTable>(table);
  t.count = n;
  // The old pointers are overwritten, so a table that already holds arrays has to be released
  // before it is built again.
  for (uint32_t c = 1; c <= kElementEaseCurves; ++c) t.curves[c] = n != 0 ? MallocThunk(4 * n) : 0;
  // With 300 samples x runs from 0 to 299/300, so 1 itself is not sampled: the last entry of the
  // squared curve is about 0.9933.
  const double s = kElementEaseRange / double(n);
  const double ks = kElementEaseSineFactor * s;
  auto fill = [&](uint32_t c, auto value) {
    if (t.curves[c] == 0) return;
    for (uint32_t i = 0; i < n; ++i) GuestRef<be<float>>(t.curves[c] + 4 * i) = float(value(i, double(i) * s));
  };
  fill(1, [](uint32_t, double x) { return x; });
  fill(2, [](uint32_t, double x) { return x * x; });
  fill(3, [](uint32_t, double x) { return std::sqrt(x); });
  fill(4, [&](uint32_t i, double) { return orvix::console::GuestSin(double(i) * ks); });
  fill(5, [](uint32_t, double x) { return std::sqrt(kElementEaseRange - (x - kElementEaseRange) * (x - kElementEaseRange)); });
  // Curve 6 is curve 5 reversed and flipped, so curve 5 must be filled first. Its last sample is 1
  // minus curve 5's first, which is exactly 1.
  if (t.curves[6] != 0 && t.curves[5] != 0) {
    for (uint32_t i = 0; i < n; ++i) {
      GuestRef<be<float>>(t.curves[6] + 4 * i) = kElementEaseMirror - float(GuestRef<be<float>>(t.curves[5] + 4 * (n - 1 - i)));
    }
  }
}

// From 10 to 20 at elapsed 1 of span 2 on curve 2, p is 0.5, sample 150 holds about 0.25 and the
// result is about 12.5.
float ElementEaseValue(uint32_t table, uint32_t progress, float from, float to) {
  const ElementTweenRecord& w = GuestRef<ElementTweenRecord>(progress);
  const float d = to - from;
  const float p = float(w.elapsed) / float(w.span);
  const int32_t curve = w.curve;
  const ElementEaseTable* t = table != 0 ? &GuestRef<ElementEaseTable>(table) : nullptr;
  // Curve 1 has samples too, but is computed directly and so avoids their steps.
  const bool tabled = curve > int32_t(kElementEaseLinear) && curve <= int32_t(kElementEaseCurves) && t != nullptr &&
                      t->count != 0 && t->curves[curve] != 0;
  if (!tabled) return std::fma(p, d, from);
  const uint32_t n = t->count;
  // The fraction scaled to the samples: n x elapsed / span rounds apart from it at some positions
  // (a quarter of a span of 4 frames reads sample 224 instead of 225).
  const int32_t idx = math::TruncateToInt32Saturated(double(float(p * float(n))));
  const uint32_t i = idx < 0 ? 0u : (uint32_t(idx) >= n ? n - 1 : uint32_t(idx));
  const float v = GuestRef<be<float>>(t->curves[curve] + 4 * i);
  return std::fma(v, d, from);
}

void ElementEasingTableRelease(uint32_t table) {
  const ElementEaseTable& t = GuestRef<ElementEaseTable>(table);
  // A build with no samples allocates nothing, so there is nothing to free. Because the count
  // stays, call this once per build.
  if (t.count == 0) return;
  for (uint32_t c = 1; c <= kElementEaseCurves; ++c) orvix::console::GuestOperatorDelete(t.curves[c]);
}

}  // namespace tarn::ui
