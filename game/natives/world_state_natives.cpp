/*
 * Gives scripts access to the current object's flag and byte record, to assorted fields of the
 * current world, and to a ring of posted values. The object natives go through CurrentRecord8 or
 * its stricter form, the world natives through World, and each call resolves its pointer anew.
 * Pointer chains in guest memory are followed with Link, which turns a broken step into 0, so a
 * missing object, world or link ends in a neutral answer or no write.
 */
#include "game/natives/world_state_natives.h"

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/characters/object_sets.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"

namespace tarn::natives {

namespace {

using core::GuestRef;
using objects::ObjectTypeBits;

constexpr uint8_t kNoByte = 255;
constexpr uint32_t kObjectByteCount = 4;

// The effect table's entries: sixteen of 40 bytes from +9104, filled while their first word is set.
constexpr uint32_t kEntryTableEntries = 9104;
constexpr uint32_t kEntryTableCount = 16;
// The sixteenth entry therefore starts at 9104 + 15 * 40 = 9704.
constexpr uint32_t kEntryTableStride = 40;
constexpr uint32_t kChainLinkOffset = 4;

// The current object's +12 record, or nullptr: the record's address, not the type bit, decides
// whether there is one to write.
objects::ObjectRecord8* CurrentRecord8() {
  const uint32_t object = CurrentObject();
  if (object == 0) return nullptr;
  const uint32_t record = Object(object).record8;
  // The whole record must be writable, even for a caller that only reads, since both uses share
  // this pointer.
  return GuestWritable(record, sizeof(objects::ObjectRecord8)) ? &GuestRef<objects::ObjectRecord8>(record) : nullptr;
}
// The record's flag words are tested only while the type word says there is one.
objects::ObjectRecord8* CurrentTestedRecord8() {
  const uint32_t object = CurrentObject();
  // A stricter gate than the setters use: a record whose type bit is clear can be written but
  // tests as 0.
  if (object == 0 || (Object(object).type & ObjectTypeBits::kRecord8) == 0) return nullptr;
  return CurrentRecord8();
}

app::WorldRecord* World() {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 ? &GuestRef<app::WorldRecord>(world) : nullptr;
}

// The word at address + offset when address is set and the word readable, else 0.
uint32_t Link(uint32_t address, uint32_t offset) {
  // Passing address 0 through as 0 lets calls be nested without a check at each step.
  if (address == 0 || !GuestReadable(address + offset, 4)) return 0;
  return GuestRef<orvix::be<uint32_t>>(address + offset);
}

}  // namespace

uint32_t NativeTestCurrentObjectFlagsA(uint16_t mask) {
  const objects::ObjectRecord8* r = CurrentTestedRecord8();
  // One common bit is enough; a mask of 0 always answers 0.
  return r != nullptr && (r->word0 & mask) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeTestCurrentObjectFlagsA, 820FC978);

void NativeSetCurrentObjectFlagsA(uint16_t value, uint16_t mask) {
  // The mask says which bits are cleared, and value is then merged in whole, even outside the
  // mask: 0x00F0 with mask 0x0030 and value 0x0001 gives 0x00C1.
  if (objects::ObjectRecord8* r = CurrentRecord8()) r->word0 = uint16_t((r->word0 & ~mask) | value);
}
TARN_GUEST_FUNCTION(NativeSetCurrentObjectFlagsA, 820FC9E8);

uint32_t NativeTestCurrentObjectFlagsB(uint16_t mask) {
  const objects::ObjectRecord8* r = CurrentTestedRecord8();
  return r != nullptr && (r->word2 & mask) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeTestCurrentObjectFlagsB, 820FCA18);

void NativeSetCurrentObjectFlagsB(uint16_t value, uint16_t mask) {
  // Clears and merges as for the first flag word, but in word2; word0 is untouched.
  if (objects::ObjectRecord8* r = CurrentRecord8()) r->word2 = uint16_t((r->word2 & ~mask) | value);
}
TARN_GUEST_FUNCTION(NativeSetCurrentObjectFlagsB, 820FCA88);

uint8_t NativeGetCurrentObjectByte(uint8_t index) {
  // The index is checked first, so one of 4 or more gives 255 without touching the record. A
  // stored 255 looks the same to the script.
  const objects::ObjectRecord8* r = index < kObjectByteCount ? CurrentRecord8() : nullptr;
  return r != nullptr ? r->bytes4[index] : kNoByte;
}
TARN_GUEST_FUNCTION(NativeGetCurrentObjectByte, 820FCB28);

void NativeSetCurrentObjectByte(uint8_t index, uint8_t value) {
  if (index >= kObjectByteCount) return;
  if (objects::ObjectRecord8* r = CurrentRecord8()) r->bytes4[index] = value;
}
TARN_GUEST_FUNCTION(NativeSetCurrentObjectByte, 820FCAB8);

uint8_t NativeCountCurrentObjectEntries() {
  const uint32_t object = CurrentObject();
  if (object == 0 || (Object(object).type & ObjectTypeBits::kEffectTree) == 0) return 0;
  const uint32_t binding = Link(Object(object).ext, offsetof(objects::ObjectExtension, batch_binding));
  // The table lies two links past the binding, each read at +4; a break anywhere leaves table 0
  // and the count 0.
  const uint32_t table = Link(Link(binding, kChainLinkOffset), kChainLinkOffset);
  uint8_t filled = 0;
  for (uint32_t i = 0; table != 0 && i < kEntryTableCount; ++i) {
    // The loop doesn't stop at an empty entry, so gaps are allowed: entries 0, 2 and 5 filled
    // count as 3.
    if (Link(table, kEntryTableEntries + kEntryTableStride * i) != 0) ++filled;
  }
  return filled;
}
TARN_GUEST_FUNCTION(NativeCountCurrentObjectEntries, 820FE028);

void NativeSetWorldModeByte(uint8_t value) {
  if (app::WorldRecord* w = World()) {
    // The request mark goes with the value on every call, even if the value is unchanged; the
    // getter reads the value alone.
    w->update_request = 1;
    w->update_argument = value;
  }
}
TARN_GUEST_FUNCTION(NativeSetWorldModeByte, 820FCBA0);

uint8_t NativeGetWorldModeByte() { return World() != nullptr ? World()->update_argument : 0; }
TARN_GUEST_FUNCTION(NativeGetWorldModeByte, 820FCBC0);

void NativeSetWorldScalar(float value) {
  // This is the field in the world's own lighting block, not the one of like name in the colour
  // record that the block points to.
  if (app::WorldRecord* w = World()) w->lighting.lighting_value = value;
}
TARN_GUEST_FUNCTION(NativeSetWorldScalar, 820FCEF0);

uint32_t NativeIsWorldStateFlagSet() {
  return World() != nullptr && (World()->flag_half & WorldFlagBits::kState) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeIsWorldStateFlagSet, 820FCDA8);

void NativeSetWorldOptionFlag(uint8_t on) {
  app::WorldRecord* w = World();
  if (w == nullptr) return;
  const uint16_t flags = w->flag_half;
  // Only the option bit changes; the other flags in the half-word are carried over.
  w->flag_half = on != 0 ? uint16_t(flags | WorldFlagBits::kOption) : uint16_t(flags & ~WorldFlagBits::kOption);
}
TARN_GUEST_FUNCTION(NativeSetWorldOptionFlag, 820FD1E0);

void NativeUseFirstViewForWorld() {
  app::WorldRecord* w = World();
  if (w == nullptr) return;
  // The flag is set even when the world has no view; word380 is then 0.
  w->flag_half = uint16_t(w->flag_half | WorldFlagBits::kFirstView);
  const uint32_t slots = w->view_slots.data;
  // The count is tested first because a slot array may have storage but no live element. Slot 0
  // starts at the array's data, so the field offset alone reaches its view.
  w->word380 = w->view_slots.count != 0 ? Link(slots, offsetof(app::ViewSlotRecord, view)) : 0;
}
TARN_GUEST_FUNCTION(NativeUseFirstViewForWorld, 820FD190);

void NativeSetWorldObjectSlot(uint32_t object, uint32_t slot) {
  app::WorldRecord* w = World();
  if (w == nullptr) return;
  if (slot < app::kWorldObjectSlotCount) w->object_slots[slot] = object;
  // The first source entry takes the object whichever slot was named, provided the source table
  // has an entry.
  if (w->source_count >= 1) w->sources[0].object = object;
}
TARN_GUEST_FUNCTION(NativeSetWorldObjectSlot, 820FCBD0);

uint32_t NativeGetWorldObjectSlot(uint32_t slot) {
  const app::WorldRecord* w = World();
  return w != nullptr && slot < app::kWorldObjectSlotCount ? uint32_t(w->object_slots[slot]) : 0;
}
TARN_GUEST_FUNCTION(NativeGetWorldObjectSlot, 820FCC18);

void NativeGetWorldObjectSlotPosition(uint32_t out, uint32_t slot) {
  if (!GuestWritable(out, sizeof(math::Vec3))) return;
  // Zero is the answer for an empty slot, an unreadable object or a missing transform; once out
  // has passed its check it is always written.
  math::Vec3f position{kZero, kZero, kZero};
  const uint32_t object = NativeGetWorldObjectSlot(slot);
  if (object != 0 && GuestReadable(object, sizeof(objects::GameObject))) {
    const bool matrix = (Object(object).type & ObjectTypeBits::kFullTransform) != 0;
    // With a full transform the position is the matrix's translation part; otherwise it stands at
    // the start of the transform.
    const uint32_t at = Object(object).transform + (matrix ? objects::kMatrixTranslationOffset : 0);
    // The transform itself is tested against 0, because adding the matrix offset would hide a null
    // address.
    if (Object(object).transform != 0 && GuestReadable(at, sizeof(math::Vec3))) position = math::Load(VecAt(at));
  }
  math::Store(VecAt(out), position);
}
TARN_GUEST_FUNCTION(NativeGetWorldObjectSlotPosition, 820FCCA0);

uint32_t NativeHasWorldGroup(uint16_t slot) {
  const app::WorldRecord* w = World();
  return w != nullptr && slot < kWorldGroupSlotCount && w->character_slots[slot] != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeHasWorldGroup, 820FD5E0);

uint32_t NativeGetWorldGroupMember(uint8_t slot, uint8_t index) {
  const app::WorldRecord* w = World();
  if (w == nullptr || slot >= kWorldGroupSlotCount) return 0;
  const uint32_t group = w->character_slots[slot];
  // The set's fixed part must be readable before its entry count can be trusted to bound the
  // index.
  if (group == 0 || !GuestReadable(group, characters::ObjectSetBytes(0))) return 0;
  if (index >= GuestRef<characters::ObjectSet>(group).entry_count) return 0;
  // The helper yields the address of the member's word, and Link reads it, giving 0 if it can't be
  // read.
  return Link(characters::ObjectSetHeldAddress(group, index), 0);
}
TARN_GUEST_FUNCTION(NativeGetWorldGroupMember, 820FD610);

void NativePostScriptValue(uint32_t value) {
  // The cursor is masked before use, so whatever it held, the index lies in the ring; this relies
  // on a power-of-two size. After the last slot it returns to 0. The pending mark isn't consulted,
  // so a post into a slot still pending replaces its value.
  const uint32_t c = *kScriptValueCursor & (kScriptValueRingSize - 1);
  (*kScriptValuePending)[c] = 1;
  *kScriptValueCursor = (c + 1) & (kScriptValueRingSize - 1);
  (*kScriptValues)[c] = value;
}
TARN_GUEST_FUNCTION(NativePostScriptValue, 820FCEB8);

}  // namespace tarn::natives
