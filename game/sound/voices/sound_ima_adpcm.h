// The decoding stage of 4-bit IMA ADPCM streams: a 28-byte stream header, ten uncompressed
// lead-in frames, then codes (two a byte, the high nibble first) decoded into interleaved
// big-endian 16-bit PCM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundImaHeaderBytes = 28;
inline constexpr uint32_t kSoundImaHeaderKind = 5;
inline constexpr uint32_t kSoundImaLeadInFrames = 10;
inline constexpr int32_t kSoundImaMaxStepIndex = 88;
// The standard step index changes by code and the step sizes by step index.
inline constexpr int8_t kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
inline constexpr int16_t kImaStepTable[kSoundImaMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The stream header as the voice keeps it: the 16-bit fields in big-endian order (the stream has
// them little-endian).
struct SoundImaStreamHeader {
  uint8_t kind;  // must be kSoundImaHeaderKind
  uint8_t unread1[11];
  uint8_t stereo;  // must match the voice's channel count
  uint8_t unread13;
  be<uint16_t> word14;
  be<int16_t> predictor0;
  uint8_t index0;
  uint8_t unread19;
  be<int16_t> predictor1;
  uint8_t index1;
  uint8_t unread23;
  uint8_t has_tail;  // 1: one more sample ends the stream
  uint8_t unread25;
  be<int16_t> tail;
};
static_assert(offsetof(SoundImaStreamHeader, stereo) == 12 && offsetof(SoundImaStreamHeader, word14) == 14);
static_assert(offsetof(SoundImaStreamHeader, predictor0) == 16 && offsetof(SoundImaStreamHeader, index0) == 18);
static_assert(offsetof(SoundImaStreamHeader, predictor1) == 20 && offsetof(SoundImaStreamHeader, index1) == 22);
static_assert(offsetof(SoundImaStreamHeader, has_tail) == 24 && offsetof(SoundImaStreamHeader, tail) == 26);
static_assert(sizeof(SoundImaStreamHeader) == kSoundImaHeaderBytes);

struct SoundImaChannelState {
  be<int16_t> predictor;
  int8_t step_index;
  uint8_t unused;
};
static_assert(offsetof(SoundImaChannelState, step_index) == 2 && sizeof(SoundImaChannelState) == 4);

struct SoundAdpcmVoice {
  SoundCodecStage base;
  be<uint32_t> input;
  be<uint32_t> channels;  // 1 or 2; also the shift from frames to PCM bytes
  be<uint32_t> frames_delivered;
  be<uint32_t> lead_in_left;
  be<uint32_t> buffer_capacity;
  be<uint32_t> buffer;
  SoundImaChannelState channel_state[2];
  be<uint32_t> stereo;
  SoundImaStreamHeader header;
  be<int16_t> pending_sample;  // second half of a mono code byte
  be<uint16_t> unused102;
  be<uint32_t> pending_valid;
  be<uint32_t> header_read;
  be<uint32_t> end_pending;  // ended, with held-back samples still to deliver
  // Bytes at the start of buffer kept from a short delivery (part of the header or of a lead-in
  // frame) until the rest arrives.
  be<uint32_t> held_bytes;
  SoundByteRequest byte_request;  // what the input's ReadBytes is handed
  be<uint32_t> bytes_got;         // and what it answers
};
static_assert(offsetof(SoundAdpcmVoice, input) == 36 && offsetof(SoundAdpcmVoice, buffer) == 56);
static_assert(offsetof(SoundAdpcmVoice, channel_state) == 60 && offsetof(SoundAdpcmVoice, stereo) == 68);
static_assert(offsetof(SoundAdpcmVoice, header) == 72 && offsetof(SoundAdpcmVoice, pending_sample) == 100);
static_assert(offsetof(SoundAdpcmVoice, pending_valid) == 104 && offsetof(SoundAdpcmVoice, end_pending) == 112);
static_assert(offsetof(SoundAdpcmVoice, held_bytes) == 116 && offsetof(SoundAdpcmVoice, byte_request) == 120);
static_assert(offsetof(SoundAdpcmVoice, bytes_got) == 128 && sizeof(SoundAdpcmVoice) == 132);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_adpcm_voice_table;
// After the codec stage's table, which it starts from.
void SoundAdpcmVoiceTableStaticInit();

// One code through a channel's state; the new sample.
int16_t SoundImaDecodeCode(SoundImaChannelState& state, uint32_t code);
// frames frames of codes at codes into big-endian samples at output: stereo takes a byte a frame
// (high nibble first channel), mono two frames a byte (high nibble first). states: two
// SoundImaChannelState records, written back.
void SoundImaDecodeBlock(uint32_t codes, uint32_t output, uint32_t frames, uint32_t stereo, uint32_t states);

// The voice, its format taken from argument and its buffer allocated, into the slot: 0, or -1.
int32_t SoundAdpcmVoiceCreate(uint32_t slot, uint32_t argument, uint32_t description_slot);
uint32_t SoundAdpcmVoiceAllocateBuffer(uint32_t voice);
int32_t SoundAdpcmVoiceConnect(uint32_t voice, uint32_t input);
uint32_t SoundAdpcmVoiceDisconnect(uint32_t voice, uint32_t flag);
uint32_t SoundAdpcmVoiceAcceptsFormat(uint32_t voice, uint32_t format);
float SoundAdpcmVoiceGetTime(uint32_t voice);
int32_t SoundAdpcmVoiceRead(uint32_t voice, uint32_t request, uint32_t frames_out, uint32_t caller);
void SoundAdpcmVoiceReset(uint32_t voice);
uint32_t SoundAdpcmVoiceDestroy(uint32_t voice, uint32_t flags);

}  // namespace tarn::sound
