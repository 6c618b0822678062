// The tour's group of the natives that hand an element back on the value stack, run by the tour
// object: the vector an assignment takes from a native's call is the element it pushed.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

// data[offset] := the vector the native at id pushes on the value stack (its call pushes no result
// of its own).
void KeepPushedVector(TourScript& t, uint16_t offset, uint32_t id, Args args) {
  t.a().Node(VmSlot::kAssign, Types(ScriptType::kVector, ScriptType::kVector), uint8_t(script::AssignOperator::kAssign));
  t.a().Node(VmSlot::kMemberAddress, offset, uint8_t(ScriptType::kVector));
  t.Call(id, args);
}

}  // namespace

// An array of two vectors: the element at index 1, the last element and the one popped are each
// pushed whole, and the popped one leaves the array with one.
void StackPushedElements(TourScript& t) {
  constexpr uint32_t kCreate = 2253, kDestroy = 2254, kPushSized = 2258, kCount = 2268;
  constexpr uint32_t kGetToStack = 2272, kLastToStack = 2270, kPopToStack = 2260;
  constexpr uint16_t kArray = kTourHeldOffset;
  constexpr float kFirst[3] = {1.0f, 2.0f, 3.0f}, kSecond[3] = {-4.0f, 5.5f, 0.25f};
  t.Keep(kArray, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kVector)), Word(2)}));
  const auto array = [&t] { return Pushed(t.IntAt(kArray)); };
  t.KeepVector(kTourVectorOffset, kFirst);
  t.KeepVector(kTourSecondVectorOffset, kSecond);
  t.Call(kPushSized, {array(), Data(kTourVectorOffset), Word(12)});
  t.Call(kPushSized, {array(), Data(kTourSecondVectorOffset), Word(12)});
  KeepPushedVector(t, kTourOutVectorOffset, kGetToStack, {array(), Word(0)});
  t.RecordAll({kGetToStack}, t.NearVector(kTourOutVectorOffset, kFirst, 0.0f));
  KeepPushedVector(t, kTourOutVectorOffset, kLastToStack, {array()});
  t.RecordAll({kLastToStack}, t.NearVector(kTourOutVectorOffset, kSecond, 0.0f));
  KeepPushedVector(t, kTourThirdVectorOffset, kPopToStack, {array()});
  t.RecordAll({kPopToStack}, t.Both(t.NearVector(kTourThirdVectorOffset, kSecond, 0.0f),
                                    t.Equal(t.Result(kCount, {array()}), t.Const(1u))));
  t.Call(kDestroy, {array()});
}

}  // namespace tarn::tools::tour
