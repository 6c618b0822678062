/*
 * Decodes little-endian 16-bit PCM by pulling raw bytes from an input and swapping them where they
 * land. Create builds the stage on the sound heap and initialises it through its class table, so
 * the table must have been filled by then. Accepting a format sets channel_shift, and SetPosition,
 * GetTime and Read share that shift to convert between frames and bytes. Read moves the hold state
 * to ended when the input runs out; later reads and time queries answer from that state without
 * asking the input.
 */
#include "game/sound/voices/sound_pcm_stage.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_pcm16le_stage_table{"sound.pcm16le_stage_table"};

TARN_GUEST_FUNCTION(SoundPcm16LeStageConnect);
TARN_GUEST_FUNCTION(SoundPcm16LeStageReconnect);
TARN_GUEST_FUNCTION(SoundPcm16LeStageDisconnect);
TARN_GUEST_FUNCTION(SoundPcm16LeStageAcceptsFormat);
TARN_GUEST_FUNCTION(SoundPcm16LeStageSetPosition);
TARN_GUEST_FUNCTION(SoundPcm16LeStageGetTime);
TARN_GUEST_FUNCTION(SoundPcm16LeStageRead);
TARN_GUEST_FUNCTION(SoundPcm16LeStageDestroy);

void SoundPcm16LeStageTableStaticInit() {
  SoundOutClassTable& t = *g_sound_pcm16le_stage_table;
  // The copy overwrites the whole table, so it has to come before the assignments; slots not
  // assigned below keep the codec stage's routines.
  t = *g_sound_codec_stage_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundPcm16LeStageConnect);
  t.slots[kSoundOutSlotReconnect] = TARN_GUEST_ADDRESS(SoundPcm16LeStageReconnect);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundPcm16LeStageDisconnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundPcm16LeStageAcceptsFormat);
  t.slots[kSoundOutSlotSetPosition] = TARN_GUEST_ADDRESS(SoundPcm16LeStageSetPosition);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundPcm16LeStageGetTime);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundPcm16LeStageRead);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundPcm16LeStageDestroy);
}
TARN_GUEST_FUNCTION(SoundPcm16LeStageTableStaticInit);

namespace {

SoundPcm16LeStage& Stage(uint32_t stage) { return GuestRef<SoundPcm16LeStage>(stage); }
uint32_t InputWord(uint32_t stage) { return stage + uint32_t(offsetof(SoundPcm16LeStage, input)); }

}  // namespace

int32_t SoundPcm16LeStageCreate(uint32_t slot, uint32_t argument, uint32_t description_slot) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundPcm16LeStage));
  if (stage == 0) return -1;
  SoundCodecStageCtor(stage);
  SoundPcm16LeStage& s = Stage(stage);
  s.base.node.vtable = g_sound_pcm16le_stage_table.address();
  s.input = 0;
  s.byte_request = SoundByteRequest{0, 0};
  // Read's range check fails on a shift of 0, so no bytes are asked for until a format has been
  // accepted.
  s.channel_shift = 0;
  s.base.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
  s.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  // A stage whose Init refuses is destroyed and freed here, as the caller has not been given its
  // address.
  if (SoundOutCallInit(stage, argument) == 0) {
    SoundOutCallDelete(stage, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = stage;
  return 0;
}

int32_t SoundPcm16LeStageConnect(uint32_t stage, uint32_t input) { return SoundStageConnectInput(stage, InputWord(stage), input); }

uint32_t SoundPcm16LeStageDisconnect(uint32_t stage, uint32_t) { return SoundStageDisconnectInput(stage, InputWord(stage)); }

uint32_t SoundPcm16LeStageAcceptsFormat(uint32_t stage, uint32_t format) {
  const uint32_t r = SoundOutObjAcceptFormat(stage, format);
  if (r == 0) return 0;
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  if (f.bits != kSoundOutSampleBits16) return 0;
  // The channel count serves as the shift because samples are two bytes: 1 << 1 = 2 bytes a frame
  // for mono, 1 << 2 = 4 for stereo. Three channels would give 8 instead of 6, so Read takes no
  // shift above 2.
  Stage(stage).channel_shift = f.channels;
  return r;
}

uint32_t SoundPcm16LeStageReconnect(uint32_t stage, uint32_t new_input, uint32_t flag) {
  // Read before the removal, so that the old input can be attached again if the new one is
  // refused. The answer is 0 in that case too.
  const uint32_t old_input = Stage(stage).input;
  if (SoundOutCallRemoveSource(stage, flag) == 0) return 0;
  if (SoundOutCallAddSource(stage, new_input) == -1) {
    SoundOutCallAddSource(stage, old_input);
    return 0;
  }
  return 1;
}

void SoundPcm16LeStageSetPosition(uint32_t stage, uint32_t time) {
  const SoundPcm16LeStage& s = Stage(stage);
  // At 44100 Hz, 1.5 seconds (0x18000) is frame 66150; in stereo that is byte 264600. Shifting
  // whole frames keeps the input on a frame boundary.
  const uint32_t frames = uint32_t(FixedMul16(int32_t(time), int32_t(uint32_t(s.base.node.format.rate))));
  SoundOutCallSetPosition(s.input, frames << s.channel_shift);
}

float SoundPcm16LeStageGetTime(uint32_t stage) {
  const SoundPcm16LeStage& s = Stage(stage);
  if (s.base.node.hold_state == kSoundOutEnded) return kSoundEndMarker;
  const int32_t p = SoundOutCallGetPosition(s.input, stage);
  // A negative position is a code and not a byte count, so it is passed on unscaled.
  if (p < 0) return float(p);
  return float(uint32_t(p) >> s.channel_shift) / float(uint32_t(s.base.node.format.rate));
}

int32_t SoundPcm16LeStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t) {
  SoundPcm16LeStage& s = Stage(stage);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(frames_out);
  const uint32_t state = s.base.node.hold_state;
  if (state != kSoundOutFlowing) {
    produced = 0;
    return state == kSoundOutHeld ? kSoundOutPullHeld : state == kSoundOutEnded ? kSoundOutPullEnded : kSoundOutPullError;
  }
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t shift = s.channel_shift;
  // The last test keeps frames << shift within 32 bits: in stereo the largest request is
  // 0x3FFFFFFF frames.
  if (s.input == 0 || shift < 1 || shift > 2 || r.frames > (UINT32_MAX >> shift)) {
    produced = 0;
    return kSoundOutPullError;
  }
  s.byte_request = SoundByteRequest{r.frames << shift, r.destination};
  // The input's byte count lands in the same word that then carries the frames.
  const int32_t result = SoundOutCallReadBytes(s.input, stage + uint32_t(offsetof(SoundPcm16LeStage, byte_request)), frames_out, stage);
  // An input that claims more than it was asked for is held to the request: no byte past the
  // caller's buffer is touched.
  const uint32_t got = std::min<uint32_t>(produced, r.frames << shift);
  // A trailing partial frame is dropped: 1023 stereo bytes count as 255 frames, and the last 3
  // bytes are neither reported nor swapped.
  const uint32_t frames = got >> shift;
  produced = frames;
  const uint32_t samples = frames << (shift - 1);
  for (uint32_t i = 0; i < samples; ++i) {
    uint16_t& w = GuestRef<uint16_t>(r.destination + 2 * i);
    // The word is a plain uint16_t, so this exchanges its two bytes whatever the host's order: 34
    // 12 becomes 12 34.
    w = uint16_t((w >> 8) | (w << 8));
  }
  // The frames that came with the end are still delivered by this call; the next Read reports the
  // end.
  if (result == kSoundSourceEndOfData) s.base.node.hold_state = kSoundOutEnded;
  return result;
}

uint32_t SoundPcm16LeStageDestroy(uint32_t stage, uint32_t flags) {
  Stage(stage).base.node.vtable = g_sound_pcm16le_stage_table.address();
  SoundCodecStageDtor(stage);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

}  // namespace tarn::sound
