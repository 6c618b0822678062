/*
 * Creates counted parameter records and loads them from an element's block. The loader reads the
 * type byte, confirms that the block holds the rest of the record and an id, and only then
 * allocates a record of that type, reads its header and fills its trailing floats. New records
 * carry defaults in all fields, so the create routines also give usable records without any data.
 * On every path after the stream is opened it is committed before returning.
 */
#include "game/objects/creation/param_records.h"

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kAcquireAddReference = 2;
// Type byte, two words and two halves; the extra floats follow.
constexpr uint32_t kParamHeaderBytes = 13;
// Indexed by record type, so it needs one entry for each ParamRecordType value.
constexpr uint8_t kExtraFloats[] = {0, 2, 4, 6};

uint32_t ParamRecordNew(uint32_t size, uint8_t type) {
  const uint32_t record = core::NewLocked(size);
  if (record == 0) return 0;
  ParamRecord& r = GuestRef<ParamRecord>(record);
  // Starts at 0: creating the record does not count as holding a reference.
  r.reference_count = 0;
  r.type = type;
  r.zero3 = 0;
  r.word_a = kParamRecordNoWord;
  r.word_b = kParamRecordNoWord;
  r.half_a = kParamHalfZero;
  r.half_b = kParamHalfZero;
  r.resource = 0;
  // Zeroes everything behind the 20-byte header in 4-byte steps: a size of 28 clears offsets 20
  // and 24, and a size of 20 clears nothing.
  for (uint32_t at = uint32_t(sizeof(ParamRecord)); at < size; at += 4) GuestRef<be<float>>(record + at) = kParamZero;
  return record;
}

void ParamRecordReadHeader(uint32_t record, core::LoadStream& s, uint32_t owner) {
  ParamRecord& r = GuestRef<ParamRecord>(record);
  r.word_a = s.U32();
  r.word_b = s.U32();
  r.half_a = s.U16();
  r.half_b = s.U16();
  // The resource is written through the address passed here, so the record must not move or be
  // freed while the binding is pending.
  core::RegistryAcquireById(*core::g_resource_registry, s.Id(), kAcquireAddReference, owner,
                            record + uint32_t(offsetof(ParamRecord, resource)));
}

void ReadFloats(core::LoadStream& s, uint32_t at, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) GuestRef<be<float>>(at + 4 * i) = s.F32();
}

}  // namespace

uint32_t ParamRecordCreate1(uint32_t) { return ParamRecordNew(sizeof(ParamRecord1), ParamRecordType::kTwo); }
uint32_t ParamRecordCreate2(uint32_t) { return ParamRecordNew(sizeof(ParamRecord2), ParamRecordType::kFour); }
uint32_t ParamRecordCreate3(uint32_t) { return ParamRecordNew(sizeof(ParamRecord3), ParamRecordType::kSix); }

uint32_t ParamRecordLoad(uint32_t element, uint32_t owner) {
  if (!characters::EntryBlockFetch(element, "ParamRecordLoad")) return 0;
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t type = s.U8();
  // Must come before kExtraFloats is indexed, as a type of 4 would read past its end.
  if (type > ParamRecordType::kSix) {
    s.Commit();
    return 0;
  }
  // Nothing is allocated or bound for a record the block does not hold: a binding left pending
  // would fill a freed block later.
  const uint32_t rest = kParamHeaderBytes - 1 + 4u * kExtraFloats[type];
  if (s.ids_left() == 0) s.End("a parameter record without its id");
  // The type byte is already consumed, hence the 1 taken off: type 2 still needs 12 + 4 * 4 = 28
  // bytes. The id is checked separately through ids_left.
  if (!s.ok() || !s.Holds(1, rest, "a parameter record")) {
    s.Commit();
    return 0;
  }
  uint32_t record = 0;
  switch (type) {
    case ParamRecordType::kPlain:
      record = ParamRecordNew(sizeof(ParamRecord), ParamRecordType::kPlain);
      break;
    case ParamRecordType::kTwo:
      record = ParamRecordCreate1(owner);
      break;
    case ParamRecordType::kFour:
      record = ParamRecordCreate2(owner);
      break;
    // Only type 3 gets here, since larger values returned above.
    default:
      record = ParamRecordCreate3(owner);
      break;
  }
  if (record == 0) {
    s.End("a parameter record without room");
    s.Commit();
    return 0;
  }
  ParamRecordReadHeader(record, s, owner);
  // Every type's floats follow the header in field order (type 3's two vectors too).
  ReadFloats(s, record + uint32_t(sizeof(ParamRecord)), kExtraFloats[type]);
  s.Commit();
  return record;
}
TARN_GUEST_FUNCTION(ParamRecordLoad);

}  // namespace tarn::objects
