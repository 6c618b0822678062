// The tour's groups of the natives on the world's own records: the texture-slot settings and the
// current world's colour record, each set, read back and given back its value, the blends at known
// weights.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

// The setter and the getter of one word judged together: value set reads back as expected, and
// the word as it was is set again (and read back).
void SetAndGiveBack(TourScript& t, uint32_t setter, uint32_t getter, uint32_t value, uint32_t expected) {
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(getter, {}));
  t.Call(setter, {Word(value)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(getter, {}), t.Const(expected)));
  t.Call(setter, {Pushed(t.IntAt(kTourOkOffset))});
  t.Record(setter, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(getter, {}), t.IntAt(kTourOkOffset))));
  t.Record(getter, t.IntAt(kTourHeldOffset));
}

// The same for a float.
void SetAndGiveBackFloat(TourScript& t, uint32_t setter, uint32_t getter, float value) {
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(getter, {}));
  t.Call(setter, {Real(value)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, {}), t.Const(value)));
  t.Call(setter, {Pushed(t.FloatAt(kTourFloatOffset))});
  t.RecordAll({setter, getter}, t.Both(t.IntAt(kTourHeldOffset),
                                       t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, {}),
                                                 t.FloatAt(kTourFloatOffset))));
}

}  // namespace

// The residency's age limit, the slot pass's interval and limit, the fourth setting and the mode
// byte (its low byte kept) set and given back.
void TextureSlotSettings(TourScript& t) {
  SetAndGiveBack(t, 2604, 2605, 300, 300);
  SetAndGiveBack(t, 2606, 2607, 7, 7);
  SetAndGiveBack(t, 2608, 2609, 12, 12);
  SetAndGiveBack(t, 2610, 2611, 0x12345678, 0x12345678);
  SetAndGiveBack(t, 2651, 2652, 0x102, 0x02);
}

// The two parameters and the packed colour of the current world's colour record: set and given
// back; blended at a quarter, a half and the whole way; the packed colour's alpha is set full.
void WorldColourRecord(TourScript& t) {
  constexpr uint32_t kSetA = 1490, kGetA = 1491, kBlendA = 1492, kSetB = 1493, kGetB = 1494, kBlendB = 1495;
  constexpr uint32_t kSetPacked = 1496, kGetPacked = 1497, kBlendPacked = 1498, kMode = 1499;
  SetAndGiveBackFloat(t, kSetA, kGetA, 0.75f);
  SetAndGiveBackFloat(t, kSetB, kGetB, -3.0f);
  struct Blend {
    uint32_t blend, getter, setter;
    float weight, expected;
  };
  constexpr Blend kBlends[] = {{kBlendA, kGetA, kSetA, 0.25f, 1.0f}, {kBlendB, kGetB, kSetB, 0.5f, 2.0f},
                               {kBlendA, kGetA, kSetA, 1.0f, 4.0f}};
  for (const Blend& b : kBlends) {
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(b.getter, {}));
    t.Call(b.blend, {Real(0.0f), Real(4.0f), Real(b.weight)});
    t.Keep(kTourHeldOffset, ScriptType::kFloat, t.Result(b.getter, {}));
    t.Call(b.setter, {Pushed(t.FloatAt(kTourFloatOffset))});
    t.RecordAll({b.blend}, t.Near(kTourHeldOffset, b.expected, 0.0f));
  }
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kGetPacked, {}));
  t.Call(kSetPacked, {Word(0x00123456)});
  t.ExpectWord(kGetPacked, {}, 0xFF123456);
  t.Call(kBlendPacked, {Word(0x00000000), Word(0x00804020), Real(0.5f)});
  t.ExpectWord(kGetPacked, {}, 0xFF402010);
  t.Call(kSetPacked, {Pushed(t.IntAt(kTourOkOffset))});
  t.RecordAll({kSetPacked, kBlendPacked},
              t.Equal(t.Result(kGetPacked, {}),
                      t.Binary(BinaryOperator::kOr, ScriptType::kInt32, t.IntAt(kTourOkOffset), t.Const(0xFF000000u))));
  t.Record(kMode, t.Binary(BinaryOperator::kLessOrEqual, ScriptType::kInt32, t.Result(kMode, {}), t.Const(3u)));
}

}  // namespace tarn::tools::tour
