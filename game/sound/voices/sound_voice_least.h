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
// Fills the description; a start-up initialiser.
void SoundDecoderDescriptionStaticInit();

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
