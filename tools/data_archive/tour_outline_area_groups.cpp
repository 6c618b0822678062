// The tour's groups of the area polygons and outlines asked of an object without an owner link (the
// tour object, which is no area's object and no agent) and of the sample's area object, which owns
// its area record.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// The polygon natives find no area: the vertex before 0 is the last of none (0), the neighbours of
// vertex 3 are 2 and 4, a vertex reads zero and no polygon or edge neighbour is held; the flag
// setters find nothing to mark. A point snapped or offset within no distance stays where it is; the
// flagged edge distance of no polygon object is the far mark 1e30, of an object without an area its
// square root; the route distance is none (-1). The lists of the tour object's link members, of an
// outline's vertex pairs, and of the area vertices far from every area hold nothing, and the
// outline search leaves an empty list; room reserved in a list adds no element.
void OutlinesWithoutOwnerLink(TourScript& t) {
  constexpr uint32_t kPrev = 2489, kNext = 2490, kVertex = 2491, kHasPolygon = 2492, kHasNeighbour = 2636;
  constexpr uint32_t kOffset = 2496, kSnap = 2497, kFlaggedDistance = 2499, kRouteDistance = 2572;
  constexpr uint32_t kLinkMembers = 2485, kOutlinePairs = 2487, kOutlineSearch = 2488;
  constexpr uint32_t kVerticesNear = 2573, kVertexRecordsNear = 2574, kReserve = 2266;
  constexpr uint32_t kCount = 2268, kDestroy = 2254, kGetCurrentObject = 40;
  constexpr uint16_t kPoint = kTourVectorOffset, kList = kTourHeldOffset;
  constexpr float kFar[3] = {1000.0f, 1000.0f, 0.0f}, kSevens[3] = {7, 7, 7}, kZero[3] = {0, 0, 0};
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  t.ExpectWord(kPrev, {self(), Word(0), Word(0)}, 0);
  t.ExpectWord(kPrev, {self(), Word(0), Word(3)}, 2);
  t.ExpectWord(kNext, {self(), Word(0), Word(3)}, 4);
  t.KeepVector(kTourOutVectorOffset, kSevens);
  t.Call(kVertex, {Data(kTourOutVectorOffset), self(), Word(0), Word(0)});
  t.RecordAll({kVertex}, t.NearVector(kTourOutVectorOffset, kZero, 0.0f));
  t.ExpectWord(kHasPolygon, {self(), Word(0)}, 0);
  t.ExpectWord(kHasNeighbour, {self(), Word(0), Word(0)}, 0);
  t.Call(2493, {self(), Word(0), Word(1), Word(1)});
  t.Call(2494, {self(), Word(0), Word(0), Word(1), Word(1)});
  t.RecordAll({2493, 2494}, t.Equal(t.Result(kHasPolygon, {self(), Word(0)}), t.Const(0u)));

  t.KeepVector(kPoint, kFar);
  t.KeepVector(kTourOutVectorOffset, kSevens);
  t.Call(kSnap, {Data(kTourOutVectorOffset), Data(kPoint), self()});
  t.RecordAll({kSnap}, t.NearVector(kTourOutVectorOffset, kFar, 0.0f));
  t.KeepVector(kTourOutVectorOffset, kSevens);
  t.Call(kOffset, {Data(kTourOutVectorOffset), Data(kPoint), Real(0.0f), Word(0xFFFF)});
  t.RecordAll({kOffset}, t.NearVector(kTourOutVectorOffset, kFar, 0.0f));
  t.ExpectFloat({kFlaggedDistance}, kFlaggedDistance, {Word(0), Data(kPoint), Word(0)}, 1.0e30f, 0.0f);
  t.ExpectFloat({kFlaggedDistance}, kFlaggedDistance, {self(), Data(kPoint), Word(0)}, 1.0e15f, 1.0e9f);
  t.ExpectFloat({kRouteDistance}, kRouteDistance, {Word(0), Data(kPoint), self(), Word(0), Word(0)}, -1.0f, 0.0f);

  // Each list is empty, and destroyed.
  const auto empty_list = [&](uint32_t id, Args args) {
    t.Keep(kList, ScriptType::kInt32, t.Result(id, args));
    t.Record(id, t.Equal(t.Result(kCount, {Pushed(t.IntAt(kList))}), t.Const(0u)));
    t.Call(kDestroy, {Pushed(t.IntAt(kList))});
  };
  empty_list(kLinkMembers, {self(), Word(0), Word(0)});
  empty_list(kOutlinePairs, {Data(kPoint), Word(0)});
  empty_list(kVerticesNear, {Data(kPoint), Real(1.0f), Word(0xFFFF)});
  empty_list(kVertexRecordsNear, {Data(kPoint), Real(1.0f), Word(0xFFFF)});
  t.Keep(kList, ScriptType::kInt32, t.Result(2253, {Word(0), Word(0), Word(1)}));
  t.Call(kReserve, {Pushed(t.IntAt(kList)), Word(16)});
  t.Record(kReserve, t.Equal(t.Result(kCount, {Pushed(t.IntAt(kList))}), t.Const(0u)));
  t.Call(2255, {Pushed(t.IntAt(kList)), Word(1)});
  t.Call(kDestroy, {Pushed(t.IntAt(kList))});

  // The search names the second list it wrote, whose first half, its end, is 0: of the 7.0 there
  // (0x40E00000) the word reads 0.
  constexpr uint16_t kSecond = kTourSecondVectorOffset;
  t.KeepVector(kSecond, kSevens);
  const Emit second_address = [&t] { t.Push(Data(kSecond)); };
  t.Record(kOutlineSearch, t.Equal(t.Result(kOutlineSearch, {Data(kPoint), Word(0), Data(kTourOutVectorOffset),
                                                             Data(kSecond), Real(1.0f)}),
                                   second_address));
  t.Record(kOutlineSearch, t.Equal(t.IntAt(kSecond), t.Const(0u)));
}

// The sample's area object, found at the agent's place, links its area record: the square of the
// sample's half size around the sample agent, one polygon of four vertices counter-clockwise from
// its lower left corner, own polygon 0 (an id past the own polygons names a changed one). Its polygon and vertices are found; the edge near a
// point just inside the lower side, and the crossing of a segment from the middle down through that
// side, are pushed as records and read word by word; the distance to the nearest edge is measured.
void OutlinesOfAnAreaObject(TourScript& t) {
  constexpr uint32_t kFindAreaAt = 2476, kPrev = 2489, kNext = 2490, kVertex = 2491, kHasPolygon = 2492;
  constexpr uint32_t kEdgeNear = 2498, kCrossing = 2570, kPolygon = 0;
  constexpr uint16_t kArea = kTourHeldOffset, kPoint = kTourVectorOffset, kOther = kTourSecondVectorOffset;
  constexpr uint16_t kRecord = kTourSecondMatrixOffset;
  constexpr float x = kSampleAgentPosition[0], y = kSampleAgentPosition[1], h = kSampleAreaHalfSize;
  constexpr float kLowerLeft[3] = {x - h, y - h, 0.0f}, kLowerRight[3] = {x + h, y - h, 0.0f};
  constexpr float kUpperRight[3] = {x + h, y + h, 0.0f};
  const auto area = [&t] { return Pushed(t.IntAt(kArea)); };
  t.KeepVector(kPoint, kSampleAgentPosition);
  t.Keep(kArea, ScriptType::kInt32, t.Result(kFindAreaAt, {Data(kPoint), Word(kSampleAgentAreaKinds), Word(1)}));
  t.ExpectWord(kHasPolygon, {area(), Word(kPolygon)}, 1);
  t.ExpectWord(kHasPolygon, {area(), Word(kPolygon + 1)}, 0);
  t.ExpectWord(kPrev, {area(), Word(kPolygon), Word(0)}, 3);
  t.ExpectWord(kNext, {area(), Word(kPolygon), Word(3)}, 0);
  t.ExpectWord(kNext, {area(), Word(kPolygon), Word(1)}, 2);
  t.Call(kVertex, {Data(kTourOutVectorOffset), area(), Word(kPolygon), Word(2)});
  t.RecordAll({kVertex}, t.NearVector(kTourOutVectorOffset, kUpperRight, 0.0f));

  constexpr uint32_t kFound = 0x01000000;
  t.KeepVector(kPoint, {x, y - h + 0.5f, 0.0f});
  KeepPushedRecord(t, kRecord, 40, kEdgeNear, {area(), Data(kPoint), Real(1.0f)});
  t.Record(kEdgeNear, t.Both(t.Both(WordsAre(t, kRecord, {kFound, kPolygon, 0u}), t.NearVector(kRecord + 12, kLowerLeft, 0.0f)),
                             t.Both(WordsAre(t, kRecord + 24, {1u}), t.NearVector(kRecord + 28, kLowerRight, 0.0f))));
  // The record of the lower side, from vertex 0 to 1: valid, of the area object, with no neighbour
  // (the sample links no area beside it), at vertex 0 and its place, its normal the unit one left of
  // the way along the outline, into the area.
  constexpr uint32_t kEdgeRecord = 2495, kHasNeighbour = 2636, kNeighbour = 2637;
  constexpr uint8_t kEdgeRecordBytes = 48;
  KeepPushedRecord(t, kRecord, kEdgeRecordBytes, kEdgeRecord, {area(), Word(kPolygon), Word(0), Word(1)});
  t.Record(kEdgeRecord, t.Both(t.Both(WordsAre(t, kRecord, {kFound}), t.Equal(t.IntAt(kRecord + 4), t.IntAt(kArea))),
                               t.Both(WordsAre(t, kRecord + 8, {0u, 0u}),
                                      t.Both(t.NearVector(kRecord + 16, kLowerLeft, 0.0f),
                                             t.NearVector(kRecord + 28, {0.0f, 1.0f, 0.0f}, 1.0e-6f)))));
  t.ExpectWord(kHasNeighbour, {area(), Word(kPolygon), Word(0)}, 0);
  t.ExpectWord(kNeighbour, {Word(0), area(), Word(kPolygon), Word(0)}, 0);  // no neighbour's record: none pushed
  // Asked for no flags, the edge distance is the outline's own: half a unit from the lower side, the
  // half size from the middle.
  constexpr uint32_t kEdgeDistance = 2499;
  t.ExpectFloat({kEdgeDistance}, kEdgeDistance, {area(), Data(kPoint), Word(0)}, 0.5f, 1.0e-5f);
  t.KeepVector(kPoint, kSampleAgentPosition);
  t.ExpectFloat({kEdgeDistance}, kEdgeDistance, {area(), Data(kPoint), Word(0)}, h, 1.0e-5f);
  t.KeepVector(kOther, {x, y - 2.0f * h, 0.0f});
  KeepPushedRecord(t, kRecord, 68, kCrossing, {area(), Data(kPoint), Data(kOther)});
  t.Record(kCrossing, t.Both(t.Both(WordsAre(t, kRecord, {kFound}), t.NearVector(kRecord + 4, {x, y - h, 0.0f}, 0.0f)),
                             t.Both(t.Both(WordsAre(t, kRecord + 16, {kPolygon, 0u}), t.NearVector(kRecord + 24, kLowerLeft, 0.0f)),
                                    t.Both(WordsAre(t, kRecord + 36, {1u}), t.NearVector(kRecord + 40, kLowerRight, 0.0f)))));
}

}  // namespace tarn::tools::tour
