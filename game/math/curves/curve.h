// CurveRecord: the game's 8-byte handle of a curve from one float to one float, embedded in other
// records. It holds a kind and either the value itself (kind 0) or a pointer to the kind's data
// block: a periodic wave, a key table, a spline path read as a 2D curve (x in, y out) or a keyframe
// track. Evaluation keeps no state except the track's search cache. Storage is in curve_storage.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

enum class CurveKind : uint8_t { kConstant = 0, kWave = 1, kKeyTable = 2, kSplinePath = 3, kTrack = 4 };
inline constexpr uint32_t kCurveKindCount = 5;

struct CurveRecord {
  uint8_t kind;   // CurveKind; others evaluate to 0
  uint8_t owned;  // 1: the data block was allocated for this record and is freed with it
  uint8_t spare_flag;
  uint8_t spare;
  orvix::be<uint32_t> data;  // kind 0: the value's bits; else the data block's address
};
static_assert(offsetof(CurveRecord, data) == 4 && sizeof(CurveRecord) == 8);

enum class WaveShape : uint32_t {
  kSine = 0,
  kTriangle = 1,
  kSquare = 2,
  kRisingSaw = 3,
  kFallingSaw = 4,
  kSineProduct = 5,       // sin(a)·sin(2a)·sin(M3·a)
  kSineProductGlobal = 6  // the same with the global multiplier M6
};

struct CurveWave {
  orvix::be<uint32_t> shape;  // WaveShape; others give 0 before amplitude and offset
  orvix::be<float> phase;     // added after scaling the time
  orvix::be<float> offset;    // added to the scaled wave
  orvix::be<float> amplitude;
  orvix::be<float> rate;      // periods per unit of the input
};
static_assert(sizeof(CurveWave) == 20);

// Kind-2 data: a ShortArray of keys in ascending key order (nothing sorts or checks them).
struct CurveKey {
  orvix::be<float> key;
  orvix::be<float> value;
};
static_assert(sizeof(CurveKey) == 8);
using CurveKeyTable = core::ShortArray;

inline constexpr float kWaveProductMultiplier = 3.0f;                // M3
inline constexpr float kWaveProductGlobalMultiplierInitial = 5.0f;   // M6 at start-up
// A kind-3 sample matches t when its x lies this close to it.
inline constexpr float kSplineCurveMatchTolerance = 1.0e-3f;
// The steps per segment of a kind-3 scan; step i samples the fraction i/2 of the segment's length.
inline constexpr uint32_t kSplineCurveScanSteps = 32768;

extern bridge::PlacedGuestGlobal<orvix::be<float>> g_wave_product_multiplier;  // M6
// Static initialiser of M6.
void CurveWaveStaticInit();

float CurveEvaluate(uint32_t record, float t);
float CurveWaveEvaluate(uint32_t wave, float t);
float CurveKeyTableEvaluate(uint32_t table, float t);
// The y of the first sample (segment by segment, step by step) whose x lies within the match
// tolerance of t; 0 when none does or the path has fewer than two points.
float SplineCurveEvaluate(uint32_t path, float t);

}  // namespace tarn::math
