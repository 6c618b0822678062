/*
 * Gives a voice's output chain its last node, as functions that other code reaches through a class
 * table of guest addresses. The table has to be filled before the first stage is created, because
 * creation initialises and, on failure, deletes the stage through it. A pull works out the level
 * for the block, hands it to the attached source and then passes the request on to that source.
 * The ramp fields link the calls: setting a level, starting a ramp or restoring a state changes
 * what the next pull computes. The hold state decides whether a pull reaches the source at all.
 */
#include "game/sound/output/sound_out_stage.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_stage_table{"sound.out_stage_table"};

TARN_GUEST_FUNCTION(SoundOutOutputStageAddSource);
TARN_GUEST_FUNCTION(SoundOutOutputStageRemoveSource);
TARN_GUEST_FUNCTION(SoundOutOutputStageInit);
TARN_GUEST_FUNCTION(SoundOutOutputStageTime);
TARN_GUEST_FUNCTION(SoundOutOutputStagePull);
TARN_GUEST_FUNCTION(SoundOutOutputStageDestroy);
TARN_GUEST_FUNCTION(SoundOutOutputStageReset);

namespace {

SoundOutOutputStage& Stage(uint32_t stage) { return GuestRef<SoundOutOutputStage>(stage); }

}  // namespace

void SoundOutStageTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_stage_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundOutOutputStageAddSource);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundOutOutputStageRemoveSource);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutOutputStageInit);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundOutOutputStageTime);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutOutputStagePull);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutOutputStageDestroy);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundOutOutputStageReset);
  // A voice asks its stream's last stage whether the data has ended.
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundOutNodeIsEnded);
}
TARN_GUEST_FUNCTION(SoundOutStageTableStaticInit);

// The new address is written to the caller's slot only after the init call has accepted the
// parameter, so on either failure the slot keeps its old content.
int32_t SoundOutOutputStageCreate(uint32_t slot, uint32_t parameter) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundOutOutputStage));
  if (stage == 0) return -1;
  SoundOutObjCtor(stage);
  SoundOutOutputStage& s = Stage(stage);
  s.node.vtable = g_sound_out_stage_table.address();
  s.source = 0;
  s.level_offset = 0;
  s.ramp_remaining = 0;
  s.target_level = 0;
  s.ramp_running = 0;
  s.ramp_level = 0;
  if (SoundOutCallInit(stage, parameter) == 0) {
    SoundOutCallDelete(stage, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = stage;
  return 0;
}

uint32_t SoundOutOutputStageDestroy(uint32_t stage, uint32_t flags) { return SoundOutNodeDelete(stage, flags); }

void SoundOutOutputStageReset(uint32_t stage) {
  // The end of the old data ended the stage; a reset is done before the next data is connected
  // (a loop's next pass, a new stream), which must be heard. A held stage stays held.
  SoundOutOutputStage& s = Stage(stage);
  if (s.node.hold_state == kSoundOutEnded) s.node.hold_state = kSoundOutFlowing;
}

uint32_t SoundOutOutputStageInit(uint32_t stage, uint32_t format) { return SoundOutNodeSetPcm16Format(stage, format); }

// A second source is refused, not swapped in: the attached one must be removed first. A null
// source is refused too, since 0 in the field means that none is attached.
int32_t SoundOutOutputStageAddSource(uint32_t stage, uint32_t source) {
  SoundOutOutputStage& s = Stage(stage);
  if (s.source != 0 || source == 0) return -1;
  s.source = source;
  s.node.source_count = s.node.source_count + 1;
  return 0;
}

// The source is detached but not deleted, so whoever made it still has to dispose of it. Any id
// but 0 answers 0 and changes nothing.
uint32_t SoundOutOutputStageRemoveSource(uint32_t stage, uint32_t id) {
  SoundOutOutputStage& s = Stage(stage);
  if (s.source == 0 || id != 0) return 0;
  s.node.source_count = s.node.source_count - 1;
  s.source = 0;
  return 1;
}

void SoundOutOutputStageSetLevel(uint32_t stage, int32_t level) {
  SoundOutOutputStage& s = Stage(stage);
  s.target_level = level;
  // Stopping the ramp makes the new level apply in full from the next pull; otherwise the old ramp
  // would go on, heading for the new target.
  s.ramp_running = 0;
}

void SoundOutOutputStageRamp(uint32_t stage, int32_t duration, int32_t curve, int32_t target) {
  SoundOutOutputStage& s = Stage(stage);
  // With no duration there is nothing to interpolate, so the target set at the end becomes the
  // level at the next pull.
  if (duration == 0) {
    s.ramp_running = 0;
  } else {
    s.ramp_duration = duration;
    s.ramp_curve = curve;
    // A ramp that interrupts another starts from the last level computed, not from the old target,
    // so the level does not jump. This has to be read before target_level is overwritten below.
    if (s.ramp_running == 0) s.ramp_level = int32_t(s.target_level);
    s.ramp_start = int32_t(s.ramp_level);
    // The remainder is counted in frames, as BlockLevel takes the block's frames off it. With a
    // 16.16 multiply, a duration of 0x8000 at 48000 Hz gives 24000 frames.
    s.ramp_remaining = FixedMul16(duration, int32_t(s.node.format.rate));
    s.ramp_running = 1;
  }
  s.target_level = target;
}

void SoundOutOutputStageGetState(uint32_t stage, uint32_t state) {
  const SoundOutOutputStage& s = Stage(stage);
  GuestRef<SoundOutRampState>(state) = SoundOutRampState{s.ramp_remaining, s.target_level, s.ramp_running, s.ramp_level};
}

// Duration, curve and start level are not in the record, so a ramp restored as running goes on
// with those that the stage already holds.
void SoundOutOutputStageSetState(uint32_t stage, uint32_t state) {
  const SoundOutRampState& r = GuestRef<SoundOutRampState>(state);
  SoundOutOutputStage& s = Stage(stage);
  s.ramp_remaining = int32_t(r.remaining);
  s.target_level = int32_t(r.target_level);
  s.ramp_running = uint32_t(r.running);
  s.ramp_level = int32_t(r.ramp_level);
}

float SoundOutOutputStageTime(uint32_t stage) {
  const uint32_t source = Stage(stage).source;
  return source != 0 ? SoundOutCallTime(source) : SoundTimeToFloat(kSoundFirstSpecialTime);
}

namespace {

// The level of this block: the target, or the ramp's point along its curve (the ramp then moves
// on by the block).
int32_t BlockLevel(SoundOutOutputStage& s, uint32_t frames) {
  if (s.ramp_running == 0) return s.target_level;
  const int32_t total = FixedMul16(s.ramp_duration, int32_t(s.node.format.rate));
  // The ratio is the part of the ramp still to come, with 0x10000 as the whole, so the curve gets
  // its complement as progress. With 18000 of 24000 frames left, the ratio is 0xC000 and the
  // progress 0x4000, a quarter of the way.
  const int32_t r = SoundScaledRatioToInt(s.ramp_remaining, total);
  const int32_t level = SoundCurveInterpolate(int32_t(0x10000 - uint32_t(r)), uint32_t(int32_t(s.ramp_curve)),
                                              s.ramp_start, s.target_level);
  s.ramp_level = level;
  // The subtraction is done in 64 bits because frames is unsigned and may exceed what is left. The
  // ramp stops only below zero: with 512 left and a block of 512 the result is 0, so one more
  // block is computed at full progress before the ramp ends.
  const int64_t left = int64_t(s.ramp_remaining) - int64_t(frames);
  s.ramp_remaining = int32_t(left < INT32_MIN ? INT32_MIN : left);
  if (left < 0) s.ramp_running = 0;
  return level;
}

}  // namespace

int32_t SoundOutOutputStagePull(uint32_t stage, uint32_t request, uint32_t produced, uint32_t) {
  SoundOutOutputStage& s = Stage(stage);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  // A held or ended stage returns before BlockLevel, so its ramp does not advance and resumes
  // where it stopped.
  if (s.node.hold_state == kSoundOutEnded || s.node.hold_state == kSoundOutHeld) {
    out = 0;
    return s.node.hold_state == kSoundOutEnded ? kSoundOutPullEnded : kSoundOutPullHeld;
  }
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  // Without a source the chain plays silence, as a mixer without sources does.
  if (s.source == 0) {
    out = r.frames;
    return kSoundOutPullSilence;
  }
  int32_t level = BlockLevel(s, r.frames);
  // Added as unsigned words, so an overflow wraps instead of being undefined. The offset stays out
  // of ramp_level, so a later ramp does not start with it included.
  if (s.level_offset != 0) level = int32_t(uint32_t(level) + uint32_t(int32_t(s.level_offset)));
  const uint32_t source = s.source;
  // Setting a volume is optional for a source: without that slot it is pulled with no level handed
  // over.
  const uint32_t set_level = SoundOutSlotProbe(source, kSoundOutSlotSetVolume);
  if (set_level != 0) bridge::GuestInvoke<void>(set_level, source, level);
  const int32_t status = SoundOutCallPull(source, request, produced, stage);
  // The end is remembered in the stage, so later pulls answer ended without calling the source
  // until a reset lets the stage flow again.
  if (status == 4 || status == kSoundOutPullEnded) Stage(stage).node.hold_state = kSoundOutEnded;
  return status;
}

}  // namespace tarn::sound
