/*
 * Gives the sound code bounds-checked access to the manager's channels, buses, categories and
 * lists, and shared ways to stop sounds and discard records. Removal runs in a fixed order: the
 * category count, where there is one, then the list entry, then the memory. Nothing here opens a
 * sound lock scope, so guarding the manager is left to the callers.
 */
#include "game/sound/sound_request_records.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "bridge/guest_stack_frame.h"
#include "game/sound/api_a/sound_source_requests.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/small_vector.h"

namespace tarn::sound {

uint32_t SoundListHeld(const core::ShortArray& list) {
  // The smaller number wins: a count of 9 with a capacity of 8 gives 8, and a list without storage
  // gives 0 whatever its count says.
  return list.data == 0 ? 0 : std::min<uint32_t>(list.count, list.capacity);
}

uint32_t SoundListWord(const core::ShortArray& list, uint32_t i) {
  // Does no range check: i must be below SoundListHeld. Words are 4 bytes and big-endian, so word
  // 3 is read at data + 12.
  return core::GuestRef<be<uint32_t>>(list.data + 4 * i);
}

SoundChannelEntry* SoundChannelEntryAt(SoundManager& m, uint32_t channel, const char* routine) {
  if (channel < kSoundChannelEntryCount) return &m.channel_entries[channel];
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: channel index {} is past the {} channel entries", routine, channel,
                           kSoundChannelEntryCount);
  return nullptr;
}

SoundBusRecord* SoundBusRecordAt(SoundManager& m, uint32_t bus, const char* routine) {
  if (bus < kSoundBusCount) return &m.buses[bus];
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: bus index {} is past the {} bus records", routine, bus,
                           kSoundBusCount);
  return nullptr;
}

SoundManager* SoundManagerRunning() {
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  // Stricter than being enabled alone: callers get null until the manager has started as well.
  return m != nullptr && m->enabled != 0 && m->started != 0 ? m : nullptr;
}

void SoundCategoryCountAdd(SoundManager& m, uint32_t category, int delta) {
  if (category >= kSoundCategoryCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "sound records: category {} is past the {} category entries", category,
                             kSoundCategoryCount);
    return;
  }
  // The sum is cut to one byte, so 0 with a delta of -1 becomes 255. Each removal must therefore
  // match one earlier addition.
  m.categories[category].play_count = uint8_t(m.categories[category].play_count + delta);
}

void SoundInstanceStopFor(uint32_t handle, uint32_t mode, float fade_time) {
  if (fade_time > kSoundZero) {
    SoundStopInstance(int32_t(handle), fade_time, mode);
  } else {
    // The mode only matters to a fade; an immediate stop passes 0 in its place.
    SoundStopInstance(int32_t(handle), kSoundZero, 0);
  }
}

void SoundSourceStopFor(uint32_t source, uint32_t mode, float fade_time) {
  if (fade_time > kSoundZero) {
    SoundSourceStop(source, 0, mode, fade_time);
  } else {
    SoundSourceStop(source, 0, 0, kSoundZero);
  }
}

namespace {

// Takes the first word equal to word out of the manager's list at list_address.
void ListRemove(uint32_t list_address, uint32_t word) {
  // The removal routine takes the guest address of the word, so the value needs a place in guest
  // memory for the length of the call.
  bridge::GuestStackFrame frame;
  const auto value = frame.Local<be<uint32_t>>();
  *value = word;
  SmallVectorRemoveSwap16(list_address, value.address());
}

}  // namespace

void SoundRecordRemove(uint32_t manager, core::ShortArray& list, uint32_t record) {
  // The category is read from the record itself, so this has to come before the record is freed.
  SoundCategoryCountAdd(core::GuestRef<SoundManager>(manager), core::GuestRef<SoundPlayingRecordHead>(record).category, -1);
  ListRemove(core::GuestFieldAddress<SoundManager>(manager, list), record);
  core::HeapFreeLocked(record);
}

void SoundListRemoveFree(uint32_t manager, core::ShortArray& list, uint32_t record) {
  // Unlisted before it is freed, so the list does not keep the address of released memory. The
  // list must be a field of this same manager, and no category count changes here.
  ListRemove(core::GuestFieldAddress<SoundManager>(manager, list), record);
  core::HeapFreeLocked(record);
}

void SoundVoiceRemove(uint32_t manager, uint32_t voice) {
  SoundListRemoveFree(manager, core::GuestRef<SoundManager>(manager).voices, voice);
}

}  // namespace tarn::sound
