// The markup reading operations of the records that refer to other objects of the interface.
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_document.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_named.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_records.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// A mode takes four bits, so that two of them fit in the holder's one modes byte.
constexpr uint32_t kModeBits = 0xF;
// The named kinds the object registry holds.
constexpr int32_t kNamedKinds = 3;
// The kinds the text link's flag picks.
constexpr uint32_t kNamedKindLocal = 0;
constexpr uint32_t kNamedKindGlobal = 2;

uint32_t DocOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }
MarkupReader& Reader(uint32_t reader) { return GuestRef<MarkupReader>(reader); }

// The short form finds the object by its text's hash in the page being read and counts nothing;
// the block form names the owner and the identifier, and a miss is counted.
void ReadObjectReference(uint32_t reader, be<uint32_t>& field) {
  const uint32_t doc = DocOf(reader);
  const uint32_t context = Reader(reader).context;
  // The block form is tried first. With neither form present the field keeps its value, and a
  // short form that finds nothing stores 0.
  if (MarkupFindChildElement(doc, MarkupTags::kRefBlock, 0) == 0) {
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kRefId)) {
      field = context != 0 ? ElementDocumentFindPage(context, ElementNameKey(*t)) : 0u;
    }
    return;
  }
  // Nothing has been entered at this point, so returning needs no matching leave.
  if (MarkupEnterChild(doc) == 0) return;
  uint32_t id = 0;
  // Below this version the identifier is not read, and the lookup runs with 0.
  if (MarkupReaderVersion(reader) >= MarkupVersions::kThresholdG) {
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kRefId)) {
      id = MarkupTextScanWord(*t, MarkupScans::kIdentifier);
    }
  }
  // Without an owner element the name of the page being read is used, which MarkupFindOwnerPage
  // then resolves to that same page.
  const std::string owner_name = MarkupReadValueText(reader, MarkupTags::kOwner).value_or(MarkupContextName(reader));
  const uint32_t owner = MarkupFindOwnerPage(reader, owner_name);
  field = owner != 0 ? ElementDocumentFindPage(owner, id) : 0u;
  // Counts a missing owner and a missing identifier alike, since both leave the field 0.
  if (field == 0u) Reader(reader).unresolved_count = Reader(reader).unresolved_count + 1;
  MarkupLeaveElement(doc);
}

// A named kind by its name; a name outside category 12 (index -1) registers nothing.
void RegisterNamedKind(uint32_t reader, uint32_t named, std::string_view text) {
  const int32_t kind = ElementFindNameIndexText(kElementNameCategoryNamedKinds, text);
  // Kinds 0 to 2 pass. The -1 of an unknown name is logged as 0xffffffff, and the reference keeps
  // the registration it had.
  if (kind < 0 || kind >= kNamedKinds) return MarkupReadSkip(reader, "a named kind without a name", uint32_t(kind));
  ElementRegister(named, uint32_t(kind));
}

uint32_t ReadMode(uint32_t reader, const char* tag) {
  uint32_t mode = kMarkupPartHolderModeDefault;
  if (const auto t = MarkupReadValueText(reader, tag)) {
    mode = uint32_t(ElementFindNameIndexText(kElementNameCategoryPartHolderModes, *t));
  }
  // A missing element gives the default mode, while an unknown name gives -1, of which the mask
  // leaves 15.
  return mode & kModeBits;
}

}  // namespace

void MarkupAssignWideText(uint32_t reader, uint32_t string, const std::string& narrow) {
  const uint32_t length = uint32_t(narrow.size());
  // Two bytes for each character and two for the terminator: a text of 3 needs 8 bytes.
  const uint32_t buffer = MallocThunk(2 * (length + 1));
  if (buffer == 0) return MarkupReadSkip(reader, "a text without room", length);
  // The step through uint8_t stops sign extension where char is signed: byte 0xE9 becomes 0x00E9
  // and not 0xFFE9.
  for (uint32_t i = 0; i < length; ++i) GuestRef<be<uint16_t>>(buffer + 2 * i) = uint16_t(uint8_t(narrow[i]));
  GuestRef<be<uint16_t>>(buffer + 2 * length) = 0;
  const bool stored = ElementWideStringAssign(string, buffer, length);
  // Freed whether or not the assignment worked, before the failure is logged, so neither path
  // leaks the buffer.
  orvix::console::GuestFree(buffer);
  if (!stored) MarkupReadSkip(reader, "a text without room", length);
}

void MarkupReadPartHolder(uint32_t reader, uint32_t holder) {
  ReadObjectReference(reader, GuestRef<ElementPartHolder>(holder).target);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLinkKind)) {
    GuestRef<ElementPartHolder>(holder).kind = uint8_t(ElementFindNameIndexText(kElementNameCategoryPartHolderKinds, *t));
  }
  // Mode A has to be read before mode B, as the search runs forward; the two locals fix that
  // order.
  const uint32_t mode_a = ReadMode(reader, MarkupTags::kModeA);
  const uint32_t mode_b = ReadMode(reader, MarkupTags::kModeB);
  // Mode A goes into the high four bits: modes 2 and 1 give 0x21. The byte is written even when
  // both elements are missing, and then holds the default twice.
  GuestRef<ElementPartHolder>(holder).modes = uint8_t(mode_a << 4 | mode_b);
}
TARN_GUEST_FUNCTION(MarkupReadPartHolder);

void MarkupReadNamed(uint32_t reader, uint32_t named) {
  // The kind is registered first and does not depend on the name object, so it takes effect even
  // when the function returns early below.
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedKind)) RegisterNamedKind(reader, named, *t);
  const std::string owner = MarkupReadValueText(reader, MarkupTags::kOwner).value_or(MarkupContextName(reader));
  const uint32_t holder = GuestRef<ElementNamed>(named).name;
  if (holder == 0) return MarkupReadSkip(reader, "the name of a named reference without a name object", named);
  // A failed assignment is logged but does not end the reading, so the key is still taken from the
  // document.
  if (!ElementNarrowStringAssign(holder + uint32_t(offsetof(ElementNameHolder, text)), owner)) {
    MarkupReadSkip(reader, "an owner name without room", uint32_t(owner.size()));
  }
  // Older documents end here and leave the key as it was.
  if (MarkupReaderVersion(reader) < MarkupVersions::kThresholdG) return;
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNumber)) {
    GuestRef<ElementNameHolder>(holder).key = MarkupTextScanWord(*t, MarkupScans::kIdentifier);
  }
}
TARN_GUEST_FUNCTION(MarkupReadNamed);

void MarkupReadTextLink(uint32_t reader, uint32_t link) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLinkText)) {
    MarkupAssignWideText(reader, link + uint32_t(offsetof(ElementTextBehavior, default_text)), *t);
  }
  ReadObjectReference(reader, GuestRef<ElementTextBehavior>(link).default_value);
  const uint32_t named = link + uint32_t(offsetof(ElementTextBehavior, named));
  // The kind's name takes precedence, and the flag is looked for when that element is missing. A
  // flag picks kind 2 or 0, so kind 1 can be reached by name alone. With neither element nothing
  // is registered here.
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedKind)) {
    RegisterNamedKind(reader, named, *t);
  } else if (const auto flag = MarkupReadValueText(reader, MarkupTags::kLinkFlag)) {
    ElementRegister(named, MarkupTextInteger(*flag) != 0 ? kNamedKindGlobal : kNamedKindLocal);
  }
  // Comes last, so whatever the nested record sets on the same reference replaces what was
  // registered above.
  MarkupReadNested(reader, MarkupTags::kLinkContent, nullptr, named);
}
TARN_GUEST_FUNCTION(MarkupReadTextLink);

}  // namespace tarn::ui
