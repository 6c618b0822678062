// The tour's group of the tubes, run by the tour object: a hanging tube made from a frame above the
// object, and the tubes the slot table refuses.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools::tour {

// A hanging tube of four segments takes a slot of the table; one of no segments takes none (the
// list's end, 0xFE), nor does a tube along the node chain of an object without nodes (the tour
// object) or a sheet of no strands or of strands of one point. The hanging tube's force block,
// point and solver settings are set: the tube's step reads them, and no native reports them.
void Tubes(TourScript& t) {
  constexpr uint32_t kHanging = 2274, kSheet = 2275, kChainTube = 2348, kNoSlot = 0xFE;
  constexpr uint32_t kSetIdentity = 346, kSetTranslation = 341, kGetCurrentObject = 40;
  constexpr uint16_t kFrame = kTourMatrixOffset, kSlot = kTourHeldOffset;
  constexpr float kTop[3] = {kTourObjectPosition[0], kTourObjectPosition[1], kTourObjectPosition[2] + 3.0f};
  t.KeepVector(kTourVectorOffset, kTop);
  t.Call(kSetIdentity, {Data(kFrame)});
  t.Call(kSetTranslation, {Data(kFrame), Data(kTourVectorOffset)});
  t.ExpectWord(kHanging, {Word(0), Real(0.5f), Word(1), Data(kFrame)}, kNoSlot);
  t.Keep(kSlot, ScriptType::kInt32, t.Result(kHanging, {Word(4), Real(0.5f), Word(1), Data(kFrame)}));
  t.Record(kHanging, t.Binary(BinaryOperator::kLess, ScriptType::kInt32, t.IntAt(kSlot), t.Const(kNoSlot)));
  t.ExpectWord(kChainTube, {Pushed(t.Result(kGetCurrentObject, {})), Word(2), Word(0)}, kNoSlot);
  t.ExpectWord(kSheet, {Word(0), Word(3), Real(1.0f), Real(1.0f), Word(1), Data(kFrame)}, kNoSlot);
  t.ExpectWord(kSheet, {Word(2), Word(1), Real(1.0f), Real(1.0f), Word(1), Data(kFrame)}, kNoSlot);

  const auto slot = [&t] { return Pushed(t.IntAt(kSlot)); };
  t.KeepVector(kTourSecondVectorOffset, {0.0f, 0.0f, 0.0f});
  t.Call(2276, {slot(), Word(0), Word(0), Real(0.0f), Real(0.0f)});
  t.Call(2277, {slot(), Word(0), Data(kTourSecondVectorOffset)});
  t.Call(2278, {slot(), Word(0), Data(kTourSecondVectorOffset), Data(kTourSecondVectorOffset)});
  t.Call(2279, {slot(), Word(0), Real(0.0f), Real(0.0f)});
  t.Call(2280, {slot(), Word(0), Data(kTourVectorOffset)});  // the first point where it hangs from
  t.Call(2281, {slot(), Word(0)});
  t.Call(2282, {slot(), Real(1.0f)});
}

}  // namespace tarn::tools::tour
