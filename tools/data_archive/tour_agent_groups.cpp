// The tour's groups of the agent natives, run by the agent object, an area agent of the sample's
// radius and area kinds: its group words' group and mask set, changed and tested, the second word
// left as it was; its two script words; a route asked for between the points that the sample's own
// agent walks, found once the path search has run.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kRouteFound = 1;
constexpr uint16_t kGroup2 = kTourSecondMatrixOffset, kMask2 = kTourSecondMatrixOffset + 4;

}  // namespace

void AgentGroupWords(TourScript& t) {
  constexpr uint32_t kSetGroup = 2451, kGetGroup = 2452, kGetGroup2 = 2453, kSetMask = 2454, kChangeMask = 2455;
  constexpr uint32_t kGetMask = 2456, kGetMask2 = 2457, kTestMask = 2458, kTestMask2 = 2459;
  constexpr uint32_t kSetWordA = 2465, kGetWordA = 2467, kSetWordB = 2468, kGetWordB = 2469, kOutside = 2461;
  t.Keep(kGroup2, ScriptType::kInt32, t.Result(kGetGroup2, {}));
  t.Keep(kMask2, ScriptType::kInt32, t.Result(kGetMask2, {}));
  t.Call(kSetGroup, {Word(5)});
  t.RecordAll({kSetGroup, kGetGroup}, t.Equal(t.Result(kGetGroup, {}), t.Const(5u)));
  t.Call(kSetGroup, {Word(0x85)});  // seven bits of group
  t.RecordAll({kSetGroup, kGetGroup}, t.Equal(t.Result(kGetGroup, {}), t.Const(5u)));
  t.Call(kSetMask, {Word(0x01234567)});  // 24 bits of mask; the group stays
  t.RecordAll({kSetMask, kGetMask}, t.Both(t.Equal(t.Result(kGetMask, {}), t.Const(0x234567u)),
                                           t.Equal(t.Result(kGetGroup, {}), t.Const(5u))));
  t.Call(kChangeMask, {Word(0x0C), Word(0x04)});  // a bit in both ends clear
  t.RecordAll({kChangeMask, kGetMask}, t.Equal(t.Result(kGetMask, {}), t.Const(0x23456Bu)));
  t.RecordAll({kTestMask}, t.Both(t.Equal(t.Result(kTestMask, {Word(0x08)}), t.Const(1u)),
                                  t.Equal(t.Result(kTestMask, {Word(0x04)}), t.Const(0u))));
  // The second word is the agent's default: the first's setters leave it.
  t.RecordAll({kGetGroup2, kGetMask2}, t.Both(t.Equal(t.Result(kGetGroup2, {}), t.IntAt(kGroup2)),
                                              t.Equal(t.Result(kGetMask2, {}), t.IntAt(kMask2))));
  t.RecordAll({kTestMask2}, t.Both(t.Equal(t.Result(kTestMask2, {Word(0xFFFFFF)}),
                                           t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kMask2), t.Const(0u))),
                                   t.Equal(t.Result(kTestMask2, {Word(0)}), t.Const(0u))));
  t.Call(kSetWordA, {Word(0xA1)});
  t.Call(kSetWordB, {Word(0xB2)});
  t.RecordAll({kSetWordA, kGetWordA}, t.Equal(t.Result(kGetWordA, {}), t.Const(0xA1u)));
  t.RecordAll({kSetWordB, kGetWordB}, t.Equal(t.Result(kGetWordB, {}), t.Const(0xB2u)));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kOutside, {}));
  t.Record(kOutside, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kFloat, t.FloatAt(kTourFloatOffset), t.Const(0.0f)));
}

// A route between the points the sample's agent walks: the post counts the queue's requests, and
// the search, run by the world's path step, finds it.
void AgentRouteAsked(TourScript& t) {
  constexpr uint32_t kPostQuery = 2474;
  t.KeepVector(kTourVectorOffset, kSampleAgentPosition);
  t.KeepVector(kTourSecondVectorOffset, kSampleAgentGoal);
  t.Record(kPostQuery, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32,
                                 t.Result(kPostQuery, {Word(0), Data(kTourVectorOffset), Data(kTourSecondVectorOffset), Word(0),
                                                       Real(0.0f)}),
                                 t.Const(1u)));
}

void AgentRouteFound(TourScript& t) {
  constexpr uint32_t kQueryResult = 2471;
  t.WaitUntil(t.Equal(t.Result(kQueryResult, {}), t.Const(kRouteFound)));
  t.ExpectWord(kQueryResult, {}, kRouteFound);
}

}  // namespace tarn::tools::tour
