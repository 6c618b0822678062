// The tour's groups of the sound channel levels set by scripts: the sample's channel 0, whose
// engine object takes a level, set at once and given back; a timed level set at once, held for no
// time and given back by the sound frame's delayed list, which a later tick sees.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kChannelLevel = 1195, kSetLevel = 1196, kSetLevelTimed = 1197;
constexpr uint32_t kChannel = 0;
constexpr uint16_t kLevelBefore = kTourSecondVectorOffset;

Emit LevelIs(TourScript& t, const Emit& level) {
  return t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kChannelLevel, {Word(kChannel)}), level);
}

}  // namespace

void SoundChannelLevels(TourScript& t) {
  t.Keep(kLevelBefore, ScriptType::kFloat, t.Result(kChannelLevel, {Word(kChannel)}));
  t.Call(kSetLevel, {Word(kChannel), Real(0.5f), Real(0.0f), Word(0)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, LevelIs(t, t.Const(0.5f)));
  t.Call(kSetLevel, {Word(kChannel), Pushed(t.FloatAt(kLevelBefore)), Real(0.0f), Word(0)});
  t.Record(kSetLevel, t.Both(t.IntAt(kTourHeldOffset), LevelIs(t, t.FloatAt(kLevelBefore))));
  t.Call(kSetLevelTimed, {Word(kChannel), Real(0.25f), Real(0.0f), Word(0), Real(0.0f), Real(0.0f)});
  t.Record(kSetLevelTimed, LevelIs(t, t.Const(0.25f)));
}

void SoundChannelLevelReturned(TourScript& t) {
  t.WaitUntil(LevelIs(t, t.FloatAt(kLevelBefore)));
  t.Record(kSetLevelTimed, LevelIs(t, t.FloatAt(kLevelBefore)));
  // Stops of the world's own channel would end its sound: the stops are given a channel past the
  // count, and every channel but the one there is (channel 1 is past the count: its level reads 0).
  t.ExpectFloat({kChannelLevel}, kChannelLevel, {Word(kChannel + 1)}, 0.0f, 0.0f);
  t.Call(1198, {Word(0xFF), Real(0.0f), Word(0)});
  t.Call(1199, {Word(kChannel), Real(0.0f), Word(0)});
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The pause, the resume and the sends of the sample's channel 0, which carries an engine object
// for them to act on: paused and resumed in the same tick, its sends cleared and switched off.
// No native reads a channel's pause or its sends back.
void SoundChannelPauseAndSends(TourScript& t) {
  constexpr uint32_t kPause = 1200, kResume = 1202, kClearSends = 1220, kSend = 1221, kSendPair = 1222, kOff = 0;
  t.Call(kPause, {Word(kChannel), Real(0.0f), Word(0)});
  t.Call(kResume, {Word(kChannel), Real(0.0f), Word(0)});
  t.Call(kClearSends, {Word(kChannel)});
  t.Call(kSend, {Word(kChannel), Word(kOff), Real(0.0f)});
  t.Call(kSendPair, {Word(kChannel), Word(kOff), Word(0), Real(0.0f), Real(0.0f), Real(0.0f)});
}

}  // namespace tarn::tools::tour
