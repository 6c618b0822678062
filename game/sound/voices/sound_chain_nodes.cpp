/*
 * Implements a stage that forwards pulls to a single attached source and records the control words
 * it is given. Create builds the stage on the sound heap and initialises it with the chain's
 * format; AddSource then links the stage before it. A pull first checks the stage's own hold
 * state, then goes to the source, or yields silence when none is linked. The source is borrowed:
 * neither removing it nor replacing it releases it here.
 */
#include "game/sound/voices/sound_chain_nodes.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_chain_stage_table{"sound.chain_stage_table"};

TARN_GUEST_FUNCTION(SoundChainStageAddSource);
TARN_GUEST_FUNCTION(SoundChainStageRemoveSource);
TARN_GUEST_FUNCTION(SoundChainStageFinished);
TARN_GUEST_FUNCTION(SoundChainStagePull);

namespace {

SoundChainStage& Stage(uint32_t stage) { return GuestRef<SoundChainStage>(stage); }

}  // namespace

void SoundChainNodeTablesStaticInit() {
  // No other table is copied in first, so this initialiser does not depend on the node table
  // having been filled.
  SoundOutClassTable& s = *g_sound_chain_stage_table;
  s.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundChainStageAddSource);
  s.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundChainStageRemoveSource);
  s.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsFormat);
  s.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  s.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundChainStageFinished);
  s.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundChainStagePull);
  s.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutNodeDelete);
}
TARN_GUEST_FUNCTION(SoundChainNodeTablesStaticInit);

int32_t SoundChainStageCreate(uint32_t slot, uint32_t parameter) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundChainStage));
  if (stage == 0) return -1;
  SoundOutObjCtor(stage);
  SoundChainStage& s = Stage(stage);
  s.node.vtable = g_sound_chain_stage_table.address();
  s.source = 0;
  s.control = 0;
  s.updates = 0;
  for (be<uint32_t>& w : s.words44_56) w = 0;
  // Initialising comes last, when the class table and the stage's own words are set, because the
  // stage is reached through that table from here on.
  return SoundOutNodeInitInto(slot, stage, parameter);
}

void SoundChainStageUpdate(uint32_t stage, uint32_t control) {
  SoundChainStage& s = Stage(stage);
  s.control = control;
  s.updates = s.updates + 1;
}

int32_t SoundChainStageAddSource(uint32_t stage, uint32_t source) {
  if (Stage(stage).source != 0 || source == 0) return -1;
  // The format is offered before anything is linked, so a refusal leaves source and source_count
  // as they were.
  if (SoundOutObjAcceptFormat(stage, source + uint32_t(offsetof(SoundOutNode, format))) == 0) return -1;
  SoundChainStage& s = Stage(stage);
  s.source = source;
  s.node.source_count = s.node.source_count + 1;
  return 0;
}

uint32_t SoundChainStageRemoveSource(uint32_t stage, uint32_t id) {
  SoundChainStage& s = Stage(stage);
  // With a single source the one valid id is 0; another id, or a stage without a source, changes
  // nothing and gives 0.
  if (s.source == 0 || id != 0) return 0;
  s.source = 0;
  s.node.source_count = s.node.source_count - 1;
  return 1;
}

uint32_t SoundChainStageFinished(uint32_t stage) {
  const uint32_t source = Stage(stage).source;
  return source != 0 ? SoundOutCallFinished(source) : 1;
}

int32_t SoundChainStagePull(uint32_t stage, uint32_t request, uint32_t produced, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(stage, produced, status)) return status;
  const uint32_t source = Stage(stage).source;
  if (source == 0) return SoundOutPullSilence(request, produced);
  // The stage passes itself as the requester, so the source sees this stage and not the one that
  // pulled it.
  return SoundOutCallPull(source, request, produced, stage);
}

}  // namespace tarn::sound
