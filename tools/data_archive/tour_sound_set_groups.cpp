// The tour's group of the scripted sound sets on a level set of the tour object's own, laid out in
// its script's data as a title's scripts hand theirs: the levels of its layer are the channels'
// levels while it is the top layer's set. And the sound-set object's groups: a parameter object
// handed to its emitter, and its emitter's level set.
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/objects/sound_records.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"
#include "tools/sound_records/sound_record_writer.h"

namespace tarn::tools::tour {

namespace {

using objects::SoundLevelSet;
constexpr uint16_t kSet = kTourLevelSetOffset;
static_assert(kSet + sizeof(SoundLevelSet) <= kTourDataBytes);
constexpr uint16_t At(size_t offset) { return uint16_t(kSet + offset); }
constexpr uint32_t kChannelLevel = 1195, kSetLevel = 1196, kRequest = 1300, kEnd = 1301, kReapply = 1302;
constexpr uint32_t kActivateLayer = 1305;
constexpr uint32_t kChannel = 0, kLayer = 1;
constexpr float kFirstLevel = -3.0f, kSecondLevel = -4.0f;

Emit ChannelLevelIs(TourScript& t, float level) {
  return t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kChannelLevel, {Word(kChannel)}), t.Const(level));
}

// The suspended byte, the second of the word at +8.
Emit SuspendedByte(TourScript& t) {
  static_assert(offsetof(SoundLevelSet, suspended) == 9);
  return t.Binary(BinaryOperator::kAnd, ScriptType::kInt32,
                  t.Binary(BinaryOperator::kShiftRight, ScriptType::kInt32, t.IntAt(At(8)), t.Const(16u)), t.Const(0xFFu));
}

}  // namespace

// The set, held once by the script (its count 1), names layer 1 and a level for channel 0, the one
// channel there is. Requested, it is the top layer's set, so channel 0 takes its level at once; its
// layer activated, it is suspended; its level changed and the set applied again, it is no longer
// suspended and the channel takes the new level. Ended, it is no longer
// active and the manager's reference is given back (its count is 1 again); the channel's level as
// it was before is given back.
void ScriptedLevelSet(TourScript& t) {
  constexpr uint16_t kLevelBefore = kTourFloatOffset;
  t.Keep(kLevelBefore, ScriptType::kFloat, t.Result(kChannelLevel, {Word(kChannel)}));
  for (uint16_t w = 0; w < sizeof(SoundLevelSet); w = uint16_t(w + 4)) t.Keep(At(w), ScriptType::kInt32, t.Const(0u));
  t.Keep(At(offsetof(SoundLevelSet, count)), ScriptType::kInt32, t.Const(0x00010000u));  // count 1, then padding
  t.Keep(At(offsetof(SoundLevelSet, levels)), ScriptType::kFloat, t.Const(kFirstLevel));
  // first_count 0 and level_count 1, in the word from +192.
  static_assert(offsetof(SoundLevelSet, first_count) == 192 && offsetof(SoundLevelSet, level_count) == 193);
  t.Keep(At(offsetof(SoundLevelSet, first_count)), ScriptType::kInt32, t.Const(0x00010000u));
  // release_mode 0, layer, exclusive 0 and format 1, in the word from +232.
  static_assert(offsetof(SoundLevelSet, layer) == 233 && offsetof(SoundLevelSet, format) == 235);
  t.Keep(At(offsetof(SoundLevelSet, release_mode)), ScriptType::kInt32, t.Const(kLayer << 16 | 1u));

  t.Call(kRequest, {Data(kSet), Real(0.0f), Word(0), Real(0.0f), Real(0.0f), Word(0)});
  t.Record(kRequest, ChannelLevelIs(t, kFirstLevel));
  // Its layer activated, the set is suspended until it is applied again.
  t.Call(kActivateLayer, {Data(kSet), Real(0.0f), Word(0)});
  t.Record(kActivateLayer, t.Equal(SuspendedByte(t), t.Const(1u)));
  t.Keep(At(offsetof(SoundLevelSet, levels)), ScriptType::kFloat, t.Const(kSecondLevel));
  t.Call(kReapply, {Data(kSet)});
  t.Record(kReapply, t.Both(ChannelLevelIs(t, kSecondLevel), t.Equal(SuspendedByte(t), t.Const(0u))));
  t.Call(kEnd, {Data(kSet)});
  // The count (the high half of the first word) and the active byte (the high byte of the word at +8).
  static_assert(offsetof(SoundLevelSet, active) == 8);
  t.Record(kEnd, t.Both(t.Equal(t.IntAt(At(0)), t.Const(0x00010000u)),
                        t.Equal(t.Binary(BinaryOperator::kShiftRight, ScriptType::kInt32, t.IntAt(At(8)), t.Const(24u)),
                                t.Const(0u))));
  t.Call(kSetLevel, {Word(kChannel), Pushed(t.FloatAt(kLevelBefore)), Real(0.0f), Word(0)});
}

namespace {

using objects::StreamRecord264;
constexpr uint32_t kRampObjectLevel = 1209, kObjectLevel = 1210;
constexpr uint32_t kApplySet = 1310, kSetSetLevel = 1311;
constexpr float kOwnLevel = -6.0f, kEmitterLevel = -3.0f;
// The parameter object handed to the natives, in the object's data past the scratch words.
constexpr uint16_t kParams = 256;
static_assert(kParams + sizeof(StreamRecord264) <= kTourDataBytes);
constexpr uint16_t kChannelLevelBefore = kTourFloatOffset;

Emit ObjectLevelIs(TourScript& t, float level) {
  return t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kObjectLevel, {}), t.Const(level));
}

}  // namespace

// The sample ambient area's values under an id of the object's own: the emitter the character step
// makes of them marks them as started, and makes no second one of the same parameter object.
void AddTourSoundSetParams(DataArchiveWriter& w) {
  const MaterialStream s = WriteStreamRecord264(SampleAmbientParams());
  w.Add(kTourSoundSetParamsId, kStreamRecord264TypeCode, std::span<const uint32_t>(s.words), s.bytes);
}

// The object's own level on the channels, ramped at once; the emitter's level is apart from it.
// The character step makes the emitter of an object in the world's active band only (its flag
// byte's 0x01), which the bands' sweeps reach in parts: waited for, so that the next group finds
// the emitter made.
void SoundSetObjectLevelRamped(TourScript& t) {
  constexpr uint32_t kTestFlagByte = 29, kActive = 0x01;
  t.WaitUntil(t.Equal(t.Result(kTestFlagByte, {Word(kActive)}), t.Const(1u)));
  t.Call(kRampObjectLevel, {Real(kOwnLevel), Real(0.0f), Word(0)});
  t.RecordAll({kRampObjectLevel, kObjectLevel}, ObjectLevelIs(t, kOwnLevel));
}

// A parameter object without zones or a curve, of a level term of its own, handed to the object's
// emitter, and the emitter's level set from it: both go to the emitter in the ambient group, and
// leave the object's own level on the channels and channel 0's level as they were.
void SoundSetApplied(TourScript& t) {
  t.Keep(kChannelLevelBefore, ScriptType::kFloat, t.Result(kChannelLevel, {Word(kChannel)}));
  for (uint16_t w = 0; w < sizeof(StreamRecord264); w = uint16_t(w + 4)) {
    t.Keep(uint16_t(kParams + w), ScriptType::kInt32, t.Const(0u));
  }
  t.Keep(uint16_t(kParams + offsetof(StreamRecord264, f132)), ScriptType::kFloat, t.Const(kTourSoundSetLevelTerm));
  const auto unchanged = [&t] {
    return t.Both(ObjectLevelIs(t, kOwnLevel),
                  t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kChannelLevel, {Word(kChannel)}),
                           t.FloatAt(kChannelLevelBefore)));
  };
  t.Call(kSetSetLevel, {Data(kParams), Real(kEmitterLevel), Real(0.0f), Word(0)});
  t.Record(kSetSetLevel, unchanged());
  t.Call(kApplySet, {Data(kParams)});
  t.Record(kApplySet, unchanged());
  t.Call(kRampObjectLevel, {Real(0.0f), Real(0.0f), Word(0)});
}

}  // namespace tarn::tools::tour
