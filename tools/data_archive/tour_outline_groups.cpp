// The tour's group of the outline natives that take their vertices and contour sizes as script
// arrays: the square from (0, 0) to (2, 2), counter-clockwise seen from above, pushed as four
// vectors, and its one contour's size (4) as the first half of a word: its signed area, its sense,
// a point inside and one outside, a segment across its left side; empty arrays are an outline of
// no contours.
#include <array>
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kCreate = 2253, kDestroy = 2254, kPush = 2257, kPushSized = 2258;
constexpr uint32_t kContains = 366, kSegment = 368, kSignedArea = 370, kClockwise = 372;
constexpr uint32_t kOneContourOfFour = 0x00040000;  // the sizes 4, then the 0 that ends them
constexpr uint16_t kVertices = kTourSecondMatrixOffset, kSizes = kTourSecondMatrixOffset + 4;
constexpr uint16_t kEmpty = kTourSecondMatrixOffset + 8, kCorner = kTourMatrixOffset;

}  // namespace

void OutlinesByHandle(TourScript& t) {
  const Arg vertices = Pushed(t.IntAt(kVertices)), sizes = Pushed(t.IntAt(kSizes));
  t.Keep(kVertices, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kVector)), Word(4)}));
  t.Keep(kSizes, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kInt32)), Word(1)}));
  t.Keep(kEmpty, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kInt32)), Word(1)}));
  for (const auto& corner : {std::array<float, 3>{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}) {
    t.KeepVector(kCorner, {corner[0], corner[1], corner[2]});
    t.Call(kPushSized, {vertices, Data(kCorner), Word(12)});
  }
  t.Call(kPush, {sizes, Word(kOneContourOfFour)});

  t.ExpectFloat({kSignedArea}, kSignedArea, {vertices, sizes}, 4.0f, 1.0e-5f);
  t.ExpectWord(kClockwise, {vertices, sizes}, 0);
  t.KeepVector(kTourVectorOffset, {1, 1, 0});
  t.ExpectWord(kContains, {vertices, sizes, Data(kTourVectorOffset)}, 1);
  t.KeepVector(kTourVectorOffset, {3, 1, 0});
  t.ExpectWord(kContains, {vertices, sizes, Data(kTourVectorOffset)}, 0);
  t.KeepVector(kTourVectorOffset, {-1, 1, 0});
  t.KeepVector(kTourFifthVectorOffset, {1, 1, 0});
  t.ExpectWord(kSegment, {vertices, sizes, Data(kTourVectorOffset), Data(kTourFifthVectorOffset), Data(kTourOutVectorOffset)}, 1);
  t.RecordAll({kSegment}, t.NearVector(kTourOutVectorOffset, {0.0f, 1.0f, 0.0f}, 1.0e-5f));
  // No contours: no area, and no point is inside.
  const Arg empty = Pushed(t.IntAt(kEmpty));
  t.ExpectFloat({kSignedArea}, kSignedArea, {vertices, empty}, 0.0f, 0.0f);
  t.KeepVector(kTourVectorOffset, {1, 1, 0});
  t.ExpectWord(kContains, {vertices, empty, Data(kTourVectorOffset)}, 0);
  for (const uint16_t array : {kVertices, kSizes, kEmpty}) t.Call(kDestroy, {Pushed(t.IntAt(array))});
}

}  // namespace tarn::tools::tour
