// The tour's groups of the tour object's render object flags, bytes, part levels and queued part
// commands, and of its private copies of the mesh set.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

// The render flag word through its test: a bit set reads back, a bit named both to set and to clear
// ends set, a bit cleared reads clear. The frozen bit (0x00800000) only keeps the object's update
// off the render object, so it is given back in the same tick. The held byte's setter sets its
// flag; a part's level makes the pose record; the private copies answer as the shared set did.
void RenderObjectFlags(TourScript& t) {
  constexpr uint32_t kTest = 1375, kSet = 1376, kHeldByte = 1377, kVisibleMark = 1378, kLevelHigh = 1379;
  constexpr uint32_t kPartLevel = 1406, kQueueCommand = 1407, kQueueValue = 1408, kClearCommands = 1409;
  constexpr uint32_t kSetPrivate = 1410, kElementPrivate = 1411, kRegisterValue = 1412, kUnregisterValue = 1413;
  constexpr uint32_t kPostSceneRequest = 1414;
  constexpr uint32_t kMeshSetCount = 1380, kElementCount = 1400, kElement = 1401;
  constexpr uint32_t kFrozen = 0x00800000, kHoldsByte = 0x04000000, kPose = 0x00000010;
  t.Call(kSet, {Word(kFrozen), Word(0)});
  t.RecordAll({kSet, kTest}, t.Equal(t.Result(kTest, {Word(kFrozen)}), t.Const(1u)));
  t.Call(kSet, {Word(0), Word(kFrozen)});
  t.RecordAll({kSet, kTest}, t.Equal(t.Result(kTest, {Word(kFrozen)}), t.Const(0u)));
  t.Call(kSet, {Word(kFrozen), Word(kFrozen)});  // named in both: set
  t.Record(kSet, t.Equal(t.Result(kTest, {Word(kFrozen)}), t.Const(1u)));
  t.Call(kSet, {Word(0), Word(kFrozen)});
  t.ExpectWord(kTest, {Word(0)}, 0);  // an empty mask meets no bit

  t.Call(kSet, {Word(0), Word(kHoldsByte)});
  t.Call(kHeldByte, {Word(7)});
  t.Record(kHeldByte, t.Equal(t.Result(kTest, {Word(kHoldsByte)}), t.Const(1u)));
  t.Call(kSet, {Word(0), Word(kHoldsByte)});
  t.Call(kVisibleMark, {Word(0)});
  // The tour object's flag byte holds no 0x02, the mark of a level by fade.
  t.ExpectWord(kLevelHigh, {}, 0);

  t.Call(kPartLevel, {Word(0), Real(1.0f)});
  t.Record(kPartLevel, t.Equal(t.Result(kTest, {Word(kPose)}), t.Const(1u)));
  t.Call(kQueueCommand, {Word(0), Word(0)});
  t.Call(kQueueValue, {Word(0), Word(0), Real(0.0f)});
  t.Call(kClearCommands, {});

  // A private copy of the mesh set, then of the part's element: the same one part and element.
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kElement, {Word(0), Word(0)}));
  t.Call(kSetPrivate, {});
  t.Record(kSetPrivate, t.Both(t.Equal(t.Result(kMeshSetCount, {}), t.Const(1u)),
                               t.Equal(t.Result(kElementCount, {Word(0)}), t.Const(1u))));
  t.Call(kElementPrivate, {Word(0), Word(0)});
  t.Record(kElementPrivate,
           t.Both(t.Equal(t.Result(kElementCount, {Word(0)}), t.Const(1u)),
                  t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kElement, {Word(0), Word(0)}), t.Const(0u))));

  t.Call(kRegisterValue, {Real(2.0f)});
  t.Call(kUnregisterValue, {});
  t.Call(kPostSceneRequest, {Word(0), Word(0), Word(0)});
}

// The part's element is an engine object: a copy of it is another one; a layer texture command of
// a mode past the four, or for an object word whose record would run past guest memory, is not
// posted.
void EngineObjectCommands(TourScript& t) {
  constexpr uint32_t kElement = 1401, kLayerTexture = 1504, kClone = 1513, kNoLayer = 0xFF;
  constexpr uint16_t kObject = kTourHeldOffset, kCopy = kTourMatrixOffset;
  t.Keep(kObject, ScriptType::kInt32, t.Result(kElement, {Word(0), Word(0)}));
  t.Keep(kCopy, ScriptType::kInt32, t.Result(kClone, {Pushed(t.IntAt(kObject))}));
  t.Record(kClone, t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kCopy), t.Const(0u)),
                          t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kCopy), t.IntAt(kObject))));
  t.ExpectWord(kClone, {Word(0)}, 0);
  t.ExpectWord(kLayerTexture, {Pushed(t.IntAt(kObject)), Word(kNoLayer), Word(4), Word(0)}, 0);
  t.ExpectWord(kLayerTexture, {Word(0xFFFFFFF0), Word(kNoLayer), Word(0), Word(0)}, 0);  // runs past memory
}

}  // namespace tarn::tools::tour
