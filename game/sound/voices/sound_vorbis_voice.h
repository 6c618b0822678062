// The decoding stage of Ogg Vorbis streams: pulls the stream from its input in 512-byte pieces,
// runs libogg's page and packet framing and libvorbis's synthesis itself, and writes interleaved
// big-endian 16-bit PCM straight into the reader's buffer.
//
// libogg and libvorbis allocate with the C library here, so their records cannot sit in guest
// memory: each voice owns one host block of codec records, named by the handle in its record and
// freed with the voice. The input writes each piece into the record's window, from which it is
// handed to the sync layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundVorbisReadBytes = 512;
// Maps libvorbis's nominal -1..1 to the 16-bit range.
inline constexpr float kSoundVorbisPcmScale = 32768.0f;

struct SoundVorbisVoice {
  SoundCodecStage base;
  be<uint32_t> input;
  be<uint32_t> decoder_live;  // the Ogg layer has been fed: the codec records need clearing
  be<uint32_t> open_pending;  // the open waits on a read that answered 6
  be<uint32_t> notify_state;  // 1: the input passed its notification point, not yet passed on; 2: done
  be<uint32_t> end_state;     // 1: the input ended; 2: the end has been passed on
  SoundByteRequest byte_request;  // always 512 bytes, into window
  be<uint32_t> pcm_available;     // frames offered at the last pcmout
  be<uint32_t> frames_delivered;  // since the stream was opened
  be<int32_t> last_packet_result;  // of the last packetout; 0: a page is needed first
  be<uint32_t> codec;              // handle of the host codec records; 0 none
  be<uint32_t> headers_seen;       // header packets taken, 3 in all (0 until the first page is in)
  be<uint32_t> bytes_got;          // what the input's ReadBytes answers
  uint8_t window[kSoundVorbisReadBytes];
};
static_assert(offsetof(SoundVorbisVoice, input) == 36 && offsetof(SoundVorbisVoice, decoder_live) == 40);
static_assert(offsetof(SoundVorbisVoice, open_pending) == 44 && offsetof(SoundVorbisVoice, notify_state) == 48);
static_assert(offsetof(SoundVorbisVoice, end_state) == 52 && offsetof(SoundVorbisVoice, byte_request) == 56);
static_assert(offsetof(SoundVorbisVoice, pcm_available) == 64 && offsetof(SoundVorbisVoice, frames_delivered) == 68);
static_assert(offsetof(SoundVorbisVoice, last_packet_result) == 72 && offsetof(SoundVorbisVoice, codec) == 76);
static_assert(offsetof(SoundVorbisVoice, headers_seen) == 80 && offsetof(SoundVorbisVoice, bytes_got) == 84);
static_assert(offsetof(SoundVorbisVoice, window) == 88 && sizeof(SoundVorbisVoice) == 600);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_vorbis_voice_table;
// After the codec stage's table, which it starts from.
void SoundVorbisVoiceTableStaticInit();

// The voice, its format taken from argument, into the slot: 0, or -1.
int32_t SoundVorbisVoiceCreate(uint32_t slot, uint32_t argument, uint32_t description_slot);
int32_t SoundVorbisVoiceConnect(uint32_t voice, uint32_t input);
uint32_t SoundVorbisVoiceDisconnect(uint32_t voice, uint32_t input);
// Restarts the input at its beginning whatever the time; the decoder keeps its state.
void SoundVorbisVoiceSetPosition(uint32_t voice, uint32_t time);
float SoundVorbisVoiceGetTime(uint32_t voice);
int32_t SoundVorbisVoiceRead(uint32_t voice, uint32_t request, uint32_t frames_out, uint32_t caller);
void SoundVorbisVoiceReset(uint32_t voice);
uint32_t SoundVorbisVoiceDestroy(uint32_t voice, uint32_t flags);
// The header sequence: 1 when the headers are complete or wait for data, 0 when the stream
// cannot be decoded.
uint32_t SoundVorbisVoiceOpenStream(uint32_t voice);

// Host codec blocks alive (one per voice that exists).
size_t SoundVorbisCodecCount();

}  // namespace tarn::sound
