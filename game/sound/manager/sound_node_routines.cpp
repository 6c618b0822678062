/*
 * Appends a type-6 node's active words to a collection's dynamic array, checking the entry table's
 * range once before the walk and the array's room at each word.
 */
#include "game/sound/manager/sound_node_routines.h"

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_node_collect.h"
#include "game/sound/output/sound_segment_records.h"
#include "orvix/log.h"

namespace tarn::sound {

uint32_t SoundNodeCollectWords(uint32_t node, uint32_t out) {
  const SoundMgrNodeType6& n = core::GuestRef<SoundMgrNodeType6>(node);
  const uint32_t entries = n.entries;
  const uint32_t streams = n.stream_count;
  const uint32_t table_bytes = streams * uint32_t(sizeof(SoundMgrNodeEntry));
  // The last start accepted for a table of 0x60 bytes is 0xFFFFFFA0, where the table ends exactly
  // at the top of the 32-bit range. With no streams the address does not matter, and the result is
  // 1.
  if (streams != 0 && (entries == 0 || entries > UINT32_MAX - table_bytes + 1)) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound node {:08X}: {} entries at {:08X} run past guest memory", node,
                   streams, entries);
    return 0;
  }
  const uint32_t words = out + uint32_t(offsetof(SoundCollection, words));
  SoundDynArray& array = core::GuestRef<SoundDynArray>(words);
  for (uint32_t i = 0; i < streams; ++i) {
    const SoundMgrNodeEntry& e = core::GuestRef<SoundMgrNodeEntry>(entries + i * uint32_t(sizeof(SoundMgrNodeEntry)));
    // A count raised past the storage would let the comparisons read behind it.
    const uint32_t count = array.count;
    // The gap opens at index count, behind the last word. The word is stored before the count is
    // raised, and array.data is read only after this call.
    if (!SoundArrayMakeGap4(words, count + 1, count, 0)) return 0;
    core::GuestRef<be<uint32_t>>(array.data + 4 * count) = uint32_t(e.active);
    array.count = count + 1;
  }
  return 1;
}

}  // namespace tarn::sound
