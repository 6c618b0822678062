// The sound objects that the game registers: SoundObjectCreate issues a handle and fills its
// entry in the handle map from the creator's description; the two aux setters write an entry's
// aux words without a lock; the default hook is written under mutex A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// A handle that stands for no object.
inline constexpr int32_t kSoundNoObject = -1;

// The engine's default object record (image data, right after the default description): the four
// callback words an entry holds until its creator gives it a motion table. Not the default
// parameter record, whose words are levels and unset marks, never routines.
inline constexpr bridge::GuestGlobal<be<uint32_t>[4]> g_sound_default_object_record{0x825D0B94};

// Under mutex A: a new handle (0 for the first object, then the count plus one, stepped past any
// handle that is taken) whose entry holds the owner word, the description and the default
// object record (SoundObjectDescriptionFill, g_sound_default_object_record). kSoundNoObject when
// there is no description or mutex A or the entry cannot be had.
int32_t SoundObjectCreate(uint32_t description, uint32_t owner);
// Store word into aux word A or B of the handle's entry; handle 0 and absent handles are refused.
void SoundObjectSetAux(int32_t handle, uint32_t word);
void SoundObjectSetAuxB(int32_t handle, uint32_t word);
// Under mutex A: stores the routine in the default hook word of the handle's entry (handle 0,
// the first object, included); a handle that is not in the map is reported and nothing is stored.
// The per-object callback (the marker callback) is registered with SoundListenerSetA.
void SoundObjectSetDefaultHook(int32_t handle, uint32_t routine);

}  // namespace tarn::sound
