// The tour's groups of the linked state natives, run by the body object (its physics part is the
// linked record they read and post to): stopped, then a velocity posted to its actors, which the
// state reads back a step later with its length; then a length posted, which the next step's
// state has, near enough (gravity acts over the step as well).
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kGet = 154, kLength = 155, kPost = 156, kPostLength = 157, kStopMotion = 394;
constexpr uint32_t kVectorLength = 294;
constexpr uint16_t kOut = kTourOutVectorOffset;
constexpr float kSpeed = 5.0f, kNewLength = 2.0f;

}  // namespace

void LinkedStatePosted(TourScript& t) {
  t.Call(kStopMotion, {});
  t.KeepVector(kTourVectorOffset, {0.0f, kSpeed, 0.0f});
  t.Call(kPost, {Data(kTourVectorOffset)});
}

// The posted velocity is the state once a step has taken it: its component along y past 1, its
// length the state's length. Then a length is posted.
void LinkedStateRead(TourScript& t) {
  const auto moving = [&t] {
    t.Call(kGet, {Data(kOut)});
    return t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(uint16_t(kOut + 4)), t.Const(1.0f));
  };
  t.WaitUntil(moving());
  t.RecordAll({kPost, kGet}, moving());
  t.Keep(kTourFloatOffset, ScriptType::kFloat,
         t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, t.Result(kLength, {}), t.Result(kVectorLength, {Data(kOut)})));
  t.RecordAll({kLength}, t.Near(kTourFloatOffset, 0.0f, 1.0e-4f));
  t.Call(kPostLength, {Real(kNewLength)});
}

// The length posted is the state's a step later, within what gravity and the ground change in it.
void LinkedStateScaled(TourScript& t) {
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kLength, {}));
  t.WaitUntil(t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.FloatAt(kTourFloatOffset), t.Const(kSpeed - 1.0f)));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kLength, {}));
  t.RecordAll({kPostLength}, t.Near(kTourFloatOffset, kNewLength, 1.0f));
  t.Call(kStopMotion, {});
}

}  // namespace tarn::tools::tour
