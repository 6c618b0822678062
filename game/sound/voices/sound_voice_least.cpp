#include "game/sound/voices/sound_voice_least.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_items.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_node.h"

namespace tarn::sound {

using core::GuestRef;
using orvix::console::GuestMemcpy;
using orvix::console::GuestMemset;

uint32_t SoundOutObjAcceptFormat(uint32_t stage, uint32_t format) {
  if (SoundOutCallIsFormatSupported(stage, format) == 0) return 0;
  GuestRef<SoundOutNode>(stage).format = GuestRef<SoundOutFormat>(format);
  return 1;
}
TARN_GUEST_FUNCTION(SoundOutObjAcceptFormat);

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_pcm_table{"sound.voice_pcm_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_pcm_source_table{"sound.voice_pcm_source_table"};
bridge::PlacedGuestGlobal<SoundDecoderDescription> g_sound_decoder_description{"sound.decoder_description"};

TARN_GUEST_FUNCTION(SoundVoicePcmDelete);
TARN_GUEST_FUNCTION(SoundVoicePcmIsFormatSupported);
TARN_GUEST_FUNCTION(SoundVoicePcmGetSource);
TARN_GUEST_FUNCTION(SoundVoicePcmSourceIsFormatSupported);
TARN_GUEST_FUNCTION(SoundVoicePcmSourceFinished);
TARN_GUEST_FUNCTION(SoundVoicePcmSourcePull);
TARN_GUEST_FUNCTION(SoundVoicePcmSourceDelete);

// One decoder stream of 2 KB, enough for one XMA packet.
inline constexpr uint32_t kSoundDecoderBufferBytes = 2048;

void SoundVoicePcmTablesStaticInit() {
  SoundOutClassTable& v = *g_sound_voice_pcm_table;
  v.slots[kSoundOutVoiceSlotDelete] = TARN_GUEST_ADDRESS(SoundVoicePcmDelete);
  v.slots[kSoundOutVoiceSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundVoicePcmIsFormatSupported);
  v.slots[kSoundOutVoiceSlotGetSource] = TARN_GUEST_ADDRESS(SoundVoicePcmGetSource);
  SoundOutClassTable& s = *g_sound_voice_pcm_source_table;
  s.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundVoicePcmSourceIsFormatSupported);
  s.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundVoicePcmSourceFinished);
  s.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundVoicePcmSourcePull);
  s.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundVoicePcmSourceDelete);
  *g_sound_decoder_description = SoundDecoderDescription{1, kSoundDecoderBufferBytes};
}
TARN_GUEST_FUNCTION(SoundVoicePcmTablesStaticInit);

namespace {

bool IsPcm16MonoOrStereo(const SoundOutFormat& f) {
  return f.code == kSoundOutFormatPcm16 && f.bits == kSoundOutSampleBits16 && (f.channels == 1 || f.channels == 2);
}

// Bytes per frame of the voice's format (2 or 4).
uint32_t FrameBytes(const SoundOutFormat& f) { return uint32_t(f.channels) * 2; }

// The frames the segment can give: its frame count, held to what its bytes hold.
uint32_t SegmentFrames(const SoundOutSegmentRecord& r, const SoundOutFormat& f) {
  return std::min<uint32_t>(r.frames, r.bytes / FrameBytes(f));
}

// Makes a memory-PCM voice playing a copy of the record at segment (none: an empty segment).
int32_t CreatePcmVoice(const char* creator, uint32_t voice_slot, uint32_t segment, uint32_t format,
                       uint32_t node_slot) {
  const SoundOutFormat* f = core::GuestRecordOrNull<SoundOutFormat>(format);
  if (f == nullptr || !IsPcm16MonoOrStereo(*f)) {
    ORVIX_LOG_WARN(orvix::log::core(), "{}: the voice plays 16-bit PCM of one or two channels only", creator);
    return -1;
  }
  SoundOutSegmentRecord record{};
  if (segment != 0) {
    const SoundOutSegmentRecord* r = core::GuestRecordOrNull<SoundOutSegmentRecord>(segment);
    if (r == nullptr) return -1;
    record = *r;
  }
  if (record.stream != 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "{}: segments read from a stream are not played", creator);
    return -1;
  }
  const uint64_t bytes = uint64_t{SegmentFrames(record, *f)} * FrameBytes(*f);
  if (bytes != 0 && !orvix::console::GuestRangeInMemory(creator, record.memory, bytes)) return -1;
  const uint32_t v = SoundHeapAlloc(sizeof(SoundVoicePcmVoice));
  if (v == 0) return -1;
  SoundOutSegmentVoiceCtor(v, 1);
  SoundVoicePcmVoice& voice = GuestRef<SoundVoicePcmVoice>(v);
  voice.voice.base.vtable = g_sound_voice_pcm_table.address();
  voice.voice.base.format = *f;
  const be<uint32_t>* node = core::GuestRecordOrNull<be<uint32_t>>(node_slot);
  voice.voice.base.sound_ref = node == nullptr ? 0u : uint32_t(*node);
  voice.segment = record;
  const uint32_t source = core::GuestFieldAddress<SoundVoicePcmVoice>(v, voice.source);
  SoundOutObjCtor(source);
  voice.source.node.vtable = g_sound_voice_pcm_source_table.address();
  voice.source.node.format = *f;
  voice.source.position = 0;
  voice.source.voice = v;
  GuestRef<be<uint32_t>>(voice_slot) = v;
  return 0;
}

}  // namespace

int32_t SoundVoiceCreateType6(uint32_t voice_slot, uint32_t segment, uint32_t format, uint32_t node_slot,
                              uint32_t) {
  return CreatePcmVoice("SoundVoiceCreateType6", voice_slot, segment, format, node_slot);
}

uint32_t SoundVoicePcmDelete(uint32_t voice, uint32_t flags) {
  SoundVoicePcmVoice& v = GuestRef<SoundVoicePcmVoice>(voice);
  SoundOutObjInitVtable(core::GuestFieldAddress<SoundVoicePcmVoice>(voice, v.source));
  return SoundOutSegmentVoiceDelete(voice, flags);
}

uint32_t SoundVoicePcmIsFormatSupported(uint32_t, uint32_t format) {
  const SoundOutFormat* f = core::GuestRecordOrNull<SoundOutFormat>(format);
  return f != nullptr && IsPcm16MonoOrStereo(*f) ? 1 : 0;
}

uint32_t SoundVoicePcmGetSource(uint32_t voice, uint32_t index) {
  if (index != 0) return 0;
  return core::GuestFieldAddress<SoundVoicePcmVoice>(voice, GuestRef<SoundVoicePcmVoice>(voice).source);
}

uint32_t SoundVoicePcmSourceIsFormatSupported(uint32_t source, uint32_t format) {
  return SoundVoicePcmIsFormatSupported(GuestRef<SoundVoicePcmSource>(source).voice, format);
}

uint32_t SoundVoicePcmSourceFinished(uint32_t source) {
  const SoundVoicePcmSource& s = GuestRef<SoundVoicePcmSource>(source);
  const SoundVoicePcmVoice& v = GuestRef<SoundVoicePcmVoice>(s.voice);
  return s.position >= SegmentFrames(v.segment, v.voice.base.format) ? 1 : 0;
}

int32_t SoundVoicePcmSourcePull(uint32_t source, uint32_t request, uint32_t produced, uint32_t) {
  SoundVoicePcmSource& s = GuestRef<SoundVoicePcmSource>(source);
  const SoundVoicePcmVoice& v = GuestRef<SoundVoicePcmVoice>(s.voice);
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  if (s.node.hold_state == kSoundOutHeld) {
    out = 0;
    return kSoundOutPullHeld;
  }
  const uint32_t total = SegmentFrames(v.segment, v.voice.base.format);
  const uint32_t left = total - std::min<uint32_t>(s.position, total);
  const uint32_t frames = std::min<uint32_t>(left, r.frames);
  const uint32_t frame_bytes = FrameBytes(v.voice.base.format);
  if (!orvix::console::GuestRangeInMemory("SoundVoicePcmSourcePull", r.destination,
                                          uint64_t{r.frames} * frame_bytes, orvix::memory::kProtectWrite)) {
    out = 0;
    return kSoundOutPullError;
  }
  // The data is big-endian 16-bit already, as the graph carries it. The segment's address comes from
  // the bank's data and may overlap the destination.
  if (frames != 0) orvix::console::GuestMemmove(r.destination, v.segment.memory + s.position * frame_bytes, frames * frame_bytes);
  if (frames < r.frames) GuestMemset(r.destination + frames * frame_bytes, 0, (r.frames - frames) * frame_bytes);
  s.position = s.position + frames;
  out = frames;
  return frames < r.frames ? kSoundOutPullEnded : kSoundOutPullData;
}

uint32_t SoundVoicePcmSourceDelete(uint32_t source, uint32_t) {
  // The source lives inside its voice, which frees them both.
  SoundOutObjInitVtable(source);
  return source;
}

void SoundDecoderCtxInit(uint32_t context) { GuestMemset(context, 0, sizeof(SoundDecoderCtx)); }

int32_t SoundDecoderCtxOpen(uint32_t context, uint32_t description, uint32_t) {
  SoundDecoderCtx& c = GuestRef<SoundDecoderCtx>(context);
  if (c.streams != 0) return 0;
  const SoundDecoderDescription* d = core::GuestRecordOrNull<SoundDecoderDescription>(description);
  if (d == nullptr || d->stream_count == 0 || d->stream_count > kSoundDecoderMaxStreams) return -1;
  const uint32_t count = d->stream_count;
  const uint32_t block = SoundHeapAlloc(count * uint32_t(sizeof(SoundDecoderStream)));
  if (block == 0) return -1;
  GuestMemset(block, 0, count * uint32_t(sizeof(SoundDecoderStream)));
  c.streams = block;
  c.stream_count = uint8_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    SoundDecoderStream& e = GuestRef<SoundDecoderStream>(block + i * uint32_t(sizeof(SoundDecoderStream)));
    e.buffer = SoundHeapAlloc(d->buffer_bytes);
    if (e.buffer == 0) {
      SoundDecoderCtxRelease(context);
      return -1;
    }
    e.bytes = d->buffer_bytes;
  }
  return 0;
}

uint32_t SoundDecoderCtxHandle(uint32_t context) { return GuestRef<SoundDecoderCtx>(context).streams; }

void SoundDecoderCtxRelease(uint32_t context) {
  SoundDecoderCtx& c = GuestRef<SoundDecoderCtx>(context);
  if (c.streams == 0) return;
  for (uint32_t i = 0; i < c.stream_count; ++i) {
    const uint32_t buffer = GuestRef<SoundDecoderStream>(c.streams + i * uint32_t(sizeof(SoundDecoderStream))).buffer;
    if (buffer != 0) SoundHeapFree(buffer);
  }
  SoundHeapFree(c.streams);
  c.streams = 0;
  c.stream_count = 0;
}

// A description without a source node.
uint32_t SoundVoiceApplyStartupSettings() { return 1; }

}  // namespace tarn::sound
