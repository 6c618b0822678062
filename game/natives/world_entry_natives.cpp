/*
 * Reads typed world entries for scripts, looking each one up by id on every call. EntryOfKind is
 * the common gate: it checks that the entry is readable at the size of its type and that its kind
 * fits, and hands back a pointer into guest memory or nullptr. The scalar getters turn nullptr
 * into zero, and the two block getters also check the output range before they write. Nothing is
 * cached and no entry is changed.
 */
#include "game/natives/world_entry_natives.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "game/app/hud_passes.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/objects/world_entry_lookup.h"

namespace tarn::natives {

namespace {

// Any of these bits set means a bit number of 32 or more.
constexpr uint8_t kBitNumberHighBits = 0xE0;
constexpr uint32_t kLastBit = 31;

// The entry of id as a record of type Entry when it has one of the kinds, else nullptr.
template <typename Entry>
const Entry* EntryOfKind(uint16_t id, uint8_t first_kind, uint8_t last_kind) {
  const uint32_t entry = objects::FindGlobalEntryById16(0, id);
  // This must come before the header is read. It tests the whole Entry, so the callers can read
  // any field without a further check.
  if (!GuestReadable(entry, sizeof(Entry))) return nullptr;
  const Entry& e = core::GuestRef<Entry>(entry);
  // The kind decides which layout the bytes have, so a reference of the wrong type is never handed
  // out; a single kind is given as both bounds.
  return e.header.kind >= first_kind && e.header.kind <= last_kind ? &e : nullptr;
}
const WorldValuesEntry* ValuesEntry(uint16_t id) {
  return EntryOfKind<WorldValuesEntry>(id, kValuesEntryKind, kValuesEntryKind);
}
const WorldSlotsEntry* SlotsEntry(uint16_t id) {
  return EntryOfKind<WorldSlotsEntry>(id, kFirstSlotEntryKind, kLastSlotEntryKind);
}
// Keeps the index inside the four-element arrays: slot 9 reads slot 3.
uint32_t Slot(uint8_t slot) { return std::min<uint32_t>(slot, kEntrySlotCount - 1); }

}  // namespace

float NativeGetWorldEntryFloat(uint16_t id) {
  const WorldValuesEntry* e = ValuesEntry(id);
  return e != nullptr ? float(e->a[0]) : kZero;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntryFloat, 820FAF38);

float NativeGetWorldEntryHalf(uint16_t id) {
  const WorldValuesEntry* e = ValuesEntry(id);
  return e != nullptr ? app::HudHalfToFloat(e->half_a[0]) : kZero;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntryHalf, 820FAEB8);

// The floats are copied bit for bit.
uint32_t NativeGetWorldEntryValues(uint16_t id, uint32_t out) {
  const WorldValuesEntry* e = ValuesEntry(id);
  // Both checks precede the first store, so a failure leaves no partial output. The 56 bytes after
  // the header become 64, as four halves widen to floats.
  if (e == nullptr || !GuestWritable(out, kEntryValueCount * 4)) return 0;
  orvix::be<uint32_t>* o = &core::GuestRef<orvix::be<uint32_t>>(out);
  auto bits = [](const orvix::be<float>& f) { return std::bit_cast<uint32_t>(float(f)); };
  auto half = [](const orvix::be<uint16_t>& h) { return std::bit_cast<uint32_t>(app::HudHalfToFloat(h)); };
  // Gathered in full before the first store, so an output range that overlaps the entry can't
  // disturb values still to be read. The order is that of the record's fields.
  const uint32_t values[kEntryValueCount] = {
      bits(e->a[0]),    bits(e->a[1]),    half(e->half_a[0]), half(e->half_a[1]), bits(e->b[0]),    bits(e->b[1]),
      half(e->half_b[0]), half(e->half_b[1]), bits(e->rest[0]), bits(e->rest[1]), bits(e->rest[2]), bits(e->rest[3]),
      bits(e->rest[4]), bits(e->rest[5]), bits(e->rest[6]), bits(e->rest[7])};
  for (uint32_t i = 0; i < kEntryValueCount; ++i) o[i] = values[i];
  return 1;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntryValues, 820FB308);

uint32_t NativeGetWorldEntryBytes(uint16_t id, uint32_t out) {
  const WorldBytesEntry* e = EntryOfKind<WorldBytesEntry>(id, kBytesEntryKind, kBytesEntryKind);
  if (e == nullptr || !GuestWritable(out, kEntryByteCount)) return 0;
  uint8_t* o = &core::GuestRef<uint8_t>(out);
  for (uint32_t k = 0; k < kEntryByteCount; ++k) o[k] = e->bytes[k];
  return 1;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntryBytes, 820FB488);

float NativeGetWorldEntrySlotFloat(uint16_t id, uint8_t slot) {
  const WorldSlotsEntry* e = SlotsEntry(id);
  return e != nullptr ? float(e->floats[Slot(slot)]) : kZero;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntrySlotFloat, 820FAFF8);

uint32_t NativeGetWorldEntrySlotWord(uint16_t id, uint8_t slot) {
  const WorldSlotsEntry* e = SlotsEntry(id);
  // A stored 0 and a missing entry give the same answer; the other slot getters behave alike.
  return e != nullptr ? uint32_t(e->words[Slot(slot)]) : 0;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntrySlotWord, 820FB090);

uint16_t NativeGetWorldEntrySlotShort(uint16_t id, uint8_t slot) {
  const WorldSlotsEntry* e = SlotsEntry(id);
  return e != nullptr ? uint16_t(e->shorts[Slot(slot)]) : 0;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntrySlotShort, 820FB120);

uint8_t NativeGetWorldEntrySlotByte(uint16_t id, uint8_t slot) {
  const WorldSlotsEntry* e = SlotsEntry(id);
  return e != nullptr ? e->bytes[Slot(slot)] : 0;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntrySlotByte, 820FB1B0);

uint32_t NativeGetWorldEntryBits(uint16_t id) {
  const WorldSlotsEntry* e = SlotsEntry(id);
  return e != nullptr ? uint32_t(e->bits) : 0;
}
TARN_GUEST_FUNCTION(NativeGetWorldEntryBits, 820FAF98);

uint32_t NativeTestWorldEntryBit(uint16_t id, uint8_t bit) {
  const WorldSlotsEntry* e = SlotsEntry(id);
  if (e == nullptr) return 0;
  // Bit number 40 (0x28) has bit 0x20 set and becomes 31. Without this the shift could reach the
  // word's width, which C++ leaves undefined.
  const uint32_t b = (bit & kBitNumberHighBits) != 0 ? kLastBit : bit;
  return (uint32_t(e->bits) >> b) & 1;
}
TARN_GUEST_FUNCTION(NativeTestWorldEntryBit, 820FB240);

}  // namespace tarn::natives
