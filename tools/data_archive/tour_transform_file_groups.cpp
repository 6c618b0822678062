// The tour's group of the transform files, run by the tour object: two transforms written to a file
// of the cache folder and read back from a second stream of it.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// The file holds two transforms, a move of (1.5, -2.25, 3) and then the identity: the first reads
// back whole with the file not at its end (1), the second whole at its end (0); the fourth float of
// each row is neither written nor read. A stream of 0 reads nothing.
void TransformFiles(TourScript& t) {
  constexpr uint32_t kOpen = 2250, kWrite = 2251, kRead = 2252, kSetIdentity = 346, kSetTranslation = 341;
  constexpr char kPath[] = "cache\\tour_transforms.txt";
  constexpr uint16_t kWriter = kTourHeldOffset, kReader = kTourFourthVectorOffset;
  constexpr uint16_t kMove = kTourMatrixOffset, kRead1 = kTourSecondMatrixOffset;
  constexpr float kPlace[3] = {1.5f, -2.25f, 3.0f}, kX[3] = {1, 0, 0}, kSevens[3] = {7, 7, 7};
  t.Keep(kWriter, ScriptType::kInt32, t.Result(kOpen, {Text(kPath), Word(1)}));
  t.Record(kOpen, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kWriter), t.Const(0u)));
  t.KeepVector(kTourVectorOffset, kPlace);
  t.Call(kSetIdentity, {Data(kMove)});
  t.Call(kSetTranslation, {Data(kMove), Data(kTourVectorOffset)});
  t.Call(kWrite, {Pushed(t.IntAt(kWriter)), Data(kMove)});
  t.Call(kSetIdentity, {Data(kMove)});
  t.Call(kWrite, {Pushed(t.IntAt(kWriter)), Data(kMove)});

  t.Keep(kReader, ScriptType::kInt32, t.Result(kOpen, {Text(kPath), Word(0)}));
  t.Record(kOpen, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kReader), t.Const(0u)));
  const auto reader = [&t] { return Pushed(t.IntAt(kReader)); };
  t.KeepVector(uint16_t(kRead1 + 48), kSevens);
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Result(kRead, {reader(), Data(kRead1)}));
  t.RecordAll({kWrite, kRead}, t.Both(t.Equal(t.IntAt(kTourFloatOffset), t.Const(1u)),
                                      t.Both(t.NearVector(uint16_t(kRead1 + 48), kPlace, 0.0f),
                                             t.NearVector(kRead1, kX, 0.0f))));
  t.KeepVector(uint16_t(kRead1 + 48), kSevens);
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Result(kRead, {reader(), Data(kRead1)}));
  t.RecordAll({kWrite, kRead}, t.Both(t.Equal(t.IntAt(kTourFloatOffset), t.Const(0u)),
                                      t.NearVector(uint16_t(kRead1 + 48), {0, 0, 0}, 0.0f)));
  t.ExpectWord(kRead, {Word(0), Data(kRead1)}, 0);
}

}  // namespace tarn::tools::tour
