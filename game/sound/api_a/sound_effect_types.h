// The engine's effect types: the create and destroy routines of each kind of effect that the game
// hands the engine, kept in the order they came under the handle that effect chains name them by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundEffectTypeDesc {
  be<uint32_t> create;   // guest routine
  be<uint32_t> destroy;  // guest routine
};
static_assert(sizeof(SoundEffectTypeDesc) == 8);

inline constexpr uint32_t kSoundEffectTypeCapacity = 16;

struct SoundEffectTypes {
  be<uint32_t> count;
  SoundEffectTypeDesc types[kSoundEffectTypeCapacity];  // handle h is types[h - 1]
};
static_assert(offsetof(SoundEffectTypes, types) == 4 && sizeof(SoundEffectTypes) == 4 + 8 * kSoundEffectTypeCapacity);

extern bridge::PlacedGuestGlobal<SoundEffectTypes> g_sound_effect_types;

// Under mutex A: keeps a copy of the descriptor's pair in the first free place and writes its
// handle (1 for the first) to the word at handle_out; 0. The failure result (negative) and nothing
// kept for a descriptor or word outside guest memory, a routine of 0, a full list or an engine
// without its locks.
uint32_t SoundEffectTypeRegister(uint32_t desc, uint32_t handle_out);
// Under mutex A: frees the handle's place for a later registration (a handle that names no type is
// logged and ignored), so that start-up and shutdown can repeat without filling the list.
void SoundEffectTypeRelease(uint32_t handle);

// What an effect chain names an effect by: its type's handle and the type's creation parameter.
struct SoundEffectItem {
  be<uint32_t> type_id;
  be<uint32_t> param;
};
static_assert(offsetof(SoundEffectItem, param) == 4 && sizeof(SoundEffectItem) == 8);

// The registry the voices' effect stages make their instances from: the type list above. Types are
// registered at start-up, before any voice runs effects, so these read it without mutex A (the
// voices call them under later locks).
uint32_t SoundEffectRegistryGet();
// 1 when the registry holds a type under the id, else 0.
uint32_t SoundEffectRegistryHas(uint32_t registry, uint32_t type_id);
// The type's create routine with (param, out), which stores the instance through out: its result;
// 0x80004005 for an id the registry does not hold.
uint32_t SoundEffectRegistryCreateInstance(uint32_t registry, uint32_t item, uint32_t out);
// The type's destroy routine with (param, the instance in the slot): its result; 0x80004005 for an
// empty slot or an id the registry does not hold. The slot is not cleared.
uint32_t SoundEffectRegistryReleaseInstance(uint32_t registry, uint32_t item, uint32_t slot);

}  // namespace tarn::sound
