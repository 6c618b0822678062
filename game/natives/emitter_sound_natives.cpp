/*
 * Starts and stops the sounds of an emitter: a main sound, a limited number of extra voices and an
 * optional script request. Each native takes the sound lock and finds the emitter by its index in
 * a list, which comes from the current object's sound record or from the caller. A start describes
 * its way of opening in a Start; EmitterStart then sends the request, opens the main sound and
 * opens the voices, while a stop leaves the request for last. Emitter and description addresses
 * are checked for their whole size, and one that fails counts as absent.
 */
#include "game/natives/emitter_sound_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/sound_record_natives.h"
#include "game/objects/creation/sound_descriptors.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"

namespace tarn::natives {

using core::GuestRef;
using objects::SoundDescriptor;
using objects::SoundRecord44;
using objects::StreamRecord168;
using sound::SoundLockScope;

namespace {

static_assert(offsetof(SoundDescriptor, extra_sounds) + 4 * kEmitterVoiceSlotLimit == offsetof(SoundDescriptor, value),
              "the voice slots end where the emitter's level begins");

// Only kOpen and kNode give back a handle for the main sound; kDelayed and kLinkedSlot answer
// kSoundNoHandle however the call went.
enum class StartKind { kOpen, kDelayed, kLinkedSlot, kNode };

struct Start {
  StartKind kind;
  // Attached sounds get the current object and the emitter's level; detached ones get object 0 and
  // keep the level their description holds.
  bool attached;
  float delay = 0.0f;  // kDelayed
  uint8_t part = 0;    // kLinkedSlot: the variant slot; kNode: the shape entry
};

uint32_t Manager() { return *sound::g_sound_manager; }

// The emitter list of the current object's sound record, 0 without one.
uint32_t ObjectEmitterList() {
  const uint32_t d = CurrentSoundRecord();
  return d != 0 ? uint32_t(GuestRef<objects::SoundEmitter>(d).record_a) : 0u;
}

// Emitter index (a byte) of list, 0 past the count, for an empty slot or a record that cannot be
// read whole.
uint32_t EmitterAt(uint32_t list, uint32_t index) {
  if (!GuestReadable(list, sizeof(StreamRecord168))) return 0;
  const core::ShortArray& items = GuestRef<StreamRecord168>(list).items;
  // A count above the capacity is cut down to it: with count 5 and capacity 3, only indices 0 to 2
  // are served. An empty list ends at the index test, before its data is looked at.
  const uint32_t held = std::min<uint32_t>(items.count, items.capacity);
  index &= 0xFFu;
  if (index >= held || !GuestReadable(items.data, 4 * held)) return 0;
  const uint32_t e = GuestRef<orvix::be<uint32_t>>(items.data + 4 * index);
  return GuestWritable(e, sizeof(SoundDescriptor)) ? e : 0u;
}

// A sound description the emitter names, 0 for none or one that cannot be written whole.
uint32_t Description(uint32_t address) { return GuestWritable(address, sizeof(SoundRecord44)) ? address : 0u; }

// Voice slot i of the emitter while i is below its voice count (read afresh), else 0; empty slots
// are passed over by the caller.
bool VoiceSlot(uint32_t e, uint32_t i, uint32_t& voice) {
  const SoundDescriptor& d = GuestRef<SoundDescriptor>(e);
  // The second bound keeps a count above the limit from reading the level field as a sound
  // address. True with voice 0 means an empty slot, not the end: with 3 voices and slot 1 empty,
  // slots 0 and 2 are still reached.
  if (i >= d.extra_count || i >= kEmitterVoiceSlotLimit) return false;
  voice = Description(GuestRef<orvix::be<uint32_t>>(e + uint32_t(offsetof(SoundDescriptor, extra_sounds)) + 4 * i));
  return true;
}

// Writes into the description itself, so the level stays there after the start; it has to happen
// before the open that is given this description.
void TakeEmitterLevel(const SoundDescriptor& d, uint32_t description) {
  SoundRecord44& r = GuestRef<SoundRecord44>(description);
  r.word4 = uint32_t(d.word);
  r.value0 = float(d.value);
}

uint32_t OpenMain(const Start& s, uint32_t p, uint8_t ch, uint8_t group, uint32_t object) {
  const uint32_t m = Manager();
  switch (s.kind) {
    case StartKind::kOpen:
      return sound::SoundChannelOpen(m, p, ch, group, object);
    case StartKind::kDelayed:
      sound::SoundVoiceCreate(m, p, ch, group, 0, object, s.delay);
      return sound::kSoundNoHandle;
    case StartKind::kLinkedSlot:
      sound::SoundChannelOpenVariant(m, p, ch, group, object, s.part);
      return sound::kSoundNoHandle;
    case StartKind::kNode:
      return sound::SoundChannelOpenShape(m, p, ch, group, object, s.part);
  }
  return sound::kSoundNoHandle;
}

// Plain voices go through SoundVoiceCreate too, each with its description's f16 as the delay; a
// delayed start adds its own. With f16 at 0.5 and a delay of 2, the voice gets 2.5 while the main
// sound gets 2.
void OpenVoice(const Start& s, uint32_t v, uint8_t ch, uint8_t group, uint32_t object) {
  const uint32_t m = Manager();
  switch (s.kind) {
    case StartKind::kOpen:
      sound::SoundVoiceCreate(m, v, ch, group, 0, object, GuestRef<SoundRecord44>(v).f16);
      return;
    case StartKind::kDelayed:
      sound::SoundVoiceCreate(m, v, ch, group, 0, object, float(GuestRef<SoundRecord44>(v).f16) + s.delay);
      return;
    case StartKind::kLinkedSlot:
      sound::SoundChannelOpenVariant(m, v, ch, group, object, s.part);
      return;
    case StartKind::kNode:
      sound::SoundChannelOpenShape(m, v, ch, group, object, s.part);
      return;
  }
}

// Steps 2 to 7 of every start, the sound lock held by the caller: the main sound's handle.
uint32_t EmitterStart(uint32_t list, uint32_t index, int32_t channel, const Start& s) {
  const uint32_t e = EmitterAt(list, index);
  if (e == 0) return sound::kSoundNoHandle;
  const SoundDescriptor& d = GuestRef<SoundDescriptor>(e);
  // Sent before the main sound is looked at, so an emitter without a usable one still makes its
  // request, though its voices then stay unopened.
  if (d.request != 0) {
    objects::SoundScriptRequest(d.request, d.request_first, d.request_third, d.request_second, d.request_a,
                                d.request_b);
  }
  const uint32_t p = Description(d.main_sound);
  if (p == 0) return sound::kSoundNoHandle;
  const uint8_t ch = channel == kEmitterDefaultChannel ? d.sound_a : uint8_t(channel);
  const uint8_t group = d.sound_b;
  const uint32_t object = s.attached ? CurrentObject() : 0u;
  if (s.attached) TakeEmitterLevel(d, p);
  const uint32_t handle = OpenMain(s, p, ch, group, object);
  uint32_t v = 0;
  // The voices' handles are dropped; NativeStopEmitterSound stops them by their descriptions
  // instead.
  for (uint32_t i = 0; VoiceSlot(e, i, v); ++i) {
    if (v == 0) continue;
    if (s.attached) TakeEmitterLevel(d, v);
    OpenVoice(s, v, ch, group, object);
  }
  return handle;
}

uint32_t ObjectEmitterStart(uint32_t index, int32_t channel, const Start& s) {
  // Without a current object there is no sound record to take the list from, so a detached start
  // ends here as well.
  if (CurrentObject() == 0) return sound::kSoundNoHandle;
  const uint32_t list = ObjectEmitterList();
  return list != 0 ? EmitterStart(list, index, channel, s) : sound::kSoundNoHandle;
}

}  // namespace

uint32_t NativeStartEmitterSound(uint32_t emitter, uint32_t detached, int32_t channel) {
  SoundLockScope lock;
  return ObjectEmitterStart(emitter, channel, {StartKind::kOpen, uint8_t(detached) == 0});
}
TARN_GUEST_FUNCTION(NativeStartEmitterSound, 820F7D00);

uint32_t NativeStartListEmitterSound(uint32_t emitter, uint32_t list, int32_t channel, uint32_t detached) {
  SoundLockScope lock;
  const uint32_t object = CurrentObject();
  if (object == 0) return sound::kSoundNoHandle;
  // The bit is added before list is tested, so the object's type word changes even when list is 0
  // and nothing is started. The other type bits are kept.
  if ((Object(object).type & objects::ObjectTypeBits::kSoundRecord) == 0) {
    objects::GameObjectApplyTypeWord(object, Object(object).type | objects::ObjectTypeBits::kSoundRecord);
  }
  if (list == 0) return sound::kSoundNoHandle;
  return EmitterStart(list, emitter, channel, {StartKind::kOpen, uint8_t(detached) == 0});
}
TARN_GUEST_FUNCTION(NativeStartListEmitterSound, 820F7F80);

void NativeStartEmitterSoundDelayed(uint32_t emitter, float delay, int32_t channel) {
  SoundLockScope lock;
  ObjectEmitterStart(emitter, channel, {StartKind::kDelayed, true, delay});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeStartEmitterSoundDelayed, 820F81A8);

void NativeStartEmitterSoundOnLinkedSlot(uint32_t emitter, int32_t channel, uint32_t slot) {
  SoundLockScope lock;
  ObjectEmitterStart(emitter, channel, {StartKind::kLinkedSlot, true, 0.0f, uint8_t(slot)});
}
TARN_GUEST_FUNCTION(NativeStartEmitterSoundOnLinkedSlot, 820F83A0);

uint32_t NativeStartEmitterSoundOnNode(uint32_t emitter, int32_t channel, uint32_t node) {
  SoundLockScope lock;
  return ObjectEmitterStart(emitter, channel, {StartKind::kNode, true, 0.0f, uint8_t(node)});
}
TARN_GUEST_FUNCTION(NativeStartEmitterSoundOnNode, 820F8590);

void NativeStopEmitterSound(uint32_t emitter, float fade, uint32_t flags) {
  SoundLockScope lock;
  const uint32_t object = CurrentObject();
  const uint32_t e = object != 0 ? EmitterAt(ObjectEmitterList(), emitter) : 0u;
  if (e == 0) return;
  const uint32_t m = Manager();
  // kEmitterKeepsMainSound spares only the main sound; the voices and the request below are still
  // dealt with.
  if (const uint32_t p = Description(GuestRef<SoundDescriptor>(e).main_sound);
      p != 0 && GuestRef<SoundDescriptor>(e).index != kEmitterKeepsMainSound) {
    sound::SoundStopByDesc(m, p, object, 0, flags, fade);
  }
  // The stop may have changed the object's sound part: everything is looked up again.
  const uint32_t again = CurrentObject() != 0 ? EmitterAt(ObjectEmitterList(), emitter) : 0u;
  if (again == 0) return;
  uint32_t v = 0;
  for (uint32_t i = 0; VoiceSlot(again, i, v); ++i) {
    if (v != 0) sound::SoundStopByDesc(m, v, object, 0, flags, fade);
  }
  // Read through the second lookup and sent after the last voice, where a start sends its request
  // first.
  if (const uint32_t request = GuestRef<SoundDescriptor>(again).request; request != 0) {
    objects::SoundScriptRequestBB(request);
  }
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeStopEmitterSound, 820F88D0);

}  // namespace tarn::natives
