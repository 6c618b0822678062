/*
 * Turns a bank's wave entry into a description, opens platform voices from it and runs them
 * through small heap holders. Describing checks the entry against the bank's sizes and clears the
 * data address when it does not fit, which opening then refuses. A created holder pairs the voice
 * with its description, so the description must outlive it. Polling or stopping may free the
 * holder, after which its address must not be used again.
 */
#include "game/sound/output/sound_wave_voice.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_voice_params.h"
#include "game/sound/output/sound_voice_start.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

// The size is compared first so that the subtraction cannot wrap. For a length of 100 and a size
// of 40, offsets 0 to 60 fit and 61 does not; adding offset and size is avoided altogether.
bool Holds(uint32_t length, uint64_t offset, uint64_t size) { return size <= length && offset <= length - size; }

void Report(const char* what, uint32_t id) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound wave {:08X}: {}", id, what);
  SoundSlotFlagSettle(kSoundOutWaveReport);
}

// The XMA format description as far as a voice reads it: the head and up to six stream records.
bool XmaFormatHeld(uint32_t header_base, uint32_t header_bytes, uint32_t offset) {
  // The head must lie inside before its stream count can be read; the second check then covers the
  // records as well.
  if (!Holds(header_bytes, offset, sizeof(SoundOutXmaFormatHead))) return false;
  const SoundOutXmaFormatHead& head = GuestRef<SoundOutXmaFormatHead>(header_base + offset);
  // A larger count is cut to the library's maximum, so the range checked matches the records a
  // voice reads.
  const uint32_t streams = std::min<uint32_t>(head.stream_count, orvix::console::kAudioXmaMaxStreams);
  return Holds(header_bytes, offset, sizeof(SoundOutXmaFormatHead) + uint64_t(streams) * sizeof(SoundOutXmaStreamRecord));
}

}  // namespace

// Fills desc in full even when the wave is refused, apart from the data and format addresses,
// which are then 0. Returns 0 for a refusal, otherwise a value the last line chooses.
uint32_t SoundOutputDescribeWave(uint32_t device, uint32_t entry, uint32_t desc, uint32_t data_base,
                                 uint32_t header_base, uint32_t data_bytes, uint32_t header_bytes) {
  const SoundBankWaveEntry& e = GuestRef<SoundBankWaveEntry>(entry);
  SoundOutWaveDesc& d = GuestRef<SoundOutWaveDesc>(desc);
  SoundOutWaveInfo& info = d.info;
  const uint32_t id = e.id;
  d.h.id = e.id;
  d.h.type = e.kind;
  d.h.level = int32_t(e.word20);
  d.word16 = e.word24;
  info.word0 = e.word32;
  info.register_arg = e.register_arg;
  info.second_voice = e.second_voice;
  info.word12 = e.word52;
  info.split = e.split;
  info.word20 = e.word56;
  info.word24 = e.bytes_a;
  info.word28 = e.frames_a;
  info.word32 = e.word60;
  info.sample_rate = e.sample_rate;
  info.bits = e.bits;
  info.channels = e.channels;
  // Only a report: the wave is still described. Without a device there is nothing to compare with.
  if (device != 0 && e.channels > GuestRef<SoundOutDeviceBase>(device).format.channels)
    Report("more channels than the device has", id);

  const uint32_t streamed = e.streamed;
  const bool split = e.split != 0;
  SoundOutSegmentRecord& seg = info.segment;
  seg.stream = streamed;
  // A streamed wave keeps the address of its stream reference here, a resident one gets its data
  // address further down.
  seg.memory = streamed != 0 ? header_base + e.stream_ref : 0;
  seg.stream_offset = streamed != 0 ? uint32_t(e.data_offset) : 0;
  if (streamed != 0 && !split) Report("a streamed wave without its split sizes", id);
  seg.word12 = e.word80;
  // Summed in 64 bits so that two large parts cannot wrap. 0xFFFFFFFF and 1 give 0x100000000,
  // which no 32-bit data length can hold, instead of 0.
  const uint64_t bytes = split ? uint64_t(e.bytes_a) + e.bytes_b : uint64_t(e.size);
  seg.bytes = uint32_t(bytes);
  seg.frames = e.frames_a + e.frames_b;
  info.word72 = split ? uint32_t(e.word96) : 0;

  bool inside = true;
  info.xma_format = 0;
  // Only a resident wave without split sizes gets an XMA format; the others keep 0 there, which a
  // voice takes to mean PCM.
  if (streamed == 0 && !split) {
    if (XmaFormatHeld(header_base, header_bytes, e.format_offset)) {
      info.xma_format = header_base + e.format_offset;
      if (GuestRef<be<uint16_t>>(info.xma_format) != kSoundOutXmaFormatTag) Report("not an XMA format", id);
    } else {
      // A missing format refuses the whole wave, even if its data fits; playing XMA data as PCM
      // would be noise.
      inside = false;
    }
  }
  if (streamed == 0) {
    seg.memory = data_base + e.data_offset;
    // Keeps an earlier failure of the format check, so both must pass.
    inside = inside && Holds(data_bytes, e.data_offset, bytes);
  } else {
    // The data offset counts into the stream and not into the bank, so the header need only hold
    // the place of the reference. Nothing is lost by assigning, as the format check above runs for
    // resident waves alone.
    inside = Holds(header_bytes, e.stream_ref, 1);
  }
  if (!inside) {
    // Nothing may play from outside the bank's memory: the voices refuse a wave without data.
    seg.memory = 0;
    info.xma_format = 0;
    Report("its data or format lies outside the bank", id);
    return 0;
  }
  // A streamed wave answers with its flag word, a resident one with its data address.
  return streamed != 0 ? streamed : uint32_t(seg.memory);
}

// Length in fixed-point seconds: 48000 frames at a rate of 24000 are 2 seconds, so the result is
// twice kSoundFixedScale.
int32_t SoundOutWaveDuration(uint32_t info) {
  const SoundOutWaveInfo& w = GuestRef<SoundOutWaveInfo>(info);
  const double seconds = double(int32_t(uint32_t(w.segment.frames))) / double(uint32_t(w.sample_rate));
  return math::TruncateToInt32Saturated(seconds * double(kSoundFixedScale));
}

// Writes three words, 12 bytes, in the order bits, channels, rate, which is not their order in the
// description.
void SoundOutWaveFormatGet(uint32_t info, uint32_t out) {
  const SoundOutWaveInfo& w = GuestRef<SoundOutWaveInfo>(info);
  be<uint32_t>* o = &GuestRef<be<uint32_t>>(out);
  o[0] = w.bits;
  o[1] = w.channels;
  o[2] = w.sample_rate;
}

uint32_t SoundOutWaveChannels(uint32_t info) { return GuestRef<SoundOutWaveInfo>(info).channels; }

uint32_t SoundOutWaveFlag(uint32_t info) { return GuestRef<SoundOutWaveInfo>(info).split; }

// Makes a voice that is ready to play but not started. The caller owns the result and must
// finalize it before freeing it; 0 means that nothing is left allocated.
uint32_t SoundOutWaveVoiceOpen(uint32_t info) {
  const SoundOutWaveInfo& w = GuestRef<SoundOutWaveInfo>(info);
  // A streamed wave cannot be played from memory, and an address of 0 is how describing marks a
  // refused wave.
  if (w.segment.stream != 0 || w.segment.memory == 0) return 0;
  const uint32_t channels = w.channels, bits = w.bits;
  // A block of 0 bytes would give a voice that never advances.
  if (channels < 1 || channels > kSoundOutWaveMaxChannels || bits != kSoundOutWaveBits) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound wave voice: {} channels of {} bits refused", channels, bits);
    return 0;
  }
  // Only a single-channel wave can be placed in space: with 2 channels the voice is 2D whatever
  // second_voice says.
  const uint32_t mode_3d = channels == 1 && w.second_voice != 0 ? 1 : 0;
  const uint32_t allocated = SoundHeapAlloc(kSoundOutPlatformVoiceBytes);
  const uint32_t voice = allocated != 0 ? SoundOutPlatformVoiceCtor(allocated) : 0;
  if (voice == 0) {
    // Frees the raw block, because voice is 0 here even when the allocation worked and the
    // constructor gave nothing.
    SoundHeapFree(allocated);
    return 0;
  }
  bridge::GuestStackFrame frame;
  auto pcm = frame.Local<SoundOutPcmWaveFormat>();
  // Filled in for XMA waves too, since the init call takes both descriptions and kind tells them
  // apart.
  SoundOutPcmWaveFormatSet(*pcm, 0, channels, w.sample_rate, bits);
  // A wave without an XMA description is played as the PCM the record describes.
  const uint32_t xma = w.xma_format;
  const uint32_t kind = xma != 0 ? orvix::console::kAudioFormatXma : orvix::console::kAudioFormatPcm;
  bool made = SoundOutPlatformVoiceInit(voice, pcm.address(), xma, w.register_arg, mode_3d, kind, 0) != 0;
  if (made) {
    SoundOutBufferSetData(voice, w.segment.memory, w.segment.bytes);
    // PCM has no loop data to copy, so this step can fail an XMA voice only.
    made = xma == 0 || SoundOutXmaLoopCopy(voice, xma) != 0;
  }
  if (!made) {
    // Finalizing still needs the voice's memory, so it comes before the free.
    SoundOutPlatformVoiceFinalize(voice);
    SoundHeapFree(voice);
    return 0;
  }
  return voice;
}

uint32_t SoundOutWaveVoiceCreate(uint32_t desc, uint32_t settings, uint32_t /*priority*/, uint32_t /*flag*/,
                                 uint32_t description) {
  bridge::GuestStackFrame frame;
  auto copy = frame.Local<SoundPlayParams>();
  *copy = GuestRef<SoundPlayParams>(settings);
  // Allocated before the voice is opened, so that once the voice plays no step is left that could
  // fail and force it to be stopped.
  const uint32_t holder = SoundHeapAlloc(sizeof(SoundOutVoiceHolder));
  if (holder == 0) return kSoundOutVoiceRefused;
  const SoundOutWaveDesc& d = GuestRef<SoundOutWaveDesc>(desc);
  const uint32_t voice = d.h.type == kSoundOutWaveKindVoice
                             ? SoundOutWaveVoiceOpen(desc + uint32_t(offsetof(SoundOutWaveDesc, info)))
                             : 0;
  if (voice == 0) {
    SoundHeapFree(holder);
    return kSoundOutVoiceRefused;
  }
  // A refused play undoes everything in turn: the voice is finalized and freed, then the holder.
  if (SoundOutPlatformVoicePlay(voice, copy.address(), description) == 0) {
    SoundOutPlatformVoiceFinalize(voice);
    SoundHeapFree(voice);
    SoundHeapFree(holder);
    return kSoundOutVoiceRefused;
  }
  // The holder keeps the address of the description, not a copy; updates and the time query read
  // it later.
  GuestRef<SoundOutVoiceHolder>(holder) = SoundOutVoiceHolder{voice, desc};
  return holder;
}

// Applies the change record first, then the settings if the voice still plays. A result of 0 does
// not tell whether the voice ended, and the holder was freed, or only the settings were refused.
uint32_t SoundOutWaveVoiceUpdate(uint32_t holder, uint32_t settings, uint32_t change) {
  bridge::GuestStackFrame frame;
  auto copy = frame.Local<SoundPlayParams>();
  *copy = GuestRef<SoundPlayParams>(settings);
  if (holder == 0) return 0;
  const SoundOutVoiceHolder& h = GuestRef<SoundOutVoiceHolder>(holder);
  const uint32_t voice = h.voice;
  if (voice == 0 || GuestRef<SoundOutWaveDesc>(h.desc).h.type != kSoundOutWaveKindVoice) return 0;
  SoundOutPlatformVoiceApplyChange(voice, change);
  // The poll may free the holder, so from here on only the local voice and the copied settings are
  // used.
  if (SoundOutVoiceHolderPoll(holder) == 0) return 0;
  return SoundOutPlatformVoiceApplyParams(voice, copy.address());
}

// 1 while the voice goes on. Once it has ended, this call gives up the voice, frees the holder and
// returns 0, so a caller must drop the holder's address on 0.
uint32_t SoundOutVoiceHolderPoll(uint32_t holder) {
  if (holder == 0) return 0;
  SoundOutVoiceHolder& h = GuestRef<SoundOutVoiceHolder>(holder);
  const uint32_t voice = h.voice;
  if (voice == 0) return 0;
  if (SoundOutPlatformPoll(voice) != 0) return 1;
  SoundOutVoiceReleaseOrDefer(voice);
  h.voice = 0;
  SoundHeapFree(holder);
  return 0;
}

// When the platform stop answers 0, voice and holder both stay as they are and the holder remains
// valid.
void SoundOutVoiceHolderStop(uint32_t holder) {
  if (holder == 0) return;
  const uint32_t voice = GuestRef<SoundOutVoiceHolder>(holder).voice;
  if (voice == 0 || SoundOutPlatformStop(voice) == 0) return;
  SoundOutVoiceReleaseOrDefer(voice);
  SoundHeapFree(holder);
}

// 0 for a missing holder or voice, otherwise the platform's own answer; the holder is never freed
// here.
uint32_t SoundOutVoiceHolderHold(uint32_t holder) {
  const uint32_t voice = holder != 0 ? uint32_t(GuestRef<SoundOutVoiceHolder>(holder).voice) : 0;
  return voice != 0 ? SoundOutPlatformHold(voice) : 0;
}

uint32_t SoundOutVoiceHolderUnhold(uint32_t holder) {
  const uint32_t voice = holder != 0 ? uint32_t(GuestRef<SoundOutVoiceHolder>(holder).voice) : 0;
  return voice != 0 ? SoundOutPlatformUnhold(voice) : 0;
}

// Divides the frames counted by the wave's own rate, so 24000 at 48000 gives 0.5. The unset marker
// stands for no holder, no voice or a failed query, which keeps these apart from a voice at 0
// seconds.
float SoundOutVoiceHolderSeconds(uint32_t holder) {
  if (holder == 0) return kSoundUnsetMarker;
  const SoundOutVoiceHolder& h = GuestRef<SoundOutVoiceHolder>(holder);
  if (h.voice == 0) return kSoundUnsetMarker;
  bridge::GuestStackFrame frame;
  auto count = frame.Local<be<uint32_t>>();
  if (SoundOutPlatformQueryCount(h.voice, count.address()) == 0) return kSoundUnsetMarker;
  const uint32_t rate = GuestRef<SoundOutWaveDesc>(h.desc).info.sample_rate;
  return float(uint32_t(*count)) / float(rate);
}

// Brings the flag word down to 0 or 1, as the bank may hold any non-zero value.
uint32_t SoundOutWaveIsStreamed(uint32_t desc) {
  return GuestRef<SoundOutWaveDesc>(desc).info.segment.stream != 0 ? 1 : 0;
}

}  // namespace tarn::sound
