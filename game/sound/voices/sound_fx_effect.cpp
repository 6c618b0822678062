/*
 * Runs a voice's processing as an insert effect of the console audio library. The static
 * initialiser fills a class table and a registration that holds the create callback; a chain
 * description gathers entries pairing a registration's index with a context. The create callback
 * takes storage from the library's allocator, and the constructor links the effect to its owning
 * voice and makes a buffer source. Each processing pass points that source at the library's buffer
 * and pulls one block through the voice into the same memory. The last release deletes the source
 * and clears the voice's link.
 */
#include "game/sound/voices/sound_fx_effect.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_engine_ids.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_source.h"

namespace tarn::sound {

using core::GuestRef;
namespace console = orvix::console;

bridge::PlacedGuestGlobal<SoundFxEffectClassTable> g_sound_fx_effect_table{"sound.fx_effect_table"};
bridge::PlacedGuestGlobal<console::AudioDescription> g_sound_fx_registration{"sound.fx_registration"};

TARN_GUEST_FUNCTION(SoundFxEffectCreate);
TARN_GUEST_FUNCTION(SoundFxEffectAddRef);
TARN_GUEST_FUNCTION(SoundFxEffectRelease);
TARN_GUEST_FUNCTION(SoundFxEffectGetInfo);
TARN_GUEST_FUNCTION(SoundFxEffectGetParam);
TARN_GUEST_FUNCTION(SoundFxEffectGetContext);
TARN_GUEST_FUNCTION(SoundFxEffectGetSixteen);
TARN_GUEST_FUNCTION(SoundFxEffectInitialize);
TARN_GUEST_FUNCTION(SoundFxEffectProcess);

namespace {

constexpr uint32_t kFail = 0x80004005;
constexpr uint8_t kRegistrationRefused = 255;
constexpr float kEngineZero = 0.0f;
constexpr uint32_t kSixteen = 16;

SoundFxChainDesc& Desc(uint32_t desc) { return GuestRef<SoundFxChainDesc>(desc); }
SoundFxEffect& Effect(uint32_t effect) { return GuestRef<SoundFxEffect>(effect); }

}  // namespace

// The constructor stores just the table's address, so the slots have to be filled before the first
// call through an effect.
void SoundFxEffectStaticInit() {
  SoundFxEffectClassTable& t = *g_sound_fx_effect_table;
  t.slots[console::kAudioEffectSlotAddRef] = TARN_GUEST_ADDRESS(SoundFxEffectAddRef);
  t.slots[console::kAudioEffectSlotRelease] = TARN_GUEST_ADDRESS(SoundFxEffectRelease);
  t.slots[console::kAudioEffectSlotGetInfo] = TARN_GUEST_ADDRESS(SoundFxEffectGetInfo);
  t.slots[console::kAudioEffectSlotGetParam] = TARN_GUEST_ADDRESS(SoundFxEffectGetParam);
  t.slots[console::kAudioEffectSlotGetContext] = TARN_GUEST_ADDRESS(SoundFxEffectGetContext);
  t.slots[console::kAudioEffectSlotGetSixteen] = TARN_GUEST_ADDRESS(SoundFxEffectGetSixteen);
  t.slots[console::kAudioEffectSlotProcess] = TARN_GUEST_ADDRESS(SoundFxEffectProcess);
  t.slots[console::kAudioEffectSlotInitialize] = TARN_GUEST_ADDRESS(SoundFxEffectInitialize);
  console::AudioDescription& r = *g_sound_fx_registration;
  r = console::AudioDescription{};
  r.id = kSoundFxEffectId;
  r.words[0] = TARN_GUEST_ADDRESS(SoundFxEffectCreate);
  r.words[1] = 0;
}
TARN_GUEST_FUNCTION(SoundFxEffectStaticInit);

// entries is not touched; a successful add sets it. With entry_array at 0, the first add has
// nothing to copy and SoundFxChainDescFree returns at once.
void SoundFxChainDescInit(uint32_t desc) {
  SoundFxChainDesc& d = Desc(desc);
  d.count = 0;
  d.entry_array = 0;
  d.sealed = 0;
}

// The array grows by one pointer for each entry. The count is raised last, once the entry is
// filled and its pointer stored, so a slot is not counted before it has an entry.
uint32_t SoundFxChainDescAdd(uint32_t desc, uint32_t registration, uint32_t context) {
  SoundFxChainDesc& d = Desc(desc);
  const uint32_t count = d.count;
  // Tested before anything is acquired or allocated. A count of 254 still passes and becomes 255,
  // the most the uint8_t field can hold.
  if (d.sealed != 0 || count >= kSoundFxChainMaxEntries) return kFail;
  const uint8_t index = SoundOutIdAcquire(SoundOutIdRegistryGet(), registration);
  if (index == kRegistrationRefused) return kFail;
  // A new array of count + 1 pointers; the old one stays in place until the copy is made, so that
  // a failed growth keeps what the description holds.
  const uint32_t grown = SoundHeapAlloc(4 * (count + 1));
  if (grown == 0) return kFail;
  const uint32_t old = Desc(desc).entry_array;
  if (old != 0) {
    SoundMemCopy(grown, old, 4 * count);
    SoundHeapFree(old);
  }
  Desc(desc).entry_array = grown;
  const uint32_t entry = SoundHeapAlloc(sizeof(SoundFxChainEntry));
  if (entry == 0) return kFail;
  SoundFxChainEntry& e = GuestRef<SoundFxChainEntry>(entry);
  e = SoundFxChainEntry{};
  e.effect = index;
  e.context = context;
  GuestRef<be<uint32_t>>(grown + 4 * count) = entry;
  SoundFxChainDesc& after = Desc(desc);
  after.entries = grown;
  after.count = uint8_t(count + 1);
  return 0;
}

uint32_t SoundFxChainDescSealed(uint32_t desc) { return Desc(desc).sealed != 0 ? desc : 0; }

// Relies on count and entry_array agreeing. Both keep their values afterwards, so
// SoundFxChainDescInit has to run before the description is freed or added to again.
void SoundFxChainDescFree(uint32_t desc) {
  const SoundFxChainDesc& d = Desc(desc);
  const uint32_t array = d.entry_array;
  if (array == 0) return;
  for (uint32_t i = 0; i < d.count; ++i) {
    if (const uint32_t entry = GuestRef<be<uint32_t>>(array + 4 * i); entry != 0) SoundHeapFree(entry);
  }
  SoundHeapFree(array);
}

// The allocator is a guest object: its first word is a table, and the allocate routine is called
// from that table with the allocator itself as first argument. An empty slot is treated like an
// allocation that returned 0.
uint32_t SoundFxEffectCreate(uint32_t init, uint32_t allocator, uint32_t out) {
  GuestRef<be<uint32_t>>(out) = 0;
  const uint32_t table = GuestRef<be<uint32_t>>(allocator);
  const uint32_t allocate = GuestRef<be<uint32_t>>(table + 4 * console::kAudioAllocatorSlotAllocate);
  const uint32_t effect = allocate == 0 ? 0 : bridge::GuestInvoke<uint32_t>(allocate, allocator, uint32_t(sizeof(SoundFxEffect)));
  // Nothing is initialised without an object.
  if (effect == 0) return kFail;
  SoundFxEffectCtor(effect, GuestRef<console::AudioEffectInit>(init).context);
  SoundFxEffectInitialize(effect, init, allocator);
  GuestRef<be<uint32_t>>(out) = effect;
  return 0;
}

// The link runs both ways: the effect keeps the owner and the owner is told the effect. An owner
// of 0 skips the second half, and SoundFxEffectRelease makes the same test.
void SoundFxEffectCtor(uint32_t effect, uint32_t owner) {
  SoundFxEffect& e = Effect(effect);
  e.class_table = g_sound_fx_effect_table.address();
  e.owner = owner;
  e.buffer_source = 0;
  if (owner != 0) SoundOutPlatformVoiceSetOwner(owner, effect);
  Effect(effect).ref_count = 1;
  const uint32_t source = SoundHeapAlloc(sizeof(SoundBufferSource));
  if (source != 0) SoundBufferSourceCtor(source);
  Effect(effect).buffer_source = source;
}

uint32_t SoundFxEffectAddRef(uint32_t effect) {
  SoundFxEffect& e = Effect(effect);
  e.ref_count = e.ref_count + 1;
  return e.ref_count;
}

// A count of 2 goes to 1, which is returned with nothing torn down. At 0 the source is deleted
// with its storage before the owner's link to the effect is cleared.
uint32_t SoundFxEffectRelease(uint32_t effect) {
  SoundFxEffect& e = Effect(effect);
  e.ref_count = e.ref_count - 1;
  if (e.ref_count != 0) return e.ref_count;
  if (const uint32_t source = e.buffer_source; source != 0) {
    SoundOutCallDelete(source, kSoundOutDeleteFree);
    Effect(effect).buffer_source = 0;
  }
  if (const uint32_t owner = Effect(effect).owner; owner != 0) SoundOutPlatformVoiceSetOwner(owner, 0);
  return 0;
}

uint32_t SoundFxEffectGetInfo(uint32_t, uint32_t out) {
  GuestRef<uint8_t>(out) = 1;
  GuestRef<be<uint16_t>>(out + 2) = 1;
  GuestRef<uint8_t>(out + 4) = 0;
  return 0;
}

uint32_t SoundFxEffectGetParam(uint32_t, uint32_t, uint32_t, uint32_t out) {
  GuestRef<be<float>>(out) = kEngineZero;
  GuestRef<be<uint32_t>>(out + 4) = 0;
  return 0;
}

uint32_t SoundFxEffectGetContext(uint32_t effect, uint32_t out) {
  GuestRef<be<uint32_t>>(out) = uint32_t(Effect(effect).owner);
  return 0;
}

uint32_t SoundFxEffectGetSixteen(uint32_t, uint32_t out) {
  GuestRef<be<uint32_t>>(out) = kSixteen;
  return 0;
}

// Turns the source's answer round: its initialiser returns nonzero for success, while this returns
// 0.
uint32_t SoundFxEffectInitialize(uint32_t effect, uint32_t a, uint32_t) {
  const uint32_t source = Effect(effect).buffer_source;
  return source != 0 && SoundOutCallInit(source, a) != 0 ? 0 : kFail;
}

// The order matters: the query fills info, the source takes info, and then the voice pulls, so the
// chain reads this pass's buffer.
uint32_t SoundFxEffectProcess(uint32_t effect, uint32_t buffer) {
  const uint32_t source = Effect(effect).buffer_source;
  if (source == 0) return kFail;
  bridge::GuestStackFrame frame;
  const uint32_t info = frame.Allocate(sizeof(SoundConsoleBufferInfo));
  if (console::AudioEffectBufferQuery(buffer, info) < 0) return kFail;
  // The buffer source initialises the stages a voice change reconfigures under the voice's lock.
  SoundOutPlatformVoiceLock lock(Effect(effect).owner);
  if (int32_t(SoundBufferSourceSetBuffer(source, info)) < 0) return kFail;
  const uint32_t request = frame.Allocate(sizeof(SoundOutPullRequest));
  const uint32_t frames = frame.Allocate(4);
  // The destination is the data address from the query, so the result replaces the samples that
  // the buffer source exposes.
  GuestRef<SoundOutPullRequest>(request) =
      SoundOutPullRequest{kSoundFxProcessFrames, uint32_t(GuestRef<SoundConsoleBufferInfo>(info).data)};
  const int32_t r = SoundOutPlatformVoicePullSource(Effect(effect).owner, request, frames);
  // Just -1 counts as a failure; other pull statuses return 0, and the frame count is not read.
  return r == -1 ? kFail : 0;
}

}  // namespace tarn::sound
