// The first stage of a console effect's chain: it hands the console audio library's own float
// buffer to the chain as its samples, so that the chain works on that buffer in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"
#include "orvix/console/audio.h"

namespace tarn::sound {

// Format tag of the console audio library's 32-bit float frames.
inline constexpr uint32_t kSoundFormatConsoleFloat = 3;

// What the console audio library tells of one buffer.
using SoundConsoleBufferInfo = orvix::console::AudioEffectBufferInfo;

struct SoundBufferSource {
  SoundOutNode node;
  SoundConsoleBufferInfo buffer_info;  // the last one set; data 0 until then
};
static_assert(offsetof(SoundBufferSource, buffer_info) == 32 && sizeof(SoundBufferSource) == 44);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_buffer_source_table;
// The one format record of every buffer source, rewritten by each SetBuffer.
extern bridge::PlacedGuestGlobal<SoundOutFormat> g_sound_buffer_source_format;
void SoundBufferSourceTableStaticInit();

// On a block of sizeof(SoundBufferSource) bytes.
void SoundBufferSourceCtor(uint32_t source);
// Rebinds the source to the library's buffer; 0.
uint32_t SoundBufferSourceSetBuffer(uint32_t source, uint32_t info);

int32_t SoundBufferSourceConnect(uint32_t source, uint32_t input);
uint32_t SoundBufferSourceSupportsFormat(uint32_t source, uint32_t format);
// The buffer's address into the request, the requested frames as delivered: 0; -1 before any buffer.
int32_t SoundBufferSourceRead(uint32_t source, uint32_t request, uint32_t frames_out, uint32_t caller);
uint32_t SoundBufferSourceDestroy(uint32_t source, uint32_t flags);

}  // namespace tarn::sound
