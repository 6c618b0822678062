// The tour's group of the view natives bound to an object, the world's words, the clock's and the
// renderer's script values and a view's pixel of a point: a view made beside the first follows the
// tour object once bound to it, so a field of view given to the views that follow the object
// reaches it, and none before, and it is the view found following the object; the world's words as the loader and the world's creation leave
// them; the probe's place and the mesh's extent; a point's pixel, clamped, lies on the first view's rectangle, and its screen point within
// the screen's square; the sound buses' and channels' levels. And the body object's
// switches and its capsule controller's stand test; the tour object's entry state and entries
// added.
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
constexpr uint32_t kFollowingView = 80, kNoView = 0xFFFFFFFF, kProbePosition = 111, kMeshExtent = 116;
constexpr uint32_t kGetMatrix = 143, kDistance = 295;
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
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kFollowingView, {}), t.Const(kNoView))));
  t.Call(kAttach, {slot()});
  t.Call(kSetFovAttached, {Real(kBoundFov)});
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetFov, {slot()}));
  t.RecordAll({kAttach, kSetFovAttached, kFollowingView},
              t.Both(t.IntAt(kTourHeldOffset), t.Near(kTourFloatOffset, kBoundFov, 0.0f)));
  t.Record(kFollowingView, t.Equal(t.Result(kFollowingView, {}), t.IntAt(kSlot)));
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

  // The probe's place is the object's own (no probes are counted); the mesh has an extent on each axis.
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.Call(kProbePosition, {Data(kOut)});
  t.RecordAll({kProbePosition}, t.Binary(BinaryOperator::kLess, ScriptType::kFloat,
                                         t.Result(kDistance, {Data(kOut), Data(uint16_t(kTourMatrixOffset + 48))}), t.Const(1.0e-6f)));
  t.Call(kMeshExtent, {Data(kOut)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(kOut), t.Const(0.0f)),
                t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(uint16_t(kOut + 4)), t.Const(0.0f))));
  t.RecordAll({kMeshExtent}, t.Both(t.IntAt(kTourHeldOffset), t.Binary(BinaryOperator::kGreater, ScriptType::kFloat,
                                                                       t.FloatAt(uint16_t(kOut + 8)), t.Const(0.0f))));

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

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kSetCollision = 386, kSelectActor = 408, kDetachActor = 409, kSwapShapeGroups = 387;
constexpr uint32_t kContactCount = 477, kAwakeAndCollidable = 455, kStaticOrKinematic = 453, kFlag40 = 460;
constexpr uint32_t kSetAwake = 432, kSetKinematic = 433, kPoolIndexOf = 569;
constexpr uint32_t kContinuousCollision = 383, kFreezeRotationXY = 385, kPairCollision = 389, kPoolPairCollision = 682;
constexpr uint32_t kNotDriven = 456, kShapeExcluded = 461;

}  // namespace

// The body object's switches, each posted in one step and judged in the next, after the physics
// step has taken it: collision off for the body and on again, one actor selected (the other set
// apart and put to sleep), one detached (made kinematic, asleep and not read back) and taken back;
// the body, which collects no contacts, counts none.
void BodySwitches(TourScript& t) {
  const auto both_actors = [&t](uint32_t first, uint32_t second) {
    return t.Both(t.Equal(t.Result(kAwakeAndCollidable, {Word(0)}), t.Const(first)),
                  t.Equal(t.Result(kAwakeAndCollidable, {Word(1)}), t.Const(second)));
  };
  const auto wake_both = [&t] {
    t.Call(kSetCollision, {Word(1)});
    for (const uint32_t i : {0u, 1u}) t.Call(kSetAwake, {Word(i), Word(1)});
  };
  InSteps(t, 7, [&](uint32_t step) {
    switch (step) {
      case 0:
        wake_both();
        // The shapes into the reporting group and back: only the kit's pair filter reads the group.
        t.Call(kSwapShapeGroups, {Word(1)});
        return;
      case 1:
        t.Call(kSwapShapeGroups, {Word(0)});
        t.Call(kSetCollision, {Word(0)});
        return;
      case 2:
        t.RecordAll({kSetCollision}, both_actors(0, 0));
        t.Call(kSetCollision, {Word(1)});
        return;
      case 3:
        t.RecordAll({kSetCollision, kAwakeAndCollidable}, both_actors(1, 1));
        // The boxes' body keeps no contact list (it is not of the collecting kind), so however its
        // boxes lie on the ground it counts none.
        t.ExpectWord(kContactCount, {}, 0);
        t.Call(kSelectActor, {Word(1)});
        return;
      case 4:
        t.RecordAll({kSelectActor}, both_actors(0, 1));
        wake_both();
        t.Call(kDetachActor, {Word(1), Word(0)});
        return;
      case 5:
        t.Keep(kTourHeldOffset, ScriptType::kInt32, both_actors(1, 0));
        t.RecordAll({kDetachActor},
                    t.Both(t.IntAt(kTourHeldOffset), t.Both(t.Equal(t.Result(kStaticOrKinematic, {Word(1)}), t.Const(1u)),
                                                           t.Equal(t.Result(kFlag40, {Word(1)}), t.Const(1u)))));
        // Taken back: read back again at once, then dynamic and awake.
        t.Call(kDetachActor, {Word(1), Word(1)});
        t.ExpectWord(kFlag40, {Word(1)}, 0);
        t.Record(kDetachActor, t.Equal(t.Result(kFlag40, {Word(1)}), t.Const(0u)));
        t.Call(kSetKinematic, {Word(1), Word(0)});
        wake_both();
        return;
      default:
        t.RecordAll({kDetachActor}, t.Both(both_actors(1, 1), t.Equal(t.Result(kStaticOrKinematic, {Word(1)}), t.Const(0u))));
        // What only the kit's step and the body's drive read (docs/native-tour.md), at values
        // that leave the body as it is: the pair of boxes already skips their own contacts.
        t.Call(kContinuousCollision, {Word(0)});
        t.Call(kFreezeRotationXY, {Word(0)});
        t.Call(kPairCollision, {Word(0), Word(1), Word(0)});
        t.Call(kPoolPairCollision, {Pushed(t.Result(kPoolIndexOf, {Word(0)})), Pushed(t.Result(kPoolIndexOf, {Word(1)})), Word(0)});
        t.Call(kNotDriven, {Word(0), Word(0)});
        t.Call(kShapeExcluded, {Word(0), Word(0)});
        return;
    }
  });
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kCreateController = 706, kReleaseController = 707, kControllerSetPosition = 703;
constexpr uint32_t kControllerStateWord = 731;
constexpr uint32_t kControllerOverlaps = 733, kActorPosition = 434;
constexpr uint32_t kCapsule = 2;
constexpr uint16_t kControllerAt = kTourThirdVectorOffset, kControllerSize = kTourFourthVectorOffset;

}  // namespace

// The body object's capsule controller, made in one step (the kit's capsule is made by the physics
// step) and tested in the next: it has not moved, so its state word is 0; put far above the body's
// first box it overlaps nothing; released, there is no controller to ask.
void ControllerStandTest(TourScript& t) {
  const auto overlaps = [&t](uint32_t expected) { return t.Equal(t.Result(kControllerOverlaps, {}), t.Const(expected)); };
  InSteps(t, 2, [&](uint32_t step) {
    if (step == 0) {
      t.KeepVector(kControllerSize, {1.0f, 1.0f, 2.0f});
      t.Call(kCreateController, {Data(kControllerSize), Word(0), Word(0), Word(kCapsule), Real(0.25f), Real(1.0f)});
      return;
    }
    t.ExpectWord(kControllerStateWord, {}, 0);
    t.Call(kActorPosition, {Data(kControllerAt), Word(0)});
    t.Keep(uint16_t(kControllerAt + 8), ScriptType::kFloat,
           t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(uint16_t(kControllerAt + 8)), t.Const(50.0f)));
    t.Call(kControllerSetPosition, {Data(kControllerAt)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32, overlaps(0));
    t.Call(kReleaseController, {});
    t.RecordAll({kControllerOverlaps}, t.Both(t.IntAt(kTourHeldOffset), overlaps(0)));
    t.ExpectWord(kControllerStateWord, {}, 0);
  });
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kSetEntryState = 175, kCountInUse = 173, kAddEntry = 186, kCanAddEntry = 187;
constexpr uint32_t kFindNextEntry = 188;
constexpr uint32_t kNoEntry = 255;

}  // namespace

// The tour object's own entry: an object cannot add entries while its own script runs, a class that
// is not loaded is refused and adds none, and no entry is found for it; its state set to the next
// group's, which ends the run.
void EntryStatesAndCreation(TourScript& t) {
  t.ExpectWord(kCanAddEntry, {Word(kTourClassId)}, 0);
  t.ExpectWord(kCanAddEntry, {Word(0)}, 0);
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kAddEntry, {Word(0), Word(kNoEntry)}), t.Const(kNoEntry)));
  t.RecordAll({kAddEntry}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kCountInUse, {}), t.Const(1u))));
  t.ExpectWord(kFindNextEntry, {Word(0), Word(kNoEntry)}, kNoEntry);
  // The running entry's state set ends its run there, so it is set last, to the next group's.
  t.Call(kSetEntryState, {Word(0), Word(uint32_t(t.state() + 1))});
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kWorldToScreen = 1136;
constexpr uint16_t kScreenPoint = kTourVectorOffset, kScreenOut = kTourOutVectorOffset;

}  // namespace

// The first view's screen: a point of its camera's space far off to a side, its test skipped, comes
// out clamped to the screen's square from -1 to 1.
void ViewScreenPoints(TourScript& t) {
  const auto within_unit = [&t](uint16_t coordinate) {
    return t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kFloat, t.FloatAt(coordinate), t.Const(-1.0f)),
                  t.Binary(BinaryOperator::kLessOrEqual, ScriptType::kFloat, t.FloatAt(coordinate), t.Const(1.0f)));
  };
  t.KeepVector(kScreenPoint, {1.0e5f, 5.0e4f, -3.0e4f});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Equal(t.Result(kWorldToScreen, {Data(kScreenOut), Word(0), Data(kScreenPoint), Word(1), Word(1), Word(0)}),
                 t.Const(1u)));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(t.IntAt(kTourHeldOffset), within_unit(kScreenOut)));
  t.RecordAll({kWorldToScreen}, t.Both(t.IntAt(kTourHeldOffset), within_unit(uint16_t(kScreenOut + 4))));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kBusLevel = 1194, kChannelLevel = 1195;
constexpr uint32_t kBusCount = 5, kPastTheChannels = 0xFF, kByteCarry = 0x100;

}  // namespace

// The sound buses' and channels' levels: each takes its number as a byte, so a number 0x100 on
// reads as its low byte; past the buses and past the channels the level reads 0.
void SoundLevels(TourScript& t) {
  for (const uint32_t id : {kBusLevel, kChannelLevel}) {
    t.RecordAll({id}, t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(id, {Word(kByteCarry)}),
                               t.Result(id, {Word(0)})));
  }
  t.ExpectFloat({kBusLevel}, kBusLevel, {Word(kBusCount)}, 0.0f, 0.0f);
  t.ExpectFloat({kBusLevel}, kBusLevel, {Word(kByteCarry + kBusCount)}, 0.0f, 0.0f);
  t.ExpectFloat({kChannelLevel}, kChannelLevel, {Word(kPastTheChannels)}, 0.0f, 0.0f);
}

}  // namespace tarn::tools::tour
