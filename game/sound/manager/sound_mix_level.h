// Mix blocks: up to two weighted groups of mix values, looked up by id in the settings block's
// 8-byte id table, and a reference value, evaluated to one level (float dB) and cached per slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundMixGroups = 2;
inline constexpr uint32_t kSoundMixItems = 5;

struct SoundMixItem {
  be<uint32_t> id;  // 0 = empty, skipped
  be<float> weight;
};
struct SoundMixGroup {
  be<float> scale;
  be<uint32_t> item_count;
  SoundMixItem items[kSoundMixItems];
};
struct SoundMixBlock {
  be<uint32_t> group_count;
  SoundMixGroup groups[kSoundMixGroups];
  be<float> reference;
};
static_assert(sizeof(SoundMixGroup) == 48 && offsetof(SoundMixBlock, groups) == 4);
static_assert(offsetof(SoundMixBlock, reference) == 100 && sizeof(SoundMixBlock) == 104);

// The last evaluated block and its level.
struct SoundSlotMixRecord {
  SoundMixBlock block;
  be<int32_t> level;  // 16.16 dB
};
static_assert(offsetof(SoundSlotMixRecord, level) == 104 && sizeof(SoundSlotMixRecord) == 108);

// The block's level in float dB between the mix floor and ceiling; the ceiling for a null block
// or an id the table does not hold. Counts past the layout's two groups and five items are held
// to them.
float SoundMixLevelEvaluate(const SoundMixBlock* block);
// Non-zero when the block differs from the cached copy in its group count, reference value or
// the contents of its groups.
uint32_t SoundMixBlockDiffers(const SoundSlotMixRecord* cache, const SoundMixBlock* block);

struct SoundPlayParams;
// Adds the mix level to the parameters' level unless the mix is off; the block is evaluated only
// when it differs from the cached one, which then takes its copy and level.
void SoundMixLevelApply(SoundSlotMixRecord* cache, SoundPlayParams* params);

}  // namespace tarn::sound
