// The action records in an element archive: the node reference first (as a named object), then
// the record's values in field order.
#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_archive_reader.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_named_file.h"
#include "game/ui/element_value_stream.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

namespace {

ElementArchiveReader& Reader(uint32_t reader) { return GuestRef<ElementArchiveReader>(reader); }
bool Ok(uint32_t reader) { return Reader(reader).failed == 0 && Reader(reader).stream != 0; }
uint32_t NamedOf(uint32_t record) { return record + uint32_t(offsetof(ElementNamedAction, named)); }

// One value of 1 or 4 bytes through the stream's slot; a stream that runs dry rejects the archive.
uint32_t Value(uint32_t reader, uint32_t slot, uint32_t size) {
  if (!Ok(reader)) return 0;
  bridge::GuestStackFrame frame;
  const auto out = frame.Local<be<uint32_t>>();
  *out = 0;
  const uint32_t stream = Reader(reader).stream;
  ElementCallSlot<uint32_t>(stream, slot, out.address());
  if (ElementArchiveValueStreamFailed(stream)) {
    ElementArchiveReject(reader, "the archive ends inside an action", slot);
    return 0;
  }
  return size == 1 ? GuestRef<uint8_t>(out.address()) : uint32_t(*out);
}

void ReadNamed(uint32_t reader, uint32_t record) {
  if (Ok(reader)) ElementSerializerCall(reader, kVisitorSlotBinding, NamedOf(record));
}

}  // namespace

void ElementArchiveReadNamedAction(uint32_t reader, uint32_t action) { ReadNamed(reader, action); }
TARN_GUEST_FUNCTION(ElementArchiveReadNamedAction);

void ElementArchiveReadNamedValue(uint32_t reader, uint32_t record) {
  ReadNamed(reader, record);
  const uint32_t value = Value(reader, kArchiveStreamSlotWord7, 4);
  if (Ok(reader)) GuestRef<ElementNamedValue>(record).value = int32_t(value);
}
TARN_GUEST_FUNCTION(ElementArchiveReadNamedValue);

void ElementArchiveReadNamedFlags(uint32_t reader, uint32_t record) {
  ReadNamed(reader, record);
  const uint8_t flag = uint8_t(Value(reader, kArchiveStreamSlotBool, 1));
  const uint8_t value = uint8_t(Value(reader, kArchiveStreamSlotByte4, 1));
  if (!Ok(reader)) return;
  GuestRef<ElementNamedFlags>(record).flag = flag != 0 ? 1 : 0;
  GuestRef<ElementNamedFlags>(record).value = value;
}
TARN_GUEST_FUNCTION(ElementArchiveReadNamedFlags);

void ElementArchiveReadByteRecord(uint32_t reader, uint32_t record) {
  const uint8_t value = uint8_t(Value(reader, kArchiveStreamSlotByte4, 1));
  if (Ok(reader)) GuestRef<ElementByteRecord>(record).value = value;
}
TARN_GUEST_FUNCTION(ElementArchiveReadByteRecord);

}  // namespace tarn::ui
