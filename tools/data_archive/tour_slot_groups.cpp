// The tour's group of the natives that measure from the tour object to the object in a world
// object slot (the request object, put in slot 7 and the slot given back after), and of the tour
// object's bounds on the screen; the physics command list, idle while scripts run; the request
// object's transform copied to the tour object and its bounds brought up to date; a render layer of
// the fixed format.
#include <cstdint>
#include <optional>

#include "tools/data_archive/tour_script.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kSetSlot = 1474, kGetSlot = 1475, kFromRegistryId = 152, kGetMatrix = 143, kDistance = 295;
constexpr uint32_t kSlotDistance = 124, kSlotDirection = 125, kScreenMin = 121, kScreenMax = 122;
constexpr uint32_t kPhysicsIdle = 684;
constexpr uint32_t kSlot = 7, kEmptySlot = 6, kPastTheViews = 9;
constexpr uint16_t kKept = kTourSecondMatrixOffset, kHere = kTourMatrixOffset + 48;
constexpr uint16_t kThere = kTourFifthVectorOffset, kExpected = kTourSixthVectorOffset, kOut = kTourOutVectorOffset;
constexpr float kSevens[3] = {7, 7, 7};

}  // namespace

void SlotDistancesAndScreen(TourScript& t) {
  const auto less = [&t](ScriptType type, const Emit& a, const Emit& b) { return t.Binary(BinaryOperator::kLess, type, a, b); };
  t.Keep(kKept, ScriptType::kInt32, t.Result(kGetSlot, {Word(kSlot)}));
  t.Call(kSetSlot, {Pushed(t.Result(kFromRegistryId, {Word(kTourRequestObjectId)})), Word(kSlot)});
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.KeepVector(kThere, kTourRequestPosition);
  for (uint16_t c = 0; c < 12; c = uint16_t(c + 4)) {
    t.Keep(uint16_t(kExpected + c), ScriptType::kFloat,
           t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, t.FloatAt(uint16_t(kThere + c)), t.FloatAt(uint16_t(kHere + c))));
  }
  // The distance is that between the two places; the direction is the slot's object's place less
  // the tour object's. An empty slot gives no distance to measure (the mark 1e9) and leaves the
  // direction's out vector.
  t.Keep(kTourFloatOffset, ScriptType::kFloat,
         t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, t.Result(kSlotDistance, {Word(kSlot)}),
                  t.Result(kDistance, {Data(kHere), Data(kThere)})));
  t.RecordAll({kSlotDistance}, t.Near(kTourFloatOffset, 0.0f, 1.0e-4f));
  t.Call(kSlotDirection, {Data(kOut), Word(kSlot)});
  t.RecordAll({kSlotDirection}, less(ScriptType::kFloat, t.Result(kDistance, {Data(kOut), Data(kExpected)}), t.Const(1.0e-4f)));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kGetSlot, {Word(kEmptySlot)}));
  t.Call(kSetSlot, {Word(0), Word(kEmptySlot)});
  t.ExpectFloat({kSlotDistance}, kSlotDistance, {Word(kEmptySlot)}, 1.0e9f, 0.0f);
  t.KeepVector(kOut, kSevens);
  t.Call(kSlotDirection, {Data(kOut), Word(kEmptySlot)});
  t.RecordAll({kSlotDirection}, t.NearVector(kOut, kSevens, 0.0f));
  t.Call(kSetSlot, {Pushed(t.IntAt(kTourHeldOffset)), Word(kEmptySlot)});
  t.Call(kSetSlot, {Pushed(t.IntAt(kKept)), Word(kSlot)});

  // On the first view the box's smallest screen corner lies left of and above its largest; past
  // the views the out vectors are left.
  t.Call(kScreenMin, {Data(kTourVectorOffset), Word(0)});
  t.Call(kScreenMax, {Data(kTourSecondVectorOffset), Word(0)});
  t.RecordAll({kScreenMin, kScreenMax},
              t.Both(less(ScriptType::kFloat, t.FloatAt(kTourVectorOffset), t.FloatAt(kTourSecondVectorOffset)),
                     less(ScriptType::kFloat, t.FloatAt(uint16_t(kTourVectorOffset + 4)),
                          t.FloatAt(uint16_t(kTourSecondVectorOffset + 4)))));
  for (const uint32_t id : {kScreenMin, kScreenMax}) {
    t.KeepVector(kOut, kSevens);
    t.Call(id, {Data(kOut), Word(kPastTheViews)});
    t.RecordAll({id}, t.NearVector(kOut, kSevens, 0.0f));
  }

  // The command list is busy only while the physics step takes it.
  t.ExpectWord(kPhysicsIdle, {}, 1);
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kCopyTransform = 141, kUpdateNow = 142, kSetMatrix = 144, kPointInBounds = 937;
constexpr uint16_t kKeptMatrix = kTourSecondMatrixOffset, kMoved = kTourMatrixOffset;

}  // namespace

// The tour object takes the request object's transform, and its bounds, brought up to date at
// once, follow it: a point half a unit into the box from the new place is inside, one from the old
// place is not; the old matrix set again, the bounds follow back.
void TransformCopied(TourScript& t) {
  const auto inside = [&t](uint16_t place, uint32_t expected) {
    t.KeepMoved(kTourVectorOffset, place, std::nullopt, 0.5f);
    return t.Equal(t.Result(kPointInBounds, {Data(kTourVectorOffset)}), t.Const(expected));
  };
  t.Call(kGetMatrix, {Data(kKeptMatrix)});
  t.KeepVector(kThere, kTourRequestPosition);
  t.Call(kCopyTransform, {Pushed(t.Result(kFromRegistryId, {Word(kTourRequestObjectId)}))});
  t.Call(kGetMatrix, {Data(kMoved)});
  t.RecordAll({kCopyTransform}, t.NearVector(uint16_t(kMoved + 48), kTourRequestPosition, 0.0f));
  t.Call(kUpdateNow, {});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, inside(kThere, 1));
  t.RecordAll({kUpdateNow}, t.Both(t.IntAt(kTourHeldOffset), inside(uint16_t(kKeptMatrix + 48), 0)));
  t.Call(kSetMatrix, {Data(kKeptMatrix)});
  t.Call(kUpdateNow, {});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, inside(uint16_t(kKeptMatrix + 48), 1));
  t.RecordAll({kUpdateNow}, t.Both(t.IntAt(kTourHeldOffset), inside(kThere, 0)));

  // A render layer of the fixed colour format, with depth: made, found with its depth, released.
  constexpr uint32_t kCreateFixedLayer = 1152, kWithDepth = 1155, kReleaseLayer = 1156, kNoLayer = 0xFF;
  constexpr uint16_t kLayer = kTourSecondMatrixOffset + 4;
  t.Keep(kLayer, ScriptType::kInt32, t.Result(kCreateFixedLayer, {Word(64), Word(64), Word(1), Word(0)}));
  t.RecordAll({kCreateFixedLayer},
              t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kLayer), t.Const(kNoLayer)),
                     t.Equal(t.Result(kWithDepth, {Pushed(t.IntAt(kLayer))}), t.IntAt(kLayer))));
  t.RecordAll({kCreateFixedLayer}, t.Equal(t.Result(kReleaseLayer, {Pushed(t.IntAt(kLayer))}), t.Const(1u)));
}

}  // namespace tarn::tools::tour
