/*
 * Supplies what decoding stages share: construction, teardown, and the linking of one input. A
 * derived stage keeps its input in a word of its own and passes that word's address to the connect
 * and disconnect helpers, which use source_count as the connected flag. Formats go through the
 * stage's own table, so a derived class decides what it accepts.
 */
#include "game/sound/voices/sound_codec_stage.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_codec_stage_table{"sound.codec_stage_table"};

TARN_GUEST_FUNCTION(SoundCodecStageDestroy);
TARN_GUEST_FUNCTION(SoundStageInitialise);

void SoundCodecStageTableStaticInit() {
  SoundOutClassTable& t = *g_sound_codec_stage_table;
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsFormat);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundStageInitialise);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundCodecStageDestroy);
}
TARN_GUEST_FUNCTION(SoundCodecStageTableStaticInit);

void SoundCodecStageCtor(uint32_t stage) {
  SoundOutObjCtor(stage);
  SoundCodecStage& s = GuestRef<SoundCodecStage>(stage);
  // Must follow the root constructor, which sets up the object at its own level; a derived
  // constructor replaces the table in turn.
  s.node.vtable = g_sound_codec_stage_table.address();
  s.release_routine = 0;
}

void SoundCodecStageDtor(uint32_t stage) {
  // The table steps back to this level and then to the root's, so a call made during teardown
  // cannot reach a derived class whose part is already gone.
  GuestRef<SoundCodecStage>(stage).node.vtable = g_sound_codec_stage_table.address();
  SoundOutObjInitVtable(stage);
}

uint32_t SoundCodecStageDestroy(uint32_t stage, uint32_t flags) {
  SoundCodecStageDtor(stage);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

uint32_t SoundStageInitialise(uint32_t stage, uint32_t format) { return SoundOutCallSetFormat(stage, format); }

int32_t SoundStageConnectInput(uint32_t stage, uint32_t input_word, uint32_t input) {
  SoundOutNode& s = GuestRef<SoundOutNode>(stage);
  if (s.source_count != 0 || input == 0) return -1;
  if (SoundOutCallSetFormat(stage, input + uint32_t(offsetof(SoundOutNode, format))) == 0) return -1;
  // Written after the format is accepted, so a refused input leaves the word and the count
  // unchanged.
  GuestRef<be<uint32_t>>(input_word) = input;
  s.source_count = 1;
  return 0;
}

uint32_t SoundStageDisconnectInput(uint32_t stage, uint32_t input_word) {
  SoundOutNode& s = GuestRef<SoundOutNode>(stage);
  if (s.source_count == 0) return 0;
  GuestRef<be<uint32_t>>(input_word) = 0;
  s.source_count = 0;
  return 1;
}

}  // namespace tarn::sound
