/*
 * Builds the pan stage's class table and runs a stage through its life: creation, attaching its
 * one source, storing levels and scaling mono samples. A stage lives at a guest address, so the
 * functions take that address and reach the fields through Pan. Attaching a source gives the stage
 * that source's format and records the frame size that the unity copy later uses. Volume and
 * channel levels are only stored here, while SoundMonoGainCopy reads the working gains, which the
 * constructor sets to unity. Queries are handed on to the source.
 */
#include "game/sound/output/sound_out_pan.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_pan_table{"sound.out_pan_table"};

TARN_GUEST_FUNCTION(SoundOutPanStageAddSource);
TARN_GUEST_FUNCTION(SoundOutPanStageRemoveSource);
TARN_GUEST_FUNCTION(SoundOutPanStageSetFormat);
TARN_GUEST_FUNCTION(SoundOutPanStageSetVolume);
TARN_GUEST_FUNCTION(SoundOutPanStageForward);
TARN_GUEST_FUNCTION(SoundOutPanStageDestroy);
TARN_GUEST_FUNCTION(SoundOutPanStageSetLevels);
TARN_GUEST_FUNCTION(SoundOutPanStageGetLevels);

namespace {

SoundOutPanStage& Pan(uint32_t stage) { return GuestRef<SoundOutPanStage>(stage); }

}  // namespace

// Writes eleven entries and leaves the rest of the table as it was, so a caller can replace chosen
// entries afterwards. The format check, reset and finished entries take the plain node functions.
void SoundOutPanStageFillSlots(SoundOutClassTable& t) {
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundOutPanStageAddSource);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundOutPanStageRemoveSource);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutPanStageSetFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsFormat);
  t.slots[kSoundOutSlotSetVolume] = TARN_GUEST_ADDRESS(SoundOutPanStageSetVolume);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundOutNodeReset);
  t.slots[kSoundOutSlotQuery] = TARN_GUEST_ADDRESS(SoundOutPanStageForward);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutPanStageDestroy);
  t.slots[kSoundOutSlotSetLevels] = TARN_GUEST_ADDRESS(SoundOutPanStageSetLevels);
  t.slots[kSoundOutSlotGetLevels] = TARN_GUEST_ADDRESS(SoundOutPanStageGetLevels);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundOutNodeIsEnded);
}

void SoundOutPanTableStaticInit() { SoundOutPanStageFillSlots(*g_sound_out_pan_table); }
TARN_GUEST_FUNCTION(SoundOutPanTableStaticInit);

int32_t SoundOutPanStageCreate(uint32_t slot, uint32_t parameter) {
  if (SoundChannelGainStageCreate(slot) != 0) return -1;
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  const uint32_t stage = word;
  if (SoundOutCallInit(stage, parameter) == 0) {
    // The stage already exists when its initialisation fails. It is deleted with the free flag and
    // the caller's word is cleared, or the caller would keep the address of a freed stage.
    SoundOutCallDelete(stage, kSoundOutDeleteFree);
    word = 0;
    return -1;
  }
  return 0;
}

void SoundOutPanStageCtor(uint32_t stage) {
  SoundOutObjCtor(stage);
  SoundOutPanStage& p = Pan(stage);
  // Set after the base constructor, so that this class's table is the one left in place.
  p.node.vtable = g_sound_out_pan_table.address();
  p.source = 0;
  p.source_frame_bytes = 0;
  p.own_frame_bytes = 0;
  p.source_channels = 1;
  p.voice_gain = kSoundOutUnitLevel;
  p.working_level[0] = kSoundOutUnitLevel;
  p.working_level[1] = kSoundOutUnitLevel;
  // Unity is 0x4000 because SoundGainSample shifts the product right by 14: 1000 * 16384 >> 14 is
  // 1000 again.
  p.working_gain[0] = kSoundOutUnitGain;
  p.working_gain[1] = kSoundOutUnitGain;
  p.channel_level[0] = kSoundOutUnitLevel;
  p.channel_level[1] = kSoundOutUnitLevel;
}

void SoundOutPanStageDtor(uint32_t stage) {
  // A subclass may have put its own table here; with this one restored first, a call through the
  // table during teardown can no longer reach the subclass.
  Pan(stage).node.vtable = g_sound_out_pan_table.address();
  SoundOutObjInitVtable(stage);
}

uint32_t SoundOutPanStageDestroy(uint32_t stage, uint32_t flags) {
  SoundOutPanStageDtor(stage);
  // The address is still returned after the free, but then only as a value: nothing may be read
  // through it.
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

uint32_t SoundOutPanStageSetFormat(uint32_t stage, uint32_t format) {
  if (SoundOutObjAcceptFormat(stage, format) == 0) return 0;
  SoundOutPanStage& p = Pan(stage);
  // Two bytes for each 16-bit sample, so a stereo format gives 4. A refused format leaves the
  // previous size in place.
  p.own_frame_bytes = 2 * uint32_t(p.node.format.channels);
  return 1;
}

int32_t SoundOutPanStageAddSource(uint32_t stage, uint32_t source) {
  // A second source is refused until the first is removed. The 0 returned on success is also the
  // id that RemoveSource expects.
  if (Pan(stage).source != 0) return -1;
  bridge::GuestStackFrame frame;
  auto format = frame.Local<SoundOutFormat>();
  SoundOutNodeGetFormat(source, format.address());
  // The format is settled before the source is recorded, so a refusal leaves the source word at 0
  // and the count unchanged.
  if (SoundOutCallSetFormat(stage, format.address()) == 0) return -1;
  SoundOutPanStage& p = Pan(stage);
  p.source = source;
  p.source_channels = format->channels;
  p.source_frame_bytes = 2 * uint32_t(format->channels);
  p.node.source_count = p.node.source_count + 1;
  return 0;
}

uint32_t SoundOutPanStageRemoveSource(uint32_t stage, uint32_t id) {
  SoundOutPanStage& p = Pan(stage);
  // Removal only detaches: the source is not deleted, and the channel count and frame size keep
  // their last values until another source is added.
  if (p.source == 0 || id != 0) return 0;
  p.node.source_count = p.node.source_count - 1;
  p.source = 0;
  return 1;
}

uint32_t SoundOutPanStageReplaceSource(uint32_t stage, uint32_t source, uint32_t id) {
  // Read before the removal, which clears the field, so that the old source can be attached again
  // when the new one is refused.
  const uint32_t old = Pan(stage).source;
  if (SoundOutCallRemoveSource(stage, id) == 0) return 0;
  if (SoundOutCallAddSource(stage, source) == -1) {
    SoundOutCallAddSource(stage, old);
    return 0;
  }
  return 1;
}

// The level is converted once, when it is set; the working levels and gains are not touched.
void SoundOutPanStageSetVolume(uint32_t stage, int32_t level) { Pan(stage).voice_gain = SoundLevelConvertInt(level); }

void SoundOutPanStageSetLevels(uint32_t stage, int32_t first, int32_t second) {
  SoundOutPanStage& p = Pan(stage);
  p.channel_level[0] = first;
  p.channel_level[1] = second;
}

void SoundOutPanStageGetLevels(uint32_t stage, uint32_t first, uint32_t second) {
  const SoundOutPanStage& p = Pan(stage);
  GuestRef<be<int32_t>>(first) = int32_t(p.channel_level[0]);
  GuestRef<be<int32_t>>(second) = int32_t(p.channel_level[1]);
}

void SoundOutPanStageGetWorking(uint32_t stage, uint32_t first, uint32_t second) {
  const SoundOutPanStage& p = Pan(stage);
  GuestRef<be<int32_t>>(first) = int32_t(p.working_level[0]);
  GuestRef<be<int32_t>>(second) = int32_t(p.working_level[1]);
}

uint32_t SoundOutPanStageForward(uint32_t stage, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t source = Pan(stage).source;
  if (source == 0) return 0;
  // The target comes from the source's own table and the source takes the stage's place as first
  // argument. An empty entry answers 0, just as a stage without a source does.
  const uint32_t target = SoundOutSlotTarget(source, kSoundOutSlotQuery);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, a, b, c) : 0;
}

void SoundMonoGainCopy(uint32_t stage, uint32_t source, uint32_t destination, uint32_t frames) {
  const SoundOutPanStage& p = Pan(stage);
  // Both gains must be unity for the byte copy, although only the first one scales samples below.
  // Copying a buffer onto itself is skipped.
  if (p.working_gain[0] == kSoundOutUnitGain && p.working_gain[1] == kSoundOutUnitGain) {
    if (source != destination) SoundMemCopy(destination, source, frames * uint32_t(p.source_frame_bytes));
    return;
  }
  const int32_t gain = p.working_gain[0];
  // Each sample is read before its own place is written, so source and destination may be the same
  // buffer. At gain 0x2000 a sample of 1000 becomes 500; at 0x8000 a sample of 20000 would be
  // 40000 and is held at 32767.
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t s = GuestRef<be<int16_t>>(source + 2 * i);
    GuestRef<be<int16_t>>(destination + 2 * i) = SoundGainSample(s, gain);
  }
}

}  // namespace tarn::sound
