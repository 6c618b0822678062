#include "game/sound/manager/sound_stream_records.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_stream_registry{"sound.stream_registry"};

namespace {

using core::GuestRef;

constexpr uint32_t kRecordBytes = sizeof(SoundStreamPlayRecord);

}  // namespace

bool SoundRecord20Grow(uint32_t array, uint32_t need, uint32_t gap, uint8_t exact) {
  return SoundArrayMakeGapSized(array, need, gap, exact, kRecordBytes, SoundCapacityRule::kRecordWanted);
}

bool SoundRecord20Push(uint32_t array, uint32_t record) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  const uint32_t count = a.count;
  if (!SoundRecord20Grow(array, count + 1, count, 0) || a.data == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound stream records {:08X}: no room; the record is dropped", array);
    return false;
  }
  orvix::console::GuestMemmove(a.data + count * kRecordBytes, record, kRecordBytes);
  a.count = count + 1;
  return true;
}

uint32_t SoundStreamRegistryPush(uint32_t map_object, uint32_t key_address, uint32_t record) {
  const uint32_t header = map_object + uint32_t(offsetof(SoundMapObject, header));
  const uint32_t node = SoundTreeFindKeyed(kSoundIntPtrMap, header, GuestRef<be<uint32_t>>(key_address));
  if (node == header) return 0;
  const uint32_t value = GuestRef<SoundWordPair>(node + kSoundTreeElementOffset).value;
  if (value == 0) return 0;
  return SoundRecord20Push(value + uint32_t(offsetof(SoundArrayObject, array)), record) ? 1 : 0;
}

uint32_t SoundStreamRegistryGet() {
  if (*g_sound_stream_registry == 0) {
    const uint32_t map = SoundHeapAlloc(sizeof(SoundMapObject));
    if (map != 0) {
      GuestRef<SoundMapObject>(map).class_table =
          g_sound_container_classes.address() + uint32_t(offsetof(SoundContainerClasses, tree));
      SoundTreeHeaderInit(map + uint32_t(offsetof(SoundMapObject, header)));
    }
    *g_sound_stream_registry = map;
  }
  return *g_sound_stream_registry;
}

}  // namespace tarn::sound
