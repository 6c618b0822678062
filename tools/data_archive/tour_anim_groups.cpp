// The tour's groups of the animation holder natives, run by the animated tour object (the sample's
// skinned crate with its clip sequence): the holder's tag, flags, speed and period set and read
// back and given back; the chain of the sequence's first clip found, its length a second (its 30
// frames at 30 a second), without a weight group track, and no chain at an id past the sequence;
// nothing plays, so the root's rates are zero.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kKept = kTourSecondMatrixOffset;

}  // namespace

void AnimHolderValues(TourScript& t) {
  constexpr uint32_t kChainExists = 744, kDuration = 748, kGetTag = 753, kSetTag = 754, kTestFlags = 755;
  constexpr uint32_t kChangeFlags = 756, kGetSpeed = 758, kSetSpeed = 760, kSetPeriod = 762, kGetPeriod = 763;
  constexpr uint32_t kClip = kSampleAnimClipIndex, kNoClip = 200;
  t.RecordAll({kChainExists}, t.Both(t.Equal(t.Result(kChainExists, {Word(kClip)}), t.Const(1u)),
                                     t.Equal(t.Result(kChainExists, {Word(kNoClip)}), t.Const(0u))));
  t.ExpectFloat({kDuration}, kDuration, {Word(kClip), Word(0)}, 1.0f, 1.0e-4f);
  t.ExpectFloat({kDuration}, kDuration, {Word(kNoClip), Word(0)}, 0.0f, 0.0f);
  // The clip turns a node and lifts a part: it has no weight group track.
  t.ExpectWord(747, {Word(kClip)}, 0);
  // Nothing plays: the root moves and turns at no rate.
  constexpr float kSevens[3] = {7, 7, 7}, kZero[3] = {0, 0, 0};
  for (const uint32_t id : {751u, 752u}) {
    t.KeepVector(kTourOutVectorOffset, kSevens);
    t.Call(id, {Data(kTourOutVectorOffset)});
    t.Record(id, t.NearVector(kTourOutVectorOffset, kZero, 0.0f));
  }

  t.Keep(kKept, ScriptType::kInt32, t.Result(kGetTag, {}));
  t.Call(kSetTag, {Word(0x1A5)});  // kept to its byte
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kGetTag, {}), t.Const(0xA5u)));
  t.Call(kSetTag, {Pushed(t.IntAt(kKept))});
  t.RecordAll({kSetTag, kGetTag}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kGetTag, {}), t.IntAt(kKept))));

  // A flag changed: cleared before set, so one named in both ends set; then given back.
  constexpr uint32_t kFlag = 0x40;
  t.Keep(kKept, ScriptType::kInt32, t.Result(kTestFlags, {Word(kFlag)}));
  t.Call(kChangeFlags, {Word(kFlag), Word(kFlag)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kTestFlags, {Word(kFlag)}), t.Const(1u)));
  t.Call(kChangeFlags, {Word(0), Word(kFlag)});
  t.RecordAll({kChangeFlags, kTestFlags},
              t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kTestFlags, {Word(kFlag)}), t.Const(0u))));
  t.Call(kChangeFlags, {Pushed(t.Binary(BinaryOperator::kMultiply, ScriptType::kInt32, t.IntAt(kKept), t.Const(kFlag))),
                        Word(0)});

  const auto set_and_back = [&t](uint32_t setter, uint32_t getter, float value) {
    t.Keep(kKept, ScriptType::kFloat, t.Result(getter, {}));
    t.Call(setter, {Real(value)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32,
           t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, {}), t.Const(value)));
    t.Call(setter, {Pushed(t.FloatAt(kKept))});
    t.RecordAll({setter, getter}, t.Both(t.IntAt(kTourHeldOffset),
                                         t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, {}),
                                                  t.FloatAt(kKept))));
  };
  set_and_back(kSetSpeed, kGetSpeed, 0.5f);
  set_and_back(kSetPeriod, kGetPeriod, 2.0f);
}

}  // namespace tarn::tools::tour
