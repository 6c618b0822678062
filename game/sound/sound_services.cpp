#include "game/sound/sound_services.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/objects/creation/link_records.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

constexpr uint32_t kChannelSlotCount = 10;

struct ChannelSet {
  be<uint16_t> count;
  uint8_t padding2[10];
  be<uint32_t> slots[kChannelSlotCount];
};
static_assert(offsetof(ChannelSet, slots) == 12 && sizeof(ChannelSet) == 52);

}  // namespace

void SoundParamUpdate(uint32_t manager, uint32_t category, uint32_t mode, float level, float) {
  if (manager == 0 || category >= kSoundLevelCount) return;
  SoundLockScope lock;
  core::LeastFormCallRecord("SoundParamUpdate", category, mode, std::bit_cast<uint32_t>(level));
}
TARN_GUEST_FUNCTION(SoundParamUpdate);

void SoundLevelRampTo(float target, float duration) {
  SoundLockScope lock;
  core::LeastFormCallRecord("SoundLevelRampTo", std::bit_cast<uint32_t>(target), std::bit_cast<uint32_t>(duration));
}
TARN_GUEST_FUNCTION(SoundLevelRampTo);

void SoundParam18Apply(uint32_t, float emitter_value, float value) {
  SoundLockScope lock;
  core::LeastFormCallRecord("SoundParam18Apply", std::bit_cast<uint32_t>(emitter_value), std::bit_cast<uint32_t>(value));
}
TARN_GUEST_FUNCTION(SoundParam18Apply);

void ChannelSetRelease(uint32_t set) {
  if (set == 0) return;
  core::LeastFormCallRecord("ChannelSetRelease", set);
  ChannelSet& c = GuestRef<ChannelSet>(set);
  const uint16_t before = c.count;
  c.count = uint16_t(before - 1);
  if (before != 1) return;
  for (auto& slot : c.slots) {
    if (slot != 0) objects::RefCounted16ReleaseL(slot);
    slot = 0;
  }
  core::HeapFreeLocked(set);
}
TARN_GUEST_FUNCTION(ChannelSetRelease);

void GcMarkChannelSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  for (auto& slot : GuestRef<ChannelSet>(set).slots) {
    const uint32_t channel = core::GcRelocateField(slot);
    if (channel >= core::kGcPlainNumberLimit) objects::GcMarkLinkedRecord(channel);
  }
}
TARN_GUEST_FUNCTION(GcMarkChannelSet);

}  // namespace tarn::sound
