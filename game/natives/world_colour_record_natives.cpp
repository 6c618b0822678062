/*
 * Lets scripts set, read and blend values in the colour record that the current world's lighting
 * points to. Each native looks the record up afresh through ColourRecord, so a change of world
 * takes effect at the next call. The blends first pass their weight through TitleClampToUnit, then
 * mix either two floats or the three colour channels and store the result at once. The rounding
 * steps are part of the result: merging or reordering them can change the last bit.
 */
#include "game/natives/world_colour_record_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {
namespace {

using app::WorldColourRecord;
using orvix::be;

// Title doubles: the weights that replace one at or below 0, and one past 1 or NaN.
inline constexpr bridge::GuestGlobal<be<double>> kLowBlendWeight{0x8209AD40};
inline constexpr bridge::GuestGlobal<be<double>> kHighBlendWeight{0x8209ADA0};

// The current world's colour record, or 0.
uint32_t ColourRecord() {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 ? uint32_t(core::GuestRef<app::WorldRecord>(world).lighting.colour) : 0u;
}
WorldColourRecord& Record(uint32_t record) { return core::GuestRef<WorldColourRecord>(record); }

// x * w + a rounded once to single precision: exactly so for a weight that a float holds (a weight
// the script gave), through double precision for the title's double weights.
float FusedToSingle(float x, double w, float a) {
  // The round trip through float shows whether the weight fits single precision: 0.5 does and
  // takes the single fused step.
  if (double(float(w)) == w) return std::fma(x, float(w), a);
  return float(std::fma(double(x), w, double(a)));
}

float BlendFloat(float from, float to, float weight) {
  const double w = TitleClampToUnit(weight);
  // The product with to is rounded to single before the fused step adds q * from. From 2 to 4 at
  // weight 0.25: p = 1, q = 0.75, result 2.5.
  const float p = float(double(to) * w);
  const float q = float(double(kOne) - w);
  return std::fma(q, from, p);
}

uint32_t BlendChannel(uint32_t from, uint32_t to, uint32_t shift, double w) {
  const float a = float((from >> shift) & 0xFFu), b = float((to >> shift) & 0xFFu);
  // Channels blend as from + (to - from) * w and lose their fraction: 0x10 to 0x21 at 0.5 is 24.5,
  // stored as 24 (0x18).
  const float v = FusedToSingle(b - a, w, a);
  return uint32_t(uint64_t(math::TruncateToInt64Saturated(double(v))) & 0xFFu);
}

}  // namespace

double TitleClampToUnit(float weight) {
  // A NaN fails this comparison and passes through; the test of d below then fails too and picks
  // the high value.
  const double w1 = weight <= 0.0f ? double(*kLowBlendWeight) : double(weight);
  const float d = float(double(kOne) - w1);
  // A weight of exactly 1 gives d = 0 and is kept, while 1.5 gives -0.5 and is replaced.
  return d >= 0.0f ? w1 : double(*kHighBlendWeight);
}

void NativeSetWorldColourParamA(float value) {
  if (const uint32_t r = ColourRecord()) Record(r).fade_zero = value;
}
TARN_GUEST_FUNCTION(NativeSetWorldColourParamA, 820FD680);

float NativeGetWorldColourParamA() {
  const uint32_t r = ColourRecord();
  return r != 0 ? float(Record(r).fade_zero) : kZero;
}
TARN_GUEST_FUNCTION(NativeGetWorldColourParamA, 820FD6A0);

void NativeBlendWorldColourParamA(float from, float to, float weight) {
  if (const uint32_t r = ColourRecord()) Record(r).fade_zero = BlendFloat(from, to, weight);
}
TARN_GUEST_FUNCTION(NativeBlendWorldColourParamA, 820FD6C8);

void NativeSetWorldColourParamB(float value) {
  if (const uint32_t r = ColourRecord()) Record(r).lighting_value = value;
}
TARN_GUEST_FUNCTION(NativeSetWorldColourParamB, 820FD220);

float NativeGetWorldColourParamB() {
  const uint32_t r = ColourRecord();
  return r != 0 ? float(Record(r).lighting_value) : kZero;
}
TARN_GUEST_FUNCTION(NativeGetWorldColourParamB, 820FD240);

void NativeBlendWorldColourParamB(float from, float to, float weight) {
  if (const uint32_t r = ColourRecord()) Record(r).lighting_value = BlendFloat(from, to, weight);
}
TARN_GUEST_FUNCTION(NativeBlendWorldColourParamB, 820FD268);

void NativeSetWorldPackedColour(uint32_t rgb) {
  // The top byte is forced to 0xFF whatever the script passes: 0x00123456 is stored as 0xFF123456.
  if (const uint32_t r = ColourRecord()) Record(r).word = rgb | kPackedColourAlpha;
}
TARN_GUEST_FUNCTION(NativeSetWorldPackedColour, 820FD718);

uint32_t NativeGetWorldPackedColour() {
  const uint32_t r = ColourRecord();
  // Opaque white reads the same as no record, so a script can't tell the two apart by this answer.
  return r != 0 ? uint32_t(Record(r).word) : kNoPackedColour;
}
TARN_GUEST_FUNCTION(NativeGetWorldPackedColour, 820FD738);

void NativeBlendWorldPackedColour(uint32_t from, uint32_t to, float weight) {
  const uint32_t r = ColourRecord();
  if (r == 0) return;
  const double w = TitleClampToUnit(weight);
  Record(r).word = kPackedColourAlpha | BlendChannel(from, to, 16, w) << 16 | BlendChannel(from, to, 8, w) << 8 |
                   BlendChannel(from, to, 0, w);
}
TARN_GUEST_FUNCTION(NativeBlendWorldPackedColour, 820FD760);

uint32_t NativeGetWorldColourMode() {
  const uint32_t r = ColourRecord();
  // Only the low two bits of the field are the mode, so a stored 6 answers 2.
  return r != 0 ? uint32_t(Record(r).fade & kWorldColourModeMask) : 0u;
}
TARN_GUEST_FUNCTION(NativeGetWorldColourMode, 820FD890);

}  // namespace tarn::natives
