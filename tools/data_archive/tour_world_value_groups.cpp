// The tour's group of the world's and the interface's values that the frame's passes read and no
// native does: the world's scalar, its first-view flag and the posted script values, an engine
// object's element tables, the interface owner's second flag, and the pops of the owner's layer
// stacks, given entries of the tour's own.
#include <cstdint>

#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

// The scaled tables' sources: sixteen floats and eight, the last of each a divisor.
constexpr uint16_t kTable = kTourMatrixOffset, kRow = kTourSecondVectorOffset;
constexpr uint16_t kTableFloats = 16, kRowFloats = 8;

void KeepOnes(TourScript& t, uint16_t at, uint16_t floats) {
  for (uint16_t k = 0; k < floats; ++k) t.Keep(uint16_t(at + 4 * k), ScriptType::kFloat, t.Const(1.0f));
}

}  // namespace

// The world's scalar is a field of the world record, not its colour record's lighting value, which
// keeps what it held; the first-view flag is a bit of its own, so the state bit answers as before.
// The scalar is given back the world's start value (1).
void WorldValues(TourScript& t) {
  constexpr uint32_t kSetScalar = 1470, kStateFlag = 1471, kFirstView = 1473, kPostValue = 1479, kColourB = 1494;
  constexpr uint16_t kColourBefore = kTourFloatOffset, kStateBefore = kTourHeldOffset;
  t.Keep(kColourBefore, ScriptType::kFloat, t.Result(kColourB, {}));
  t.Call(kSetScalar, {Real(2.5f)});
  t.Record(kSetScalar, t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kColourB, {}), t.FloatAt(kColourBefore)));
  t.Call(kSetScalar, {Real(1.0f)});
  t.Keep(kStateBefore, ScriptType::kInt32, t.Result(kStateFlag, {}));
  t.Call(kFirstView, {});
  t.Record(kFirstView, t.Equal(t.Result(kStateFlag, {}), t.IntAt(kStateBefore)));
  t.Call(kPostValue, {Word(0)});

  // Element tables given to a copy of the crate's engine object, which nothing draws.
  constexpr uint32_t kElement = 1401, kClone = 1513, kElementTables = 1558;
  KeepOnes(t, kTable, kTableFloats);
  KeepOnes(t, kRow, kRowFloats);
  t.Call(kElementTables, {Pushed(t.Result(kClone, {Pushed(t.Result(kElement, {Word(0), Word(0)}))})), Data(kTable), Data(kRow)});

  // The owner's second flag at rest, as the owner starts.
  t.Call(1898, {Word(0)});
  // The sample's screen pushed on the owner's top stacks, which the page itself leaves empty, and
  // popped again by each of the name maps' pops in the same tick: the pages stay as drawn.
  constexpr uint32_t kPageKey = 1989, kFindElement = 1990, kPushBoth = 2021, kPushDraw = 2022, kPushInput = 2023;
  constexpr uint32_t kPopBoth = 1917, kPopDraw = 1918, kPopInput = 1919, kTop = 1, kOne = 0;
  constexpr uint16_t kScreen = kTourOkOffset;
  t.Keep(kScreen, ScriptType::kInt32,
         t.Result(kFindElement, {Word(kSampleInterfaceScreenId), Pushed(t.Result(kPageKey, {Word(kSampleInterfacePageNumber)}))}));
  const auto screen = [&t] { return Pushed(t.IntAt(kScreen)); };
  t.Call(kPushBoth, {screen(), Word(0), Word(kTop)});
  t.Call(kPopBoth, {Word(kOne), Word(kTop), Real(0.0f)});
  t.Call(kPushDraw, {screen(), Word(0), Word(kTop)});
  t.Call(kPopDraw, {Word(kOne), Word(kTop), Real(0.0f)});
  t.Call(kPushInput, {screen(), Word(0), Word(kTop)});
  t.Call(kPopInput, {Word(kOne), Word(kTop), Real(0.0f)});
}

}  // namespace tarn::tools::tour
