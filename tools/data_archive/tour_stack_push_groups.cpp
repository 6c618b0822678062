// The tour's groups of the natives that hand an element or a record back on the value stack, run
// by the tour object: what an assignment takes from a native's call is what it pushed.
#include <cstdint>
#include <initializer_list>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

void KeepPushedVector(TourScript& t, uint16_t offset, uint32_t id, Args args) {
  t.a().Node(VmSlot::kAssign, Types(ScriptType::kVector, ScriptType::kVector), uint8_t(script::AssignOperator::kAssign));
  t.a().Node(VmSlot::kMemberAddress, offset, uint8_t(ScriptType::kVector));
  t.Call(id, args);
}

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

Emit WordsAre(TourScript& t, uint16_t at, std::initializer_list<uint32_t> words) {
  Emit all = t.Const(1u);
  uint16_t offset = at;
  for (const uint32_t word : words) {
    all = t.Both(all, t.Equal(t.IntAt(offset), t.Const(word)));
    offset = uint16_t(offset + 4);
  }
  return all;
}

// Records of more than three words that natives push on the value stack, taken whole by a block
// assignment and read word by word: a signed-in user's 64-bit id and an empty slot's zeros; the
// profile block the user services' group wrote (the words 1 to 5) and an empty slot's no-data
// words, which also become the extra word; the group placement of an object in no group (no link,
// no member, its own position).
void PushedRecords(TourScript& t) {
  constexpr uint32_t kXuid = 2700, kProfileBlock = 2710, kGetExtraWord = 2714, kSetExtraWord = 2713;
  constexpr uint32_t kPlacement = 1355, kGetMatrix = 143;
  constexpr uint32_t kPlayer = 0, kEmptySlot = 1, kNoData = 0xFFFF, kNoMember = 0xFFFF;
  constexpr uint16_t kRecord = kTourSecondMatrixOffset;
  KeepPushedRecord(t, kRecord, 8, kXuid, {Word(kPlayer)});
  t.Record(kXuid, WordsAre(t, kRecord, {0x00090000u, 0x00000001u}));
  KeepPushedRecord(t, kRecord, 8, kXuid, {Word(kEmptySlot)});
  t.Record(kXuid, WordsAre(t, kRecord, {0u, 0u}));

  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kGetExtraWord, {}));
  KeepPushedRecord(t, kRecord, 20, kProfileBlock, {Word(kPlayer)});
  t.Record(kProfileBlock, WordsAre(t, kRecord, {1u, 2u, 3u, 4u, 5u}));
  KeepPushedRecord(t, kRecord, 20, kProfileBlock, {Word(kEmptySlot)});
  t.Record(kProfileBlock, t.Both(WordsAre(t, kRecord, {kNoData, kNoData, kNoData, kNoData, kNoData}),
                                 t.Equal(t.Result(kGetExtraWord, {}), t.Const(kNoData))));
  t.Call(kSetExtraWord, {Pushed(t.IntAt(kTourOkOffset))});

  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  KeepPushedRecord(t, kRecord, 24, kPlacement, {});
  t.Record(kPlacement, t.Both(WordsAre(t, kRecord, {0u, 0u, kNoMember}),
                              t.Both(t.Equal(t.IntAt(kRecord + 12), t.IntAt(kTourMatrixOffset + 48)),
                                     t.Both(t.Equal(t.IntAt(kRecord + 16), t.IntAt(kTourMatrixOffset + 52)),
                                            t.Equal(t.IntAt(kRecord + 20), t.IntAt(kTourMatrixOffset + 56))))));
}

}  // namespace tarn::tools::tour
