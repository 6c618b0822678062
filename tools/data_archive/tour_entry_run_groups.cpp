// The tour's group of the tour object's own entry run at once and its set reset, and of the
// extension's byte pair behind the component type bit: a state after the hold, run nested by the
// entry's run, leaves a mark and the context flag it saw in the object's data; a full reset takes
// the entry back to its first state and clears the data unless told to keep it, a reset of the
// header only keeps the data; the byte pair's bit set and cleared keeps its bytes. The group's own
// state change at its end still takes the entry on. And the leaving object's state posted to its
// entry, run as the object is deactivated.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kEntry = 0, kGetState = 176, kContextFlag = 185;
constexpr uint16_t kMark = kTourSecondVectorOffset, kFlagSeen = kTourSecondVectorOffset + 4;
constexpr uint32_t kRunMark = 0x5EE;

}  // namespace

void EntryRunState(TourScript& t) {
  t.Keep(kMark, ScriptType::kInt32, t.Const(kRunMark));
  t.Keep(kFlagSeen, ScriptType::kInt32, t.Result(kContextFlag, {}));
}

void EntryRunAndReset(TourScript& t) {
  constexpr uint32_t kRunNow = 189, kReset = 184;
  const auto state_is = [&t](uint32_t state) { return t.Equal(t.Result(kGetState, {Word(kEntry)}), t.Const(state)); };
  // The flag is what the last emission of an object's posted states wrote (the leaving object's
  // sets it): a run at once writes none, so the state run sees it as the group does.
  t.Keep(kMark, ScriptType::kInt32, t.Const(0u));
  t.Keep(kFlagSeen, ScriptType::kInt32, t.Const(7u));
  t.Call(kRunNow, {Word(TourObjectCalledState(kEntryRunCalledState)), Word(kEntry)});
  t.Record(kRunNow, t.Both(t.Equal(t.IntAt(kMark), t.Const(kRunMark)), state_is(t.state())));
  t.Record(kContextFlag, t.Equal(t.IntAt(kFlagSeen), t.Result(kContextFlag, {})));

  // A reset keeping the data, one clearing it, one of the header only.
  struct Reset {
    uint32_t header_only, keep, mark_after;
  };
  constexpr Reset kResets[] = {{0, 1, kRunMark}, {0, 0, 0}, {1, 0, kRunMark}};
  for (const Reset& r : kResets) {
    t.Keep(kMark, ScriptType::kInt32, t.Const(kRunMark));
    t.Call(kReset, {Word(r.header_only), Word(r.keep)});
    t.Record(kReset, t.Both(t.Equal(t.IntAt(kMark), t.Const(r.mark_after)), state_is(0)));
  }

  // The byte pair's bit: set with the flag and cleared of it, the type bit stays and the bytes (0
  // before) are kept; then the bit is taken off again.
  constexpr uint32_t kTestType = 20, kApplyType = 13, kByteLow = 129, kByte57 = 130, kSetFlag = 131, kClearFlag = 132;
  constexpr uint32_t kBytesBit = 0x80000000;
  for (const uint32_t id : {kSetFlag, kClearFlag}) {
    t.Call(id, {});
    t.RecordAll({id, kByteLow, kByte57},
                t.Both(t.Equal(t.Result(kTestType, {Word(kBytesBit)}), t.Const(1u)),
                       t.Both(t.Equal(t.Result(kByteLow, {}), t.Const(0u)), t.Equal(t.Result(kByte57, {}), t.Const(0u)))));
  }
  t.Call(kApplyType, {Word(0), Word(kBytesBit)});
  // The shown level of the render object's parts, which the draw reads: nothing set or cleared.
  t.Call(128, {Word(0), Word(0)});
}

// The leaving object's group: a state posted to its own entry, then the object deactivated, which
// runs the posted state at once, nested, with the context flag set.
void PostAndLeave(TourScript& t) {
  t.Call(190, {Word(kLeavingPostedState)});
  t.Call(110, {});
}

void LeavingPostedState(TourScript& t) {
  t.Record(190, t.Const(1u));  // it runs only when posted
  t.Record(kContextFlag, t.Equal(t.Result(kContextFlag, {}), t.Const(1u)));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The animated tour object's last group: its clip played, then its animation entry bound to no
// root, which clears the playback, so no clip runs any more (the tree is gone for good, so no
// group follows).
void AnimEntryCleared(TourScript& t) {
  constexpr uint32_t kPlay = 775, kRunningCount = 787, kBindEntry = 805, kNoRoot = 0xFFFF;
  t.Call(kPlay, {Word(kSampleAnimClipIndex), Real(0.25f)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.Result(kRunningCount, {}), t.Const(1u)));
  t.Call(kBindEntry, {Word(kNoRoot), Word(0)});
  t.Record(kBindEntry, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kRunningCount, {}), t.Const(0u))));
}

}  // namespace tarn::tools::tour
