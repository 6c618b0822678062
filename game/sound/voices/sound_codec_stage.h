// The common base of the decoding stages (little-endian PCM, block ADPCM, IMA ADPCM, Ogg Vorbis):
// an output-layer stage with the routine that releases it from its holder's slot, so that a
// track item drops a decoding stage the way it drops a data source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

struct SoundCodecStage {
  SoundOutNode node;
  be<uint32_t> release_routine;  // takes the holder's slot; 0 in the base
};
static_assert(offsetof(SoundCodecStage, release_routine) == 32 && sizeof(SoundCodecStage) == 36);

// The base's table: the root's operations, its own destroy, the root's format check in slot 4
// and the initialise that adopts its argument as the stage's format.
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_codec_stage_table;
void SoundCodecStageTableStaticInit();

void SoundCodecStageCtor(uint32_t stage);
// Derived destructors call it last.
void SoundCodecStageDtor(uint32_t stage);
uint32_t SoundCodecStageDestroy(uint32_t stage, uint32_t flags);
// Slot 5 of the decoding stages and the buffer source: the creation argument is the format the
// stage starts with (its own slot 3 adopts it).
uint32_t SoundStageInitialise(uint32_t stage, uint32_t format);

// Single-input connection for stages that keep their input in a word of their own (input_word):
// -1 while an input is connected or when the stage refuses the input's format, else 0 with the
// format adopted and the connection counted.
int32_t SoundStageConnectInput(uint32_t stage, uint32_t input_word, uint32_t input);
// Drops the input: 1, or 0 when none was connected.
uint32_t SoundStageDisconnectInput(uint32_t stage, uint32_t input_word);

}  // namespace tarn::sound
