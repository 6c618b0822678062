// The markup reading operations that build object structure: the keyed record and its owned
// children, the categorised object lists, the control with its neighbours and handlers, the text
// with its font.
#include <cstddef>
#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_font.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_records.h"
#include "game/ui/element_root.h"
#include "game/ui/element_text.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kDeleteAndFree = 1;
// The record's key word holds the key in bits 20 to 31 and the ease in bits 16 to 19. The low
// sixteen bits are left alone by the reads here.
constexpr uint32_t kKeyShift = 20;
constexpr uint32_t kKeyBits = 0xFFF;
constexpr uint32_t kEaseShift = 16;
constexpr uint32_t kEaseBits = 0xF;
// The alignment takes the top three bits, 29 to 31, of its word; the other bits must survive a
// change.
constexpr uint32_t kAlignShift = 29;
constexpr uint32_t kAlignBits = 0x7;
constexpr uint32_t kNeighbours = 4;
// The text's flags in read order with their bits; the fourth has a second name.
struct TextFlag {
  const char* tag;
  // Null for a flag with a single name.
  const char* alt;
  uint8_t bit;
};
// Bit 0x01 of the flags byte is not in the table, so reading these flags leaves it as it was.
constexpr TextFlag kTextFlags[] = {
    {MarkupTags::kTextFlag7, nullptr, 0x80}, {MarkupTags::kTextFlag5, nullptr, 0x20},
    {MarkupTags::kTextFlag6, nullptr, 0x40}, {MarkupTags::kTextFlag4, MarkupTags::kTextFlag4Alt, 0x10},
    {MarkupTags::kTextFlag3, nullptr, 0x08}, {MarkupTags::kTextFlag2, nullptr, 0x04},
    {MarkupTags::kTextFlag1, nullptr, 0x02},
};

uint32_t DocOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }
MarkupReader& Reader(uint32_t reader) { return GuestRef<MarkupReader>(reader); }

// One object per following child element of the entered container, made by its name's kind in
// category 7 and read; add keeps it. An object the factory does not make is skipped.
template <typename Add>
void ReadOwnedObjects(uint32_t reader, const Add& add) {
  const uint32_t doc = DocOf(reader);
  while (MarkupFindChildElement(doc, nullptr, 0) != 0) {
    const int32_t kind = MarkupCurrentChildNameIndex(reader, kElementNameCategoryObjectKinds);
    const uint32_t object = kind >= 0 ? ElementRootFactoryCreate(ElementTreeGetRoot(), uint32_t(kind)) : 0;
    // The element has not been entered at this point, so going on simply passes over it with
    // everything inside it.
    if (object == 0) {
      MarkupReadSkip(reader, "an object of a kind the factory does not make", uint32_t(kind));
      continue;
    }
    if (MarkupEnterChild(doc) != 0) {
      MarkupAccept(reader, object, kClassSlotAccept);
      MarkupLeaveElement(doc);
    }
    // Also reached when the element could not be entered: the object is then kept as the factory
    // made it.
    add(object);
  }
}

// The first form: the font by name in the owner page, which is the context when its name is the
// context's; a font not found counts as unresolved.
uint32_t ReadFontReference(uint32_t reader) {
  const std::string font_name = MarkupReadValueText(reader, MarkupTags::kName).value_or(std::string());
  // Without an owner tag the context's own name is used, so the font is then looked up there.
  const std::string owner_name = MarkupReadValueText(reader, MarkupTags::kOwner).value_or(MarkupContextName(reader));
  const uint32_t owner = MarkupFindOwnerPage(reader, owner_name);
  const uint32_t font = owner != 0 ? ElementDocumentFindName(owner, font_name) : 0;
  // The count starts at 0 when the reader is constructed and grows by one for each miss, whether
  // the owner page or the font in it was not found. The caller gets 0 as the font in both cases.
  if (font == 0) Reader(reader).unresolved_count = Reader(reader).unresolved_count + 1;
  return font;
}

}  // namespace

void MarkupReadRecord16(uint32_t reader, uint32_t record) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kRecordKey)) {
    ElementChildEntry& r = GuestRef<ElementChildEntry>(record);
    // Clears the old twelve bits, then sets the new ones. A key of 5 adds 0x00500000; a key of
    // 4097 does not fit and is cut to 1, so it cannot spill out of its field.
    r.key_word = (r.key_word & ~(kKeyBits << kKeyShift)) | ((uint32_t(MarkupTextInteger(*t)) & kKeyBits) << kKeyShift);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kRecordName)) {
    // Cut to four bits before the shift, because a wider value would run into the key just above.
    const uint32_t ease = uint32_t(ElementFindNameIndexText(kElementNameCategoryEases, *t)) & kEaseBits;
    ElementChildEntry& r = GuestRef<ElementChildEntry>(record);
    r.key_word = (r.key_word & ~(kEaseBits << kEaseShift)) | (ease << kEaseShift);
  }
  // The record must already have its part: reading fills the part but does not create one. Accept
  // goes through the part's class table, so the part's own kind decides how it is read.
  if (const uint32_t part = GuestRef<ElementChildEntry>(record).drawable; part != 0) {
    MarkupAccept(reader, part, kClassSlotAccept);
  } else {
    MarkupReadSkip(reader, "the part of a record without one", record);
  }
  if (!MarkupEnterTag(reader, MarkupTags::kItems)) return;
  // The count is taken inside the entered container, and room is made once before the first child
  // is added.
  ElementRecord16ReserveChildren(record, MarkupReadChildCount(reader));
  ReadOwnedObjects(reader, [&](uint32_t object) { ElementRecord16AddChild(record, object); });
  MarkupLeaveElement(DocOf(reader));
}
TARN_GUEST_FUNCTION(MarkupReadRecord16);

void MarkupReadObjectLists(uint32_t reader, uint32_t lists) {
  const uint32_t doc = DocOf(reader);
  while (MarkupFindChildElement(doc, nullptr, 0) != 0) {
    const int32_t category = MarkupCurrentChildNameIndex(reader, kElementNameCategoryListCategories);
    // Both ends are checked because the category goes straight on to the reserve and add calls as
    // an index.
    if (category < 0 || uint32_t(category) >= kObjectListCategories) {
      MarkupReadSkip(reader, "a list of no category", uint32_t(category));
      continue;
    }
    // Nothing was entered, so no leave is due.
    if (MarkupEnterChild(doc) == 0) continue;
    // Two levels are open here, the category's element and its items. The inner leave belongs to
    // the items and the outer one to the category, which must be left even if it has no items. A
    // missing one would put the search for the next category at the wrong level.
    if (MarkupEnterTag(reader, MarkupTags::kItems)) {
      ElementObjectListsReserve(lists, MarkupReadChildCount(reader), uint32_t(category));
      ReadOwnedObjects(reader, [&](uint32_t object) { ElementObjectListsAdd(lists, object, uint32_t(category)); });
      MarkupLeaveElement(doc);
    }
    MarkupLeaveElement(doc);
  }
}
TARN_GUEST_FUNCTION(MarkupReadObjectLists);

void MarkupReadElementControl(uint32_t reader, uint32_t control) {
  const uint32_t doc = DocOf(reader);
  MarkupReadBase(reader, kVisitorSlotElement, control);
  if (MarkupEnterTag(reader, MarkupTags::kNeighbours)) {
    // The version decides what a neighbour's text is: an identifier to scan from kThresholdD on, a
    // name to turn into a key before that. Either way only an id is stored; the container finds
    // the controls once all its children are read.
    const bool ids = MarkupReaderVersion(reader) >= MarkupVersions::kThresholdD;
    for (uint32_t i = 0; i < kNeighbours; ++i) {
      const uint32_t name = ElementNameTableAt(kElementNameCategoryNeighbours, int32_t(i));
      const auto tag = name != 0 ? orvix::console::ReadGuestText(name) : std::nullopt;
      // Skipping keeps i in step with link_ids, so each neighbour name always writes its own
      // entry.
      if (!tag || tag->empty()) continue;
      const auto t = MarkupReadValueText(reader, tag->c_str());
      if (!t) continue;
      GuestRef<ElementControl>(control).link_ids[i] = ids ? MarkupTextScanWord(*t, MarkupScans::kIdentifier) : ElementNameKey(*t);
    }
    MarkupLeaveElement(doc);
  }
  // This flag belongs to the control itself, so it is read after the neighbours have been left and
  // before the handlers are entered.
  MarkupReadFlagBit(reader, MarkupTags::kControlFlag, GuestRef<ElementControl>(control).base.flags, kControlPreferred);
  if (!MarkupEnterTag(reader, MarkupTags::kHandlers)) return;
  while (MarkupFindChildElement(doc, nullptr, 0) != 0) {
    const int32_t kind = MarkupCurrentChildNameIndex(reader, kElementNameCategoryHandlerKinds);
    const uint32_t handler = ElementCreateByKindB(ElementTreeGetRoot(), uint32_t(kind));
    if (handler == 0) {
      MarkupReadSkip(reader, "a handler of a kind that makes none", uint32_t(kind));
      continue;
    }
    if (MarkupEnterChild(doc) != 0) {
      // A handler is read through a second table inside it, so the address passed is moved to
      // reader_table. The push below takes the handler's own address.
      MarkupAccept(reader, handler + uint32_t(offsetof(ElementObjectLists, reader_table)), kClassSlotAccept);
      MarkupLeaveElement(doc);
    }
    // The stack keeps one reference: ours is raised for the push, which releases it.
    GuestRef<ElementHandler>(handler).count = GuestRef<ElementHandler>(handler).count + 1;
    if (!ElementHandlerStackPush(control, handler)) MarkupReadSkip(reader, "a handler without room", uint32_t(kind));
  }
  MarkupLeaveElement(doc);
}
TARN_GUEST_FUNCTION(MarkupReadElementControl);

void MarkupReadText(uint32_t reader, uint32_t text) {
  const uint32_t doc = DocOf(reader);
  if (MarkupEnterTag(reader, MarkupTags::kFontRef)) {
    // Stores 0 when the font is not found, replacing any font the text had. The font name in the
    // next branch is tried only if this tag is absent.
    GuestRef<ElementText>(text).font = ReadFontReference(reader);
    MarkupLeaveElement(doc);
  } else if (const auto t = MarkupReadValueText(reader, MarkupTags::kFontName)) {
    const uint32_t context = Reader(reader).context;
    // This form looks in the context only. A miss stores 0 and, unlike the form above, does not
    // raise unresolved_count.
    GuestRef<ElementText>(text).font = context != 0 ? ElementDocumentFindName(context, *t) : 0;
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kAlign)) {
    const uint32_t align = uint32_t(ElementFindNameIndexText(kElementNameCategoryAlignments, *t)) & kAlignBits;
    ElementText& x = GuestRef<ElementText>(text);
    // Alignment 2 sets 0x40000000 and leaves the lower 29 bits as they were.
    x.align_word = (x.align_word & ~(kAlignBits << kAlignShift)) | (align << kAlignShift);
  }
  for (const TextFlag& f : kTextFlags) {
    auto t = MarkupReadValueText(reader, f.tag);
    if (!t && f.alt != nullptr) t = MarkupReadValueText(reader, f.alt);
    if (!t) continue;
    uint8_t& flags = GuestRef<ElementText>(text).flags;
    // Any value other than 0 sets the bit, 2 as well as 1. A flag with neither tag present has
    // already been passed over and keeps its state.
    flags = uint8_t(MarkupTextInteger(*t) != 0 ? flags | f.bit : flags & ~f.bit);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kWideText)) {
    MarkupAssignWideText(reader, text + uint32_t(offsetof(ElementText, text)), *t);
    // Directly, not through the second base's slot 5: there the range tells the text its position.
    if (GuestRef<ElementText>(text).scroll_source != 0) ElementTextResetLinkedRange(text);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kScrollSource)) {
    // The slot is in the listener table inside the text, hence the moved address. It is handed the
    // identifier, not an element; the link itself is found later by the container.
    ElementCallSlot(text + uint32_t(offsetof(ElementText, listener_table)), kLinkSourceSlotSetLink,
                    MarkupTextScanWord(*t, MarkupScans::kIdentifier));
  }
}
TARN_GUEST_FUNCTION(MarkupReadText);

void MarkupReadFont(uint32_t reader, uint32_t font) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kFontHeight)) {
    bridge::GuestStackFrame frame;
    // The callee takes a guest address for its last argument, so the zero word has to live on the
    // guest stack. The frame holds it until this block ends, after the call.
    const auto bytes = frame.Local<be<uint32_t>>();
    *bytes = 0u;
    ElementFontSetMetrics(font, MarkupTextScanWord(*t, MarkupScans::kCount), bytes.address());
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kVerticalAlign)) {
    GuestRef<ElementFont>(font).font_word = MarkupTextScanWord(*t, MarkupScans::kCount);
  }
}
TARN_GUEST_FUNCTION(MarkupReadFont);

}  // namespace tarn::ui
