// The tour's group of the outline natives that take their vertices and contour sizes as script
// arrays: the square from (0, 0) to (2, 2), counter-clockwise seen from above, pushed as four
// vectors, and its one contour's size (4) as the first half of a word: its signed area, its sense,
// a point inside and one outside, a segment across its left side; empty arrays are an outline of
// no contours. And script arrays sorted in place by their elements' type.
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

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kSortByType = 163, kSortVectors = 164, kGet = 2271, kFind = 2273;
constexpr uint32_t kS32 = 4, kAscending = 0, kDescending = 1, kByX = 0, kByZ = 2;
constexpr uint16_t kWords = kTourSecondMatrixOffset, kVectors = kTourSecondMatrixOffset + 4;

}  // namespace

// Script arrays sorted in place: words by their signed value both ways, two vectors by x and then
// by z, each read back by position; a text's cells released.
void ScriptArraySorts(TourScript& t) {
  const Arg words = Pushed(t.IntAt(kWords)), vectors = Pushed(t.IntAt(kVectors));
  const auto ends = [&t, &words](int32_t first, int32_t last) {
    return t.Both(t.Equal(t.Result(kGet, {words, Word(0)}), t.Const(uint32_t(first))),
                  t.Equal(t.Result(kGet, {words, Word(3)}), t.Const(uint32_t(last))));
  };
  t.Keep(kWords, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kInt32)), Word(4)}));
  for (const int32_t v : {5, -2, 9, 0}) t.Call(kPush, {words, Word(uint32_t(v))});
  t.Call(kSortByType, {words, Word(kS32), Word(kAscending)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, ends(-2, 9));
  t.Call(kSortByType, {words, Word(kS32), Word(kDescending)});
  t.RecordAll({kSortByType}, t.Both(t.IntAt(kTourHeldOffset), ends(9, -2)));

  t.Keep(kVectors, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kVector)), Word(2)}));
  t.KeepVector(kTourVectorOffset, {3, 0, -1});
  t.KeepVector(kTourSecondVectorOffset, {1, 0, 4});
  t.Call(kPushSized, {vectors, Data(kTourVectorOffset), Word(12)});
  t.Call(kPushSized, {vectors, Data(kTourSecondVectorOffset), Word(12)});
  // By x up, (1, 0, 4) comes first; by z down, it stays first; by x down, (3, 0, -1) does.
  const auto first_is = [&t, &vectors](uint16_t vector) {
    return t.Equal(t.Result(kFind, {vectors, Data(vector), Word(0xFFFFFFFF)}), t.Const(0u));
  };
  t.Call(kSortVectors, {vectors, Word(kByX), Word(kAscending)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, first_is(kTourSecondVectorOffset));
  t.Call(kSortVectors, {vectors, Word(kByZ), Word(kDescending)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(t.IntAt(kTourHeldOffset), first_is(kTourSecondVectorOffset)));
  t.Call(kSortVectors, {vectors, Word(kByX), Word(kDescending)});
  t.RecordAll({kSortVectors}, t.Both(t.IntAt(kTourHeldOffset), first_is(kTourVectorOffset)));
  for (const uint16_t array : {kWords, kVectors}) t.Call(kDestroy, {Pushed(t.IntAt(array))});

  // A text's cells released through the second argument: the next text of the same size is handed
  // the same cells.
  constexpr uint32_t kToWide = 1814, kReleaseSecond = 160;
  t.Keep(kWords, ScriptType::kInt32, t.Result(kToWide, {Text("SORTED")}));
  t.Call(kReleaseSecond, {Word(0), Pushed(t.IntAt(kWords))});
  t.Keep(kVectors, ScriptType::kInt32, t.Result(kToWide, {Text("CELLS!")}));
  t.Record(kReleaseSecond, t.Equal(t.IntAt(kVectors), t.IntAt(kWords)));
  t.Call(kReleaseSecond, {Word(0), Pushed(t.IntAt(kVectors))});
}

}  // namespace tarn::tools::tour
