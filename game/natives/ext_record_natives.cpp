/*
 * Reads and writes single fields of a record that hangs off the current object's extension. Each
 * native looks the record up anew, so nothing is kept between calls and a change of current object
 * takes effect at the next call. The second point, the counters and the link word also need the
 * record's active bit, while the two points and the code depend on bits of the flag byte. Vectors
 * move word by word between guest addresses after a range check; the other values go straight
 * through the mapped record.
 */
#include "game/natives/ext_record_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/objects/object_extension.h"
#include "orvix/console/crt_math.h"
#include "orvix/memory/memory.h"

namespace tarn::natives {

namespace {

using objects::ObjectRecord216;
using Word = orvix::be<uint32_t>;

inline constexpr uint8_t kActive = 0x01;
inline constexpr uint32_t kVectorBytes = 12;

// The object and its ext word are each tested before being followed. The result can still be 0
// when the extension holds no record, so callers test it too.
uint32_t RecordAddress() {
  const uint32_t object = CurrentObject();
  if (object == 0 || Object(object).ext == 0) return 0;
  return core::GuestRef<objects::ObjectExtension>(Object(object).ext).record216;
}
ObjectRecord216* Record() {
  const uint32_t r = RecordAddress();
  return r != 0 ? &core::GuestRef<ObjectRecord216>(r) : nullptr;
}
// The active bit lives in the touching byte, not in the flag byte that Flags returns, so
// NativeExtSetFlags cannot change it.
bool Active(const ObjectRecord216& r) { return (r.touching & kActive) != 0; }
uint8_t& Flags(ObjectRecord216& r) { return r.bytes1[0]; }

// Checks all 12 bytes at once, so a vector that runs out of the accessible range is refused before
// its first word is touched.
bool Usable(uint32_t address, uint32_t protect) {
  return core::GuestRangeAccessible(address, kVectorBytes, protect);
}

// Three words from a field of the record (or three zeros for 0) to out, x, y, z.
void CopyOut(uint32_t out, uint32_t from) {
  if (!Usable(out, orvix::memory::kProtectReadWrite)) return;
  for (uint32_t i = 0; i < 3; ++i) {
    // Moved as 32-bit words, not floats, so every bit pattern arrives unchanged.
    core::GuestRef<Word>(out + 4 * i) = from != 0 ? uint32_t(core::GuestRef<Word>(from + 4 * i)) : 0u;
  }
}

template <typename Field>
uint32_t FieldAddress(const Field& field) {
  // Turns a host reference back into a guest address. The record must exist: callers evaluate this
  // only after their null test.
  return core::GuestFieldAddress<ObjectRecord216>(RecordAddress(), field);
}

}  // namespace

uint32_t NativeExtIsActive() {
  const ObjectRecord216* r = Record();
  return r != nullptr ? r->touching & kActive : 0;
}
TARN_GUEST_FUNCTION(NativeExtIsActive);

uint32_t NativeExtTestFlags(uint8_t mask) {
  ObjectRecord216* r = Record();
  return r != nullptr ? Flags(*r) & mask : 0;
}
TARN_GUEST_FUNCTION(NativeExtTestFlags);

void NativeExtSetFlags(uint8_t set, uint8_t clear) {
  // With flags 0x05, set 0x02 and clear 0x01 the byte becomes 0x04, then 0x06.
  if (ObjectRecord216* r = Record()) Flags(*r) = uint8_t((Flags(*r) & ~clear) | set);
}
TARN_GUEST_FUNCTION(NativeExtSetFlags);

void NativeExtSetRequestByte(uint8_t value) {
  if (ObjectRecord216* r = Record()) r->bytes1[1] = value;
}
TARN_GUEST_FUNCTION(NativeExtSetRequestByte);

uint32_t NativeExtGetStateByte() {
  const ObjectRecord216* r = Record();
  return r != nullptr ? r->bytes1[2] : 0;
}
TARN_GUEST_FUNCTION(NativeExtGetStateByte);

void NativeExtGetPointA(uint32_t out) {
  ObjectRecord216* r = Record();
  // Only the flag bit decides here; unlike point B, an inactive record still gives its point.
  const bool valid = r != nullptr && (Flags(*r) & ExtFlagBits::kPointA) != 0;
  CopyOut(out, valid ? RecordAddress() + objects::kRecord216PointA : 0);
}
TARN_GUEST_FUNCTION(NativeExtGetPointA);

void NativeExtGetPointB(uint32_t out) {
  ObjectRecord216* r = Record();
  // The null test has to stand first, since the other three conditions read the record.
  const bool valid = r != nullptr && (Flags(*r) & ExtFlagBits::kPointB) != 0 && r->byte30 != 0 && Active(*r);
  CopyOut(out, valid ? FieldAddress(r->vector48) : 0);
}
TARN_GUEST_FUNCTION(NativeExtGetPointB);

uint32_t NativeExtGetCounter(uint8_t index) {
  const ObjectRecord216* r = Record();
  // A 0 may be a real counter value, an inactive record or an index of 5 or more; the caller
  // cannot tell them apart.
  return r != nullptr && Active(*r) && index < kExtCounterCount ? uint32_t(r->words20[index]) : 0;
}
TARN_GUEST_FUNCTION(NativeExtGetCounter);

uint32_t NativeExtCounterSet(uint8_t index) { return NativeExtGetCounter(index) != 0 ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeExtCounterSet);

uint32_t NativeExtGetCode() {
  ObjectRecord216* r = Record();
  return r != nullptr && (Flags(*r) & ExtFlagBits::kCode) != 0 ? r->byte31 : 0;
}
TARN_GUEST_FUNCTION(NativeExtGetCode);

void NativeExtSetAngle(uint8_t index, float angle) {
  ObjectRecord216* r = Record();
  if (r == nullptr || index >= kExtAngleCount) return;
  // The angle is in radians and only its cosine is kept, rounded to single precision: 0 stores 1.
  // The angle itself cannot be read back.
  r->defaults32[index] = float(orvix::console::GuestCos(double(angle)));
}
TARN_GUEST_FUNCTION(NativeExtSetAngle);

void NativeExtSetScalar1(float value) {
  if (ObjectRecord216* r = Record()) r->units60[0] = value;
}
TARN_GUEST_FUNCTION(NativeExtSetScalar1);
void NativeExtSetScalar2(float value) {
  if (ObjectRecord216* r = Record()) r->units60[1] = value;
}
TARN_GUEST_FUNCTION(NativeExtSetScalar2);
void NativeExtSetScalar3(float value) {
  if (ObjectRecord216* r = Record()) r->units60[2] = value;
}
TARN_GUEST_FUNCTION(NativeExtSetScalar3);

void NativeExtGetVector1(uint32_t out) {
  ObjectRecord216* r = Record();
  CopyOut(out, r != nullptr ? FieldAddress(r->floats72[0]) : 0);
}
TARN_GUEST_FUNCTION(NativeExtGetVector1);
void NativeExtGetVector2(uint32_t out) {
  ObjectRecord216* r = Record();
  CopyOut(out, r != nullptr ? FieldAddress(r->floats72[3]) : 0);
}
TARN_GUEST_FUNCTION(NativeExtGetVector2);
void NativeExtGetVector3(uint32_t out) {
  ObjectRecord216* r = Record();
  CopyOut(out, r != nullptr ? FieldAddress(r->unset204) : 0);
}
TARN_GUEST_FUNCTION(NativeExtGetVector3);

void NativeExtSetVector3(uint32_t in) {
  ObjectRecord216* r = Record();
  // Both tests come before the first write, so the stored vector is replaced whole or not at all.
  if (r == nullptr || !Usable(in, orvix::memory::kProtectRead)) return;
  const uint32_t to = FieldAddress(r->unset204);
  for (uint32_t i = 0; i < 3; ++i) core::GuestRef<Word>(to + 4 * i) = uint32_t(core::GuestRef<Word>(in + 4 * i));
}
TARN_GUEST_FUNCTION(NativeExtSetVector3);

uint32_t NativeExtGetCountByte() {
  const ObjectRecord216* r = Record();
  return r != nullptr ? r->byte96 : 0;
}
TARN_GUEST_FUNCTION(NativeExtGetCountByte);

uint32_t NativeExtGetListByte(uint8_t index) {
  const ObjectRecord216* r = Record();
  // The last valid index is 26; the bound keeps the read from running into the word behind the
  // list.
  return r != nullptr && index < kExtListBytes ? r->unset97[index] : 0;
}
TARN_GUEST_FUNCTION(NativeExtGetListByte);

uint32_t NativeExtGetLinkWord() {
  const uint32_t object = CurrentObject();
  const ObjectRecord216* r = Record();
  // A non-null record implies a non-zero object, so the null test must come before Object(object)
  // is read.
  if (r == nullptr || !(Object(object).type & objects::ObjectTypeBits::kRecord216) || !Active(*r)) return 0;
  return r->touched;
}
TARN_GUEST_FUNCTION(NativeExtGetLinkWord);

}  // namespace tarn::natives
