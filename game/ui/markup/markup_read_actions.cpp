// The action records' reading operations: the node reference each holds, and their values.
#include <cstddef>
#include <cstdio>
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_document.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// The offset comes from ElementNamedAction but is also used for the named value and named flags
// records, so all three must keep their named member at the same place.
uint32_t NamedOf(uint32_t record) { return record + uint32_t(offsetof(ElementNamedAction, named)); }

// The flag form into the whole byte: 0 or 1.
void ReadFlagByte(uint32_t reader, uint8_t& byte) {
  // Replaces the whole byte, unlike MarkupReadFlagBit: "7" stores 1. Without the element the byte
  // stays as it was.
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedFlag)) byte = MarkupTextInteger(*t) != 0 ? 1 : 0;
}

}  // namespace

void MarkupReadNamedAction(uint32_t reader, uint32_t action) {
  MarkupReadNested(reader, MarkupTags::kNamedPart, nullptr, NamedOf(action));
}
TARN_GUEST_FUNCTION(MarkupReadNamedAction);

void MarkupReadNamedValue(uint32_t reader, uint32_t record) {
  // The reference stands before the value, so it is read, and its level left, before the value is
  // looked for.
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
    // Read before the level is left, while the cursor is still inside the block.
    ReadFlagByte(reader, r.flag);
    MarkupLeaveElement(reader + uint32_t(offsetof(MarkupReader, document)));
  }
  // Also at the record's own level, where it takes over from the one inside.
  ReadFlagByte(reader, r.flag);
  // The low 8 bits are kept, so 300 is stored as 44.
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedByte)) r.value = uint8_t(MarkupTextInteger(*t));
}
TARN_GUEST_FUNCTION(MarkupReadNamedFlags);

void MarkupReadByteRecord(uint32_t reader, uint32_t record) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kByteRecord)) {
    GuestRef<ElementByteRecord>(record).value = uint8_t(MarkupTextInteger(*t));
  }
}
TARN_GUEST_FUNCTION(MarkupReadByteRecord);

void MarkupReadSourceRecord(uint32_t reader, uint32_t record) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kId)) {
    GuestRef<ElementSourceRecord>(record).id = MarkupTextScanWord(*t, MarkupScans::kIdentifier);
  }
  // Without a source element nothing is attached and the rectangle keeps its values; the id has
  // been stored by then.
  if (!MarkupEnterTag(reader, MarkupTags::kSource)) return;
  auto name = MarkupReadValueText(reader, MarkupTags::kSourceName);
  // The second tag is tried when the first is missing, not when its text is empty.
  if (!name) name = MarkupReadValueText(reader, MarkupTags::kSourceNameAlt);
  const MarkupReader& r = GuestRef<MarkupReader>(reader);
  // The attach runs even when neither name was found, then with an empty name. It comes before the
  // rectangle, so the edges read below are stored last.
  ElementSourceRecordAttach(record, r.context, ElementNarrowStringText(reader + uint32_t(offsetof(MarkupReader, name))),
                            name.value_or(std::string()));
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kSourceRect)) {
    int edges[4] = {};
    // A scan that stops early has already filled some edges, as "10 20" does with two, so all four
    // are reset rather than storing half a rectangle.
    if (std::sscanf(t->c_str(), MarkupScans::kQuad, &edges[0], &edges[1], &edges[2], &edges[3]) != 4) {
      edges[0] = edges[1] = edges[2] = edges[3] = 0;
    }
    ElementRect16& rect = GuestRef<ElementSourceRecord>(record).rect;
    // Each edge keeps its low 16 bits, so 70000 becomes 4464.
    rect.left = int16_t(edges[0]);
    rect.top = int16_t(edges[1]);
    rect.right = int16_t(edges[2]);
    rect.bottom = int16_t(edges[3]);
  }
  MarkupLeaveElement(reader + uint32_t(offsetof(MarkupReader, document)));
}
TARN_GUEST_FUNCTION(MarkupReadSourceRecord);

}  // namespace tarn::ui
