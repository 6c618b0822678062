#include "game/sound/sound_request_records.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"

namespace tarn::sound {

uint32_t SoundListHeld(const core::ShortArray& list) {
  return list.data == 0 ? 0 : std::min<uint32_t>(list.count, list.capacity);
}

uint32_t SoundListWord(const core::ShortArray& list, uint32_t i) {
  return core::GuestRef<be<uint32_t>>(list.data + 4 * i);
}

SoundChannelEntry* SoundChannelEntryAt(SoundManager& m, uint32_t channel, const char* routine) {
  if (channel < kSoundChannelEntryCount) return &m.channel_entries[channel];
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: channel index {} is past the {} channel entries", routine, channel,
                  kSoundChannelEntryCount);
  return nullptr;
}

SoundBusRecord* SoundBusRecordAt(SoundManager& m, uint32_t bus, const char* routine) {
  if (bus < kSoundBusCount) return &m.buses[bus];
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: bus index {} is past the {} bus records", routine, bus, kSoundBusCount);
  return nullptr;
}

}  // namespace tarn::sound
