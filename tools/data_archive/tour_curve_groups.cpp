// The tour's group of the curve natives on curve resources laid out in the script's data: a
// constant curve answers its value at every x, two blend linearly, a kind past the known ones
// answers 0, and only a track has a time to solve for.
#include <bit>
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

// A resource: its reference count and spare half, then its curve record (kind, owned, two spare
// bytes; the value's bits for a constant).
constexpr uint16_t kCurveA = kTourSecondMatrixOffset, kCurveB = kTourSecondMatrixOffset + 12;
constexpr uint32_t kConstantKind = 0, kUnknownKind = 9;

void LayCurve(TourScript& t, uint16_t at, uint32_t kind, float value) {
  t.Keep(at, ScriptType::kInt32, t.Const(0u));
  t.Keep(uint16_t(at + 4), ScriptType::kInt32, t.Const(kind << 24));
  t.Keep(uint16_t(at + 8), ScriptType::kInt32, t.Const(std::bit_cast<uint32_t>(value)));
}

}  // namespace

void Curves(TourScript& t) {
  constexpr uint32_t kEvaluate = 375, kSolve = 376, kBlend = 377;
  LayCurve(t, kCurveA, kConstantKind, 2.0f);
  LayCurve(t, kCurveB, kConstantKind, 6.0f);
  t.ExpectFloat({kEvaluate}, kEvaluate, {Data(kCurveA), Real(-3.0f)}, 2.0f, 0.0f);
  t.ExpectFloat({kEvaluate}, kEvaluate, {Data(kCurveB), Real(100.0f)}, 6.0f, 0.0f);
  t.ExpectFloat({kBlend}, kBlend, {Data(kCurveA), Data(kCurveB), Real(0.5f), Real(0.25f)}, 3.0f, 0.0f);
  t.ExpectFloat({kBlend}, kBlend, {Data(kCurveA), Data(kCurveB), Real(0.5f), Real(1.0f)}, 6.0f, 0.0f);
  t.ExpectFloat({kSolve}, kSolve, {Data(kCurveA), Real(2.0f), Real(0.0f), Real(1.0f)}, 0.0f, 0.0f);
  LayCurve(t, kCurveB, kUnknownKind, 6.0f);
  t.ExpectFloat({kEvaluate}, kEvaluate, {Data(kCurveB), Real(0.5f)}, 0.0f, 0.0f);
  // A blend with a curve that answers 0 is the other scaled.
  t.ExpectFloat({kBlend}, kBlend, {Data(kCurveB), Data(kCurveA), Real(0.5f), Real(0.25f)}, 0.5f, 0.0f);
}

}  // namespace tarn::tools::tour
