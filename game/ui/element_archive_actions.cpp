// The action records in an element archive: the node reference first (as a named object), then
// the record's values in field order.

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_archive_reader.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_value_stream.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

namespace {

// The name sits at offset 4 in every record with a name, so the hide/show layout serves for the
// value and flags records too.
uint32_t NamedOf(uint32_t record) { return record + uint32_t(offsetof(ElementNamedAction, named)); }

// The name is read through the reader's own table, which leads to ElementArchiveReadNamed. A
// reader that has already rejected its archive makes no call.
void ReadNamed(uint32_t reader, uint32_t record) {
  if (ElementArchiveOk(reader)) ElementSerializerCall(reader, kVisitorSlotBinding, NamedOf(record));
}

}  // namespace

// Show and hide share this function, since neither stores anything after the name.
void ElementArchiveReadNamedAction(uint32_t reader, uint32_t action) { ReadNamed(reader, action); }
TARN_GUEST_FUNCTION(ElementArchiveReadNamedAction);

void ElementArchiveReadNamedValue(uint32_t reader, uint32_t record) {
  ReadNamed(reader, record);
  const uint32_t value = ElementArchiveValue(reader, kArchiveStreamSlotWord7, 4);
  // A failed read comes back as 0, so the check keeps that 0 from being stored as if the archive
  // had held it.
  if (ElementArchiveOk(reader)) GuestRef<ElementNamedValue>(record).value = int32_t(value);
}
TARN_GUEST_FUNCTION(ElementArchiveReadNamedValue);

void ElementArchiveReadNamedFlags(uint32_t reader, uint32_t record) {
  ReadNamed(reader, record);
  // Two separate bytes, flag before value; both are read before either is stored.
  const uint8_t flag = uint8_t(ElementArchiveValue(reader, kArchiveStreamSlotBool, 1));
  const uint8_t value = uint8_t(ElementArchiveValue(reader, kArchiveStreamSlotByte4, 1));
  if (!ElementArchiveOk(reader)) return;
  // Any nonzero byte counts as set: a stored 5 becomes 1.
  GuestRef<ElementNamedFlags>(record).flag = flag != 0 ? 1 : 0;
  GuestRef<ElementNamedFlags>(record).value = value;
}
TARN_GUEST_FUNCTION(ElementArchiveReadNamedFlags);

// The one record here without a name, so its single byte comes first.
void ElementArchiveReadByteRecord(uint32_t reader, uint32_t record) {
  const uint8_t value = uint8_t(ElementArchiveValue(reader, kArchiveStreamSlotByte4, 1));
  if (ElementArchiveOk(reader)) GuestRef<ElementByteRecord>(record).value = value;
}
TARN_GUEST_FUNCTION(ElementArchiveReadByteRecord);

}  // namespace tarn::ui
