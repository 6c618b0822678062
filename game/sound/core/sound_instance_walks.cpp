#include "game/core/guest_ref.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kActionSharedSequence = 64;
// No tree of instances is deeper or wider than the instance limit; one that is loops.
constexpr uint32_t kTreeStepLimit = 4 * kSoundInstanceLimit;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

uint32_t LeafSearch(int32_t key, int32_t owner, uint32_t instance, be<int32_t>& counter, uint32_t& steps) {
  while (instance != 0) {
    if (++steps > kTreeStepLimit) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the tree under {:08X} loops; its walk is cut", instance);
      return 0;
    }
    SoundInstance& in = Instance(instance);
    switch (int32_t(in.type)) {
      case kSoundInstanceSwitch:
        instance = in.word32;
        continue;
      case kSoundInstanceHolder:
        instance = in.word40;
        continue;
      case kSoundInstanceGroup:
        for (uint32_t child = in.word28; child != 0; child = Instance(child).next) {
          if (LeafSearch(key, owner, child, counter, steps) == 1) return 1;
          if (steps > kTreeStepLimit) return 0;
        }
        return 0;
      case kSoundInstanceLeaf: {
        const auto* shared = core::GuestRecordOrNull<be<uint32_t>>(in.action + kActionSharedSequence);
        if (in.key == key && in.owner == owner && in.action != 0 && shared != nullptr && *shared != 0 &&
            in.fade_out_timer == kSoundNoTimer) {
          counter = int32_t(uint32_t(in.word28));
          return 1;
        }
        const int32_t sequence = int32_t(uint32_t(in.word28));
        if (sequence != -1 && counter < sequence) counter = sequence;
        return 0;
      }
      default:
        return 0;
    }
  }
  return 0;
}

}  // namespace

uint32_t SoundInstanceLeafSearch(int32_t key, int32_t owner, uint32_t instance, uint32_t counter) {
  uint32_t steps = 0;
  return LeafSearch(key, owner, instance, GuestRef<be<int32_t>>(counter), steps);
}

}  // namespace tarn::sound
