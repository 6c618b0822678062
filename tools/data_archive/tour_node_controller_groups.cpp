// The tour's groups of the node controllers, run by the animated tour object (the sample's skinned
// crate, whose skeleton has two bones), and of the body layouts, run by the tour object.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kStateA = 2380, kStateB = 2381, kByIndex = 1;
constexpr uint32_t kRoot = 0, kTurned = 1;

}  // namespace

// The running chain's entry, the sample clip's one step, while the clip plays (played, or queued
// behind the pair the playback's groups left running): its index 0, its repeat count and its rate.
// Node orientation requests and overrides of a node past the crate's two bones, and chains of no
// nodes, which the orientation pass finds nothing to do for: no native reads the requests.
void AnimChainEntriesAndNodeRequests(TourScript& t) {
  constexpr uint32_t kEntryIndex = 1887, kEntryRepeat = 1888, kEntryRate = 1889, kPlay = 775, kNoNode = 200;
  t.Call(kPlay, {Word(kSampleAnimClipIndex), Real(0.25f)});
  t.ExpectWord(kEntryIndex, {}, 0);
  t.ExpectWord(kEntryRepeat, {}, kSampleClipRepeat);
  t.ExpectFloat({kEntryRate}, kEntryRate, {}, float(kSampleClipFramesPerSecond), 0.0f);

  for (const uint32_t id : {1874u, 1876u, 1879u}) {
    t.Call(id, {Word(kNoNode), Word(0), Word(0), Word(0), Word(0), Word(0), Real(0.0f)});
  }
  for (const uint32_t id : {1875u, 1881u, 1877u, 1878u}) {
    t.Call(id, {Word(kNoNode), Word(0), Word(0), Word(0), Word(0), Word(0), Real(0.0f)});
  }
  for (const uint32_t id : {1880u, 1882u, 1883u}) t.Call(id, {Word(kNoNode), Word(0), Word(0), Word(0), Word(0), Real(0.0f)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Const(0u));  // a node list of none
  for (const uint32_t id : {1885u, 1886u}) {
    t.Call(id, {Data(kTourHeldOffset), Data(kTourHeldOffset), Word(0), Word(0), Word(0), Word(0)});
  }
  t.Call(1884, {});
  t.Call(1894, {Word(kNoNode), Word(0), Word(0), Word(0), Word(0)});
}

// The controller table made with four slots: a look-at in slot 0 answers its fresh state (the
// second stage's result marked, the first's not); one of another kind put in its place answers none
// of it, and a look-at made again answers it again. The other kinds are made in the other slots and
// given settings that no native reads back; each slot is then marked as missing its target, so that
// the pose pass leaves the crate's bones as its clip poses them.
void NodeControllers(TourScript& t) {
  constexpr uint32_t kTable = 2356, kLookAt = 2352, kOrient = 2353, kTwist = 2354, kAim = 2355;
  constexpr uint32_t kChain = 2349, kChainPair = 2350, kMatrix = 2351, kInactive = 2383, kGetCurrentObject = 40;
  constexpr uint32_t kSetIdentity = 346, kSlots = 4;
  const auto fresh_look_at = [&t](uint32_t slot) {
    return t.Both(t.Equal(t.Result(kStateA, {Word(slot)}), t.Const(1u)), t.Equal(t.Result(kStateB, {Word(slot)}), t.Const(0u)));
  };
  const auto no_look_at = [&t](uint32_t slot) {
    return t.Both(t.Equal(t.Result(kStateA, {Word(slot)}), t.Const(0u)), t.Equal(t.Result(kStateB, {Word(slot)}), t.Const(0u)));
  };
  t.RecordAll({kStateA, kStateB}, no_look_at(0));  // no table yet
  t.Call(kTable, {Word(kSlots)});
  t.RecordAll({kStateA, kStateB}, no_look_at(0));  // an empty slot
  t.Call(kLookAt, {Word(0), Word(kTurned), Word(0), Word(0), Word(kByIndex)});
  t.RecordAll({kTable, kLookAt, kStateA, kStateB}, fresh_look_at(0));
  t.RecordAll({kStateA}, no_look_at(kSlots));  // past the table's slots

  // The look-at's targets, weight and stages (mode 3: a stage left off, so the results stay).
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  t.KeepVector(kTourVectorOffset, {0.0f, 0.0f, 2.0f});
  t.Call(2375, {Word(0), Word(0), self(), Word(kRoot), Word(kByIndex)});
  t.Call(2376, {Word(0), Data(kTourVectorOffset), Word(1), Word(0)});
  t.Call(2377, {Word(0), Real(1.0f), Real(0.0f)});
  for (const uint32_t id : {2378u, 2379u}) t.Call(id, {Word(0), Word(3), Real(-1.0f), Real(1.0f)});
  t.RecordAll({2375, 2376, 2377, 2378, 2379}, fresh_look_at(0));

  // Each of another kind takes the slot's look-at's place, and a look-at then takes its place again.
  const auto replaced = [&](uint32_t id) {
    t.Record(id, no_look_at(0));
    t.Call(kLookAt, {Word(0), Word(kTurned), Word(0), Word(0), Word(kByIndex)});
    t.Record(kLookAt, fresh_look_at(0));
  };
  t.Call(kOrient, {Word(0), Word(kTurned), Word(kRoot), Word(kByIndex)});
  replaced(kOrient);
  t.Call(kTwist, {Word(0), Word(kTurned), Word(kRoot), Word(kRoot), Word(kByIndex)});
  replaced(kTwist);
  t.Call(kAim, {Word(0), Word(kTurned), Word(kRoot), Word(0), Word(kByIndex)});
  replaced(kAim);
  t.Call(kTwist, {Word(0), Word(kTurned), Word(kRoot), Word(kRoot), Word(kByIndex)});
  t.Call(2382, {Word(0), Word(2), Real(0.5f)});

  // A two-node chain, a pair of chains and a carried matrix, with their settings.
  t.Call(kSetIdentity, {Data(kTourMatrixOffset)});
  t.Call(kChain, {Word(1), Word(kRoot), Word(kTurned), Word(kTurned), Word(kByIndex)});
  t.Call(2357, {Word(1), Data(kTourMatrixOffset)});
  t.Call(2358, {Word(1), Word(0), Word(kRoot), Word(kByIndex)});
  t.Call(2359, {Word(1), Word(0), Word(0), Word(0)});
  t.Call(kChainPair, {Word(2), Word(kRoot), Word(kByIndex)});
  for (const uint32_t id : {2360u, 2361u}) t.Call(id, {Word(2), Word(kRoot), Word(kTurned), Word(kTurned), Word(kByIndex)});
  t.Call(2362, {Word(2), Word(0), Word(0), Real(0.0f), Real(0.0f)});
  for (const uint32_t id : {2363u, 2364u}) t.Call(id, {Word(2), Real(0.0f)});
  t.Call(kMatrix, {Word(3), Word(kTurned), Word(0)});
  t.Call(2365, {Word(3), Word(0)});
  t.Call(2366, {Word(3), Data(kTourMatrixOffset)});
  t.Call(2367, {Word(3)});
  t.Call(2368, {Word(3), Word(kRoot)});
  t.Call(2369, {Word(3)});
  t.Call(2384, {Word(0)});
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    t.Call(2631, {Word(slot), Real(0.0f), Real(0.0f)});
    t.Call(kInactive, {Word(slot), Word(1)});
  }
}

// A body layout claimed is one of the four, and a second claim another one; the first is selected,
// its first entry set (kind, elements, axes and values) and the selection taken away. The driven
// bodies built from a layout read its entries, and no native does.
void BodyLayouts(TourScript& t) {
  constexpr uint32_t kClaim = 2392, kSelect = 2393, kDeselect = 2394, kLayouts = 4;
  constexpr uint16_t kFirst = kTourHeldOffset;
  t.Keep(kFirst, ScriptType::kInt32, t.Result(kClaim, {Word(1)}));
  t.Record(kClaim, t.Binary(BinaryOperator::kLess, ScriptType::kInt32, t.IntAt(kFirst), t.Const(kLayouts)));
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kClaim, {Word(1)}));
  t.Record(kClaim, t.Both(t.Binary(BinaryOperator::kLess, ScriptType::kInt32, t.IntAt(kTourOkOffset), t.Const(kLayouts)),
                          t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kTourOkOffset), t.IntAt(kFirst))));
  t.Call(kSelect, {Pushed(t.IntAt(kFirst))});
  t.KeepVector(kTourVectorOffset, {0.0f, 0.0f, 1.0f});
  t.Call(2395, {Word(0), Word(0), Word(0), Word(1), Data(kTourVectorOffset)});
  t.Call(2396, {Word(0), Real(0.0f), Real(0.0f), Real(0.0f)});
  t.Call(2397, {Word(0), Data(kTourVectorOffset), Real(0.0f), Real(0.0f), Real(0.0f), Real(0.0f)});
  t.Call(kDeselect, {});
}

}  // namespace tarn::tools::tour
