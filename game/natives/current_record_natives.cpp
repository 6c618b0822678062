/*
 * Reads and writes the light settings in the loaded record, which is reached from the current
 * object through its extension and looked up again by each native that uses it. The stored colour
 * already contains the intensity, so the colour natives multiply or divide by it and a change of
 * intensity rescales the colour. The range natives move a value that would collide with its
 * neighbour. The two world colour natives at the end use no record.
 */
#include "game/natives/current_record_natives.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/app/world_colours.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/ufloat16.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/render/lights/loaded_record.h"

namespace tarn::natives {
namespace {

using orvix::be;
using render::LoadedRecord;

// Title floats: the gap kept between the ranges, the factor from the far range to the outer
// radius, the scale of the packed fraction, and the float whose low byte is the colours' alpha.
inline constexpr bridge::GuestGlobal<be<float>> kRangeGap{0x8209AE60};
inline constexpr bridge::GuestGlobal<be<float>> kOuterRadiusFactor{0x8209ADB0};
inline constexpr bridge::GuestGlobal<be<float>> kFractionScale{0x8209AE3C};
inline constexpr bridge::GuestGlobal<be<float>> kColourAlphaBits{0x8209AFB0};

inline constexpr uint16_t kFractionFull = 0xFFFF;

// The current object's loaded record, or 0.
uint32_t CurrentRecord() {
  // CurrentObject gives 0 unless the object's parts, the extension among them, are writable, so a
  // non-zero ext can be followed here without another check.
  const uint32_t object = CurrentObject();
  const uint32_t ext = object != 0 ? uint32_t(Object(object).ext) : 0u;
  return ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).loaded_record) : 0u;
}
LoadedRecord& Record(uint32_t record) { return core::GuestRef<LoadedRecord>(record); }

// The ratio that rescales the stored colour, or false when it is not a finite number: an
// intensity of 0 would fill the colour with infinities or NaNs.
bool FiniteRatio(float numerator, float denominator, float& q) {
  q = numerator / denominator;
  return std::isfinite(q);
}

}  // namespace

void NativeSetRecordVector(float x, float y, float z) {
  const uint32_t r = CurrentRecord();
  if (r == 0) return;
  LoadedRecord& l = Record(r);
  // With intensity 2, an x of 0.5 is stored as 1.0; NativeGetRecordVector multiplies by 1/2 and
  // returns 0.5.
  const float s = l.intensity;
  l.colour.r = x * s;
  l.colour.g = y * s;
  l.colour.b = z * s;
  l.colour.a = kOne;
}
TARN_GUEST_FUNCTION(NativeSetRecordVector, 82100E30);

void NativeGetRecordVector(uint32_t out) {
  if (!GuestWritable(out, sizeof(math::Vec3))) return;
  const uint32_t r = CurrentRecord();
  math::Vec3& v = VecAt(out);
  if (r == 0) {
    v = {};
    return;
  }
  float q;
  if (!FiniteRatio(kOne, Record(r).intensity, q)) return;
  const LoadedRecord& l = Record(r);
  v.x = l.colour.r * q;
  v.y = l.colour.g * q;
  v.z = l.colour.b * q;
}
TARN_GUEST_FUNCTION(NativeGetRecordVector, 82100E80);

void NativeSetRecordScale(float s) {
  const uint32_t r = CurrentRecord();
  if (r == 0) return;
  LoadedRecord& l = Record(r);
  // The ratio needs the old intensity, so this comes before the store below. Going from 2 to 4
  // gives q = 2: a stored 1.0 becomes 2.0 and still reads back as 0.5. Setting 0 turns the colour
  // black, and it stays black when the intensity rises again, until NativeSetRecordVector stores a
  // new one.
  if (float q; FiniteRatio(s, l.intensity, q)) {
    l.colour.r = l.colour.r * q;
    l.colour.g = l.colour.g * q;
    l.colour.b = l.colour.b * q;
  }
  l.intensity = s;
}
TARN_GUEST_FUNCTION(NativeSetRecordScale, 82100EF0);

float NativeGetRecordScale() {
  const uint32_t r = CurrentRecord();
  return r != 0 ? float(Record(r).intensity) : kZero;
}
TARN_GUEST_FUNCTION(NativeGetRecordScale, 82100F50);

void NativeSetRecordLowerLimit(float v) {
  const uint32_t r = CurrentRecord();
  if (r == 0) return;
  LoadedRecord& l = Record(r);
  const float u = l.far_range;
  // With a far range of 10, v = 12 stores 10 minus the gap, while v = 4 is stored as it is.
  l.near_range = v >= u ? u - float(*kRangeGap) : v;
}
TARN_GUEST_FUNCTION(NativeSetRecordLowerLimit, 82100F80);

void NativeSetRecordUpperLimit(float v) {
  const uint32_t r = CurrentRecord();
  if (r == 0) return;
  LoadedRecord& l = Record(r);
  const float gap = *kRangeGap;
  const float low = l.near_range;
  l.far_range = v <= low ? low + gap : v;
  // The product uses v as passed, not the far range just stored, which may have been raised to
  // clear the near range.
  const float t = v * float(*kOuterRadiusFactor);
  if (t <= low) {
    l.outer_radius = low + gap;
  } else if (const float u = l.far_range; t <= u) {
    // The far range compared here is the new one, so it must be stored before this test; a product
    // at or below it is replaced by a radius one gap beyond it.
    l.outer_radius = u + gap;
  } else {
    l.outer_radius = t;
  }
}
TARN_GUEST_FUNCTION(NativeSetRecordUpperLimit, 82100FD0);

void NativeSetRecordFraction(float a, float b) {
  const uint32_t r = CurrentRecord();
  if (r == 0) return;
  LoadedRecord& l = Record(r);
  uint16_t value;
  // Both ends are settled before scaling: -0.5 stores 0 and 1.5 stores 0xFFFF, so neither reaches
  // the narrowing to 16 bits, which would wrap.
  if (a <= kZero) {
    value = 0;
  } else if (a >= kOne) {
    value = kFractionFull;
  } else {
    const float scaled = a * float(*kFractionScale);
    value = uint16_t(math::TruncateToInt64Saturated(double(scaled)));
  }
  l.other_word = value;
  math::UFloat16 packed;
  math::FloatToUFloat16(&packed, b);
  l.packed_level = uint16_t(packed.bits);
}
TARN_GUEST_FUNCTION(NativeSetRecordFraction, 821011D8);

void NativeSetRecordBytes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t r = CurrentRecord();
  if (r == 0) return;
  uint8_t(&bytes)[4] = Record(r).cascade_update;
  bytes[0] = uint8_t(a);
  bytes[1] = uint8_t(b);
  bytes[2] = uint8_t(c);
  bytes[3] = uint8_t(d);
}
TARN_GUEST_FUNCTION(NativeSetRecordBytes, 82101288);

void NativeSetRecordFlag(uint32_t on) {
  const uint32_t r = CurrentRecord();
  if (r == 0) return;
  const uint16_t flags = Record(r).flags;
  // The low byte of on decides, so 0x100 clears the bit. The other flag bits are carried over:
  // 0x0041 becomes 0x0001 when cleared.
  render::LoadedRecordSetFlags(r, uint16_t((on & 0xFFu) != 0 ? flags | kScriptRecordFlag : flags & ~kScriptRecordFlag));
}
TARN_GUEST_FUNCTION(NativeSetRecordFlag, 82101140);

uint32_t NativeTestRecordFlag() {
  const uint32_t r = CurrentRecord();
  return r != 0 && (Record(r).flags & kScriptRecordFlag) != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeTestRecordFlag, 82101190);

void NativeSetWorldColour(float red, float green, float blue, uint32_t index) {
  // The float's raw bits are needed here, not its numeric value.
  const uint32_t alpha = std::bit_cast<uint32_t>(float(*kColourAlphaBits));
  const uint32_t colour = app::ColourPackWords(alpha, app::ColourChannelWord(red), app::ColourChannelWord(green),
                                               app::ColourChannelWord(blue));
  app::WorldSetColour(colour, index);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetWorldColour, 82101080);

uint32_t NativeGetWorldColour(uint32_t index) { return app::WorldColourGet(index); }
TARN_GUEST_FUNCTION(NativeGetWorldColour, 82101130);

}  // namespace tarn::natives
