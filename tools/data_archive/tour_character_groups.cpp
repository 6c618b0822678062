// The tour's groups of the character parameter block, run by the animated tour object, whose
// skinned crate has a skeleton of two bones (the root, and the turned bone on it): the block's
// reset, its three scalars, its fills and its bone values, set one by one, along a bone's chain
// of parents and over a bone's subtree, each read back; a preset asked for in a world without a
// preset table leaves the block as it was; the restore gives the block its reset values again.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kLoadPreset = 859, kRestore = 862, kReset = 863, kFill = 864;
constexpr uint32_t kSetA = 865, kGetA = 869, kSetB = 870, kGetB = 900, kSetC = 901, kGetC = 902;
constexpr uint32_t kGetBAgain = 903, kGetBThird = 904;
constexpr uint32_t kFillBones = 905, kSetBone = 906, kGetBone = 907, kSetChain = 908;
constexpr uint32_t kSetSubtree = 909, kSetSubtreeAgain = 912, kSetSubtreeThird = 913;
constexpr uint32_t kRootBone = 0, kTurnedBone = 1, kPastSkeleton = 2, kPastBlock = 128;

// The bone values read back, each exactly.
struct Bone {
  uint32_t bone;
  float value;
};

}  // namespace

void CharacterParameters(TourScript& t) {
  const auto is = [&t](uint32_t getter, Args args, float value) {
    return t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, args), t.Const(value));
  };
  const auto bones_are = [&t, &is](std::initializer_list<uint32_t> ids, std::initializer_list<Bone> bones) {
    Emit all = t.Const(1u);
    for (const Bone& b : bones) all = t.Both(all, is(kGetBone, {Word(b.bone)}, b.value));
    t.RecordAll(ids, all);
  };

  // The reset fills the block with 1.
  t.Call(kReset, {});
  t.RecordAll({kReset, kGetA, kGetB, kGetC},
              t.Both(t.Both(is(kGetA, {}, 1.0f), is(kGetB, {}, 1.0f)), t.Both(is(kGetC, {}, 1.0f), is(kGetBone, {Word(5)}, 1.0f))));
  t.Call(kSetA, {Real(0.25f)});
  t.Call(kSetB, {Real(0.5f)});
  t.Call(kSetC, {Real(0.75f)});
  t.RecordAll({kSetA, kGetA}, is(kGetA, {}, 0.25f));
  t.RecordAll({kSetB, kGetB, kGetBAgain, kGetBThird},
              t.Both(is(kGetB, {}, 0.5f), t.Both(is(kGetBAgain, {}, 0.5f), is(kGetBThird, {}, 0.5f))));
  t.RecordAll({kSetC, kGetC}, t.Both(is(kGetC, {}, 0.75f), is(kGetA, {}, 0.25f)));

  // A fill reaches the scalars and the bones; a fill of the bones leaves the scalars.
  t.Call(kFill, {Real(2.0f)});
  t.RecordAll({kFill}, t.Both(t.Both(is(kGetA, {}, 2.0f), is(kGetC, {}, 2.0f)), is(kGetBone, {Word(127)}, 2.0f)));
  t.Call(kFillBones, {Real(3.0f)});
  t.RecordAll({kFillBones}, t.Both(is(kGetA, {}, 2.0f), t.Both(is(kGetBone, {Word(0)}, 3.0f), is(kGetBone, {Word(127)}, 3.0f))));
  // The block holds 128 bone values: one past them reads 0, and a set there changes none.
  t.Call(kSetBone, {Word(2), Real(4.0f)});
  t.Call(kSetBone, {Word(kPastBlock), Real(9.0f)});
  t.RecordAll({kSetBone, kGetBone}, t.Both(is(kGetBone, {Word(kPastBlock)}, 0.0f),
                                           t.Both(is(kGetBone, {Word(2)}, 4.0f), is(kGetBone, {Word(127)}, 3.0f))));

  // The turned bone's chain runs up to the root; the bone past the skeleton's two is not in it.
  t.Call(kSetChain, {Word(kTurnedBone), Real(5.0f)});
  bones_are({kSetChain}, {{kRootBone, 5.0f}, {kTurnedBone, 5.0f}, {2, 4.0f}});
  // The turned bone's subtree is itself; the root's holds both; a bone past the skeleton has none.
  t.Call(kSetSubtree, {Word(kTurnedBone), Real(6.0f)});
  bones_are({kSetSubtree}, {{kRootBone, 5.0f}, {kTurnedBone, 6.0f}});
  t.Call(kSetSubtreeAgain, {Word(kRootBone), Real(7.0f)});
  bones_are({kSetSubtreeAgain}, {{kRootBone, 7.0f}, {kTurnedBone, 7.0f}, {2, 4.0f}});
  t.Call(kSetSubtreeThird, {Word(kPastSkeleton), Real(8.0f)});
  t.Call(kSetSubtreeThird, {Word(kTurnedBone), Real(8.0f)});
  bones_are({kSetSubtreeThird}, {{kRootBone, 7.0f}, {kTurnedBone, 8.0f}, {kPastSkeleton, 4.0f}});

  // No preset table: the block stays as it is. The restore resets it.
  t.Call(kLoadPreset, {Word(0)});
  t.RecordAll({kLoadPreset}, t.Both(is(kGetA, {}, 2.0f), is(kGetBone, {Word(kTurnedBone)}, 8.0f)));
  t.Call(kRestore, {});
  t.RecordAll({kRestore}, t.Both(is(kGetA, {}, 1.0f), is(kGetBone, {Word(kTurnedBone)}, 1.0f)));
}

}  // namespace tarn::tools::tour
