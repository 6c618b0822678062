// The tour's groups of the linked areas' polygons, run by the tour object: the neighbour across an
// edge that a link record joins to the other area, and the polygon and edge flags, read back through
// the edge record and the flagged edge distance.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kFromRegistryId = 152;
constexpr uint16_t kFirst = kTourHeldOffset, kSecond = kTourFourthVectorOffset, kTable = kTourThirdVectorOffset;
constexpr uint16_t kRecord = kTourSecondMatrixOffset, kPoint = kTourVectorOffset;

void KeepLinkedAreas(TourScript& t) {
  t.Keep(kFirst, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourLinkAreaObjectIds[0])}));
  t.Keep(kSecond, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourLinkAreaObjectIds[1])}));
}
Arg First(TourScript& t) { return Pushed(t.IntAt(kFirst)); }
Arg Second(TourScript& t) { return Pushed(t.IntAt(kSecond)); }

}  // namespace

// Each area's one polygon has a link table; the link record joins the first's right side (edge 1)
// to the second's left side (edge 3). Those edges have a neighbour, the others and an edge past the
// table's list none. The neighbour's record names the area object across, its polygon, the edge
// there whose corner is the link's far end, and that corner's place: from the first, the second's
// upper left corner (its edge 3 starts there); from the second, the first's lower right (edge 1).
void LinkedAreaNeighbours(TourScript& t) {
  constexpr uint32_t kHasNeighbour = 2636, kNeighbour = 2637, kPolygon = 0;
  constexpr uint8_t kNeighbourBytes = 24;
  constexpr float x = kTourLinkAreaCentre[0], y = kTourLinkAreaCentre[1], h = kTourLinkAreaHalfSize;
  KeepLinkedAreas(t);
  constexpr uint32_t a = kTourLinkedEdges[0], b = kTourLinkedEdges[1];
  t.ExpectWord(kHasNeighbour, {First(t), Word(kPolygon), Word(a)}, 1);
  t.ExpectWord(kHasNeighbour, {First(t), Word(kPolygon), Word(0)}, 0);
  t.ExpectWord(kHasNeighbour, {First(t), Word(kPolygon), Word(4)}, 0);
  t.ExpectWord(kHasNeighbour, {Second(t), Word(kPolygon), Word(b)}, 1);
  t.ExpectWord(kHasNeighbour, {Second(t), Word(kPolygon), Word(a)}, 0);

  const auto across = [&](Arg from, uint32_t edge, uint16_t other, uint32_t other_edge, const float (&corner)[3]) {
    KeepPushedRecord(t, kRecord, kNeighbourBytes, kNeighbour, {Word(0), from, Word(kPolygon), Word(edge)});
    t.Record(kNeighbour, t.Both(t.Equal(t.IntAt(kRecord), t.IntAt(other)),
                                t.Both(WordsAre(t, kRecord + 4, {kPolygon, other_edge}),
                                       t.NearVector(kRecord + 12, corner, 0.0f))));
  };
  across(First(t), a, kSecond, b, {x + h, y + h, 0.0f});
  across(Second(t), b, kFirst, a, {x + h, y - h, 0.0f});
  t.ExpectWord(kNeighbour, {Word(0), First(t), Word(kPolygon), Word(0)}, 0);  // none pushed
}

// The polygon flags are the flag byte of the polygon's link table, which the edge record of the
// first area's edge 1 reads as its neighbour byte, and the edge flags its entries' states, which the
// record reads of the edge's first vertex and the flagged edge distance of the link table (edge i
// running from the outline's vertex i). Bits past the byte or the half, and an id or index at the
// own polygons' count, change nothing; every flag is cleared again.
void LinkedAreaFlags(TourScript& t) {
  constexpr uint32_t kPolygonFlag = 2493, kEdgeFlag = 2494, kEdgeRecord = 2495, kFlaggedDistance = 2499;
  constexpr uint32_t kPolygon = 0, kRight = kTourLinkedEdges[0], kLeft = 3;
  constexpr uint8_t kEdgeRecordBytes = 48;
  constexpr uint32_t kFound = 0x01000000, kFromTable = 0x01000000;
  constexpr float x = kTourLinkAreaCentre[0], y = kTourLinkAreaCentre[1], h = kTourLinkAreaHalfSize;
  KeepLinkedAreas(t);
  t.Keep(kTable, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourLinkTableIds[0])}));
  // Of edge 1: the record's +12 holds the vertex (1), then the polygon flags; its +40 the mark of a
  // link table's polygon, then the edge's flags.
  const auto flags_are = [&](std::initializer_list<uint32_t> ids, uint8_t polygon, uint16_t edge) {
    KeepPushedRecord(t, kRecord, kEdgeRecordBytes, kEdgeRecord, {First(t), Word(kPolygon), Word(kRight), Word(kRight + 1)});
    t.RecordAll(ids, t.Both(WordsAre(t, kRecord + 12, {kRight << 16 | uint32_t(polygon) << 8}),
                            WordsAre(t, kRecord + 40, {kFromTable | edge})));
  };
  const auto polygon_flag = [&](uint32_t id, uint32_t bit, uint32_t set) {
    t.Call(kPolygonFlag, {First(t), Word(id), Word(bit), Word(set)});
  };
  const auto edge_flag = [&](uint32_t index, uint32_t edge, uint32_t bit, uint32_t set) {
    t.Call(kEdgeFlag, {First(t), Word(index), Word(edge), Word(bit), Word(set)});
  };
  // Valid, of the first area object, polygon 0 (its link table), the normal into the area.
  KeepPushedRecord(t, kRecord, kEdgeRecordBytes, kEdgeRecord, {First(t), Word(kPolygon), Word(kRight), Word(kRight + 1)});
  t.Record(kEdgeRecord, t.Both(t.Both(WordsAre(t, kRecord, {kFound}), t.Equal(t.IntAt(kRecord + 4), t.IntAt(kFirst))),
                               t.Both(WordsAre(t, kRecord + 8, {kPolygon}),
                                      t.NearVector(kRecord + 28, {-1.0f, 0.0f, 0.0f}, 1.0e-6f))));
  flags_are({kEdgeRecord}, 0, 0);

  polygon_flag(kPolygon, 3, 1);
  polygon_flag(kPolygon, 0, 1);
  flags_are({kPolygonFlag, kEdgeRecord}, 0x09, 0);
  polygon_flag(kPolygon, 8, 1);   // past the byte
  polygon_flag(kPolygon, 40, 1);  // a shift of 32 or more: no bit
  polygon_flag(1, 1, 1);          // the own polygons' count
  flags_are({kPolygonFlag}, 0x09, 0);
  polygon_flag(kPolygon, 3, 0);
  flags_are({kPolygonFlag}, 0x01, 0);
  polygon_flag(kPolygon, 0, 0);
  flags_are({kPolygonFlag}, 0, 0);

  edge_flag(kPolygon, kRight, 15, 1);
  edge_flag(kPolygon, kRight, 16, 1);  // past the half
  edge_flag(1, kRight, 0, 1);          // the own polygons' count
  edge_flag(kPolygon, kLeft, 1, 1);
  flags_are({kEdgeFlag, kEdgeRecord}, 0, 0x8000);
  // From a point 1 right of the middle and half a unit above the lower side: the right side (edge 1,
  // flagged 0x8000) is 3 away, the left (edge 3, 0x0002) 5; no edge carries 0x4000, which leaves the
  // far mark's root; with no flags the whole outline's nearest side is the lower one.
  constexpr float kFarRoot = 1.0e15f, kFarTolerance = 1.0e9f, kTolerance = 1.0e-5f;
  t.KeepVector(kPoint, {x + 1.0f, y - h + 0.5f, 0.0f});
  const auto distance = [&](uint32_t mask, float expected, float tolerance) {
    t.ExpectFloat({kFlaggedDistance, kEdgeFlag}, kFlaggedDistance, {Pushed(t.IntAt(kTable)), Data(kPoint), Word(mask)},
                  expected, tolerance);
  };
  distance(0x8000, h - 1.0f, kTolerance);
  distance(0x0002, h + 1.0f, kTolerance);
  distance(0x8002, h - 1.0f, kTolerance);
  distance(0x4000, kFarRoot, kFarTolerance);
  t.ExpectFloat({kFlaggedDistance}, kFlaggedDistance, {Pushed(t.IntAt(kTable)), Data(kPoint), Word(0)}, 0.5f, kTolerance);
  edge_flag(kPolygon, kRight, 15, 0);
  edge_flag(kPolygon, kLeft, 1, 0);
  flags_are({kEdgeFlag}, 0, 0);
  distance(0x8002, kFarRoot, kFarTolerance);
}

}  // namespace tarn::tools::tour
