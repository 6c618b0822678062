// The action records' reading operations: the node reference each holds, and their values.
#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

uint32_t NamedOf(uint32_t record) { return record + uint32_t(offsetof(ElementNamedAction, named)); }

// The flag form into the whole byte: 0 or 1.
void ReadFlagByte(uint32_t reader, uint8_t& byte) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedFlag)) byte = MarkupTextInteger(*t) != 0 ? 1 : 0;
}

}  // namespace

void MarkupReadNamedAction(uint32_t reader, uint32_t action) {
  MarkupReadNested(reader, MarkupTags::kNamedPart, nullptr, NamedOf(action));
}
TARN_GUEST_FUNCTION(MarkupReadNamedAction);

void MarkupReadNamedValue(uint32_t reader, uint32_t record) {
  MarkupReadNested(reader, MarkupTags::kNamedPart, nullptr, NamedOf(record));
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedValue)) {
    GuestRef<ElementNamedValue>(record).value = MarkupTextInteger(*t);
  }
}
TARN_GUEST_FUNCTION(MarkupReadNamedValue);

void MarkupReadNamedFlags(uint32_t reader, uint32_t record) {
  ElementNamedFlags& r = GuestRef<ElementNamedFlags>(record);
  if (MarkupEnterTag(reader, MarkupTags::kNamedPartB)) {
    MarkupAccept(reader, NamedOf(record), kClassSlotAccept);
    ReadFlagByte(reader, r.flag);
    MarkupLeaveElement(reader + uint32_t(offsetof(MarkupReader, document)));
  }
  // Also at the record's own level, where it takes over from the one inside.
  ReadFlagByte(reader, r.flag);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedByte)) r.value = uint8_t(MarkupTextInteger(*t));
}
TARN_GUEST_FUNCTION(MarkupReadNamedFlags);

void MarkupReadByteRecord(uint32_t reader, uint32_t record) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kByteRecord)) {
    GuestRef<ElementByteRecord>(record).value = uint8_t(MarkupTextInteger(*t));
  }
}
TARN_GUEST_FUNCTION(MarkupReadByteRecord);

}  // namespace tarn::ui
