// The world's sound configuration copied into the sound manager at the late start-up: the buses,
// the channels with their engine objects, the categories and the extra block.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr char kSoundDefaultCategoryName[] = "uncategory";
static_assert(sizeof(kSoundDefaultCategoryName) == 11);
inline constexpr uint32_t kSoundMasterChannel = 18;  // its level is also the master ramp's target

// True when the configuration keeps its limits: at most 5 buses, 40 channels and 20 categories,
// and every configured channel on a bus below 5; otherwise false, logged with the field.
bool SoundConfigValid(uint32_t configuration);
// Under the sound lock: 0 at once for configuration 0, else the counts, buses, channels and
// categories copied into the manager, the engine bus and channel objects made, the levels
// mirrored into the default state record, and 1. The configuration must be SoundConfigValid.
uint32_t SoundConfigApply(uint32_t manager, uint32_t configuration);
// A new engine bus object on the engine's heap: one word, the bus's level in the engine's fixed
// point; 0 when the heap has no room. The manager's destroy frees them.
uint32_t SoundBusObjectCreate();

}  // namespace tarn::sound
