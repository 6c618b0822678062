// The routines of the sound cue, sound request and sound-set reference bindings. Apply holds the
// sound lock for its whole run: the set and descriptors it reads cannot be moved or released
// meanwhile, and the front end's calls take the same (recursive) lock again.
#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/math/relocate_mark.h"
#include "game/objects/creation/sound_descriptors.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_records.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"

namespace tarn::objects {

using core::GuestRecordOrNull;
using core::GuestRef;

namespace {

constexpr uint32_t kAcquireAddReference = 2;
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kSetIdSkipBytes = 4;
constexpr uint8_t kSetIdInData = 1;  // SoundSetBinding header flag

void Acquire(uint32_t id, uint16_t kind, uint32_t slot) {
  // The registry gets the slot's address and binds the resource there itself, so a loader must not
  // clear the slot after this call.
  core::RegistryAcquireByIdOfKind(id, kind, kAcquireAddReference, 0, slot);
}

// Relocates a set pointer and marks the set it names.
void MarkSoundSet(be<uint32_t>& field) {
  // Values below the limit are plain numbers rather than heap addresses and are left alone. For
  // the rest, the mark uses the address that relocation returns, not the one the field held
  // before.
  if (field < core::kGcPlainNumberLimit) return;
  GcMarkObjectKind19915(core::GcRelocateField(field));
}

bool CarriesSounds(const GameObject& target) { return (target.type & ObjectTypeBits::kSoundRecord) != 0; }

// The set of the holder's sound-set reference binding, else the one the target's sound emitter
// holds (when the target may supply one); 0 when neither has one.
uint32_t FindSoundSet(const SoundBindingHolder& holder, const GameObject& target) {
  // A holder's binding of another type, or a set reference whose set is still 0, does not end the
  // search: the target's emitter is tried next.
  if (const auto* ref = GuestRecordOrNull<SoundSetBinding>(holder.binding);
      ref != nullptr && ref->header.type == kBindingTypeSoundSetRef && ref->sound_set != 0) {
    return ref->sound_set;
  }
  constexpr uint32_t kSupplies = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension;
  // Both type bits are needed before ext is followed; a target with only one of them supplies no
  // set.
  if ((target.type & kSupplies) != kSupplies) return 0;
  const auto* ext = GuestRecordOrNull<ObjectExtension>(target.ext);
  if (ext == nullptr) return 0;
  const auto* emitter = GuestRecordOrNull<SoundEmitter>(ext->sound_emitter);
  return emitter == nullptr ? 0 : uint32_t(emitter->record_a);
}

const SoundDescriptor* FindDescriptor(uint32_t set, uint32_t index) {
  const auto* s = GuestRecordOrNull<StreamRecord168>(set);
  // The index is checked against the count before the array is read. Items are 4-byte descriptor
  // addresses, so index 3 is read at data + 12. A null result means there is nothing to play.
  if (s == nullptr || index >= s->items.count || s->items.data == 0) return nullptr;
  return GuestRecordOrNull<SoundDescriptor>(GuestRef<be<uint32_t>>(s->items.data + 4 * index));
}

// Plays d on target; the channel handle when the main sound opened one, else kSoundNoChannel.
uint32_t PlayDescriptor(const SoundDescriptor& d, uint32_t target, float delay) {
  // The script request goes out at once, whatever the delay, and even when there is no main sound.
  // The extra sounds, by contrast, are dropped without a main sound.
  if (d.request != 0) {
    SoundScriptRequest(d.request, d.request_second, d.request_first, d.request_third, d.request_a, d.request_b);
  }
  if (d.main_sound == 0) return kSoundNoChannel;
  const uint32_t manager = *sound::g_sound_manager;
  const uint8_t a = d.sound_a;
  const uint8_t b = d.sound_b;
  // Keeps the loop below inside extra_sounds and extra_delays whatever count the descriptor holds.
  const uint32_t extras = std::min<uint32_t>(d.extra_count, kSoundDescriptorExtraMax);
  uint32_t handle = kSoundNoChannel;
  // A delayed main sound is started as a voice and yields no channel handle, so the result stays
  // kSoundNoChannel and SoundCueBindingStop later has nothing to stop.
  if (delay > kSoundDescriptorZero) {
    sound::SoundVoiceCreate(manager, d.main_sound, a, b, 0, target, delay);
  } else {
    handle = sound::SoundChannelOpen(manager, d.main_sound, a, b, target);
    // A negative delay is raised to zero so that it cannot pull the extra sounds forward. A NaN
    // delay fails the test above as well and ends up here.
    delay = kSoundDescriptorZero;
  }
  for (uint32_t i = 0; i < extras; ++i) {
    if (d.extra_sounds[i] == 0) continue;
    // Extra delays count from the start of the main sound: an extra at 0.5 under a cue delay of
    // 0.25 starts at 0.75.
    const float extra_delay = float(d.extra_delays[i]) + delay;
    sound::SoundVoiceCreate(manager, d.extra_sounds[i], a, b, 0, target, extra_delay);
  }
  return handle;
}

}  // namespace

void SoundCueBindingInit(uint32_t binding) {
  SoundCueBinding& b = GuestRef<SoundCueBinding>(binding);
  b.delay = kSoundDescriptorZero;
  b.descriptor_index = 0;
  b.sound_set = 0;
  b.flags = 0;
}
TARN_GUEST_FUNCTION(SoundCueBindingInit);

void SoundCueBindingMark(uint32_t binding) { MarkSoundSet(GuestRef<SoundCueBinding>(binding).sound_set); }
TARN_GUEST_FUNCTION(SoundCueBindingMark);

void SoundCueBindingLoad(uint32_t binding) {
  core::LoadStream s = core::LoadStream::Open();
  // The reads follow the order of the data, not that of the fields, and must keep it. They go to
  // locals, and the stream is committed before the binding is written.
  const uint8_t index = s.U8();
  const float delay = s.F32();
  const uint32_t flags = s.U32();
  const uint32_t id = s.Id();
  s.Commit();
  SoundCueBinding& b = GuestRef<SoundCueBinding>(binding);
  b.descriptor_index = index;
  b.delay = delay;
  b.flags = flags;
  // Without an id the slot keeps its value, which is 0 after SoundCueBindingInit;
  // SoundCueBindingApply then looks for a set through the holder.
  if (id != kNoId) Acquire(id, kStreamRecord168Kind, binding + uint32_t(offsetof(SoundCueBinding, sound_set)));
}
TARN_GUEST_FUNCTION(SoundCueBindingLoad);

void SoundCueBindingLoadAlt(uint32_t binding) { SoundCueBindingLoad(binding); }
TARN_GUEST_FUNCTION(SoundCueBindingLoadAlt);

void SoundRequestBindingInit(uint32_t binding) {
  SoundRequestBinding& b = GuestRef<SoundRequestBinding>(binding);
  b.first = kSoundParamDefault;
  b.third = kSoundParamDefault;
  b.second = kSoundParamDefault;
  b.a = 0;
  b.b = 0;
  b.sound_object = 0;
}
TARN_GUEST_FUNCTION(SoundRequestBindingInit);

void SoundRequestBindingMark(uint32_t binding) {
  be<uint32_t>& field = GuestRef<SoundRequestBinding>(binding).sound_object;
  if (field < core::kGcPlainNumberLimit) return;
  math::GcMarkRelocateB(core::GcRelocateField(field));
}
TARN_GUEST_FUNCTION(SoundRequestBindingMark);

void SoundRequestPayloadRead(uint32_t payload) {
  // The payload starts right after the binding's header, while the field offsets count from the
  // header. SoundRequestBindingLoad adds the same number of bytes, so both entry points reach the
  // same record.
  const uint32_t binding = payload - kBindingHeaderBytes;
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t a = s.U8();
  const uint8_t b = s.U8();
  // The data holds second ahead of first and third; swapping these reads would mix up the
  // parameters without any error.
  const float second = s.F32();
  const float first = s.F32();
  const float third = s.F32();
  const uint32_t word = s.U32();
  const uint32_t id = s.Id();
  s.Commit();
  SoundRequestBinding& r = GuestRef<SoundRequestBinding>(binding);
  r.a = a;
  r.b = b;
  r.second = second;
  r.first = first;
  r.third = third;
  r.word32 = word;
  Acquire(id, kSoundLevelSetKind, binding + uint32_t(offsetof(SoundRequestBinding, sound_object)));
}
TARN_GUEST_FUNCTION(SoundRequestPayloadRead);

void SoundRequestBindingLoad(uint32_t binding) { SoundRequestPayloadRead(binding + kBindingHeaderBytes); }
TARN_GUEST_FUNCTION(SoundRequestBindingLoad);

void SoundSetBindingInit(uint32_t binding) {
  SoundSetBinding& b = GuestRef<SoundSetBinding>(binding);
  // The default makes SoundSetBindingLoad read an id; the flag has to be cleared before the load
  // for the data to be skipped instead.
  b.header.flags = kSetIdInData;
  b.sound_set = 0;
}
TARN_GUEST_FUNCTION(SoundSetBindingInit);

void SoundSetBindingRelease(uint32_t binding) {
  be<uint32_t>& set = GuestRef<SoundSetBinding>(binding).sound_set;
  if (set == 0) return;
  RefCounted16ReleaseE(set);
  // Clearing the word after giving up its count makes a repeated release do nothing.
  set = 0;
}
TARN_GUEST_FUNCTION(SoundSetBindingRelease);

void SoundSetBindingMark(uint32_t binding) { MarkSoundSet(GuestRef<SoundSetBinding>(binding).sound_set); }
TARN_GUEST_FUNCTION(SoundSetBindingMark);

void SoundSetBindingLoad(uint32_t binding) {
  SoundSetBinding& b = GuestRef<SoundSetBinding>(binding);
  core::LoadStream s = core::LoadStream::Open();
  // With the flag clear, four bytes are passed over and no set is bound, so FindSoundSet goes on
  // to the target's emitter.
  if (b.header.flags == 0) {
    s.Skip(kSetIdSkipBytes);
    s.Commit();
    b.sound_set = 0;
    return;
  }
  const uint32_t id = s.Id();
  s.Commit();
  if (id == kNoId) {
    b.sound_set = 0;
    return;
  }
  Acquire(id, kStreamRecord168Kind, binding + uint32_t(offsetof(SoundSetBinding, sound_set)));
}
TARN_GUEST_FUNCTION(SoundSetBindingLoad);

void SoundCueBindingApply(uint32_t binding, uint32_t handle_slot, uint32_t holder) {
  sound::SoundLockScope lock;
  const SoundBindingHolder& h = GuestRef<SoundBindingHolder>(holder);
  const auto* target = GuestRecordOrNull<GameObject>(h.target);
  // This exit leaves the word at handle_slot as it was. Past it the word is written on each path,
  // with kSoundNoChannel when no channel was opened.
  if (target == nullptr || !CarriesSounds(*target)) return;
  const SoundCueBinding& cue = GuestRef<SoundCueBinding>(binding);
  uint32_t handle = kSoundNoChannel;
  // The cue's own set takes precedence; the holder and the target are searched only when it has
  // none.
  const uint32_t set = cue.sound_set != 0 ? uint32_t(cue.sound_set) : FindSoundSet(h, *target);
  if (const SoundDescriptor* d = FindDescriptor(set, cue.descriptor_index); d != nullptr) {
    handle = PlayDescriptor(*d, h.target, cue.delay);
  }
  GuestRef<be<uint32_t>>(handle_slot) = handle;
}
TARN_GUEST_FUNCTION(SoundCueBindingApply);

void SoundCueBindingApplyAlt(uint32_t binding, uint32_t handle_slot, uint32_t holder) {
  SoundCueBindingApply(binding, handle_slot, holder);
}
TARN_GUEST_FUNCTION(SoundCueBindingApplyAlt);

void SoundCueBindingStop(uint32_t binding, uint32_t handle_slot) {
  // Without kSoundCueStopChannel the sound is left to play on, even if its handle is known.
  if ((GuestRef<SoundCueBinding>(binding).flags & kSoundCueStopChannel) == 0) return;
  const uint32_t handle = GuestRef<be<uint32_t>>(handle_slot);
  if (handle == kSoundNoChannel) return;
  sound::SoundEntryStop(*sound::g_sound_manager, handle, 0, 0, kSoundDescriptorZero);
}
TARN_GUEST_FUNCTION(SoundCueBindingStop);

void SoundRequestBindingApply(uint32_t binding) {
  sound::SoundLockScope lock;
  const SoundRequestBinding& r = GuestRef<SoundRequestBinding>(binding);
  if (r.sound_object == 0) return;
  SoundScriptRequest(r.sound_object, r.second, r.first, r.third, r.a, r.b);
}
TARN_GUEST_FUNCTION(SoundRequestBindingApply);

}  // namespace tarn::objects
