/*
 * Tries to file a play record for a streamed node start under the parameters' key, in a map that
 * is built on first use and held in one global word. A registration goes from the node and its
 * parameters to a record in the guest stack frame, then through a key lookup to the array inside
 * the found value object, where the record's bytes are copied. Nothing here adds a key; a push
 * only finds one. The release works from the inside out: arrays, value objects, tree nodes, then
 * the map.
 */
#include "game/sound/manager/sound_stream_records.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_containers.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/output/sound_segment_records.h"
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
  // The old count serves as the gap's index and as the new record's index. With count 3, the grow
  // is asked for 4 records with the gap at 3, and the copy goes to byte 3 * 20 = 60.
  const uint32_t count = a.count;
  if (!SoundRecord20Grow(array, count + 1, count, 0) || a.data == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound stream records {:08X}: no room; the record is dropped", array);
    return false;
  }
  // The data word is read after the grow, because new storage has another address. The count is
  // raised only once the record is in place.
  orvix::console::GuestMemmove(a.data + count * kRecordBytes, record, kRecordBytes);
  a.count = count + 1;
  return true;
}

uint32_t SoundStreamRegistryPush(uint32_t map_object, uint32_t key_address, uint32_t record) {
  const uint32_t header = map_object + uint32_t(offsetof(SoundMapObject, header));
  const uint32_t node = SoundTreeFindKeyed(kSoundIntPtrMap, header, GuestRef<be<uint32_t>>(key_address));
  // The header doubles as the end of the tree, so getting it back means that the key is absent.
  if (node == header) return 0;
  const uint32_t value = GuestRef<SoundWordPair>(node + kSoundTreeElementOffset).value;
  if (value == 0) return 0;
  return SoundRecord20Push(value + uint32_t(offsetof(SoundArrayObject, array)), record) ? 1 : 0;
}

uint32_t SoundStreamRegistryGet() {
  // A failed allocation leaves the word 0, so the next call tries again.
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

void SoundStreamRegistryRelease() {
  const uint32_t map = *g_sound_stream_registry;
  if (map == 0) return;
  const uint32_t header = map + uint32_t(offsetof(SoundMapObject, header));
  // The walk takes at most the tree's count of nodes: a broken tree is cut, not walked for ever.
  const uint32_t count = GuestRef<SoundTreeHeader>(header).count;
  uint32_t node = GuestRef<SoundTreeHeader>(header).leftmost;
  // The step to the next node reads the current one, so this walk frees only what the nodes point
  // to; the nodes themselves go afterwards.
  for (uint32_t walked = 0; node != header && walked < count; node = SoundTreeNext(node), ++walked) {
    if (const uint32_t value = GuestRef<SoundWordPair>(node + kSoundTreeElementOffset).value; value != 0) {
      SoundArrayRelease(value + uint32_t(offsetof(SoundArrayObject, array)));
      SoundHeapFree(value);
    }
  }
  SoundTreeFreeAll(header, GuestRef<SoundTreeHeader>(header).root);
  SoundHeapFree(map);
  *g_sound_stream_registry = 0;
}

void SoundStreamRegisterPlay(uint32_t node, uint32_t params) {
  const SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
  if (n.segment.stream == 0) return;
  const SoundPlayParams& p = GuestRef<SoundPlayParams>(params);
  // The record lives only as long as this frame, which is enough because the push copies its
  // bytes.
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundStreamPlayRecord>();
  *record = SoundStreamPlayRecord{n.h.id, {uint32_t(p.owner), p.action_id, uint32_t(p.instance_id)},
                                  n.segment.memory};
  const uint32_t registry = SoundStreamRegistryGet();
  const uint32_t key = params + uint32_t(offsetof(SoundPlayParams, key));
  if (registry == 0) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound node {:08X}: no stream registry could be made for its play record",
                            uint32_t(n.h.id));
    SoundSlotFlagSettle(kSoundStreamKeyReport);
  } else if (SoundStreamRegistryPush(registry, key, record.address()) == 0) {
    // No routine of the title registers a key, so every stream play of it ends here.
    ORVIX_LOG_REPEATED_AT(orvix::log::core(), spdlog::level::debug,
                          "sound node {:08X}: the stream registry takes no play record for key {}", uint32_t(n.h.id),
                          int32_t(p.key));
    SoundSlotFlagSettle(kSoundStreamKeyReport);
  }
}

}  // namespace tarn::sound
