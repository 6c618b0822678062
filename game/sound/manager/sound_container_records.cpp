#include "game/sound/manager/sound_container_records.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_package_records.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kMissingNodeReport = 8;

}  // namespace

uint32_t SoundContainerTable(const SoundBlob& blob, uint32_t offset, uint32_t count, uint32_t entry_size,
                             uint32_t node_id) {
  if (!SoundBlobHolds(blob, offset, count, entry_size)) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound node {:08X}: {} entries of {} bytes at {:#x} leave the blob", node_id,
                   count, entry_size, offset);
    SoundSlotFlagSettle(kSoundBadNodeReport);
    return 0;
  }
  return blob.base + offset;
}

void SoundNodeArraySet(uint32_t slot, uint32_t half, uint32_t nodes, uint32_t count) {
  SoundBankHalf& h = SoundBankHalfOf(SoundBankRegistryGet(), (slot != 0 ? kSoundIdGlobalSlotBit : 0) |
                                                                 (half != 0 ? kSoundIdHalfBit : 0));
  h.nodes = nodes;
  h.node_count = count;
}

uint32_t SoundNodeAt(uint32_t id) {
  if (id == kSoundNoNodeId) return 0;
  const SoundBankHalf& a = SoundBankHalfOf(SoundBankRegistryGet(), id);
  const uint32_t index = SoundIdIndex(id);
  // The index comes from the data: at or past the half's nodes names none.
  if (a.nodes == 0 || index >= a.node_count) {
    SoundSlotFlagSettle(kMissingNodeReport);
    return 0;
  }
  return a.nodes + index * uint32_t(sizeof(SoundBankNode));
}

// Banks are loaded into the node arrays in every data mode built so far; the streamed mode's key
// references come with its configuration load.
uint32_t SoundNodeRefResolve(uint32_t id) { return SoundNodeAt(id); }

}  // namespace tarn::sound
