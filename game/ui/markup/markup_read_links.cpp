// The markup reading operations of the records that refer to other objects of the interface.
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_document.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_named.h"
#include "game/ui/element_records.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kModeBits = 0xF;
// The named kinds the object registry holds.
constexpr int32_t kNamedKinds = 3;

uint32_t DocOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }
MarkupReader& Reader(uint32_t reader) { return GuestRef<MarkupReader>(reader); }

// The short form finds the object by its text's hash in the page being read and counts nothing;
// the block form names the owner and the identifier, and a miss is counted.
void ReadObjectReference(uint32_t reader, be<uint32_t>& field) {
  const uint32_t doc = DocOf(reader);
  const uint32_t context = Reader(reader).context;
  if (MarkupFindChildElement(doc, MarkupTags::kRefBlock, 0) == 0) {
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kRefId)) {
      field = context != 0 ? ElementDocumentFindPage(context, ElementNameKey(*t)) : 0u;
    }
    return;
  }
  if (MarkupEnterChild(doc) == 0) return;
  uint32_t id = 0;
  if (MarkupReaderVersion(reader) >= MarkupVersions::kThresholdG) {
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kRefId)) {
      id = MarkupTextScanWord(*t, MarkupScans::kIdentifier);
    }
  }
  const std::string owner_name = MarkupReadValueText(reader, MarkupTags::kOwner).value_or(MarkupContextName(reader));
  const uint32_t owner = MarkupFindOwnerPage(reader, owner_name);
  field = owner != 0 ? ElementDocumentFindPage(owner, id) : 0u;
  if (field == 0u) Reader(reader).unresolved_count = Reader(reader).unresolved_count + 1;
  MarkupLeaveElement(doc);
}

// A named kind by its name; a name outside category 12 (index -1) registers nothing.
void RegisterNamedKind(uint32_t reader, uint32_t named, std::string_view text) {
  const int32_t kind = ElementFindNameIndexText(kElementNameCategoryNamedKinds, text);
  if (kind < 0 || kind >= kNamedKinds) return MarkupReadSkip(reader, "a named kind without a name", uint32_t(kind));
  ElementRegister(named, uint32_t(kind));
}

uint32_t ReadMode(uint32_t reader, const char* tag) {
  uint32_t mode = kMarkupPartHolderModeDefault;
  if (const auto t = MarkupReadValueText(reader, tag)) {
    mode = uint32_t(ElementFindNameIndexText(kElementNameCategoryPartHolderModes, *t));
  }
  return mode & kModeBits;
}

}  // namespace

void MarkupReadPartHolder(uint32_t reader, uint32_t holder) {
  ReadObjectReference(reader, GuestRef<ElementPartHolder>(holder).target);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLinkKind)) {
    GuestRef<ElementPartHolder>(holder).kind = uint8_t(ElementFindNameIndexText(kElementNameCategoryPartHolderKinds, *t));
  }
  const uint32_t mode_a = ReadMode(reader, MarkupTags::kModeA);
  const uint32_t mode_b = ReadMode(reader, MarkupTags::kModeB);
  GuestRef<ElementPartHolder>(holder).modes = uint8_t(mode_a << 4 | mode_b);
}
TARN_GUEST_FUNCTION(MarkupReadPartHolder);

void MarkupReadNamed(uint32_t reader, uint32_t named) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNamedKind)) RegisterNamedKind(reader, named, *t);
  const std::string owner = MarkupReadValueText(reader, MarkupTags::kOwner).value_or(MarkupContextName(reader));
  const uint32_t holder = GuestRef<ElementNamed>(named).name;
  if (holder == 0) return MarkupReadSkip(reader, "the name of a named reference without a name object", named);
  if (!ElementNarrowStringAssign(holder + uint32_t(offsetof(ElementNameHolder, text)), owner)) {
    MarkupReadSkip(reader, "an owner name without room", uint32_t(owner.size()));
  }
  if (MarkupReaderVersion(reader) < MarkupVersions::kThresholdG) return;
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNumber)) {
    GuestRef<ElementNameHolder>(holder).key = MarkupTextScanWord(*t, MarkupScans::kIdentifier);
  }
}
TARN_GUEST_FUNCTION(MarkupReadNamed);

}  // namespace tarn::ui
