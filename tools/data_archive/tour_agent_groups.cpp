// The tour's groups of the agent natives, run by the agent object, an area agent of the sample's
// radius and area kinds: its group words' group and mask set, changed and tested, the second word
// left as it was; its two script words; a route asked for between the points that the sample's own
// agent walks, found once the path search has run.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"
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
  // The area step has placed the agent in the area held at its place, which it finds through the
  // area's carrier attached to the agent's object.
  constexpr uint32_t kAgentArea = 2460;
  t.WaitUntil(t.Equal(t.Result(kAgentArea, {}), t.IntAt(kTourHeldOffset)));
  t.Record(kAgentArea, t.Equal(t.Result(kAgentArea, {}), t.IntAt(kTourHeldOffset)));
  constexpr uint32_t kQueryResult = 2471;
  t.WaitUntil(t.Equal(t.Result(kQueryResult, {}), t.Const(kRouteFound)));
  t.ExpectWord(kQueryResult, {}, kRouteFound);
  // The route's path steps, as an array.
  constexpr uint32_t kListSteps = 2486, kArrayCount = 2268, kArrayDestroy = 2254;
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kListSteps, {}));
  t.Record(kListSteps, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32,
                                 t.Result(kArrayCount, {Pushed(t.IntAt(kTourHeldOffset))}), t.Const(1u)));
  t.Call(kArrayDestroy, {Pushed(t.IntAt(kTourHeldOffset))});
  // The route point records, pushed whole and read word by word: the first step is one, and no
  // corner (the route runs straight within the sample's square), so it names no outline object,
  // contour or vertex; a step past the route is none, every word 0.
  constexpr uint32_t kRoutePoint = 2576, kValidStep = 0x01000000, kPastTheRoute = 1000;
  constexpr uint16_t kRecord = kTourSecondMatrixOffset;
  constexpr uint8_t kRecordBytes = 52;
  KeepPushedRecord(t, kRecord, kRecordBytes, kRoutePoint, {Word(0)});
  t.Record(kRoutePoint, WordsAre(t, kRecord, {kValidStep, 0u, 0u, 0u}));
  KeepPushedRecord(t, kRecord, kRecordBytes, kRoutePoint, {Word(kPastTheRoute)});
  t.Record(kRoutePoint, WordsAre(t, kRecord, {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}));
  // The route's settings, which only the next route search reads (docs/native-tour.md).
  constexpr uint32_t kSettings = 2470, kAreaMask = 2472, kAddPoint = 2473, kLeadByte = 2588, kFloatA = 2589;
  constexpr uint32_t kFloatB = 2601;
  t.Call(kSettings, {Word(1), Word(0)});
  t.Call(kAreaMask, {Word(kSampleAgentAreaKinds)});
  t.Call(kAddPoint, {Word(0), Data(kTourVectorOffset), Real(1.0f)});
  t.Call(kLeadByte, {Word(0)});
  t.Call(kFloatA, {Real(0.0f)});
  t.Call(kFloatB, {Real(0.0f)});
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The sample's areas around the agent: the agent's own place and the sample agent's lie in an area
// of its kinds, a point far off in none; an area holds the agent's place, found both ways; the
// nearest area, with the edge point it writes; the agent's place brought up to date is its
// object's position.
void AgentAreas(TourScript& t) {
  constexpr uint32_t kFindAgentArea = 2475, kFindAreaAt = 2476, kFindNear = 2477;
  constexpr uint32_t kFindNearPoint = 2478, kTargetPoint = 2479, kPointInArea = 2575, kOwnKinds = 0xFFFF;
  constexpr uint16_t kPlace = kTourVectorOffset, kFar = kTourSecondVectorOffset, kArea = kTourHeldOffset;
  t.KeepVector(kPlace, kTourAgentPosition);
  t.KeepVector(kFar, {1000.0f, 1000.0f, 0.0f});
  t.KeepVector(kTourThirdVectorOffset, kSampleAgentPosition);
  t.ExpectWord(kPointInArea, {Data(kPlace), Word(kOwnKinds)}, 1);
  t.ExpectWord(kPointInArea, {Data(kTourThirdVectorOffset), Word(kOwnKinds)}, 1);
  t.ExpectWord(kPointInArea, {Data(kFar), Word(kOwnKinds)}, 0);
  t.Keep(kArea, ScriptType::kInt32, t.Result(kFindAreaAt, {Data(kPlace), Word(kOwnKinds), Word(1)}));
  t.Record(kFindAreaAt, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kArea), t.Const(0u)));
  t.Record(kFindAreaAt, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32,
                                  t.Result(kFindAreaAt, {Data(kPlace), Word(kOwnKinds), Word(0)}), t.Const(0u)));
  t.ExpectWord(kFindAreaAt, {Data(kFar), Word(kOwnKinds), Word(1)}, 0);
  // The agent's current area, or the first holding its place: one there is.
  t.Record(kFindAgentArea, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kFindAgentArea, {Word(1)}), t.Const(0u)));
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kFindNear, {Data(kPlace), Word(kOwnKinds)}));
  t.Record(kFindNear, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kTourOkOffset), t.Const(0u)));
  t.KeepVector(kTourOutVectorOffset, {7.0f, 7.0f, 7.0f});
  t.RecordAll({kFindNearPoint}, t.Equal(t.Result(kFindNearPoint, {Data(kTourOutVectorOffset), Data(kPlace), Word(kOwnKinds)}),
                                        t.IntAt(kTourOkOffset)));
  t.Record(kFindNearPoint, t.Binary(BinaryOperator::kNotEqual, ScriptType::kFloat, t.FloatAt(kTourOutVectorOffset), t.Const(7.0f)));
  t.KeepVector(kTourOutVectorOffset, {7.0f, 7.0f, 7.0f});
  t.Call(kTargetPoint, {Data(kTourOutVectorOffset), Word(0)});
  t.RecordAll({kTargetPoint}, t.NearVector(kTourOutVectorOffset, kTourAgentPosition, 0.0f));
  // The world's areas whose flags pass a test: every one passes a mask of 0, the area at the agent's
  // place among them; none passes a test no flags meet.
  constexpr uint32_t kCollectAreas = 2484, kArrayFind = 2273, kArrayDestroy = 2254, kNone = 0xFFFFFFFF;
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kCollectAreas, {Word(0), Word(0), Word(0), Word(0), Word(0), Word(0)}));
  t.Record(kCollectAreas, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32,
                                    t.Result(kArrayFind, {Pushed(t.IntAt(kTourOkOffset)), Pushed(t.IntAt(kArea)), Word(kNone)}),
                                    t.Const(kNone)));
  t.Call(kArrayDestroy, {Pushed(t.IntAt(kTourOkOffset))});
  t.ExpectWord(kCollectAreas, {Word(1), Word(2), Word(1), Word(2), Word(1), Word(2)}, kNone);
}

}  // namespace tarn::tools::tour
