/*
 * Tests values against a range record, fills such records in, and passes a few requests on to the
 * voice and file layers. A range's validity is reported in a word apart from the record, and the
 * containment test does not look at it, so a caller has to check that word itself.
 */
#include "game/sound/output/sound_range_records.h"

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

uint32_t SoundOutRangeContains(uint32_t range, double v) {
  const SoundOutRangeRecord& r = GuestRef<SoundOutRangeRecord>(range);
  const double low = float(r.low), high = float(r.high);
  bool inside = false;
  // With bounds 1 and 2, kind 3 takes 2 but not 1, and kind 4 takes 1 but not 2. A NaN fails every
  // comparison, so it is inside no range.
  switch (uint32_t(r.kind)) {
    case kSoundOutRangeOpen: inside = low < v && v < high; break;
    case kSoundOutRangeOpenLow: inside = low < v && v <= high; break;
    case kSoundOutRangeOpenHigh: inside = low <= v && v < high; break;
    default: inside = low <= v && v <= high; break;
  }
  return inside ? 1 : 0;
}

void SoundOutRangeSet(uint32_t range, double low, double high, uint32_t kind_address, uint32_t valid_address) {
  SoundOutRangeRecord& r = GuestRef<SoundOutRangeRecord>(range);
  r.low = float(low);
  r.high = float(high);
  r.kind = uint32_t(GuestRef<be<uint32_t>>(kind_address));
  // The bounds are compared as given, before rounding: a low above high by less than single
  // precision can show still answers 0. The record has been written either way.
  GuestRef<be<uint32_t>>(valid_address) = low <= high ? 1u : 0u;
}

int32_t SoundOutSourceNodeCreate(uint32_t slot, uint32_t description, uint32_t description_slot) {
  const be<uint32_t>* streamed = core::GuestRecordOrNull<be<uint32_t>>(description);
  // Without a description neither creator runs and the slot stays as it was.
  if (streamed == nullptr) return -1;
  return *streamed != 0 ? SoundStreamSourceCreate(slot, description, description_slot)
                        : SoundMemorySourceCreate(slot, description, description_slot);
}

uint32_t SoundOutVoiceCallSlot8(uint32_t object, uint32_t a, uint32_t b, uint32_t c) {
  return bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(object, kSoundOutVoiceSlot8), object, a, b, c);
}

uint32_t SoundOutApplyPlatformSettings() {
  if (SoundReturnOne() == 0) return 0;
  return SoundVoiceApplyStartupSettings() != 0 ? 1 : 0;
}

void SoundOutCloseAllFiles() {
  SoundNoOp();
  SoundFileSlotsCloseAll();
}

}  // namespace tarn::sound
