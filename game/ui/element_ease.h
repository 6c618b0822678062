// The easing curves of keyframe tweens: six curves sampled once into a table that the owner's
// constructor builds, and the eased value between two key values at a tween's position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

using orvix::be;

inline constexpr uint32_t kElementEaseCurves = 6;  // curves 1 to 6; curve 1 is linear
inline constexpr uint32_t kElementEaseLinear = 1;
inline constexpr uint32_t kElementEaseSamples = 300;
// The read-only values of the curves: the parameter range R, the sine's factor K and the mirror U.
inline constexpr double kElementEaseRange = 1.0;
inline constexpr double kElementEaseSineFactor = 1.5707963267948966;  // a quarter turn over the range
inline constexpr float kElementEaseMirror = 1.0f;

struct ElementEaseTable {
  be<uint32_t> count;
  be<uint32_t> curves[kElementEaseCurves + 1];  // float arrays; entry 0 is always 0
};
static_assert(offsetof(ElementEaseTable, curves) == 4 && sizeof(ElementEaseTable) == 32);

// One tweened application, built on the stack by the time application.
struct ElementTweenRecord {
  be<float> span;     // next key's time minus the key in force's
  be<float> elapsed;  // the time minus the key in force's
  be<int32_t> curve;  // the next key's ease value
  be<uint32_t> count;  // always 1
  be<uint32_t> from;  // ElementPart of the key in force
  be<uint32_t> to;    // ElementPart of the next key
};
static_assert(offsetof(ElementTweenRecord, curve) == 8 && offsetof(ElementTweenRecord, to) == 20);
static_assert(sizeof(ElementTweenRecord) == 24);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_ease_table;  // ElementEaseTable, or 0

// Clears the table, then builds it for 300 samples.
void ElementEaseTableInit(uint32_t table);
// Fills the table with n samples of each curve (arrays that cannot be had stay 0).
void ElementEaseTableBuild(uint32_t table, uint32_t n);
// The eased value from `from` to `to` at the progress's (a tween record's) elapsed / span along
// its curve: the linear curve from + d x p, p = (float)(elapsed / span), another curve from + d x the
// sample at (int)(float)(p x count). The index is clamped to the table, so a time from the span on
// reads the last sample and a negative time, a span of 0 or a NaN the first. A curve outside 1 to 6, a
// table (or curve) that is missing, or one without samples gives the linear value.
float ElementEaseValue(uint32_t table, uint32_t progress, float from, float to);
// Gives the six curve tables back (when the table holds samples); the count and the pointers stay.
// The owner's destruction then frees the table and clears g_element_ease_table.
void ElementEasingTableRelease(uint32_t table);

}  // namespace tarn::ui
