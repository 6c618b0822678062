/*
 * Manages the sound emitter record: its creation, release, garbage-collector marking, stopping and
 * keyed values, and the lookup from a game object. The emitter holds references to counted records
 * and owns two plain heap blocks, the value block and the key list, which release frees along with
 * it.
 */
#include "game/objects/sound_emitter.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/creation/link_records.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_records.h"
#include "game/sound/cues/sound_cues.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

SoundEmitter& Emitter(uint32_t emitter) { return GuestRef<SoundEmitter>(emitter); }

// Takes 0 for an empty channel, so callers can pass set slots unchecked.
void ClearChannelWord(uint32_t channel) {
  if (channel != 0) GuestRef<be<uint32_t>>(channel + kSoundChannelWordOffset) = 0;
}

}  // namespace

uint32_t SoundEmitterCreate() {
  const uint32_t emitter = core::NewLockedZeroed(sizeof(SoundEmitter));
  // Nothing is logged here, so the caller must check for 0.
  if (emitter == 0) return 0;
  SoundEmitter& e = Emitter(emitter);
  e.tuning[0] = kSoundEmitterTuning0;
  e.tuning[1] = kSoundEmitterTuning1;
  e.tuning[2] = kSoundRampTimeConstant;
  e.flags = kSoundEmitterInitialFlags;
  return emitter;
}
TARN_GUEST_FUNCTION(SoundEmitterCreate);

// References are dropped and the owned blocks freed while the emitter can still be read; its own
// memory goes last. An emitter of 0 is accepted.
void SoundEmitterRelease(uint32_t emitter) {
  if (emitter == 0) return;
  SoundEmitter& e = Emitter(emitter);
  if (e.record_a != 0) RefCounted16ReleaseE(e.record_a);
  if (e.record_b != 0) RefCounted16ReleaseD(e.record_b);
  if (e.channel != 0) RefCounted16ReleaseL(e.channel);
  if (e.channel_set != 0) sound::ChannelSetRelease(e.channel_set);
  if (e.block != 0) {
    core::HeapFreeLocked(e.block);
    e.block = 0;
  }
  if (e.keys_data != 0) {
    core::HeapFreeLocked(e.keys_data);
    e.keys_data = 0;
    e.keys_count = 0;
    e.keys_capacity = 0;
  }
  core::HeapFreeLocked(emitter);
}
TARN_GUEST_FUNCTION(SoundEmitterRelease);

// Relocates each field first and marks through the address that comes back. Values below
// kGcPlainNumberLimit are not treated as records, which also covers empty fields. The emitter
// itself must not be 0.
void GcMarkSoundEmitter(uint32_t emitter) {
  SoundEmitter& e = Emitter(emitter);
  if (const uint32_t a = core::GcRelocateField(e.record_a); a >= core::kGcPlainNumberLimit) GcMarkObjectKind19915(a);
  if (const uint32_t b = core::GcRelocateField(e.record_b); b >= core::kGcPlainNumberLimit) GcMarkObjectKind20179(b);
  if (const uint32_t c = core::GcRelocateField(e.channel); c >= core::kGcPlainNumberLimit) GcMarkLinkedRecord(c);
  if (const uint32_t s = core::GcRelocateField(e.channel_set); s >= core::kGcPlainNumberLimit) sound::GcMarkChannelSet(s);
  // These two blocks are only relocated; no marking routine follows their contents.
  core::GcRelocateField(e.block);
  core::GcRelocateField(e.keys_data);
}
TARN_GUEST_FUNCTION(GcMarkSoundEmitter);

void SoundEmitterStop(uint32_t emitter) {
  const SoundEmitter& e = Emitter(emitter);
  if ((e.flags & kSoundEmitterStopFlag) == 0) return;
  // A non-zero kind means the channels sit in the set. Without a set nothing is stopped, and the
  // single channel is not tried instead.
  if (e.channel_kind != 0) {
    if (e.channel_set == 0) return;
    for (uint32_t i = 0; i < kSoundChannelSetSlots; ++i) {
      // Slots are four-byte guest addresses: the third one (i = 2) lies 8 bytes past the first.
      ClearChannelWord(GuestRef<be<uint32_t>>(e.channel_set + kSoundChannelSetFirstSlot + 4 * i));
    }
    return;
  }
  ClearChannelWord(e.channel);
}
TARN_GUEST_FUNCTION(SoundEmitterStop);

void SoundRecordEnableBlock(uint32_t emitter) {
  SoundEmitter& e = Emitter(emitter);
  // Stays set when the allocation fails, so the flag alone does not prove that block is non-zero.
  e.flags = e.flags | kSoundEmitterBlockEnabled;
  if (e.block == 0) e.block = core::NewLockedZeroed(sizeof(SoundValueBlock));
}
TARN_GUEST_FUNCTION(SoundRecordEnableBlock, 8221FFE0);

// Returns 1 with the value written to out, or 0 with out untouched, so a stored value of 0 can be
// told from a missing key.
uint32_t GetByteKeyValue(uint32_t owner, uint8_t key, uint32_t out) {
  if (out == 0) return 0;
  const SoundEmitter& e = Emitter(owner);
  // A count past the storage is not walked past it.
  const uint32_t n = e.keys_data == 0 ? 0 : std::min<uint32_t>(e.keys_count, e.keys_capacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = e.keys_data + kByteKeyEntrySize * i;
    if (GuestRef<uint8_t>(entry) == key) {
      GuestRef<be<uint32_t>>(out) = GuestRef<be<uint32_t>>(entry + kByteKeyValueOffset);
      return 1;
    }
  }
  return 0;
}
TARN_GUEST_FUNCTION(GetByteKeyValue);

uint32_t ObjectSoundComponentGet(uint32_t object) {
  if (object == 0) return 0;
  constexpr uint32_t kBits = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension;
  const GameObject& o = core::GuestRef<GameObject>(object);
  // Both type bits must be set, not just one, before ext is followed. The result can still be 0,
  // as GameObjectEnsureExtension hands out a zeroed extension with no emitter in it.
  if ((o.type & kBits) != kBits || o.ext == 0) return 0;
  return core::GuestRef<ObjectExtension>(o.ext).sound_emitter;
}
TARN_GUEST_FUNCTION(ObjectSoundComponentGet);

}  // namespace tarn::objects
