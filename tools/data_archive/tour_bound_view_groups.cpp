// The tour's group of the view natives bound to an object, the world's words, the clock's and the
// renderer's script values and a view's pixel of a point: a view made beside the first follows the
// tour object once bound to it, so a field of view given to the views that follow the object
// reaches it, and none before; the world's words as the loader and the world's creation leave
// them; a point's pixel, clamped, lies on the first view's rectangle.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kCreateView = 1116, kRemoveView = 1117, kGetFov = 214, kAttach = 212, kSetFovAttached = 218;
constexpr uint32_t kSetNearFar = 215, kSetNearFarAttached = 219, kSetViewOrder = 1132;
constexpr uint32_t kWord332 = 220, kWord372 = 221, kTextureDoubleFlag = 222;
constexpr uint32_t kClockValue = 1189, kRendererValue = 1192;
constexpr uint32_t kWorldToPixel = 1137, kPixelWidth = 209, kPixelHeight = 211, kIntToFloat = 266;
constexpr uint16_t kSlot = kTourSecondMatrixOffset, kKeptFov = kTourSecondMatrixOffset + 4;
constexpr uint16_t kPoint = kTourVectorOffset, kOut = kTourOutVectorOffset;
constexpr uint32_t kWord372AtCreation = 0xFF000000;
constexpr float kBoundFov = 0.7f;

}  // namespace

void BoundViewAndWorldValues(TourScript& t) {
  const auto slot = [&t] { return Pushed(t.IntAt(kSlot)); };
  t.Keep(kSlot, ScriptType::kInt32, t.Result(kCreateView, {Real(0.0f), Real(0.0f), Real(0.5f), Real(0.5f), Word(5), Word(0)}));
  t.Keep(kKeptFov, ScriptType::kFloat, t.Result(kGetFov, {slot()}));
  // Before the view is bound, no view follows the tour object: the angle reaches none.
  t.Call(kSetFovAttached, {Real(kBoundFov)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kGetFov, {slot()}), t.FloatAt(kKeptFov)));
  t.Call(kAttach, {slot()});
  t.Call(kSetFovAttached, {Real(kBoundFov)});
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetFov, {slot()}));
  t.RecordAll({kAttach, kSetFovAttached}, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTourFloatOffset, kBoundFov, 0.0f)));
  // Only the view job's projection reads the distances and the order (docs/native-tour.md).
  t.Call(kSetNearFarAttached, {Real(1.0f), Real(500.0f)});
  t.Call(kSetNearFar, {slot(), Real(1.0f), Real(500.0f)});
  t.Call(kSetViewOrder, {slot(), Word(1), Word(0)});
  t.Call(kRemoveView, {slot()});

  // The tour world's header links no object, and nothing changes the word set at creation.
  t.ExpectWord(kWord332, {}, 0);
  t.ExpectWord(kWord372, {}, kWord372AtCreation);
  t.Call(kTextureDoubleFlag, {Word(0)});  // as start-up leaves it
  // No step of the game writes either value: they read as the records were made.
  t.ExpectFloat({kClockValue}, kClockValue, {}, 0.0f, 0.0f);
  t.ExpectFloat({kRendererValue}, kRendererValue, {}, 0.0f, 0.0f);

  // A point far off, its pixel clamped, lies on the first view's rectangle (from its corner 0, 0).
  const auto within = [&t](uint16_t coordinate, uint32_t size) {
    return t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kFloat, t.FloatAt(coordinate), t.Const(0.0f)),
                  t.Binary(BinaryOperator::kLessOrEqual, ScriptType::kFloat, t.FloatAt(coordinate),
                           t.Result(kIntToFloat, {Pushed(t.Result(size, {Word(0)}))})));
  };
  for (const float far_x : {1.0e5f, -1.0e5f}) {
    t.KeepVector(kPoint, {far_x, 3.0f, -2.0f});
    t.Keep(kTourHeldOffset, ScriptType::kInt32,
           t.Equal(t.Result(kWorldToPixel, {Data(kOut), Word(0), Data(kPoint), Word(0), Word(1)}), t.Const(1u)));
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(t.IntAt(kTourHeldOffset), within(kOut, kPixelWidth)));
    t.RecordAll({kWorldToPixel}, t.Both(t.IntAt(kTourHeldOffset), within(uint16_t(kOut + 4), kPixelHeight)));
  }
}

}  // namespace tarn::tools::tour
