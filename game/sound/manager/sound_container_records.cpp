#include "game/sound/manager/sound_container_records.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kMissingNodeReport = 8;
constexpr uint32_t kNoNodeId = 0xFFFFFFFE;  // -2

struct SoundNodeArray {
  be<uint32_t> nodes;
  be<uint32_t> count;
};
struct SoundNodeArrays {
  SoundNodeArray halves[4];  // slot * 2 + half
};
static_assert(sizeof(SoundNodeArrays) == 32);

bridge::PlacedGuestGlobal<SoundNodeArrays> g_sound_node_arrays{"sound.node_arrays"};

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
  SoundNodeArray& a = g_sound_node_arrays->halves[(slot & 1) * 2 + (half & 1)];
  a.nodes = nodes;
  a.count = count;
}

uint32_t SoundNodeAt(uint32_t id) {
  if (id == kNoNodeId) return 0;
  const SoundNodeArray& a = g_sound_node_arrays->halves[(id >> 31) * 2 + ((id >> 30) & 1)];
  const uint32_t index = id & 0xFFFF;
  if (a.nodes == 0 || index >= a.count) {
    SoundSlotFlagSettle(kMissingNodeReport);
    return 0;
  }
  return a.nodes + index * uint32_t(sizeof(SoundBankNode));
}

// Banks are loaded into the node arrays in every data mode built so far; the streamed mode's key
// references come with its configuration load.
uint32_t SoundNodeRefResolve(uint32_t id) { return SoundNodeAt(id); }

}  // namespace tarn::sound
