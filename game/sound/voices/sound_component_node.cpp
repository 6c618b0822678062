/*
 * Gives node classes their default behaviour: they start without a format and accept 16-bit PCM in
 * mono or stereo. A class calls FillSlots on its table first and then writes its own operations,
 * since the reverse order would overwrite them.
 */
#include "game/sound/voices/sound_component_node.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"

namespace tarn::sound {

using core::GuestRef;

TARN_GUEST_FUNCTION(SoundComponentNodeSupportsFormat);
TARN_GUEST_FUNCTION(SoundComponentNodeAcceptsFormat);
TARN_GUEST_FUNCTION(SoundComponentNodeNoOperation);

void SoundComponentNodeCtor(uint32_t node, uint32_t output_count) {
  SoundComponentNode& n = GuestRef<SoundComponentNode>(node);
  n.description = 0;
  // Code 0 marks the format as unset; the record's other words are not written here.
  n.format.code = 0;
  n.output_count = output_count;
  n.pan_angle = 0;
}

void SoundComponentNodeDtor(uint32_t node) { GuestRef<SoundComponentNode>(node).description = 0; }

uint32_t SoundComponentNodeSupportsFormat(uint32_t, uint32_t format) {
  const SoundOutFormat* f = core::GuestRecordOrNull<SoundOutFormat>(format);
  if (f == nullptr) return 0;
  return f->code == kSoundOutFormatPcm16 && f->bits == kSoundOutSampleBits16 && (f->channels == 1 || f->channels == 2)
             ? 1
             : 0;
}

uint32_t SoundComponentNodeAcceptsFormat(uint32_t node, uint32_t format) {
  // This check also turns away a null format before it is read below. It is called directly and
  // not through the table, so a class that overrides SupportsFormat must override this operation
  // too if both are to agree.
  if (SoundComponentNodeSupportsFormat(node, format) == 0) return 0;
  GuestRef<SoundComponentNode>(node).format = GuestRef<SoundOutFormat>(format);
  return 1;
}

void SoundComponentNodeNoOperation(uint32_t) {}

void SoundComponentNodeFillSlots(SoundOutClassTable& table) {
  table.slots[kSoundNodeSlotSupportsFormat] = TARN_GUEST_ADDRESS(SoundComponentNodeSupportsFormat);
  table.slots[kSoundNodeSlotAcceptsFormat] = TARN_GUEST_ADDRESS(SoundComponentNodeAcceptsFormat);
  table.slots[kSoundNodeSlotNoOperation] = TARN_GUEST_ADDRESS(SoundComponentNodeNoOperation);
}

}  // namespace tarn::sound
