// The tour's last groups, run by the tour object after every other: the natives that change the
// world the tour runs in (its alternate object set, its mode's hold, its placed objects, its passes),
// and the hand-over that ends the run. Each leaves the world as the next expects it; the object it
// removes has done its own groups.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kIsOutside = 147, kLeaveLists = 148, kEnterLists = 149;
constexpr uint32_t kSetByte11 = 126, kTestByte11 = 127;
constexpr uint32_t kRequestMode = 1514, kRequestModeWithValue = 1515, kLeaveMode = 1516;
constexpr uint32_t kAddParticipant = 1517, kAddParticipantDefault = 1518;
constexpr uint32_t kHiddenByRequest = 0x01;  // also the bit that keeps an object's script running through a hold
constexpr uint32_t kHideKind = 0;
constexpr uint16_t kBefore = kTourHeldOffset;

Emit Hidden(TourScript& t) { return t.Result(kTestByte11, {Word(kHiddenByRequest)}); }

}  // namespace

// In play the world's lists take no object. The alternate set opens them: the current object is
// listed at once, leaves them and enters them again; closed, the set's objects are unlisted and the
// lists take no object again. The bands' full refresh then runs on the main set.
void AlternateObjectSet(TourScript& t) {
  constexpr uint32_t kBegin = 1480, kEnd = 1481, kRefresh = 1482;
  t.Call(kBegin, {});
  t.Keep(kBefore, ScriptType::kInt32, t.Equal(t.Result(kIsOutside, {}), t.Const(0u)));
  t.Call(kLeaveLists, {});
  t.Keep(kBefore, ScriptType::kInt32, t.Both(t.IntAt(kBefore), t.Equal(t.Result(kIsOutside, {}), t.Const(1u))));
  t.Call(kEnterLists, {});
  t.RecordAll({kBegin, kLeaveLists, kEnterLists},
              t.Both(t.IntAt(kBefore), t.Equal(t.Result(kIsOutside, {}), t.Const(0u))));
  t.Call(kEnd, {});
  t.Keep(kBefore, ScriptType::kInt32, t.Equal(t.Result(kIsOutside, {}), t.Const(1u)));
  t.Call(kEnterLists, {});
  t.RecordAll({kEnd}, t.Both(t.IntAt(kBefore), t.Equal(t.Result(kIsOutside, {}), t.Const(1u))));
  t.Call(kRefresh, {});
}

// A mode request holds the world's step at its next update and hides the requester, whose script
// runs on through the hold (the hidden bit is the one that lets it). A leave restores the hidden
// objects of its class (of a mask of no bits, none) and ends the hold.
void WorldModeHeld(TourScript& t) {
  t.Keep(kBefore, ScriptType::kInt32, Hidden(t));
  t.Call(kRequestMode, {Word(1), Word(0)});
}

// The leave of a class of no bits shows no object: the requester stays hidden.
void WorldModeLeftForNone(TourScript& t) {
  t.Record(kRequestMode, t.Both(t.Equal(t.IntAt(kBefore), t.Const(0u)), t.Equal(Hidden(t), t.Const(1u))));
  t.Call(kRequestModeWithValue, {Word(0), Word(0)});
}

namespace {

// The participants, other tour objects at their holds, each made the current object of its
// request by a with-target node: the request object hidden, the agent object hidden by the default
// form, the light object hidden and then shown.
constexpr uint16_t kHiddenOne = kTourFifthVectorOffset, kHiddenTwo = kTourFifthVectorOffset + 4;
constexpr uint16_t kShownAgain = kTourFifthVectorOffset + 8;
Emit HiddenOf(TourScript& t, uint16_t object) { return Of(t, object, kTestByte11, {Word(kHiddenByRequest)}); }

}  // namespace

// With the hold ended, the requester's script runs on with its hidden bit cleared. A second request
// applies the participants queued before it in order, then its own hide of the requester (last, so
// that the hold does not stop its script); the leave for every class shows them all again.
void WorldModeHeldAgain(TourScript& t) {
  constexpr uint32_t kFromRegistryId = 152, kShow = 1;
  t.Call(kSetByte11, {Word(0), Word(kHiddenByRequest)});
  t.Keep(kBefore, ScriptType::kInt32, Hidden(t));
  t.Keep(kHiddenOne, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourRequestObjectId)}));
  t.Keep(kHiddenTwo, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourAgentObjectId)}));
  t.Keep(kShownAgain, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourLightObjectId)}));
  OnObject(t, kHiddenOne, [&] { t.Call(kAddParticipant, {Word(kHideKind), Word(0)}); });
  OnObject(t, kHiddenTwo, [&] { t.Call(kAddParticipantDefault, {}); });
  OnObject(t, kShownAgain, [&] { t.Call(kAddParticipant, {Word(kHideKind), Word(0)}); });
  OnObject(t, kShownAgain, [&] { t.Call(kAddParticipant, {Word(kShow), Word(0)}); });
  t.Call(kRequestModeWithValue, {Word(1), Word(0xFFFFFFFF)});
}

// Run only once the first leave ended the hold: with its hidden bit cleared, the tour object's
// script would not run in one.
void WorldModeLeft(TourScript& t) {
  t.Record(kRequestModeWithValue, t.Both(t.Equal(t.IntAt(kBefore), t.Const(0u)), t.Equal(Hidden(t), t.Const(1u))));
  t.Record(kAddParticipant, t.Both(t.Equal(HiddenOf(t, kHiddenOne), t.Const(1u)), t.Equal(HiddenOf(t, kShownAgain), t.Const(0u))));
  t.Record(kAddParticipantDefault, t.Equal(HiddenOf(t, kHiddenTwo), t.Const(1u)));
  t.Call(kLeaveMode, {});
}

void WorldModeRestored(TourScript& t) {
  t.Record(kLeaveMode, t.Both(t.Equal(Hidden(t), t.Const(0u)),
                              t.Both(t.Equal(HiddenOf(t, kHiddenOne), t.Const(0u)), t.Equal(HiddenOf(t, kHiddenTwo), t.Const(0u)))));
}

namespace {

// How many entries of the placed objects' list, read by index up to kPlacedReach, name the object
// at data[object] (a released object's entry names none).
constexpr uint32_t kPlacedReach = 64;
void KeepPlacedCount(TourScript& t, uint16_t out, uint16_t object) {
  constexpr uint32_t kGetScanObject = 1488;
  t.Keep(out, ScriptType::kInt32, t.Const(0u));
  for (uint32_t i = 0; i < kPlacedReach; ++i) {
    t.a().Node(VmSlot::kAssign, Types(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAdd));
    t.a().Node(VmSlot::kMemberAddress, out, uint8_t(ScriptType::kInt32));
    t.Equal(t.Result(kGetScanObject, {Word(i)}), t.IntAt(object))();
  }
}

}  // namespace

// The removal of every layer's objects marked for it: the request object, whose groups are done,
// is marked, and its placed entry then names no object, while the tour object's still names it.
void LayerObjectsRemoved(TourScript& t) {
  constexpr uint32_t kRemoveLayers = 1485, kFromRegistryId = 152, kGetCurrentObject = 40, kSetState = 34;
  constexpr uint32_t kAllLayers = 16, kListReset = 0x4000, kKeepActive = 0x0001;
  constexpr uint16_t kRequest = kTourFifthVectorOffset, kSelf = kTourFifthVectorOffset + 4;
  constexpr uint16_t kRequestCount = kTourSixthVectorOffset, kSelfCount = kTourSixthVectorOffset + 4;
  t.Keep(kRequest, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourRequestObjectId)}));
  t.Keep(kSelf, ScriptType::kInt32, t.Result(kGetCurrentObject, {}));
  KeepPlacedCount(t, kBefore, kRequest);
  OnObject(t, kRequest, [&] { t.Call(kSetState, {Word(kListReset), Word(kKeepActive)}); });
  t.Call(kRemoveLayers, {Word(kAllLayers), Word(1)});
  KeepPlacedCount(t, kRequestCount, kRequest);
  KeepPlacedCount(t, kSelfCount, kSelf);
  t.Record(kRemoveLayers, t.Both(t.Both(t.Equal(t.IntAt(kBefore), t.Const(1u)), t.Equal(t.IntAt(kRequestCount), t.Const(0u))),
                                 t.Equal(t.IntAt(kSelfCount), t.Const(1u))));
}

// A view's draw registered with the world's passes, of a member past the world's views: the pass
// it adds, kept through every rebuild of the list, draws no view.
void ViewDrawQueued(TourScript& t) {
  constexpr uint32_t kQueueViewDraw = 2647, kPastTheViews = 200;
  t.Call(kQueueViewDraw, {Word(kPastTheViews), Word(1)});
}

// The world's reset, asked for last: the mode byte set reads back at once, and the frame's start
// resets the world at that level. The tour object made persistent first survives it.
void WorldResetAsked(TourScript& t) {
  constexpr uint32_t kSetState = 34, kPersistent = 0x0004, kSetModeByte = 1468, kGetModeByte = 1469, kLevel = 1;
  t.Call(kSetState, {Word(kPersistent), Word(0)});
  t.Call(kSetModeByte, {Word(kLevel)});
  t.ExpectWord(kGetModeByte, {}, kLevel);
}

// After the reset the survivor carries the dying mark with grace, which the world's sweeps act on
// (a sweep of the reset's frame may have taken the grace already): it clears both in the tick it
// first runs, before a second sweep would take it out of the world. The mode byte is still the level.
void WorldResetDone(TourScript& t) {
  constexpr uint32_t kSetModeByte = 1468, kGetModeByte = 1469, kSetFlagByte = 27, kTestFlagByte = 28;
  constexpr uint32_t kDying = 0x08, kGrace = 0x10, kLevel = 1;
  t.Keep(kBefore, ScriptType::kInt32, t.Result(kTestFlagByte, {Word(kDying)}));
  t.Call(kSetFlagByte, {Word(0), Word(kDying | kGrace)});
  t.Record(kSetModeByte, t.Both(t.Both(t.IntAt(kBefore), t.Equal(t.Result(kTestFlagByte, {Word(kDying)}), t.Const(0u))),
                                t.Equal(t.Result(kGetModeByte, {}), t.Const(kLevel))));
}

// The hand-over to another program of the disc, asked for once every check is recorded: the main
// loop's next pass quiesces the device and launches the target, which ends the title. No script
// runs after it, so its outcome is judged by what the title's end leaves.
void HandOverRequested(TourScript& t) {
  constexpr uint32_t kRequestHandOver = 860;
  t.Call(kRequestHandOver, {Text(kTourHandOverTarget), Word(kTourHandOverKeepsPicture)});
}

}  // namespace tarn::tools::tour
