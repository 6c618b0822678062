/*
 * Decodes an IMA ADPCM byte stream into 16-bit big-endian samples for whoever pulls from the
 * voice. The stream holds a header that seeds the decoder states, a lead-in of plain 16-bit
 * samples, then 4-bit codes; the header may add one tail sample. A format must be accepted and an
 * input connected before a read, which works out the bytes a request needs, fetches them and goes
 * through these parts in turn. Bytes from a short delivery, a spare mono sample and an unfinished
 * end are kept in the voice between calls.
 */
#include "game/sound/voices/sound_ima_adpcm.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/title_routines.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_adpcm_voice_table{"sound.adpcm_voice_table"};

TARN_GUEST_FUNCTION(SoundAdpcmVoiceConnect);
TARN_GUEST_FUNCTION(SoundAdpcmVoiceDisconnect);
TARN_GUEST_FUNCTION(SoundAdpcmVoiceAcceptsFormat);
TARN_GUEST_FUNCTION(SoundAdpcmVoiceGetTime);
TARN_GUEST_FUNCTION(SoundAdpcmVoiceRead);
TARN_GUEST_FUNCTION(SoundAdpcmVoiceReset);
TARN_GUEST_FUNCTION(SoundAdpcmVoiceDestroy);

// Copies the codec stage's whole table and then replaces seven slots, so that table has to be
// filled before this runs.
void SoundAdpcmVoiceTableStaticInit() {
  SoundOutClassTable& t = *g_sound_adpcm_voice_table;
  t = *g_sound_codec_stage_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundAdpcmVoiceConnect);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundAdpcmVoiceDisconnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundAdpcmVoiceAcceptsFormat);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundAdpcmVoiceGetTime);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundAdpcmVoiceRead);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundAdpcmVoiceReset);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundAdpcmVoiceDestroy);
}
TARN_GUEST_FUNCTION(SoundAdpcmVoiceTableStaticInit);

namespace {

// Report levels of a refused header and of a missing read buffer.
constexpr uint32_t kImaHeaderReport = 8;
constexpr uint32_t kImaBufferReport = 10;

SoundAdpcmVoice& Voice(uint32_t voice) { return GuestRef<SoundAdpcmVoice>(voice); }
uint32_t InputWord(uint32_t voice) { return voice + uint32_t(offsetof(SoundAdpcmVoice, input)); }

int8_t ClampStepIndex(int32_t i) { return int8_t(std::clamp<int32_t>(i, 0, kSoundImaMaxStepIndex)); }

void DebugReport(uint32_t) { orvix::console::GuestEmptyFunction(); }

int16_t FromLittle(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

void PutSample(uint32_t out, uint32_t index, int16_t sample) { GuestRef<be<int16_t>>(out + 2 * index) = sample; }

// The tail is one sample; a stereo frame takes it in both channels rather than leave one stale.
void PutTailFrame(uint32_t out, uint32_t frame, uint32_t channels, int16_t tail) {
  for (uint32_t c = 0; c < channels; ++c) PutSample(out, frame * channels + c, tail);
}

// The header's bytes (little-endian fields) into the voice's copy; 0 when the stream is not one
// this voice plays.
bool TakeHeader(SoundAdpcmVoice& v, const uint8_t* p) {
  // The raw copy comes first, because the assignments after it overwrite four little-endian 16-bit
  // fields with their decoded values.
  SoundImaStreamHeader& h = v.header;
  std::copy(p, p + kSoundImaHeaderBytes, reinterpret_cast<uint8_t*>(&h));
  h.word14 = uint16_t(FromLittle(p + 14));
  h.predictor0 = FromLittle(p + 16);
  h.predictor1 = FromLittle(p + 20);
  h.tail = FromLittle(p + 26);
  if (h.kind != kSoundImaHeaderKind || h.stereo != uint32_t(v.stereo)) return false;
  // The step indices are bytes of the stream: held to the table.
  v.channel_state[0] = SoundImaChannelState{h.predictor0, ClampStepIndex(h.index0), 0};
  v.channel_state[1] = SoundImaChannelState{h.predictor1, ClampStepIndex(h.index1), 0};
  v.header_read = 1;
  return true;
}

}  // namespace

// The step comes from the index before it is moved; the moved index serves the next code. Bits 0
// to 2 give the size and bit 3 the sign: with a step of 16, code 3 adds (7 * 16) >> 3 = 14 and
// code 11 subtracts 14. The clamped sample becomes the predictor, so an overshoot is not carried
// into later samples.
int16_t SoundImaDecodeCode(SoundImaChannelState& state, uint32_t code) {
  const int32_t index = std::clamp<int32_t>(state.step_index, 0, kSoundImaMaxStepIndex);
  const int32_t step = kImaStepTable[index];
  state.step_index = ClampStepIndex(index + kImaIndexTable[code & 15]);
  const int32_t diff = (int32_t(2 * (code & 7) + 1) * step) >> 3;
  const int32_t p = int32_t(int16_t(state.predictor)) + ((code & 8) != 0 ? -diff : diff);
  const int16_t sample = int16_t(std::clamp<int32_t>(p, -32768, 32767));
  state.predictor = sample;
  return sample;
}

// A stereo byte is one frame, channel 0 in the high four bits; a mono byte is two frames, high
// bits first, so mono frame 5 is the low half of byte 2. The states are worked on as local copies
// and written back at the end, which lets the next call carry on from there.
void SoundImaDecodeBlock(uint32_t codes, uint32_t output, uint32_t frames, uint32_t stereo, uint32_t states) {
  SoundImaChannelState s[2] = {GuestRef<SoundImaChannelState>(states),
                               GuestRef<SoundImaChannelState>(states + sizeof(SoundImaChannelState))};
  if (stereo != 0) {
    for (uint32_t f = 0; f < frames; ++f) {
      const uint8_t b = GuestRef<uint8_t>(codes + f);
      PutSample(output, 2 * f, SoundImaDecodeCode(s[0], b >> 4));
      PutSample(output, 2 * f + 1, SoundImaDecodeCode(s[1], b & 15));
    }
  } else {
    for (uint32_t f = 0; f < frames; ++f) {
      const uint8_t b = GuestRef<uint8_t>(codes + f / 2);
      PutSample(output, f, SoundImaDecodeCode(s[0], (f & 1) == 0 ? b >> 4 : b & 15));
    }
  }
  GuestRef<SoundImaChannelState>(states) = s[0];
  GuestRef<SoundImaChannelState>(states + sizeof(SoundImaChannelState)) = s[1];
}

// The fields are set before the initialise call, so that a failure there can go through the normal
// delete with buffer at 0. The buffer comes after that call because its size depends on the
// channel count. slot is written on success alone.
int32_t SoundAdpcmVoiceCreate(uint32_t slot, uint32_t argument, uint32_t description_slot) {
  const uint32_t voice = SoundHeapAlloc(sizeof(SoundAdpcmVoice));
  if (voice == 0) return -1;
  SoundCodecStageCtor(voice);
  SoundAdpcmVoice& v = Voice(voice);
  v.base.node.vtable = g_sound_adpcm_voice_table.address();
  v.base.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
  v.input = 0;
  v.channels = 0;
  v.frames_delivered = 0;
  v.buffer_capacity = 0;
  v.buffer = 0;
  v.channel_state[0] = v.channel_state[1] = SoundImaChannelState{0, 0, 0};
  v.stereo = 0;
  v.end_pending = 0;
  v.pending_valid = 0;
  v.header_read = 0;
  v.held_bytes = 0;
  v.lead_in_left = kSoundImaLeadInFrames;
  v.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  if (SoundOutCallInit(voice, argument) == 0 || SoundAdpcmVoiceAllocateBuffer(voice) != 1) {
    SoundOutCallDelete(voice, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = voice;
  return 0;
}

uint32_t SoundAdpcmVoiceAllocateBuffer(uint32_t voice) {
  SoundAdpcmVoice& v = Voice(voice);
  // Room for the codes of 1024 frames: 512 bytes for mono, 1024 for stereo. SoundAdpcmVoiceRead
  // grows it for larger requests.
  v.buffer_capacity = (1024u << v.channels) / 4;
  v.buffer = SoundHeapAlloc(v.buffer_capacity);
  return v.buffer != 0 ? 1 : 0;
}

int32_t SoundAdpcmVoiceConnect(uint32_t voice, uint32_t input) { return SoundStageConnectInput(voice, InputWord(voice), input); }

uint32_t SoundAdpcmVoiceDisconnect(uint32_t voice, uint32_t) { return SoundStageDisconnectInput(voice, InputWord(voice)); }

// The base check runs first and its result is returned on success. A channel count other than 1
// sets stereo; SoundAdpcmVoiceRead refuses counts above 2.
uint32_t SoundAdpcmVoiceAcceptsFormat(uint32_t voice, uint32_t format) {
  const uint32_t r = SoundOutObjAcceptFormat(voice, format);
  if (r == 0) return 0;
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  if (f.bits != kSoundOutSampleBits16) return 0;
  SoundAdpcmVoice& v = Voice(voice);
  v.channels = f.channels;
  v.stereo = f.channels != 1 ? 1 : 0;
  return r;
}

float SoundAdpcmVoiceGetTime(uint32_t voice) {
  const SoundAdpcmVoice& v = Voice(voice);
  if (v.base.node.hold_state == kSoundOutEnded) return kSoundEndMarker;
  return float(uint32_t(v.frames_delivered)) / float(uint32_t(v.base.node.format.rate));
}

// The read buffer and its capacity are kept for reuse. Channels and input go to 0, so a format has
// to be accepted and an input connected again, or the next read for frames ends the voice with an
// error.
void SoundAdpcmVoiceReset(uint32_t voice) {
  SoundAdpcmVoice& v = Voice(voice);
  v.base.node.hold_state = 0;
  v.input = 0;
  v.base.node.source_count = 0;
  v.channels = 0;
  v.frames_delivered = 0;
  v.end_pending = 0;
  v.pending_valid = 0;
  v.header_read = 0;
  v.held_bytes = 0;
  v.lead_in_left = kSoundImaLeadInFrames;
}

int32_t SoundAdpcmVoiceRead(uint32_t voice, uint32_t request, uint32_t frames_out, uint32_t) {
  SoundAdpcmVoice& v = Voice(voice);
  be<uint32_t>& produced_word = GuestRef<be<uint32_t>>(frames_out);
  produced_word = 0;
  const uint32_t state = v.base.node.hold_state;
  if (state == kSoundOutEnded) return kSoundOutPullEnded;
  if (state == kSoundOutHeld) return kSoundOutPullHeld;
  if (state != kSoundOutFlowing) return kSoundOutPullError;
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t frames = r.frames;
  if (frames == 0) return kSoundOutPullData;
  uint32_t out = r.destination;
  uint32_t delivered = 0;
  // The header copy describes this stream only once header_read is set, so the flag is tested
  // first.
  const bool has_tail = v.header_read != 0 && v.header.has_tail == 1;

  // The input has ended, but samples were left over. The spare mono sample goes out first, then
  // the tail: with both left and requests of one frame, the first call gives the spare sample and
  // returns as ordinary data, and the second gives the tail and ends the voice.
  if (v.end_pending != 0) {
    if (v.pending_valid != 0) {
      PutSample(out, delivered++, v.pending_sample);
      v.pending_valid = 0;
    }
    if (has_tail) {
      if (frames < delivered + 1) {
        produced_word = delivered;
        return kSoundOutPullData;
      }
      PutTailFrame(out, delivered++, v.channels, v.header.tail);
    }
    produced_word = delivered;
    v.end_pending = 0;
    v.base.node.hold_state = kSoundOutEnded;
    return kSoundSourceEndOfData;
  }

  const uint32_t channels = v.channels;
  if (channels < 1 || channels > 2 || v.input == 0) {
    v.base.node.hold_state = kSoundOutEnded;
    return kSoundOutPullError;
  }
  const uint32_t pend = v.pending_valid != 0 ? 1 : 0;
  const uint32_t lead_in_left = v.lead_in_left;
  // Frames that have to come from codes, after the spare sample and what is left of the lead-in.
  // Comparing first keeps the unsigned subtraction from wrapping.
  uint64_t k = uint64_t(frames) > uint64_t(lead_in_left) + pend ? uint64_t(frames) - lead_in_left - pend : 0;
  // Mono codes come two to a byte, so an odd count is rounded up: 101 frames need 102 codes, 51
  // bytes, and the last sample is kept. The next request for 101 then needs 100 codes, 50 bytes.
  const bool odd_extra = channels == 1 && (k & 1) != 0;
  if (odd_extra) k += 1;
  const uint64_t code_bytes = (k << channels) / 4;
  const uint32_t lead_frames = std::min(frames, lead_in_left);
  const uint32_t lead_bytes = lead_frames << channels;
  const uint32_t header_bytes = v.header_read == 0 ? kSoundImaHeaderBytes : 0;
  const uint64_t total = uint64_t(header_bytes) + lead_bytes + code_bytes;
  const uint32_t held = std::min<uint32_t>(v.held_bytes, uint32_t(std::min<uint64_t>(total, v.buffer_capacity)));

  if (total > UINT32_MAX) {
    DebugReport(kImaBufferReport);
    v.base.node.hold_state = kSoundOutEnded;
    return kSoundOutPullError;
  }
  if (v.buffer_capacity < total) {
    v.buffer = SoundHeapRealloc(v.buffer, uint32_t(total));
    v.buffer_capacity = v.buffer != 0 ? uint32_t(total) : 0;
  }
  if (v.buffer == 0) {
    DebugReport(kImaBufferReport);
    v.base.node.hold_state = kSoundOutEnded;
    return kSoundOutPullError;
  }

  int32_t status = kSoundOutPullData;
  uint32_t avail = held;
  if (total > held) {
    // Bytes kept from a short delivery stay at the buffer's start; the rest comes after them.
    v.byte_request = SoundByteRequest{uint32_t(total) - held, v.buffer + held};
    v.bytes_got = 0;
    status = SoundOutCallReadBytes(v.input, voice + uint32_t(offsetof(SoundAdpcmVoice, byte_request)),
                                   voice + uint32_t(offsetof(SoundAdpcmVoice, bytes_got)), voice);
    // An input that claims more than it was asked for is held to the request.
    avail += std::min<uint32_t>(v.bytes_got, uint32_t(total) - held);
  }
  // Returned before held_bytes is cleared, so bytes already held are still there for the next
  // call.
  if (status == kSoundSourceNotYet) return status;
  if (status != kSoundOutPullData && status != kSoundSourceEndOfData && status != kSoundSourceNotified) {
    v.base.node.hold_state = kSoundOutEnded;
    return status;
  }
  const bool ended = status == kSoundSourceEndOfData;
  // Provisional: the end section below sets the state back to flowing when leftover samples do not
  // fit this request.
  if (ended) v.base.node.hold_state = kSoundOutEnded;
  v.held_bytes = 0;
  uint32_t p = v.buffer;

  if (v.header_read == 0) {
    if (avail < kSoundImaHeaderBytes) {
      // Not whole yet: kept for the next call (at the end of data there is no stream to play).
      if (!ended) v.held_bytes = avail;
      return status;
    }
    if (!TakeHeader(v, &GuestRef<uint8_t>(p))) {
      DebugReport(kImaHeaderReport);
      v.base.node.hold_state = kSoundOutEnded;
      return kSoundOutPullError;
    }
    p += kSoundImaHeaderBytes;
    avail -= kSoundImaHeaderBytes;
  }

  bool codes_follow = true;
  if (lead_frames > 0) {
    // Takes whole frames alone: 10 stereo bytes give 2 frames, and the other 2 bytes are moved to
    // the buffer's start and held, unless the input has ended.
    const uint32_t whole = std::min(lead_frames, avail >> channels);
    const uint8_t* bytes = &GuestRef<uint8_t>(p);
    for (uint32_t i = 0; i < (whole << (channels - 1)); ++i) PutSample(out, delivered * channels + i, FromLittle(bytes + 2 * i));
    delivered += whole;
    v.lead_in_left = lead_in_left - whole;
    p += whole << channels;
    avail -= whole << channels;
    if (whole < lead_frames) {
      // A part of a lead-in frame waits for the rest.
      if (!ended && avail > 0) SoundMemMove(v.buffer, p, avail);
      if (!ended) v.held_bytes = avail;
      // What remains belongs to a lead-in frame and must not be decoded as codes.
      codes_follow = false;
    }
  }

  if (v.pending_valid != 0) {
    PutSample(out, delivered++ * channels, v.pending_sample);
    v.pending_valid = 0;
  }
  if (codes_follow && avail > 0) {
    // The extra code byte of an odd mono request counts only once it has arrived.
    const bool extra = odd_extra && avail == code_bytes;
    const uint32_t n = avail - (extra ? 1 : 0);
    const uint32_t decoded = uint32_t((uint64_t(n) * 4) >> channels);
    if (decoded > 0) {
      SoundImaDecodeBlock(p, out + ((delivered * channels) << 1), decoded, v.stereo,
                          voice + uint32_t(offsetof(SoundAdpcmVoice, channel_state)));
      delivered += decoded;
      p += n;
    }
    if (extra) {
      const uint8_t b = GuestRef<uint8_t>(p);
      PutSample(out, delivered++, SoundImaDecodeCode(v.channel_state[0], b >> 4));
      // The low half is decoded now though it is not due until the next call, because the channel
      // state has to advance in code order.
      v.pending_sample = SoundImaDecodeCode(v.channel_state[0], b & 15);
      v.pending_valid = 1;
    }
  }

  if (ended) {
    // A spare sample that finds no room turns the end into ordinary data; the next call then takes
    // the end_pending path.
    if (v.pending_valid != 0) {
      if (frames >= delivered + 1) {
        PutSample(out, delivered++, v.pending_sample);
        v.pending_valid = 0;
      } else {
        status = kSoundOutPullData;
        v.base.node.hold_state = kSoundOutFlowing;
        v.end_pending = 1;
      }
    }
    // has_tail is not used here, as it was worked out before this call may have read the header.
    // With end_pending set the tail waits, so that it cannot come before the spare sample.
    if (v.header_read != 0 && v.header.has_tail == 1) {
      if (frames >= delivered + 1 && v.end_pending == 0) {
        PutTailFrame(out, delivered++, channels, v.header.tail);
      } else {
        status = kSoundOutPullData;
        v.base.node.hold_state = kSoundOutFlowing;
        v.end_pending = 1;
      }
    }
  }
  v.frames_delivered = v.frames_delivered + delivered;
  produced_word = delivered;
  return status;
}

// The voice's storage goes last, after the codec stage's destructor has worked on it. With the
// free flag set, the returned address no longer points to a live voice.
uint32_t SoundAdpcmVoiceDestroy(uint32_t voice, uint32_t flags) {
  SoundAdpcmVoice& v = Voice(voice);
  v.base.node.vtable = g_sound_adpcm_voice_table.address();
  if (v.buffer != 0) SoundHeapFree(v.buffer);
  v.buffer = 0;
  SoundCodecStageDtor(voice);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(voice);
  return voice;
}

}  // namespace tarn::sound
