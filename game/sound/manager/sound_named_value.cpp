/*
 * Keeps records that pair a value with a name copied to the engine heap. SoundNamedValueCopy and
 * SoundNamedValueInit prepare the destination and leave the name to SoundNamedValueSetName; both
 * return the destination even when the name copy fails, and its name is then 0.
 */
#include "game/sound/manager/sound_named_value.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundNamedValue& R(uint32_t record) { return GuestRef<SoundNamedValue>(record); }

}  // namespace

uint32_t SoundNamedValueSetName(uint32_t record, uint32_t text) {
  // The old name goes before text is read, so text must not point into it.
  SoundHeapFreeAndClear(record + uint32_t(offsetof(SoundNamedValue, name)));
  if (text == 0) return 1;
  const uint32_t size = orvix::console::GuestStrlen(text) + 1;
  const uint32_t copy = SoundHeapAlloc(size);
  if (copy == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound named value: no room for a name of {} bytes", size);
    SoundSlotFlagSettle(kSoundNameCopyReport);
    return 0;
  }
  orvix::console::GuestMemmove(copy, text, size);
  R(record).name = copy;
  return 1;
}

uint32_t SoundNamedValueCopy(uint32_t destination, uint32_t source) {
  // Zeroed because SoundNamedValueSetName frees the name it finds, and new storage may hold
  // anything; the destination must not own a name yet.
  R(destination).name = 0;
  R(destination).value = uint32_t(R(source).value);
  if (R(source).name != 0) SoundNamedValueSetName(destination, R(source).name);
  return destination;
}

uint32_t SoundNamedValueInit(uint32_t destination, uint32_t value, uint32_t text) {
  R(destination).value = value;
  R(destination).name = 0;
  if (text != 0) SoundNamedValueSetName(destination, text);
  return destination;
}

void SoundRandomSeed() { orvix::console::GuestSrand(orvix::console::GuestTime(0)); }

uint32_t SoundReturnSecond(uint32_t, uint32_t second) { return second; }

}  // namespace tarn::sound
