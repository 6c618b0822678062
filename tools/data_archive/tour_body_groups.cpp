// The tour's groups of the body natives, run by the body object (the sample's two jointed boxes):
// once its actors are made, the first group sets what the kit keeps for the body and its actors,
// the next reads it back once a physics step has taken the commands the setters queue.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr float kRounding = 1.0e-5f;
constexpr uint32_t kActor = 0;
// The body object's data: the gravity as it was, and the vectors the natives read and write.
constexpr uint16_t kGravityBefore = kTourSixthVectorOffset;
constexpr float kTourGravity[3] = {0.0f, 0.0f, -4.5f};
constexpr float kLinearDamping = 0.25f, kAngularDamping = 0.5f, kMass = 3.0f;
// The scene's settings set and given back: each setter, its getter, the value the tour sets, and
// where the value from before is kept.
struct SceneSetting {
  uint32_t setter, getter;
  float value;
  uint16_t kept;
};
constexpr SceneSetting kSceneSettings[] = {
    {554, 556, 0.3f, kTourSecondVectorOffset},          // restitution
    {555, 557, 0.4f, kTourSecondVectorOffset + 4},      // dynamic friction
    {680, 558, 0.6f, kTourSecondVectorOffset + 8},      // static friction
    {561, 562, 0.125f, kTourThirdVectorOffset},         // the step threshold
};
constexpr uint32_t kSetStepCount = 563, kStepCount = 564, kTourStepCount = 4;
constexpr uint16_t kStepCountBefore = kTourThirdVectorOffset + 4;
constexpr uint32_t kSetGravityEnabled = 381, kGravityEnabled = 479;

}  // namespace

// The body's actors are made by the physics kit once the object is in play, a frame or more after
// the script's first tick.
void BodySettings(TourScript& t) {
  constexpr uint32_t kSetGravity = 379, kGetGravity = 380, kIsStaticOrKinematic = 453;
  t.WaitUntil(t.Equal(t.Result(kIsStaticOrKinematic, {Word(kActor)}), t.Const(0u)));
  t.Call(kGetGravity, {Data(kGravityBefore)});
  t.KeepVector(kTourVectorOffset, kTourGravity);
  t.Call(kSetGravity, {Data(kTourVectorOffset)});
  t.Call(430, {Word(kActor), Real(kLinearDamping)});
  t.Call(431, {Word(kActor), Real(kAngularDamping)});
  t.Call(424, {Word(kActor), Real(kMass)});
  t.Call(457, {Word(kActor), Word(1)});
  for (const SceneSetting& c : kSceneSettings) {
    t.Keep(c.kept, ScriptType::kFloat, t.Result(c.getter, {}));
    t.Call(c.setter, {Real(c.value)});
  }
  t.Keep(kStepCountBefore, ScriptType::kInt32, t.Result(kStepCount, {}));
  t.Call(kSetStepCount, {Word(kTourStepCount)});
  t.Call(kSetGravityEnabled, {Word(0)});
}

void BodyReadBack(TourScript& t) {
  constexpr uint32_t kSetGravity = 379, kGetGravity = 380;
  t.WaitUntil(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(443, {Word(kActor)}), t.Const(kLinearDamping)));
  t.Call(kGetGravity, {Data(kTourOutVectorOffset)});
  t.RecordAll({kSetGravity, kGetGravity}, t.NearVector(kTourOutVectorOffset, kTourGravity, kRounding));
  t.Call(kSetGravity, {Data(kGravityBefore)});  // given back
  t.ExpectFloat({430, 443}, 443, {Word(kActor)}, kLinearDamping, kRounding);
  t.ExpectFloat({431, 452}, 452, {Word(kActor)}, kAngularDamping, kRounding);
  t.ExpectFloat({424, 442}, 442, {Word(kActor)}, kMass, kRounding);
  t.RecordAll({457, 460}, t.Equal(t.Result(460, {Word(kActor)}), t.Const(1u)));
  for (const SceneSetting& c : kSceneSettings) {
    t.ExpectFloat({c.setter, c.getter}, c.getter, {}, c.value, 0.0f);
    t.Call(c.setter, {Pushed(t.FloatAt(c.kept))});  // given back
  }
  t.RecordAll({kSetStepCount, kStepCount}, t.Equal(t.Result(kStepCount, {}), t.Const(kTourStepCount)));
  t.Call(kSetStepCount, {Pushed(t.IntAt(kStepCountBefore))});
  t.RecordAll({kSetGravityEnabled, kGravityEnabled}, t.Equal(t.Result(kGravityEnabled, {}), t.Const(0u)));
  t.Call(kSetGravityEnabled, {Word(1)});
  // The body as the sample's definition makes it: two simulated actors, a box each, one joint.
  t.ExpectWord(472, {}, 2);
  t.ExpectWord(480, {}, 0);
  t.ExpectWord(488, {}, 2);
  t.ExpectWord(524, {}, 1);
  // The body's mass: that of its first actor not bound to a node of the object's skeleton (the
  // object has none), the mass set above.
  t.ExpectFloat({482}, 482, {}, kMass, kRounding);
  t.Call(743, {Word(kActor), Real(1.5f)});
  t.ExpectFloat({743, 742}, 742, {Word(kActor)}, 1.5f, 0.0f);
  t.ExpectWord(453, {Word(kActor)}, 0);  // simulated
  constexpr float kKept[3] = {7, 7, 7}, kZero[3] = {0, 0, 0};
  t.KeepVector(kTourOutVectorOffset, kKept);
  t.Call(439, {Data(kTourOutVectorOffset), Word(kActor)});
  t.RecordAll({439}, t.NearVector(kTourOutVectorOffset, kZero, 0.0f));
}

}  // namespace tarn::tools::tour
