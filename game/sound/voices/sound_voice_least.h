// The voice layer's node helpers that the output layer uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_segment_records.h"

namespace tarn::sound {

// The shared AcceptsFormat body: the stage's own SupportsFormat (slot 4) decides; an accepted
// format becomes the stage's format. 1 or 0.
uint32_t SoundOutObjAcceptFormat(uint32_t stage, uint32_t format);

// The memory-PCM voice that type-6 nodes get here: one stream whose source plays the frames of
// its own copy of the segment record from guest memory, once.
struct SoundVoicePcmSource {
  SoundOutNode node;
  be<uint32_t> position;  // frames played
  be<uint32_t> voice;     // the voice that holds this source
};
static_assert(offsetof(SoundVoicePcmSource, position) == 32 && sizeof(SoundVoicePcmSource) == 40);

struct SoundVoicePcmVoice {
  SoundOutSegmentVoice voice;
  SoundOutSegmentRecord segment;
  SoundVoicePcmSource source;
};
static_assert(offsetof(SoundVoicePcmVoice, segment) == 80 && offsetof(SoundVoicePcmVoice, source) == 104);
static_assert(sizeof(SoundVoicePcmVoice) == 144);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_pcm_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_pcm_source_table;
// Fills both tables; a start-up initialiser.
void SoundVoicePcmTablesStaticInit();

// The creator of type 6 without separate outputs: the voice made into the slot, 0; -1 (slot
// untouched) when the format is not 16-bit PCM of one or two channels, the segment lies in a
// stream or outside guest memory, or no memory is left. Without a segment the voice ends at once.
int32_t SoundVoiceCreateType6(uint32_t voice_slot, uint32_t segment, uint32_t format, uint32_t node_slot,
                              uint32_t settings);

// The voice's slots: delete (0), format check (1), the source of stream 0 (10).
uint32_t SoundVoicePcmDelete(uint32_t voice, uint32_t flags);
uint32_t SoundVoicePcmIsFormatSupported(uint32_t voice, uint32_t format);
uint32_t SoundVoicePcmGetSource(uint32_t voice, uint32_t index);
// The source's slots: format check (4), finished (12), pull (14), delete of the embedded node (16).
uint32_t SoundVoicePcmSourceIsFormatSupported(uint32_t source, uint32_t format);
uint32_t SoundVoicePcmSourceFinished(uint32_t source);
int32_t SoundVoicePcmSourcePull(uint32_t source, uint32_t request, uint32_t produced, uint32_t requester);
uint32_t SoundVoicePcmSourceDelete(uint32_t source, uint32_t flags);

// A compressed-stream decoder context: a block of per-stream entries, each with a decode buffer.
struct SoundDecoderCtx {
  uint8_t stream_count;
  uint8_t bytes1_3[3];
  be<uint32_t> word4;
  be<uint32_t> streams;  // SoundDecoderStream entries, 0 when not open
  be<uint32_t> word12;   // the context word
};
static_assert(offsetof(SoundDecoderCtx, streams) == 8 && sizeof(SoundDecoderCtx) == 16);

struct SoundDecoderStream {
  be<uint32_t> bytes;
  be<uint32_t> buffer;
};
static_assert(offsetof(SoundDecoderStream, buffer) == 4 && sizeof(SoundDecoderStream) == 8);

// The engine's fixed decoder description: how many streams a context decodes and the bytes of
// each stream's buffer.
struct SoundDecoderDescription {
  be<uint32_t> stream_count;
  be<uint32_t> buffer_bytes;
};
static_assert(sizeof(SoundDecoderDescription) == 8);
inline constexpr uint32_t kSoundDecoderMaxStreams = 6;
extern bridge::PlacedGuestGlobal<SoundDecoderDescription> g_sound_decoder_description;

void SoundDecoderCtxInit(uint32_t context);
// Allocates the entries and buffers the description names (at most six streams): 0, or -1 with
// nothing left allocated. An open context stays as it is (0).
int32_t SoundDecoderCtxOpen(uint32_t context, uint32_t description, uint32_t owner);
// The context's handle: its entry block, 0 = none.
uint32_t SoundDecoderCtxHandle(uint32_t context);
// Frees every entry's buffer and the entry block; nothing for a context that is not open.
void SoundDecoderCtxRelease(uint32_t context);

// The voice layer's two start-up settings for the platform layer: the output stand-in needs
// neither, so a caller may rely only on its answer, always 1 (taken).
uint32_t SoundVoiceApplyStartupSettings();

}  // namespace tarn::sound
