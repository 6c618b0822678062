// The sound objects that the game registers: SoundObjectCreate issues a handle and fills its
// entry in the handle map from the creator's description; the two aux setters write an entry's
// aux words without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundDescriptionWords = 12;
inline constexpr uint32_t kSoundParameterWords = 4;
// A handle that stands for no object.
inline constexpr int32_t kSoundNoObject = -1;

// The engine's default description and, after it, its default parameter record; start-up fills
// them, and zero words of a creator's description take the default's words.
struct SoundObjectDefaults {
  be<uint32_t> description[kSoundDescriptionWords];
  be<uint32_t> parameters[kSoundParameterWords];
};
static_assert(offsetof(SoundObjectDefaults, parameters) == 48 && sizeof(SoundObjectDefaults) == 64);
extern bridge::PlacedGuestGlobal<SoundObjectDefaults> g_sound_object_defaults;

// Under mutex A: a new handle (0 for the first object, then the count plus one, stepped past any
// handle that is taken) whose entry holds the owner word, the description and the default
// parameter record. kSoundNoObject when mutex A or the entry cannot be had.
int32_t SoundObjectCreate(uint32_t description, uint32_t owner);
// Store word into aux word A or B of the handle's entry; handle 0 and absent handles are refused.
void SoundObjectSetAux(int32_t handle, uint32_t word);
void SoundObjectSetAuxB(int32_t handle, uint32_t word);

}  // namespace tarn::sound
