// The tour's groups of the parameter entries of a loaded definition, run late by the tour object:
// the tour's own definition, of no groups and a ramp of kTourParamDefDuration, which it acquires by
// its id.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools::tour {

namespace {
constexpr uint32_t kAcquire = 1458, kFromRegistryId = 152, kNone = 0xFFFFFFFF;
constexpr uint16_t kDef = kTourSecondMatrixOffset, kHandle = kTourSecondMatrixOffset + 4;
}  // namespace

// The definition is acquired (its load is asked for); the next group waits for it.
void ParamDefAcquired(TourScript& t) {
  t.Record(kAcquire, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kAcquire, {Word(kTourParamDefId)}),
                              t.Const(0u)));
}

// Once loaded, the definition makes an entry for the tour object: its handle names it as the
// source, with the definition's length and, as its scale, the same ramp time (a duration of 1);
// it is idle at 0, and has no group words. Values set directly and by time (over the scale) read
// back, each clamped to 0..1; the scaled value is the value times the scale; a scale set and one
// set from a duration read back. Started it runs, stopped it does not, resumed it runs again;
// jumped to its end it stops, at the lower bound (0) for direction 0 and at the upper
// one (1) for any other, as the natives hand those bounds over. Deleted, its handle names no entry.
void ParamEntriesOfADefinition(TourScript& t) {
  constexpr uint32_t kCreate = 2283, kDelete = 2284, kSource = 2285, kWord = 2286, kRunning = 2287;
  constexpr uint32_t kValue = 2288, kScaledValue = 2289, kScale = 2290, kLength = 2291, kDuration = 2300;
  constexpr uint32_t kStart = 2301, kStop = 2302, kResume = 2303, kJumpToEnd = 2304, kSetValueB = 2305;
  constexpr uint32_t kSetTimeB = 2306, kSetValueC = 2307, kSetTimeC = 2308, kSetScale = 2309, kSetDuration = 2310;
  constexpr float d = kTourParamDefDuration, kExact = 0.0f, kRounding = 1.0e-6f;
  t.WaitUntil(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourParamDefId)}),
                       t.Const(0u)));
  t.Keep(kDef, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourParamDefId)}));
  t.Keep(kHandle, ScriptType::kInt32, t.Result(kCreate, {Pushed(t.IntAt(kDef))}));
  const auto h = [&t] { return Pushed(t.IntAt(kHandle)); };
  t.Record(kCreate, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kHandle), t.Const(kNone)));
  t.RecordAll({kCreate, kSource}, t.Equal(t.Result(kSource, {h()}), t.IntAt(kDef)));
  t.ExpectWord(kRunning, {h()}, 0);
  t.ExpectWord(kWord, {h(), Word(0)}, 0);
  t.ExpectFloat({kValue}, kValue, {h()}, 0.0f, kExact);
  t.ExpectFloat({kLength}, kLength, {h()}, d, kExact);
  t.ExpectFloat({kScale}, kScale, {h()}, d, kExact);
  t.ExpectFloat({kDuration}, kDuration, {h()}, 1.0f, kExact);

  const auto value_is = [&](uint32_t setter, float set, float expected) {
    t.Call(setter, {h(), Real(set)});
    t.ExpectFloat({setter, kValue}, kValue, {h()}, expected, kRounding);
  };
  value_is(kSetValueB, 0.25f, 0.25f);
  t.ExpectFloat({kScaledValue}, kScaledValue, {h()}, 0.25f * d, kRounding);
  value_is(kSetValueB, 2.0f, 1.0f);
  value_is(kSetValueC, 0.75f, 0.75f);
  value_is(kSetValueC, -1.0f, 0.0f);
  value_is(kSetTimeB, 1.0f, 1.0f / d);
  value_is(kSetTimeC, 0.5f, 0.5f / d);
  t.Call(kSetScale, {h(), Real(4.0f)});
  t.ExpectFloat({kSetScale, kScale}, kScale, {h()}, 4.0f, kExact);
  t.ExpectFloat({kSetScale, kDuration}, kDuration, {h()}, d / 4.0f, kRounding);
  t.Call(kSetDuration, {h(), Real(1.0f)});
  t.ExpectFloat({kSetDuration, kScale}, kScale, {h()}, d, kRounding);

  t.Call(kStart, {h(), Word(0), Word(0)});
  t.RecordAll({kStart, kRunning}, t.Equal(t.Result(kRunning, {h()}), t.Const(1u)));
  t.Call(kStop, {h()});
  t.RecordAll({kStop, kRunning}, t.Equal(t.Result(kRunning, {h()}), t.Const(0u)));
  t.Call(kResume, {h()});
  t.RecordAll({kResume, kRunning}, t.Equal(t.Result(kRunning, {h()}), t.Const(1u)));
  t.Call(kJumpToEnd, {h()});
  t.RecordAll({kJumpToEnd, kRunning}, t.Equal(t.Result(kRunning, {h()}), t.Const(0u)));
  t.ExpectFloat({kJumpToEnd, kValue}, kValue, {h()}, 0.0f, kExact);
  t.Call(kStart, {h(), Word(1), Word(0)});
  t.Call(kJumpToEnd, {h()});
  t.ExpectFloat({kStart, kJumpToEnd}, kValue, {h()}, 1.0f, kExact);

  t.Call(kDelete, {h()});
  t.ExpectWord(kSource, {h()}, 0);
  t.Record(kDelete, t.Equal(t.Result(kSource, {h()}), t.Const(0u)));
}

}  // namespace tarn::tools::tour
