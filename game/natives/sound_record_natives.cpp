/*
 * Gives scripts access to sound values at two levels: on the current object's sound record and on
 * the sound manager. The record has an optional block of numbered words and bytes, a list of
 * byte-keyed values and a flag word. Turning the block on or setting a keyed value builds a
 * missing record, while the other object calls do nothing without one. A keyed read prefers the
 * object's value and falls back to the manager's. Object state is changed under the sound lock;
 * the typed flag calls go straight to the sound code.
 */
#include "game/natives/sound_record_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/vectors.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/objects/small_object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_key_values.h"

namespace tarn::natives {

using core::GuestRef;
using objects::SoundEmitter;
using objects::SoundValueBlock;
using sound::SoundLockScope;

namespace {

// Does no test of its own, so callers check the record address for 0 first.
SoundEmitter& Record(uint32_t record) { return GuestRef<SoundEmitter>(record); }

// The value block of the current object's sound record, 0 without one.
uint32_t CurrentValueBlock() {
  const uint32_t d = CurrentSoundRecord();
  return d != 0 ? uint32_t(Record(d).block) : 0u;
}

// The keyed entries a record holds within its storage.
uint32_t KeysHeld(const SoundEmitter& d) {
  // A count above the capacity is cut to it, which keeps walks over the entries inside the
  // storage.
  return d.keys_data == 0 ? 0u : std::min<uint32_t>(d.keys_count, d.keys_capacity);
}

// Whether the current object holds key, with its value.
bool ObjectValueFind(uint8_t key, uint32_t& value) {
  const uint32_t d = CurrentSoundRecord();
  if (d == 0 || KeysHeld(Record(d)) == 0) return false;
  // The lookup writes its result to a guest address, so the slot has to be on the guest stack.
  // value is assigned only after a hit and keeps its old content on a miss.
  bridge::GuestStackFrame frame;
  const auto out = frame.Local<orvix::be<uint32_t>>();
  if (objects::GetByteKeyValue(d, key, out.address()) == 0) return false;
  value = *out;
  return true;
}

}  // namespace

uint32_t CurrentSoundRecord() { return objects::ObjectSoundComponentGet(CurrentObject()); }

uint32_t CurrentSoundRecordBuilt() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  if (objects::ObjectSoundComponentGet(object) == 0) {
    // The bit is added to the type word the object already has, so its other type bits stay set.
    // The component is then asked for again, and callers still test the result for 0.
    objects::GameObjectApplyTypeWord(object, Object(object).type | objects::ObjectTypeBits::kSoundRecord);
  }
  return objects::ObjectSoundComponentGet(object);
}

void NativeSetObjectSoundWord(uint32_t index, uint32_t value) {
  SoundLockScope lock;
  // Found under the lock because turning the block off frees it under the same lock; an address
  // fetched earlier could be stale by the time of the write.
  const uint32_t block = CurrentValueBlock();
  if (block == 0 || index >= objects::kSoundValueSlots) return;
  GuestRef<SoundValueBlock>(block).words[index] = value;
}
TARN_GUEST_FUNCTION(NativeSetObjectSoundWord, 820F9188);

void NativeSetObjectSoundByte(uint32_t index, uint32_t value) {
  SoundLockScope lock;
  const uint32_t block = CurrentValueBlock();
  if (block == 0 || index >= objects::kSoundValueSlots) return;
  // Words and bytes are separate arrays with the same index range. Only the low byte is stored:
  // 0x1FF becomes 0xFF.
  GuestRef<SoundValueBlock>(block).bytes[index] = uint8_t(value);
}
TARN_GUEST_FUNCTION(NativeSetObjectSoundByte, 820F9270);

void NativeEnableObjectSoundBlock(uint32_t on) {
  if (CurrentObject() == 0) return;
  SoundLockScope lock;
  // Only the low byte counts, so 0x100 turns the block off. Turning off never builds a record, as
  // there would be nothing to free.
  if (uint8_t(on) != 0) {
    if (const uint32_t d = CurrentSoundRecordBuilt(); d != 0) objects::SoundRecordEnableBlock(d);
    return;
  }
  const uint32_t d = CurrentSoundRecord();
  if (d == 0) return;
  SoundEmitter& r = Record(d);
  r.flags = r.flags & ~objects::kSoundEmitterBlockEnabled;
  if (r.block != 0) {
    core::HeapFreeLocked(r.block);
    // Cleared right after the free, so later writes find no block and a second call to turn it off
    // does not free it again.
    r.block = 0;
  }
}
TARN_GUEST_FUNCTION(NativeEnableObjectSoundBlock, 820F9358);

void NativeSetObjectSoundValue(uint32_t key, uint32_t value) {
  if (CurrentObject() == 0) return;
  SoundLockScope lock;
  // The key is cut to a byte, as in the reads and the removal: 0x105 sets key 5.
  if (const uint32_t d = CurrentSoundRecordBuilt(); d != 0) objects::SetByteKeyValue(d, uint8_t(key), value);
}
TARN_GUEST_FUNCTION(NativeSetObjectSoundValue, 820F94E8);

void NativeRemoveObjectSoundValue(uint32_t key) {
  SoundLockScope lock;
  const uint32_t d = CurrentSoundRecord();
  if (d == 0) return;
  SoundEmitter& r = Record(d);
  const uint32_t n = KeysHeld(r);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = r.keys_data + objects::kByteKeyEntrySize * i;
    if (GuestRef<uint8_t>(entry) != uint8_t(key)) continue;
    // The last entry fills the gap, so removal moves one entry but does not keep the order. With 4
    // entries, removing index 1 copies index 3 there and leaves a count of 3. Removing the last
    // entry copies it onto itself. Only the first match goes.
    const uint32_t last = r.keys_data + objects::kByteKeyEntrySize * (n - 1);
    r.keys_count = uint16_t(n - 1);
    GuestRef<objects::ByteKeyEntry>(entry) = GuestRef<objects::ByteKeyEntry>(last);
    return;
  }
}
TARN_GUEST_FUNCTION(NativeRemoveObjectSoundValue, 820F95E0);

uint32_t NativeGetSoundValue(uint32_t key) {
  SoundLockScope lock;
  if (uint32_t value = 0; ObjectValueFind(uint8_t(key), value)) return value;
  // Reached only when the object has no such key, so an object's value hides the manager's even
  // when it is 0. The last argument is 0 because no found byte is wanted.
  return sound::SoundKeyValueGet(*sound::g_sound_manager, uint8_t(key), 0);
}
TARN_GUEST_FUNCTION(NativeGetSoundValue, 820F97C8);

uint32_t NativeFindSoundValue(uint32_t key) {
  SoundLockScope lock;
  uint32_t value = 0;
  const bool on_object = ObjectValueFind(uint8_t(key), value);
  bridge::GuestStackFrame frame;
  const auto found = frame.Local<uint8_t>();
  sound::SoundKeyValueGet(*sound::g_sound_manager, uint8_t(key), found.address());
  // The answer adds 1 for a value on the manager and 2 for one on the object, so 3 means both.
  // Both places are always asked, unlike in NativeGetSoundValue.
  if (*found != 0) return on_object ? 3u : 1u;
  return on_object ? 2u : 0u;
}
TARN_GUEST_FUNCTION(NativeFindSoundValue, 820F9918);

void NativeSetGlobalSoundValue(uint32_t key, uint32_t value) {
  const uint32_t manager = *sound::g_sound_manager;
  SoundLockScope lock;
  sound::SoundManager* m = core::GuestRecordOrNull<sound::SoundManager>(manager);
  if (m == nullptr) return;
  core::PairVector16& values = m->key_values;
  const uint32_t n = values.data == 0 ? 0u : std::min<uint32_t>(values.count, values.capacity);
  for (uint32_t i = 0; i < n; ++i) {
    sound::SoundKeyValue& e = GuestRef<sound::SoundKeyValue>(values.data + sizeof(sound::SoundKeyValue) * i);
    if (e.key != uint8_t(key)) continue;
    // Overwriting in place keeps this call from adding a second entry for a key already in the
    // list.
    e.value = value;
    return;
  }
  // The pair is pushed as two words with the key in the top byte of the first: key 5 becomes
  // 0x05000000. In the guest's big-endian order that is the word's first byte.
  core::PairVectorPushWords(core::GuestFieldAddress<sound::SoundManager>(manager, m->key_values), uint32_t(uint8_t(key)) << 24, value);
}
TARN_GUEST_FUNCTION(NativeSetGlobalSoundValue, 820F9718);

void NativeSetSoundFlagValue(uint32_t key, uint32_t value) {
  sound::SoundTypedValueSet(*sound::g_sound_manager, uint8_t(key), value, sound::kSoundTypedInt);
}
TARN_GUEST_FUNCTION(NativeSetSoundFlagValue, 820F9A40);

void NativeSetSoundFlag(uint32_t key, uint32_t on) {
  // The value is narrowed to a byte here, so 0x100 is stored as 0, while the integer form above
  // passes the whole word.
  sound::SoundTypedValueSet(*sound::g_sound_manager, uint8_t(key), uint8_t(on), sound::kSoundTypedBool);
}
TARN_GUEST_FUNCTION(NativeSetSoundFlag, 820F9A58);

uint32_t NativeGetSoundFlagValue(uint32_t key) {
  return sound::SoundTypedValueGetInt(*sound::g_sound_manager, uint8_t(key), 0);
}
TARN_GUEST_FUNCTION(NativeGetSoundFlagValue, 820F9A70);

uint32_t NativeGetSoundFlag(uint32_t key) {
  return sound::SoundTypedValueGetBool(*sound::g_sound_manager, uint8_t(key), 0);
}
TARN_GUEST_FUNCTION(NativeGetSoundFlag, 820F9A88);

uint32_t NativeHasSoundFlag(uint32_t key, uint32_t kind) {
  bridge::GuestStackFrame frame;
  const auto found = frame.Local<uint8_t>();
  const uint32_t manager = *sound::g_sound_manager;
  // kind picks the typed lookup, 0 for integer and anything else in its low byte for bool. The
  // value returned is ignored; only the found byte matters.
  if (uint8_t(kind) != 0) {
    sound::SoundTypedValueGetBool(manager, uint8_t(key), found.address());
  } else {
    sound::SoundTypedValueGetInt(manager, uint8_t(key), found.address());
  }
  return *found;
}
TARN_GUEST_FUNCTION(NativeHasSoundFlag, 820F9AA0);

void NativeSetObjectSoundFlag(uint32_t on) {
  SoundLockScope lock;
  const uint32_t d = CurrentSoundRecord();
  if (d == 0) return;
  SoundEmitter& r = Record(d);
  // Changes this one bit and keeps the others, among them the block's enabled bit. Without a
  // record the request is dropped, not remembered.
  r.flags = uint8_t(on) != 0 ? r.flags | objects::kSoundEmitterScriptFlag : r.flags & ~objects::kSoundEmitterScriptFlag;
}
TARN_GUEST_FUNCTION(NativeSetObjectSoundFlag, 820FA250);

}  // namespace tarn::natives
