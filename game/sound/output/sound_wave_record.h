// Wave records of the output layer: a bank's wave entry and the description the device fills from
// it (the manager's type-1 node as the layer reads it; sound_wave_voice.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/output/sound_segment_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// A bank's wave entry as its bank file holds it (read-only). Only the words the output layer reads
// are named; the others are copied into the description as they stand.
struct SoundBankWaveEntry {
  be<uint32_t> id;              // +0
  be<uint32_t> kind;            // +4, 1 = played by a wave voice
  be<uint32_t> size;            // +8, data bytes when the split flag is 0
  be<uint32_t> format_offset;   // +12, from the header base: the XMA format description
  be<uint32_t> data_offset;     // +16, from the data base (resident) or into the stream
  be<uint32_t> word20;
  be<uint32_t> word24;
  be<uint32_t> word28;
  be<uint32_t> word32;
  be<uint32_t> register_arg;    // +36
  be<uint32_t> second_voice;    // +40
  be<uint32_t> streamed;        // +44
  be<uint32_t> split;           // +48, the descriptor flag D
  be<uint32_t> word52;
  be<uint32_t> word56;
  be<uint32_t> word60;
  be<uint32_t> frames_a;        // +64
  be<uint32_t> bytes_a;         // +68
  be<uint32_t> frames_b;        // +72
  be<uint32_t> bytes_b;         // +76
  be<uint32_t> word80;
  be<uint32_t> sample_rate;     // +84
  be<uint32_t> bits;            // +88
  be<uint32_t> channels;        // +92
  be<uint32_t> word96;
  be<uint32_t> stream_ref;      // +100, from the header base: what a streamed wave is read from
};
static_assert(offsetof(SoundBankWaveEntry, format_offset) == 12 && offsetof(SoundBankWaveEntry, register_arg) == 36);
static_assert(offsetof(SoundBankWaveEntry, streamed) == 44 && offsetof(SoundBankWaveEntry, split) == 48);
static_assert(offsetof(SoundBankWaveEntry, frames_a) == 64 && offsetof(SoundBankWaveEntry, bytes_b) == 76);
static_assert(offsetof(SoundBankWaveEntry, sample_rate) == 84 && offsetof(SoundBankWaveEntry, channels) == 92);
static_assert(offsetof(SoundBankWaveEntry, stream_ref) == 100 && sizeof(SoundBankWaveEntry) == 104);

// What the wave voices and the manager's queries read of a described wave.
struct SoundOutWaveInfo {
  be<uint32_t> word0;
  be<uint32_t> register_arg;   // +4
  be<uint32_t> second_voice;   // +8
  be<uint32_t> word12;
  be<uint32_t> split;          // +16, the descriptor flag D
  be<uint32_t> word20;
  be<uint32_t> word24;
  be<uint32_t> word28;
  be<uint32_t> word32;
  be<uint32_t> sample_rate;    // +36
  be<uint32_t> bits;           // +40
  be<uint32_t> channels;       // +44
  SoundOutSegmentRecord segment;  // +48: streamed flag, data, stream offset, word, bytes, frames
  be<uint32_t> word72;
  be<uint32_t> word76;
  be<uint32_t> word80;
  be<uint32_t> xma_format;     // +84, 0 when the wave has none
};
static_assert(offsetof(SoundOutWaveInfo, sample_rate) == 36 && offsetof(SoundOutWaveInfo, channels) == 44);
static_assert(offsetof(SoundOutWaveInfo, segment) == 48 && offsetof(SoundOutWaveInfo, xma_format) == 84);
static_assert(sizeof(SoundOutWaveInfo) == 88);

// The manager's type-1 node as the output layer fills it from a bank wave entry.
struct SoundOutWaveDesc {
  SoundNodeHeader h;  // type: the entry's kind; level: its word +20; payload: the load's, not written here
  be<uint32_t> word16;
  SoundOutWaveInfo info;  // +20
};
static_assert(offsetof(SoundOutWaveDesc, word16) == 16 && offsetof(SoundOutWaveDesc, info) == 20);
static_assert(sizeof(SoundOutWaveDesc) == 108);

// The wave-format record a PCM platform voice is created from (18 bytes used).
struct SoundOutPcmWaveFormat {
  be<uint16_t> tag;
  be<uint16_t> channels;
  be<uint32_t> sample_rate;
  be<uint32_t> bytes_per_second;  // rate x block
  be<uint16_t> block_align;       // channels x bytes per sample
  be<uint16_t> bits;
  be<uint16_t> extra;
};
static_assert(offsetof(SoundOutPcmWaveFormat, bytes_per_second) == 8 && offsetof(SoundOutPcmWaveFormat, block_align) == 12);
static_assert(offsetof(SoundOutPcmWaveFormat, bits) == 14 && offsetof(SoundOutPcmWaveFormat, extra) == 16);

inline void SoundOutPcmWaveFormatSet(SoundOutPcmWaveFormat& f, uint16_t tag, uint32_t channels, uint32_t rate,
                                     uint32_t bits) {
  const uint32_t block = channels * (bits / 8);
  f.tag = tag;
  f.channels = uint16_t(channels);
  f.sample_rate = rate;
  f.bytes_per_second = rate * block;
  f.block_align = uint16_t(block);
  f.bits = uint16_t(bits);
  f.extra = 0;
}

inline constexpr uint32_t kSoundOutWaveKindVoice = 1;
inline constexpr uint16_t kSoundOutXmaFormatTag = 0x0165;

}  // namespace tarn::sound
