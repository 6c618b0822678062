/*
 * Loads a counted list of small records from an element's data block, with each record in its own
 * allocation and its address in the list. SmallRecordListLoad checks a record's size against the
 * block, copies it and has SmallRecordToNative fix its byte order. Once the count has been
 * accepted, a failure goes through Refuse, which frees what was built and closes the stream, so
 * the caller gets a complete list or 0.
 */
#include "game/objects/creation/small_record_list.h"

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

// The record's size by its kind, 0 for a kind without one.
uint32_t SmallRecordSize(uint8_t kind) {
  switch (kind) {
    case SmallRecordKind::kLong:
      return sizeof(SmallRecordLong);
    case SmallRecordKind::kShort:
      return sizeof(SmallRecordShort);
    default:
      return 0;
  }
}

uint16_t SwapLe16(const be<uint16_t>& field) {
  // The be<> read takes the bytes as big-endian, so swapping its value gives the little-endian
  // reading: bytes 34 12 read as 0x3412 and become 0x1234.
  const uint16_t stored = field;
  return uint16_t((stored >> 8) | (stored << 8));
}
uint32_t SwapLe32(const be<uint32_t>& field) { return __builtin_bswap32(uint32_t(field)); }

uint32_t Refuse(core::LoadStream& s, uint32_t list, const char* what) {
  SmallRecordListFree(list);
  s.End(what);
  s.Commit();
  return 0;
}

}  // namespace

void SmallRecordToNative(uint32_t record) {
  // Both kinds lay out their first 8 bytes alike, so the short view serves for either. A second
  // call on the same record would swap the values back.
  SmallRecordShort& common = GuestRef<SmallRecordShort>(record);
  for (be<uint16_t>& v : common.values) v = SwapLe16(v);
  if (common.kind == SmallRecordKind::kLong) {
    for (be<uint32_t>& w : GuestRef<SmallRecordLong>(record).words) w = SwapLe32(w);
  } else if (common.kind == SmallRecordKind::kShort) {
    common.word = SwapLe32(common.word);
  }
}

void SmallRecordListFree(uint32_t list) {
  if (list == 0) return;
  const SmallRecordList& l = GuestRef<SmallRecordList>(list);
  for (uint32_t i = 0; i < l.count; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(list + kSmallRecordListHeader + 4 * i);
    // A list refused midway already has its full count, but the words of records not reached are
    // still 0 from the zeroed allocation.
    if (record != 0) core::HeapFreeLocked(record);
  }
  core::HeapFreeLocked(list);
}

uint32_t SmallRecordListLoad(uint32_t element, uint32_t) {
  if (!characters::EntryBlockFetch(element, "SmallRecordListLoad")) return 0;
  core::LoadStream s = core::LoadStream::Open();
  s.Skip(1);
  const uint8_t n = s.U8();
  // Each record takes at least its kind byte and a short record's bytes.
  if (!s.ok() || !s.Holds(n, sizeof(SmallRecordShort), "a small-record list")) {
    s.Commit();
    return 0;
  }
  const uint32_t list = core::NewLockedZeroed(kSmallRecordListHeader + 4u * n);
  if (list == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SmallRecordListLoad: no room for a list of {}", n);
    return Refuse(s, 0, "a small-record list without room");
  }
  GuestRef<SmallRecordList>(list).count = n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t kind = s.U8();
    const uint32_t size = SmallRecordSize(kind);
    if (size == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "SmallRecordListLoad: record {} of element {} has kind {}", i, element, kind);
      return Refuse(s, list, "a small record of an unknown kind");
    }
    // The kind byte is already read, leaving 71 bytes for a long record or 11 for a short one. The
    // check on the whole list assumed short records only.
    if (!s.Holds(1, size - 1, "a small record")) return Refuse(s, list, "a small record past the block");
    const uint32_t record = core::NewLocked(size);
    if (record == 0) return Refuse(s, list, "a small record without room");
    GuestRef<uint8_t>(record) = kind;
    // Linked as soon as it exists, so that a refusal at a later record frees this one with the
    // list.
    GuestRef<be<uint32_t>>(list + kSmallRecordListHeader + 4 * i) = record;
    s.CopyBytes(record + 1, size - 1);
    SmallRecordToNative(record);
  }
  s.Commit();
  return list;
}
TARN_GUEST_FUNCTION(SmallRecordListLoad);

}  // namespace tarn::objects
