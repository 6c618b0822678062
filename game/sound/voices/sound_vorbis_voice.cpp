#include "game/sound/voices/sound_vorbis_voice.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/title_routines.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_vorbis_voice_table{"sound.vorbis_voice_table"};

TARN_GUEST_FUNCTION(SoundVorbisVoiceConnect);
TARN_GUEST_FUNCTION(SoundVorbisVoiceDisconnect);
TARN_GUEST_FUNCTION(SoundVorbisVoiceSetPosition);
TARN_GUEST_FUNCTION(SoundVorbisVoiceGetTime);
TARN_GUEST_FUNCTION(SoundVorbisVoiceRead);
TARN_GUEST_FUNCTION(SoundVorbisVoiceReset);
TARN_GUEST_FUNCTION(SoundVorbisVoiceDestroy);

void SoundVorbisVoiceTableStaticInit() {
  SoundOutClassTable& t = *g_sound_vorbis_voice_table;
  t = *g_sound_codec_stage_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundVorbisVoiceConnect);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundVorbisVoiceDisconnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotSetPosition] = TARN_GUEST_ADDRESS(SoundVorbisVoiceSetPosition);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundVorbisVoiceGetTime);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundVorbisVoiceRead);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundVorbisVoiceReset);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundVorbisVoiceDestroy);
}
TARN_GUEST_FUNCTION(SoundVorbisVoiceTableStaticInit);

namespace {

// The codec records of one voice.
struct VorbisCodec {
  ogg_sync_state sync{};
  ogg_stream_state stream{};
  ogg_page page{};
  ogg_packet packet{};
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  uint32_t first_page_bytes = 0;  // taken while the first page is incomplete
};

struct CodecTable {
  std::mutex m;
  std::unordered_map<uint32_t, std::unique_ptr<VorbisCodec>> by_handle;
  uint32_t last = 0;
};

CodecTable& Codecs() {
  static CodecTable t;
  return t;
}

uint32_t CodecOpen() {
  CodecTable& t = Codecs();
  std::lock_guard<std::mutex> hold(t.m);
  do {
    ++t.last;
  } while (t.last == 0 || t.by_handle.count(t.last) != 0);
  t.by_handle.emplace(t.last, std::make_unique<VorbisCodec>());
  return t.last;
}

// The voice's records; null for a handle that names none.
VorbisCodec* CodecOf(uint32_t handle) {
  CodecTable& t = Codecs();
  std::lock_guard<std::mutex> hold(t.m);
  const auto it = t.by_handle.find(handle);
  return it == t.by_handle.end() ? nullptr : it->second.get();
}

// Each clear is safe on zeroed or already-cleared records.
void CodecClear(VorbisCodec& c) {
  ogg_stream_clear(&c.stream);
  ogg_sync_clear(&c.sync);
  vorbis_block_clear(&c.block);
  vorbis_comment_clear(&c.comment);
  vorbis_dsp_clear(&c.dsp);
  vorbis_info_clear(&c.info);
  c.first_page_bytes = 0;
}

void CodecClose(uint32_t handle) {
  CodecTable& t = Codecs();
  std::lock_guard<std::mutex> hold(t.m);
  const auto it = t.by_handle.find(handle);
  if (it == t.by_handle.end()) return;
  CodecClear(*it->second);
  t.by_handle.erase(it);
}

SoundVorbisVoice& Voice(uint32_t voice) { return GuestRef<SoundVorbisVoice>(voice); }
uint32_t InputWord(uint32_t voice) { return voice + uint32_t(offsetof(SoundVorbisVoice, input)); }

// The engine's stream reports (level 13) have no effect.
void DebugReport() { orvix::console::GuestEmptyFunction(); }

// One 512-byte read from the input into the window: the input's status, with what it delivered
// (held to the request) in got. The notification point and the end of data are noted.
int32_t ReadInput(uint32_t voice, uint32_t& got) {
  SoundVorbisVoice& v = Voice(voice);
  v.byte_request = SoundByteRequest{kSoundVorbisReadBytes, voice + uint32_t(offsetof(SoundVorbisVoice, window))};
  v.bytes_got = 0;
  const int32_t status = SoundOutCallReadBytes(v.input, voice + uint32_t(offsetof(SoundVorbisVoice, byte_request)),
                                               voice + uint32_t(offsetof(SoundVorbisVoice, bytes_got)), voice);
  got = std::min<uint32_t>(v.bytes_got, kSoundVorbisReadBytes);
  if (status == kSoundSourceNotified) {
    v.notify_state = 1;
  } else if (status == kSoundSourceEndOfData) {
    if (v.notify_state != 1 && v.notify_state != 2) v.notify_state = 2;
    v.end_state = 1;
  }
  return status;
}

// What the input delivered into the sync layer; false when the layer refuses it.
bool Submit(VorbisCodec& c, uint32_t voice, uint32_t got) {
  if (got > 0) {
    char* buffer = ogg_sync_buffer(&c.sync, long(kSoundVorbisReadBytes));
    if (buffer == nullptr) return false;
    std::memcpy(buffer, &Voice(voice).window[0], got);
  }
  return ogg_sync_wrote(&c.sync, long(got)) == 0;
}

enum class FirstPage { kTaken, kWaiting, kRefused };

// Reads until the sync layer holds the first page. A short delivery that does not end the data
// is only part of the page; 512 bytes without one are not an Ogg stream.
FirstPage TakeFirstPage(uint32_t voice, VorbisCodec& c) {
  SoundVorbisVoice& v = Voice(voice);
  for (;;) {
    v.open_pending = 1;
    uint32_t got = 0;
    const int32_t status = ReadInput(voice, got);
    if (status == kSoundSourceNotYet) return FirstPage::kWaiting;
    v.decoder_live = 1;
    if (!Submit(c, voice, got)) return FirstPage::kRefused;
    c.first_page_bytes += got;
    if (ogg_sync_pageout(&c.sync, &c.page) == 1) return FirstPage::kTaken;
    if (c.first_page_bytes >= kSoundVorbisReadBytes) {
      DebugReport();  // not an Ogg stream
      return FirstPage::kRefused;
    }
    // A stream too short to hold a page.
    if (got == 0 || status == kSoundSourceEndOfData) return FirstPage::kRefused;
  }
}

// The identification header from the first page; false when the stream is not one this voice
// plays (a channel count other than the format's would write past the reader's buffer).
bool TakeIdentification(SoundVorbisVoice& v, VorbisCodec& c) {
  ogg_stream_init(&c.stream, ogg_page_serialno(&c.page));
  vorbis_info_init(&c.info);
  vorbis_comment_init(&c.comment);
  if (ogg_stream_pagein(&c.stream, &c.page) < 0 || ogg_stream_packetout(&c.stream, &c.packet) != 1 ||
      vorbis_synthesis_headerin(&c.info, &c.comment, &c.packet) < 0) {
    DebugReport();
    return false;
  }
  if (uint32_t(c.info.channels) != uint32_t(v.base.node.format.channels)) {
    DebugReport();
    return false;
  }
  v.headers_seen = 1;
  return true;
}

// The identification, comment and codebook headers.
constexpr uint32_t kHeaderPackets = 3;

// The comment and codebook headers, resumable after a read that answered 6: 1 complete or
// waiting, 0 refused.
uint32_t TakeHeaders(uint32_t voice, VorbisCodec& c) {
  SoundVorbisVoice& v = Voice(voice);
  uint32_t seen = v.headers_seen;
  while (seen < kHeaderPackets) {
    while (seen < kHeaderPackets) {
      const int r = ogg_sync_pageout(&c.sync, &c.page);
      if (r == 0) break;
      if (r < 0) continue;
      ogg_stream_pagein(&c.stream, &c.page);
      while (seen < kHeaderPackets) {
        const int p = ogg_stream_packetout(&c.stream, &c.packet);
        if (p == 0) break;
        // A damaged comment or codebook header would leave a half-built setup.
        if (p < 0 || vorbis_synthesis_headerin(&c.info, &c.comment, &c.packet) < 0) {
          DebugReport();  // corrupt secondary header
          return 0;
        }
        v.headers_seen = ++seen;
      }
    }
    uint32_t got = 0;
    const int32_t status = ReadInput(voice, got);
    if (status == kSoundSourceNotYet) {
      v.open_pending = 1;
      return 1;
    }
    if (got == 0 && seen < kHeaderPackets) {
      DebugReport();  // end of data before all headers
      return 0;
    }
    if (!Submit(c, voice, got)) return 0;
  }
  if (vorbis_synthesis_init(&c.dsp, &c.info) != 0 || vorbis_block_init(&c.dsp, &c.block) != 0) {
    DebugReport();
    return 0;
  }
  v.decoder_live = 1;
  v.base.node.hold_state = kSoundOutFlowing;
  v.open_pending = 0;
  return 1;
}

// Where a Read writes: frames [written, written + k) of the reader's buffer.
struct PcmWriter {
  uint32_t destination;
  uint32_t remaining;
  uint32_t written;
};

// k frames of the decoder's channel arrays into the reader's buffer, consumed from the decoder.
void Deliver(SoundVorbisVoice& v, VorbisCodec& c, PcmWriter& w, float** pcm, uint32_t k) {
  const uint32_t channels = uint32_t(c.info.channels);
  for (uint32_t ch = 0; ch < channels; ++ch) {
    const float* in = pcm[ch];
    for (uint32_t j = 0; j < k; ++j) {
      const float scaled = in[j] * kSoundVorbisPcmScale;
      const int16_t s = math::SaturateToInt16(math::TruncateToInt32Saturated(double(scaled)));
      GuestRef<be<int16_t>>(w.destination + 2 * ((w.written + j) * channels + ch)) = s;
    }
  }
  vorbis_synthesis_read(&c.dsp, int(k));
  w.remaining -= k;
  w.written += k;
  v.frames_delivered = v.frames_delivered + k;
}

// Delivers what the decoder offers until it has none or the request is full; true when full.
bool Drain(SoundVorbisVoice& v, VorbisCodec& c, PcmWriter& w) {
  float** pcm = nullptr;
  int n = vorbis_synthesis_pcmout(&c.dsp, &pcm);
  v.pcm_available = uint32_t(std::max(n, 0));
  while (n > 0) {
    Deliver(v, c, w, pcm, std::min(uint32_t(n), w.remaining));
    if (w.remaining == 0) return true;
    n = vorbis_synthesis_pcmout(&c.dsp, &pcm);
    v.pcm_available = uint32_t(std::max(n, 0));
  }
  return false;
}

int32_t Finish(SoundVorbisVoice& v, be<uint32_t>& frames_out, const PcmWriter& w) {
  frames_out = w.written;
  if (v.notify_state == 1) {
    v.notify_state = 2;
    return kSoundSourceNotified;
  }
  return kSoundOutPullData;
}

}  // namespace

int32_t SoundVorbisVoiceCreate(uint32_t slot, uint32_t argument, uint32_t description_slot) {
  const uint32_t voice = SoundHeapAlloc(sizeof(SoundVorbisVoice));
  if (voice == 0) return -1;
  SoundCodecStageCtor(voice);
  SoundVorbisVoice& v = Voice(voice);
  v.base.node.vtable = g_sound_vorbis_voice_table.address();
  v.base.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
  std::memset(&v.input, 0, sizeof(SoundVorbisVoice) - offsetof(SoundVorbisVoice, input));
  v.codec = CodecOpen();
  v.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  if (SoundOutCallInit(voice, argument) == 0) {
    SoundOutCallDelete(voice, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = voice;
  return 0;
}

int32_t SoundVorbisVoiceConnect(uint32_t voice, uint32_t input) { return SoundStageConnectInput(voice, InputWord(voice), input); }

uint32_t SoundVorbisVoiceDisconnect(uint32_t voice, uint32_t) { return SoundStageDisconnectInput(voice, InputWord(voice)); }

void SoundVorbisVoiceSetPosition(uint32_t voice, uint32_t) {
  const uint32_t input = Voice(voice).input;
  if (input != 0) SoundOutCallSetPosition(input, 0);
}

float SoundVorbisVoiceGetTime(uint32_t voice) {
  const SoundVorbisVoice& v = Voice(voice);
  if (v.base.node.hold_state == kSoundOutEnded) return kSoundEndMarker;
  return float(uint32_t(v.frames_delivered)) / float(uint32_t(v.base.node.format.rate));
}

void SoundVorbisVoiceReset(uint32_t voice) {
  SoundVorbisVoice& v = Voice(voice);
  v.input = 0;
  v.decoder_live = 0;
  v.open_pending = 0;
  v.notify_state = 0;
  v.end_state = 0;
  v.frames_delivered = 0;
  v.headers_seen = 0;
  v.base.node.hold_state = kSoundOutFlowing;
  if (VorbisCodec* c = CodecOf(v.codec)) CodecClear(*c);
}

uint32_t SoundVorbisVoiceOpenStream(uint32_t voice) {
  SoundVorbisVoice& v = Voice(voice);
  VorbisCodec* c = CodecOf(v.codec);
  if (c == nullptr || v.input == 0) return 0;
  v.pcm_available = 0;
  v.frames_delivered = 0;
  v.last_packet_result = 0;
  // Resuming after a 6 goes on where the headers stopped: the sync layer, the stream and the
  // header records are set up once.
  if (v.headers_seen == 0) {
    if (v.open_pending == 0) {
      ogg_sync_init(&c->sync);
      c->first_page_bytes = 0;
    }
    const FirstPage first = TakeFirstPage(voice, *c);
    if (first == FirstPage::kWaiting) return 1;
    if (first == FirstPage::kRefused || !TakeIdentification(v, *c)) return 0;
  }
  return TakeHeaders(voice, *c);
}

int32_t SoundVorbisVoiceRead(uint32_t voice, uint32_t request, uint32_t frames_out, uint32_t) {
  SoundVorbisVoice& v = Voice(voice);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(frames_out);
  produced = 0;
  const uint32_t state = v.base.node.hold_state;
  if (state == kSoundOutEnded) return kSoundOutPullEnded;
  if (state == kSoundOutHeld) return kSoundOutPullHeld;
  if (state != kSoundOutFlowing) return kSoundOutPullError;
  if (v.decoder_live == 0 || v.open_pending == 1) {
    if (SoundVorbisVoiceOpenStream(voice) == 0) {
      v.base.node.hold_state = kSoundOutEnded;
      return kSoundOutPullError;
    }
    if (v.decoder_live == 0 || v.open_pending == 1) return kSoundSourceNotYet;
  }
  VorbisCodec* codec = CodecOf(v.codec);
  // The interleave follows the stream: a format changed since the open must not let it write
  // past the reader's buffer.
  if (codec == nullptr || uint32_t(codec->info.channels) != uint32_t(v.base.node.format.channels)) {
    v.base.node.hold_state = kSoundOutEnded;
    return kSoundOutPullError;
  }
  VorbisCodec& c = *codec;
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  PcmWriter w{r.destination, r.frames, 0};

  if (Drain(v, c, w)) return Finish(v, produced, w);
  if (v.end_state == 2) {
    produced = w.written;
    return kSoundSourceEndOfData;
  }
  for (;;) {
    if (v.last_packet_result == 0) {
      const int page = ogg_sync_pageout(&c.sync, &c.page);
      if (page < 0) {
        DebugReport();  // corrupt or missing data
        continue;
      }
      if (page == 0) {
        // Need bytes.
        if (v.end_state != 0) {
          v.end_state = 2;
          produced = w.written;
          return kSoundSourceEndOfData;
        }
        uint32_t got = 0;
        const int32_t status = ReadInput(voice, got);
        if (status == kSoundSourceNotYet) {
          produced = w.written;
          return kSoundSourceNotYet;
        }
        if (!Submit(c, voice, got)) {
          v.base.node.hold_state = kSoundOutEnded;
          produced = w.written;
          return kSoundOutPullError;
        }
        // An input that gave nothing and has not ended would be asked again for ever: it is
        // asked again on the next Read.
        if (got == 0 && v.end_state == 0) {
          produced = w.written;
          return kSoundSourceNotYet;
        }
        continue;
      }
      ogg_stream_pagein(&c.stream, &c.page);
    }
    // The page's packets until it has none; audio goes to the reader as it is decoded.
    for (;;) {
      const int p = ogg_stream_packetout(&c.stream, &c.packet);
      v.last_packet_result = p;
      if (p == 0) break;
      if (p < 0) continue;
      // Packets synthesis refuses, such as headers again after a rewind, are skipped.
      if (vorbis_synthesis(&c.block, &c.packet) == 0) vorbis_synthesis_blockin(&c.dsp, &c.block);
      if (Drain(v, c, w)) return Finish(v, produced, w);
    }
  }
}

uint32_t SoundVorbisVoiceDestroy(uint32_t voice, uint32_t flags) {
  SoundVorbisVoice& v = Voice(voice);
  v.base.node.vtable = g_sound_vorbis_voice_table.address();
  CodecClose(v.codec);
  v.codec = 0;
  SoundCodecStageDtor(voice);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(voice);
  return voice;
}

size_t SoundVorbisCodecCount() {
  CodecTable& t = Codecs();
  std::lock_guard<std::mutex> hold(t.m);
  return t.by_handle.size();
}

}  // namespace tarn::sound
