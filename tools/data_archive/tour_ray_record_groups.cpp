// The tour's groups of the ray queries that push their hit records onto the script's value stack,
// taken whole by a block assignment into the tour object's data: a segment down onto a bare patch
// of the ground, its nearest hit and the scan's hits, a script array of objects to ignore, and a
// sphere's entries there. And the cone test, the segment and polygon test and the outlines clipped
// to a circle that lies wholly inside a square.
#include <array>
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

// The patch of the ground the scene queries group uses: no object stands on it.
constexpr float kGround[3] = {-20.0f, 20.0f, 0.0f};
constexpr float kAbove[3] = {kGround[0], kGround[1], 5.0f}, kBelow[3] = {kGround[0], kGround[1], -0.5f};
constexpr float kHigh[3] = {kGround[0], kGround[1], 50.0f}, kHigher[3] = {kGround[0], kGround[1], 60.0f};
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint16_t kFrom = kTourVectorOffset, kTo = kTourSecondVectorOffset, kHit = kTourOutVectorOffset;
constexpr uint16_t kIgnored = kTourThirdVectorOffset, kGroundObject = kTourThirdVectorOffset + 4;
constexpr uint16_t kTag = kTourThirdVectorOffset + 8;
// A 68-byte hit record: its impact, its object and its distance along the segment.
constexpr uint16_t kRecord = kTourSecondMatrixOffset;
constexpr uint16_t kRecordImpactZ = kRecord + 8, kRecordObject = kRecord + 24, kRecordDistance = kRecord + 36;
constexpr uint8_t kHitRecordBytes = 68, kSphereEntryBytes = 8;

constexpr uint32_t kArrayCreate = 2253, kArrayDestroy = 2254, kArrayPush = 2257;

}  // namespace

void KeepPushedRecord(TourScript& t, uint16_t offset, uint8_t bytes, uint32_t id, Args args) {
  t.a().Node(VmSlot::kAssign, Types(ScriptType::kBlock, ScriptType::kBlock), uint8_t(script::AssignOperator::kAssign));
  t.a().Node(VmSlot::kMemberAddress, bytes, uint8_t(ScriptType::kBlock));
  t.a().Word(offset);
  t.Call(id, args, true);
}

void RayRecords(TourScript& t) {
  constexpr uint32_t kClosestTag = 954, kLastHitTag = 958, kNearest = 959, kNearestFor = 960;
  constexpr uint32_t kScanFor = 963, kScanHit = 964, kSphereScan = 965, kSphereEntry = 966;
  const auto ray = [&t](const float (&from)[3], const float (&to)[3]) {
    t.KeepVector(kFrom, from);
    t.KeepVector(kTo, to);
  };
  const auto not_zero = [&t](uint16_t offset) {
    return t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(offset), t.Const(0u));
  };
  const auto ground_hit = [&t] {
    return t.Both(t.Near(kRecordImpactZ, 0.0f, 1.0e-3f),
                  t.Both(t.Equal(t.IntAt(kRecordObject), t.IntAt(kGroundObject)), t.Near(kRecordDistance, 5.0f, 1.0e-3f)));
  };

  // The closest shape's tag is the last hit's, and the hit is the ground's top.
  ray(kAbove, kBelow);
  t.KeepVector(kHit, {7, 7, 7});
  t.Keep(kTag, ScriptType::kInt32, t.Result(kClosestTag, {Data(kFrom), Data(kTo), Word(0), Data(kHit)}));
  t.Record(kClosestTag, t.NearVector(kHit, kGround, 1.0e-3f));
  t.Record(kLastHitTag, t.Equal(t.Result(kLastHitTag, {}), t.IntAt(kTag)));

  // The nearest of the segment's hits: the ground, 5 below the start.
  KeepPushedRecord(t, kRecord, kHitRecordBytes, kNearest, {Data(kFrom), Data(kTo), Word(kAll), Word(kAll), Word(0), Word(0)});
  t.Keep(kGroundObject, ScriptType::kInt32, t.IntAt(kRecordObject));
  t.Record(kNearest, t.Both(not_zero(kGroundObject), ground_hit()));

  // With nothing to ignore the scan finds the ground, its first hit; past its hits a zero record.
  const Arg ignored = Pushed(t.IntAt(kIgnored));
  t.Keep(kIgnored, ScriptType::kInt32, t.Result(kArrayCreate, {Word(0), Word(uint32_t(ScriptType::kInt32)), Word(1)}));
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kScanFor, {Data(kFrom), Data(kTo), Word(kAll), Word(kAll), ignored}));
  t.Record(kScanFor, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(kTourOkOffset), t.Const(1u)));
  KeepPushedRecord(t, kRecord, kHitRecordBytes, kScanHit, {Word(0)});
  t.Record(kScanHit, ground_hit());
  KeepPushedRecord(t, kRecord, kHitRecordBytes, kScanHit, {Pushed(t.IntAt(kTourOkOffset))});
  t.Record(kScanHit, t.Both(t.Equal(t.IntAt(kRecordObject), t.Const(0u)), t.Near(kRecordDistance, 0.0f, 0.0f)));
  // The ground ignored: the scan finds nothing, and the nearest hit names no object.
  t.Call(kArrayPush, {ignored, Pushed(t.IntAt(kGroundObject))});
  t.ExpectWord(kScanFor, {Data(kFrom), Data(kTo), Word(kAll), Word(kAll), ignored}, 0);
  KeepPushedRecord(t, kRecord, kHitRecordBytes, kNearestFor, {Data(kFrom), Data(kTo), Word(kAll), Word(kAll), ignored});
  t.Record(kNearestFor, t.Equal(t.IntAt(kRecordObject), t.Const(0u)));
  t.Call(kArrayDestroy, {ignored});
  KeepPushedRecord(t, kRecord, kHitRecordBytes, kNearestFor, {Data(kFrom), Data(kTo), Word(kAll), Word(kAll), Word(0)});
  t.Record(kNearestFor, ground_hit());

  // High in the air: no tag.
  ray(kHigh, kHigher);
  t.ExpectWord(kClosestTag, {Data(kFrom), Data(kTo), Word(0), Data(kHit)}, 0);

  // A sphere on the ground holds the ground's object first; past its entries a zero entry.
  t.KeepVector(kFrom, kGround);
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kSphereScan, {Data(kFrom), Real(1.0f), Word(kAll), Word(kAll), Word(0)}));
  KeepPushedRecord(t, kRecord, kSphereEntryBytes, kSphereEntry, {Word(0)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.IntAt(kRecord), t.IntAt(kGroundObject)));
  KeepPushedRecord(t, kRecord, kSphereEntryBytes, kSphereEntry, {Pushed(t.IntAt(kTourOkOffset))});
  t.Record(kSphereEntry, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.IntAt(kRecord), t.Const(0u))));
}

void ClipsAndCones(TourScript& t) {
  // The cone from the origin along x, 10 long, widening by a half a unit: a sphere of radius 1 at
  // (4, 3) lies 2 off the axis at depth 4, so 0 outside the cone's side and 0.5 off per unit of
  // depth; behind the apex, past the range, and level with the apex.
  constexpr uint32_t kCone = 968;
  constexpr uint16_t kApex = kTourVectorOffset, kAxis = kTourSecondVectorOffset, kCentre = kTourThirdVectorOffset;
  constexpr uint16_t kConeParameters = kTourFourthVectorOffset, kOut = kTourOutVectorOffset;
  struct ConeCase {
    float centre[3];
    float out[3];
  };
  constexpr ConeCase kCones[] = {
      {{4, 3, 0}, {0.0f, 0.5f, 1.0f}},
      {{-4, 3, 0}, {0.0f, 0.0f, -1.0f}},
      {{20, 0, 0}, {0.0f, 0.0f, -1.0f}},
      {{0, 3, 0}, {-1.0f, 0.0f, 1.0f}},
  };
  t.KeepVector(kApex, {0, 0, 0});
  t.KeepVector(kAxis, {1, 0, 0});
  t.Keep(kConeParameters, ScriptType::kFloat, t.Const(10.0f));
  t.Keep(uint16_t(kConeParameters + 4), ScriptType::kFloat, t.Const(0.5f));
  for (const ConeCase& c : kCones) {
    t.KeepVector(kCentre, c.centre);
    t.KeepVector(kOut, {7, 7, 7});
    t.Call(kCone, {Data(kOut), Data(kApex), Data(kAxis), Data(kConeParameters), Data(kCentre), Real(1.0f)});
    t.Record(kCone, t.NearVector(kOut, c.out, 1.0e-5f));
  }

  // The square from (0, 0) to (2, 2), counter-clockwise: a segment through it from below to above
  // meets it at its middle; one beside it does not, and leaves the point as it was.
  constexpr uint32_t kSegmentPolygon = 362;
  constexpr uint16_t kSquare = kTourMatrixOffset, kSquareSizes = kTourMatrixOffset + 48;
  constexpr uint32_t kOneContourOfFour = 0x00040000;  // the sizes 4, then the 0 that ends them
  uint16_t at = kSquare;
  for (const auto& corner : {std::array<float, 3>{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}) {
    t.KeepVector(at, {corner[0], corner[1], corner[2]});
    at = uint16_t(at + 12);
  }
  t.Keep(kSquareSizes, ScriptType::kInt32, t.Const(kOneContourOfFour));
  t.KeepVector(kApex, {1, 1, -1});
  t.KeepVector(kAxis, {1, 1, 1});
  t.ExpectWord(kSegmentPolygon, {Data(kApex), Data(kAxis), Word(4), Data(kSquare), Data(kOut)}, 1);
  t.Record(kSegmentPolygon, t.NearVector(kOut, {1, 1, 0}, 1.0e-5f));
  t.KeepVector(kApex, {3, 1, -1});
  t.KeepVector(kAxis, {3, 1, 1});
  t.KeepVector(kOut, {7, 7, 7});
  t.ExpectWord(kSegmentPolygon, {Data(kApex), Data(kAxis), Word(4), Data(kSquare), Data(kOut)}, 0);
  t.Record(kSegmentPolygon, t.NearVector(kOut, {7, 7, 7}, 0.0f));

  // A circle of radius 0.5 about the square's middle meets none of its walls: the free space is
  // the circle, laid out as the regular octagon, of area 2·√2·r², with the middle inside.
  constexpr uint32_t kClip = 373, kClipByHandle = 374, kSignedArea = 369, kSignedAreaByHandle = 370;
  constexpr uint32_t kContains = 364;
  constexpr float kOctagonArea = 0.70710678f;
  constexpr uint16_t kClipped = kTourSecondVectorOffset, kClippedSizes = kTourFifthVectorOffset;  // 9 points at most
  constexpr uint16_t kMiddle = kTourVectorOffset;
  t.KeepVector(kMiddle, {1, 1, 0});
  t.Call(kClip, {Data(kSquare), Data(kSquareSizes), Data(kMiddle), Real(0.5f), Data(kClipped), Data(kClippedSizes)});
  t.ExpectFloat({kClip}, kSignedArea, {Data(kClipped), Data(kClippedSizes)}, kOctagonArea, 1.0e-4f);
  t.Record(kClip, t.Equal(t.Result(kContains, {Data(kClipped), Data(kClippedSizes), Data(kMiddle)}), t.Const(1u)));

  // The same by script arrays: the clip fills the two given arrays.
  constexpr uint32_t kPushSized = 2258, kCount = 2268;
  constexpr uint16_t kVertices = kTourSecondMatrixOffset, kSizes = kVertices + 4, kOutVertices = kVertices + 8;
  constexpr uint16_t kOutSizes = kVertices + 12;
  for (const uint16_t array : {kVertices, kSizes, kOutVertices, kOutSizes}) {
    const bool vectors = array == kVertices || array == kOutVertices;
    const ScriptType type = vectors ? ScriptType::kVector : ScriptType::kInt32;
    t.Keep(array, ScriptType::kInt32, t.Result(kArrayCreate, {Word(0), Word(uint32_t(type)), Word(vectors ? 4 : 1)}));
  }
  for (uint16_t corner = 0; corner < 4; ++corner) {
    t.Call(kPushSized, {Pushed(t.IntAt(kVertices)), Data(uint16_t(kSquare + 12 * corner)), Word(12)});
  }
  t.Call(kArrayPush, {Pushed(t.IntAt(kSizes)), Word(kOneContourOfFour)});
  const Arg out_vertices = Pushed(t.IntAt(kOutVertices)), out_sizes = Pushed(t.IntAt(kOutSizes));
  t.Call(kClipByHandle, {Pushed(t.IntAt(kVertices)), Pushed(t.IntAt(kSizes)), Data(kMiddle), Real(0.5f), out_vertices, out_sizes});
  t.ExpectFloat({kClipByHandle}, kSignedAreaByHandle, {out_vertices, out_sizes}, kOctagonArea, 1.0e-4f);
  t.Record(kClipByHandle, t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32,
                                          t.Result(kCount, {out_vertices}), t.Const(8u)),
                                 t.Equal(t.Result(kCount, {out_sizes}), t.Const(1u))));
  for (const uint16_t array : {kVertices, kSizes, kOutVertices, kOutSizes}) t.Call(kArrayDestroy, {Pushed(t.IntAt(array))});
}

}  // namespace tarn::tools::tour
