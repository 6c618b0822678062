// The engine's callback entries and small building blocks: the registry's global object and its
// two entries under mutex A, count-prefixed arrays, the base class's deleting destructor, the
// use-word idle test and the default vector queries.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_callback_registry.h"

namespace tarn::sound {

inline constexpr bridge::GuestGlobal<SoundCallbackRegistry> g_sound_callback_registry{0x8264E64C};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_callback_registry_guard{0x8264E66C};
// The engine word whose absence makes the use test look at the use count only.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_use_flags_word{0x8265122C};

inline constexpr float kSoundUnit = 1.0f;

uint32_t SoundCallbackRegistryGet();
uint32_t SoundCallbackRegister(uint32_t record, uint32_t id_out);
uint32_t SoundCallbackUnregister(int32_t id);

uint32_t SoundBaseObjectDelete(uint32_t object, uint32_t flags);
uint32_t SoundArrayNew8(uint32_t n);
uint32_t SoundArrayNew20(uint32_t n);
// Copy-assigns a SoundDynArray of 20-byte elements; the destination is kept (reported) when
// the copy's storage cannot be had.
uint32_t SoundArrayAssign20(uint32_t destination, uint32_t source);
uint32_t SoundUseWordIdle(uint32_t owner, uint32_t use_word);

void SoundQueryZeroVector(uint32_t object, uint32_t out);
void SoundQueryAxisZ(uint32_t object, uint32_t out);
void SoundQueryAxisX(uint32_t object, uint32_t out);
void SoundQueryAxisXChecked(uint32_t object, uint32_t out);
void SoundQueryAxisYChecked(uint32_t object, uint32_t out);
void SoundQueryZeroVectorAt5(uint32_t object, uint32_t word, uint32_t out);
void SoundQueryUnitTriple(uint32_t object, uint32_t word, uint32_t x, uint32_t y, uint32_t z);
// The default motion of an object without its own: at the origin, facing +z; a null
// destination is left alone.
void SoundDefaultPosition(uint32_t object, uint32_t out);
void SoundDefaultFront(uint32_t object, uint32_t out);

}  // namespace tarn::sound
