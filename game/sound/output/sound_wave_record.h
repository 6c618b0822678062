// The wave of a type-1 node: a record of this engine's own in the bank's blob, naming a voice
// format description and the data it describes, each by offset from the record and byte count.
// The audio stand-in decodes the pair; a record that leaves the blob is refused, never played.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"
#include "orvix/audio/voice_data.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundWaveMagic = 0x57415645;  // "WAVE"
// The longest wave a voice decodes: a minute at the output rate.
inline constexpr size_t kSoundWaveMaxFrames = 60 * 48000;

struct SoundWaveRecord {
  be<uint32_t> magic;
  be<uint32_t> description_offset;  // from the record's first byte
  be<uint32_t> description_bytes;
  be<uint32_t> data_offset;
  be<uint32_t> data_bytes;
};
static_assert(offsetof(SoundWaveRecord, data_offset) == 12 && sizeof(SoundWaveRecord) == 20);

// Decodes the wave whose record lies offset bytes into the blob: false (logged) for a record, a
// description or data outside the blob, a wrong magic, data the stand-in cannot decode, or a
// wave without samples.
bool SoundWaveDecode(const SoundBlob& blob, uint32_t offset, orvix::audio::DecodedVoice& out);

}  // namespace tarn::sound
