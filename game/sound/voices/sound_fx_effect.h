// The console effect hook: the description of a voice's insert effects that the voice hands the
// console audio library, and the effect object the library makes from it. On every processing
// pass the object exposes the library's buffer through its buffer source and lets the voice pull
// one block through its effect chain back into that buffer. Other names are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/audio.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Embedded in the voice. Its first two words are the library's AudioEffectChain.
struct SoundFxChainDesc {
  uint8_t count;  // at most 255
  uint8_t pad[3];
  be<uint32_t> entries;      // what the library reads: entry_array as of the last add
  be<uint32_t> entry_array;  // owned: count pointers to SoundFxChainEntry
  be<uint32_t> sealed;       // set once the description is complete
};
static_assert(offsetof(SoundFxChainDesc, entries) == offsetof(orvix::console::AudioEffectChain, entries));
static_assert(offsetof(SoundFxChainDesc, sealed) == 12 && sizeof(SoundFxChainDesc) == 16);

using SoundFxChainEntry = orvix::console::AudioEffectChainEntry;

struct SoundFxEffect {
  be<uint32_t> class_table;
  be<uint32_t> owner;          // the platform voice, from the creation context
  be<uint32_t> ref_count;      // 1 after construction
  be<uint32_t> buffer_source;  // owned SoundBufferSource, 0 when it could not be had
};
static_assert(offsetof(SoundFxEffect, owner) == 4 && offsetof(SoundFxEffect, buffer_source) == 12);
static_assert(sizeof(SoundFxEffect) == 16);

inline constexpr uint32_t kSoundFxChainMaxEntries = 255;
inline constexpr uint32_t kSoundFxProcessFrames = orvix::console::kAudioPassFrames;

struct SoundFxEffectClassTable {
  be<uint32_t> slots[orvix::console::kAudioEffectSlotCount];
};
extern bridge::PlacedGuestGlobal<SoundFxEffectClassTable> g_sound_fx_effect_table;
// The voices' effect registration: its id, the create callback, a word not read.
extern bridge::PlacedGuestGlobal<orvix::console::AudioDescription> g_sound_fx_registration;
inline constexpr uint8_t kSoundFxEffectId = 0x2A;
// Fills the class table and the registration; a start-up initialiser.
void SoundFxEffectStaticInit();

void SoundFxChainDescInit(uint32_t desc);
// One entry for the registration (registered with the library once per id) with the context:
// 0; 0x80004005 for a sealed or full description, a refused registration or no memory (the
// description keeps its earlier entries and array).
uint32_t SoundFxChainDescAdd(uint32_t desc, uint32_t registration, uint32_t context);
// desc when sealed, else 0.
uint32_t SoundFxChainDescSealed(uint32_t desc);
// Frees the entries and the array; the fields stay as they are.
void SoundFxChainDescFree(uint32_t desc);

// The registration's create callback: 0 with the object at out; 0x80004005 (out 0) when the
// allocator has no room.
uint32_t SoundFxEffectCreate(uint32_t init, uint32_t allocator, uint32_t out);
void SoundFxEffectCtor(uint32_t effect, uint32_t owner);

uint32_t SoundFxEffectAddRef(uint32_t effect);
// At 0 the buffer source goes and the voice forgets the object; the storage is the allocator's.
uint32_t SoundFxEffectRelease(uint32_t effect);
uint32_t SoundFxEffectGetInfo(uint32_t effect, uint32_t out);
uint32_t SoundFxEffectGetParam(uint32_t effect, uint32_t id, uint32_t kind, uint32_t out);
uint32_t SoundFxEffectGetContext(uint32_t effect, uint32_t out);
uint32_t SoundFxEffectGetSixteen(uint32_t effect, uint32_t out);
// 0 when the buffer source takes the format a (b is not read); 0x80004005 without a buffer source
// or for a format it refuses.
uint32_t SoundFxEffectInitialize(uint32_t effect, uint32_t a, uint32_t b);
// One block of kSoundFxProcessFrames pulled in place through the voice's chain: 0; 0x80004005
// for a buffer the buffer source refuses or a chain read that fails.
uint32_t SoundFxEffectProcess(uint32_t effect, uint32_t buffer);

}  // namespace tarn::sound
