/*
 * Turns a mix block into one level and adds it to a set of play parameters. SoundMixLevelApply
 * compares the parameters' block with the cached copy, evaluates it only on a difference, and then
 * stores level and copy together. Evaluation sums value times weight over a group's items, scales
 * each sum by its group, adds a level derived from the reference and clamps the result. Comparison
 * and evaluation hold the counts to the same bounds, so neither reads past the arrays.
 */
#include "game/sound/manager/sound_mix_level.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_settings_block.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

uint32_t Groups(const SoundMixBlock& b) {
  const uint32_t n = b.group_count;
  return n < kSoundMixGroups ? n : kSoundMixGroups;
}

uint32_t Items(const SoundMixGroup& g) {
  const uint32_t n = g.item_count;
  return n < kSoundMixItems ? n : kSoundMixItems;
}

// Converting an out-of-range float straight to int32_t is undefined in C++, so the saturating
// helper is used.
int32_t Saturated(float v) { return math::TruncateToInt32Saturated(double(v)); }

}  // namespace

float SoundMixLevelEvaluate(const SoundMixBlock* block) {
  if (block == nullptr) return kSoundMixCeiling;
  if (uint32_t(block->group_count) > kSoundMixGroups) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound mix: {} groups held to {}", uint32_t(block->group_count), kSoundMixGroups);
  }
  float total = kSoundMixCeiling;
  for (uint32_t g = 0; g < Groups(*block); ++g) {
    const SoundMixGroup& group = block->groups[g];
    float acc = kSoundMixCeiling;
    for (uint32_t j = 0; j < Items(group); ++j) {
      const uint32_t id = group.items[j].id;
      if (id == 0) continue;
      const uint32_t entry = SoundIdTableFind8(id);
      if (entry == 0) {
        ORVIX_LOG_DEBUG(orvix::log::core(), "sound mix: no mix value {:#x}", id);
        // One unknown id ends the whole evaluation: sums from earlier items and groups are
        // dropped.
        return kSoundMixCeiling;
      }
      acc = std::fma(float(GuestRef<SoundIdEntry8>(entry).value), float(group.items[j].weight), acc);
    }
    total = total + float(group.scale) * acc;
  }
  const float x = (kSoundMixReferenceBase - float(block->reference)) * kSoundMixReferenceScale * kSoundFixedScale;
  const int32_t level = SoundGainToLevel(Saturated(x));
  const float result = std::fma(kSoundLevelScale, float(level), total);
  if (result < kSoundMixFloor) return kSoundMixFloor;
  if (result > kSoundMixCeiling) return kSoundMixCeiling;
  return result;
}

uint32_t SoundMixBlockDiffers(const SoundSlotMixRecord* cache, const SoundMixBlock* block) {
  const SoundMixBlock& a = cache->block;
  if (a.group_count != block->group_count) return 1;
  // Written as a negated equality so that a NaN counts as different and forces a new evaluation.
  if (!(float(a.reference) == float(block->reference))) return 1;
  // Counts are matched before each loop, so the cached side's bounds serve for both blocks;
  // entries past the counts are not compared.
  for (uint32_t g = 0; g < Groups(a); ++g) {
    const SoundMixGroup &x = a.groups[g], &y = block->groups[g];
    if (!(float(x.scale) == float(y.scale)) || x.item_count != y.item_count) return 1;
    for (uint32_t j = 0; j < Items(x); ++j) {
      if (x.items[j].id != y.items[j].id || !(float(x.items[j].weight) == float(y.items[j].weight))) return 1;
    }
  }
  return 0;
}

void SoundMixLevelApply(SoundSlotMixRecord* cache, SoundPlayParams* params) {
  if ((uint32_t(params->flags) & kSoundPlayDirect) != 0) return;
  if (SoundMixBlockDiffers(cache, &params->mix) != 0) {
    const float f = SoundMixLevelEvaluate(&params->mix);
    cache->level = Saturated(kSoundFixedScale * f);
    cache->block = params->mix;
  }
  // Added as unsigned so that an overflow wraps instead of being undefined. In 16.16, 0x00010000
  // (1 dB) plus 0xFFFF0000 (-1 dB) gives 0. The level is added on a cache hit too, so a second
  // call on the same parameters counts the mix twice.
  params->level = int32_t(uint32_t(int32_t(params->level)) + uint32_t(int32_t(cache->level)));
}

}  // namespace tarn::sound
