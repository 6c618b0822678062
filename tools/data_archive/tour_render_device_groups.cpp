// The tour's group of the screen's points back in the world and of the render layers' depth: a
// point of the first view's screen taken into the world comes back to the screen where it was (its
// depth one on, as the screen's depth counts from the camera's plane); a layer without depth takes
// another's by the switch. The device's shading, colour slots, gamma, grid and colour range are set
// as they stand.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kScreenToWorld = 1135, kWorldToScreen = 1136;
constexpr uint32_t kView = 0, kWorldSpace = 0, kNoAnchor = 4, kSkipTest = 1;  // anchor 4: the centre, no shift
constexpr uint16_t kScreen = kTourVectorOffset, kWorld = kTourSecondVectorOffset, kBack = kTourOutVectorOffset;
constexpr uint16_t kLayerA = kTourThirdVectorOffset, kLayerB = kTourThirdVectorOffset + 4;
constexpr uint32_t kNoLayer = 0xFF;

}  // namespace

void ScreenAndLayers(TourScript& t) {
  constexpr float kScreenPoint[3] = {0.25f, 0.1f, 9.0f};
  t.KeepVector(kScreen, kScreenPoint);
  t.KeepVector(kWorld, {7, 7, 7});
  t.ExpectWord(kScreenToWorld, {Data(kWorld), Word(kView), Data(kScreen), Word(kWorldSpace), Word(kNoAnchor)}, 1);
  t.Call(kWorldToScreen, {Data(kBack), Word(kView), Data(kWorld), Word(kWorldSpace), Word(kSkipTest), Word(kNoAnchor)});
  t.Record(kScreenToWorld, t.NearVector(kBack, {kScreenPoint[0], kScreenPoint[1], kScreenPoint[2] + 1.0f}, 1.0e-3f));
  // Far outside the screen's cube: refused, the out vector left.
  t.KeepVector(kScreen, {50.0f, 50.0f, -50.0f});
  t.KeepVector(kWorld, {7, 7, 7});
  t.ExpectWord(kScreenToWorld, {Data(kWorld), Word(kView), Data(kScreen), Word(kWorldSpace), Word(kNoAnchor)}, 0);
  t.Record(kScreenToWorld, t.NearVector(kWorld, {7, 7, 7}, 0.0f));

  // A layer of 64 by 64 without depth takes the depth of one with it.
  constexpr uint32_t kCreateLayer = 1151, kWithDepth = 1155, kRelease = 1156, kSwitch = 1157;
  t.Keep(kLayerA, ScriptType::kInt32, t.Result(kCreateLayer, {Word(64), Word(64), Word(0), Word(1), Word(0)}));
  t.Keep(kLayerB, ScriptType::kInt32, t.Result(kCreateLayer, {Word(64), Word(64), Word(0), Word(0), Word(0)}));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kWithDepth, {Pushed(t.IntAt(kLayerB))}), t.Const(kNoLayer)));
  t.Call(kSwitch, {Pushed(t.IntAt(kLayerA)), Pushed(t.IntAt(kLayerB))});
  t.Record(kSwitch, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kWithDepth, {Pushed(t.IntAt(kLayerB))}), t.IntAt(kLayerB))));
  for (const uint16_t layer : {kLayerA, kLayerB}) t.Call(kRelease, {Pushed(t.IntAt(layer))});

  // Read only by the frame's passes: the render target mode as start-up leaves it, the shading of a
  // member past the views, colour slot 0 (which none is), the start's gamma of 1, the grid's
  // scalars at 0 without its vector and pair, the colour range off, and a lowering past its levels.
  t.Call(1158, {Word(0)});
  t.Call(1159, {Word(0xFF), Real(1.0f)});
  t.Call(1160, {Word(0), Word(0)});
  t.Call(1161, {Real(1.0f)});
  t.Call(1180, {Word(0), Real(0.0f), Word(0), Real(0.0f)});
  t.Call(1181, {Word(0), Word(0), Real(1.0f), Real(1.0f)});
  t.Call(1182, {Real(1.0e6f), Real(1.0e6f)});
}

}  // namespace tarn::tools::tour
