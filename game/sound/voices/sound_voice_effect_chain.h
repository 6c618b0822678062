// A voice's insert effects: a row of effect stages between a source stage and whoever reads the
// voice's sound. Stage 0 reads from the source, each further stage from the one before it, and
// the reader from the last stage (the source itself when the row is empty). The voice rebuilds
// and reads the chain under its own critical section; the chain takes no lock. Other names are
// listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

// Embedded in the platform voice (its description_node). A component of one output (stream 0).
struct SoundEffectChain {
  SoundOutVoiceBase base;
  be<uint32_t> source;         // feeds stage 0; 0 when none
  be<int32_t> first_link;      // stage 0's connection to the source: -1 while not connected
  be<uint32_t> stages_class;   // the stage array object: its class word, then the array
  SoundDynArray stages;        // words: SoundEffectStage addresses, an entry may be 0
  be<uint32_t> unused72;
};
static_assert(offsetof(SoundEffectChain, source) == 48 && offsetof(SoundEffectChain, first_link) == 52);
static_assert(offsetof(SoundEffectChain, stages_class) == 56 && offsetof(SoundEffectChain, stages) == 60);
static_assert(sizeof(SoundEffectChain) == 76);

// Slots 0 (Destroy, never freeing inside a voice unless asked) and 10 (OutputEnd for stream 0).
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_effect_chain_table;
void SoundEffectChainTableStaticInit();

// Empty, with the source given (0 in a voice).
void SoundEffectChainCtor(uint32_t chain, uint32_t source);
// Releases the stages and their storage.
void SoundEffectChainDtor(uint32_t chain);
uint32_t SoundEffectChainDestroy(uint32_t chain, uint32_t flags);
// Slot 10: OutputEnd for index 0, else 0.
uint32_t SoundEffectChainGetOutput(uint32_t chain, uint32_t index);

// Throws the old row away, adopts the source that source_slot holds and builds, links and
// connects a row from the description (SoundEffectChainRecord): 0, or 0x80004005 (or a stage's
// code) with the chain left without a source.
uint32_t SoundEffectChainConfigure(uint32_t chain, uint32_t desc, uint32_t source_slot);
// Every stage takes its entry's parameters in ascending id order and its enabled flag: 0, or
// 0x80004005 at the first parameter a stage refuses. table is the table object (a class word, then
// the SoundDynArray of 32-byte SoundItem entries).
uint32_t SoundEffectChainApplyStageParams(uint32_t chain, uint32_t table);
// What the reader reads from: the last stage, or the source for an empty row.
uint32_t SoundEffectChainOutputEnd(uint32_t chain);
uint32_t SoundEffectChainFirstStage(uint32_t chain);

// The steps of Configure.
uint32_t SoundEffectChainReleaseStages(uint32_t chain);
uint32_t SoundEffectChainBuildStages(uint32_t chain, uint32_t desc, uint32_t format);
uint32_t SoundEffectChainLinkStages(uint32_t chain);
uint32_t SoundEffectChainConnectFirstStage(uint32_t chain);

}  // namespace tarn::sound
