// The tour's group of the view slot and render layer natives: a view made beside the world's
// first, its rectangle's fractions seen in its pixel sizes (a fraction that would pass the
// screen's edge keeps the whole), its flag word given back by the next change, its area taken from
// the first view's; a render layer with depth made, found with its depth and handed back.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kSlot = kTourSecondMatrixOffset;
constexpr uint16_t kWidth = kTourSecondMatrixOffset + 4, kHeight = kTourSecondMatrixOffset + 8;
constexpr uint16_t kLayer = kTourSecondMatrixOffset + 12;
constexpr uint32_t kPixelWidth = 209, kPixelHeight = 211, kNoSlot = 0xFF, kNoLayer = 0xFF;

}  // namespace

void ViewSlots(TourScript& t) {
  constexpr uint32_t kCreate = 1116, kRemove = 1117, kFirstActive = 1123, kSetRect = 1124, kSetLeft = 1125;
  constexpr uint32_t kSetTop = 1126, kSetWidth = 1128, kSetHeight = 1129, kSetFlags = 1130, kSetByte = 1133;
  constexpr uint32_t kAreaLayer = 1138, kTargetLayer = 1150;
  const auto slot = [&t] { return Pushed(t.IntAt(kSlot)); };
  // The pixel width (or height) is factor times the one kept at half the screen.
  const auto sized = [&t, &slot](uint32_t getter, uint16_t kept, uint32_t times, uint32_t over) {
    return t.Equal(t.Binary(BinaryOperator::kMultiply, ScriptType::kInt32, t.Result(getter, {slot()}), t.Const(over)),
                   t.Binary(BinaryOperator::kMultiply, ScriptType::kInt32, t.IntAt(kept), t.Const(times)));
  };
  t.ExpectWord(kFirstActive, {}, 0);
  t.Keep(kSlot, ScriptType::kInt32, t.Result(kCreate, {Real(0.0f), Real(0.0f), Real(0.5f), Real(0.5f), Word(5), Word(0)}));
  t.Record(kCreate, t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kSlot), t.Const(kNoSlot)),
                           t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kSlot), t.Const(0u))));
  t.Call(kSetRect, {slot(), Real(0.0f), Real(0.0f), Real(0.5f), Real(0.5f)});
  t.Keep(kWidth, ScriptType::kInt32, t.Result(kPixelWidth, {slot()}));
  t.Keep(kHeight, ScriptType::kInt32, t.Result(kPixelHeight, {slot()}));
  t.Record(kSetRect, t.Binary(BinaryOperator::kGreater, ScriptType::kInt32, t.IntAt(kWidth), t.Const(0u)));
  t.Call(kSetWidth, {slot(), Real(0.25f)});
  t.Record(kSetWidth, sized(kPixelWidth, kWidth, 1, 2));
  t.Call(kSetHeight, {slot(), Real(0.25f)});
  t.Record(kSetHeight, sized(kPixelHeight, kHeight, 1, 2));
  // From 0.75 across, half the screen would pass its edge: the view keeps the whole width.
  t.Call(kSetLeft, {slot(), Real(0.75f)});
  t.Call(kSetWidth, {slot(), Real(0.5f)});
  t.RecordAll({kSetLeft, kSetWidth}, sized(kPixelWidth, kWidth, 2, 1));
  t.Call(kSetTop, {slot(), Real(0.75f)});
  t.Call(kSetHeight, {slot(), Real(0.5f)});
  t.RecordAll({kSetTop, kSetHeight}, sized(kPixelHeight, kHeight, 2, 1));
  t.Call(kSetRect, {slot(), Real(0.75f), Real(0.0f), Real(0.5f), Real(0.25f)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, sized(kPixelWidth, kWidth, 2, 1));
  t.RecordAll({kSetRect}, t.Both(t.IntAt(kTourHeldOffset), sized(kPixelHeight, kHeight, 1, 2)));
  // A change of the flag word answers the bits it kept; the next one shows the bits set.
  t.Call(kSetFlags, {slot(), Word(0x5), Word(0xF)});
  t.Record(kSetFlags, t.Equal(t.Binary(BinaryOperator::kAnd, ScriptType::kInt32, t.Result(kSetFlags, {slot(), Word(0), Word(0)}),
                                       t.Const(0xFu)),
                              t.Const(0x5u)));
  t.ExpectWord(kSetByte, {slot(), Word(9)}, 0);
  // The first view's area (no layer: 255) is there to take; layer 200 is none.
  t.ExpectWord(kAreaLayer, {slot(), Word(kNoLayer)}, 1);
  t.ExpectWord(kAreaLayer, {slot(), Word(200)}, 0);
  t.ExpectWord(kTargetLayer, {slot(), Word(kNoLayer)}, 1);
  t.ExpectWord(kTargetLayer, {slot(), Word(200)}, 0);
  t.Record(kRemove, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kRemove, {slot()}), t.Const(0u)));
  t.ExpectWord(kPixelWidth, {slot()}, 0);  // no view there now

  // The first view's camera: its axes are of unit length.
  constexpr uint32_t kCamera = 1134, kLength = 294;
  t.Call(kCamera, {Data(kTourMatrixOffset), Word(0)});
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kLength, {Data(kTourMatrixOffset)}));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Near(kTourFloatOffset, 1.0f, 1.0e-4f));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kLength, {Data(uint16_t(kTourMatrixOffset + 32))}));
  t.Record(kCamera, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTourFloatOffset, 1.0f, 1.0e-4f)));

  constexpr uint32_t kCreateLayer = 1151, kWithDepth = 1155, kRelease = 1156;
  t.Keep(kLayer, ScriptType::kInt32, t.Result(kCreateLayer, {Word(64), Word(64), Word(0), Word(1), Word(0)}));
  t.Record(kCreateLayer, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kLayer), t.Const(kNoLayer)));
  t.Record(kWithDepth, t.Equal(t.Result(kWithDepth, {Pushed(t.IntAt(kLayer))}), t.IntAt(kLayer)));
  t.ExpectWord(kRelease, {Pushed(t.IntAt(kLayer))}, 1);
  t.ExpectWord(kRelease, {Word(200)}, 0);
}

}  // namespace tarn::tools::tour
