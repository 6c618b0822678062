/*
 * Turns the open markup document into fields of guest objects. The value helpers look for a tag
 * forward from the document's current child and convert its text, while the enter and leave
 * helpers move the cursor one level down and back. MarkupReadElement combines them for one element
 * and passes the reader on to its records and its behaviour, whose own reading runs on the same
 * document. All of them share that one cursor, so the order of the reads must follow the order of
 * the tags, and an entered level must be left again before reading goes on outside it.
 */
#include "game/ui/markup/markup_read.h"

#include <cstdio>
#include <cstdlib>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_targets.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_reader.h"
#include "game/ui/markup/markup_text.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kRecordSlotDelete = 0;
constexpr uint32_t kDeleteAndFree = 1;
constexpr uint32_t kDrawModeMask = 0x7u << kElementDrawModeShift;

uint32_t DocOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }
float VersionOf(uint32_t reader) { return GuestRef<MarkupReader>(reader).version; }
ElementChildLink& Link(uint32_t element) { return GuestRef<ElementChildLink>(element); }

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The child elements of the current element after its current child.
uint32_t ChildrenAfterCurrent(uint32_t doc) {
  const MarkupDocument& d = GuestRef<MarkupDocument>(doc);
  const uint32_t parent = d.current;
  const uint32_t limit = MarkupNodeVectorSize(doc);
  uint32_t n = 0;
  // Starts at the cursor but keeps its own position, so counting does not move the document's
  // current child. A result of 0 means no further child, and the limit stops the walk at the end
  // of the node vector.
  for (uint32_t at = d.current_child; n < limit;) {
    at = MarkupFindElement(doc, parent, at, nullptr, 0);
    if (at == 0) break;
    ++n;
  }
  return n;
}

// The element's records, one per following child element of the entered container.
void ReadRecords(uint32_t reader, uint32_t element, uint32_t count) {
  const uint32_t doc = DocOf(reader);
  // The count is used for the reservation alone; the loop below runs on the children it finds.
  if (!ElementElementListReserve(element, count)) return MarkupReadSkip(reader, "an element's records", count);
  // Each find with a null tag moves on to the next child of whatever name, so the continue below
  // skips one record and goes on with the following one.
  while (MarkupFindChildElement(doc, nullptr, 0) != 0) {
    const uint32_t behaviour = Link(element).target;
    if (behaviour == 0) return MarkupReadSkip(reader, "the records of an element without a behaviour", element);
    const uint32_t kind = TargetKind(behaviour);
    const uint32_t record = ElementRecord16Create(kind);
    // A record can be made without a drawable when the kind has no parts. It is then deleted here,
    // since no element has taken it yet.
    if (record == 0 || GuestRef<ElementChildEntry>(record).drawable == 0) {
      if (record != 0) ElementCallSlot(record, kRecordSlotDelete, kDeleteAndFree);
      MarkupReadSkip(reader, "a record of a kind without parts", kind);
      continue;
    }
    // The record is read before it is inserted, so the sorted insertion works on its filled
    // fields.
    if (MarkupEnterChild(doc) != 0) {
      MarkupAccept(reader, record, kClassSlotAccept);
      MarkupLeaveElement(doc);
    }
    // On success the element holds the record. On failure it still belongs to this function and
    // has to be deleted, or it would leak.
    if (!ElementElementListInsertSorted(element, record)) {
      ElementCallSlot(record, kRecordSlotDelete, kDeleteAndFree);
      MarkupReadSkip(reader, "a record without room in its element", element);
    }
  }
}

// A single part: read through a record of its own and handed to the behaviour's current part.
void ReadSinglePart(uint32_t reader, uint32_t element) {
  const uint32_t doc = DocOf(reader);
  const uint32_t behaviour = Link(element).target;
  if (behaviour == 0) return MarkupReadSkip(reader, "the part of an element without a behaviour", element);
  const uint32_t kind = TargetKind(behaviour);
  const uint32_t part = ElementPartCreateByKind(kind);
  if (part == 0) return MarkupReadSkip(reader, "the part of a kind without parts", kind);
  // The record lives in a guest stack frame and wraps the new part just long enough to be read.
  // Its constructor and destructor are called by hand, so a return added between them would skip
  // the destructor.
  bridge::GuestStackFrame frame;
  const auto record = frame.Local<ElementChildEntry>();
  ElementRecord16Ctor(record.address(), part);
  // Remembers whether a level was entered, because the leave further down must match it. Without a
  // child the part keeps its created values and is still handed over.
  const bool entered = MarkupFindChildElement(doc, nullptr, 0) != 0 && MarkupEnterChild(doc) != 0;
  if (entered) MarkupAccept(reader, record.address(), kClassSlotAccept);
  // The word at offset 4 of the behaviour is its current part. That part receives the values
  // through its copy slot, so the temporary one can go away with the record.
  if (const uint32_t current = GuestRef<be<uint32_t>>(behaviour + 4); current != 0) {
    ElementCallSlot(current, kPartSlotCopy, uint32_t(record->drawable));
  }
  ElementSetIndexNone(element);
  if (entered) MarkupLeaveElement(doc);
  ElementRecord16Dtor(record.address());
}

uint32_t MarkupReadUnknown(uint32_t reader, uint32_t object) {
  MarkupReadSkip(reader, "a record without a markup form", object);
  return 0;
}

}  // namespace

std::optional<std::string> MarkupReadValueText(uint32_t reader, const char* tag) {
  const uint32_t doc = DocOf(reader);
  // The find moves the cursor to the child, and its text is then fetched through current_child.
  // Callers read the optional as present or missing, so an element that is there with a text of no
  // use still changes its field, often to 0.
  if (MarkupFindChildElement(doc, tag, 0) == 0) return std::nullopt;
  bridge::GuestStackFrame frame;
  const auto text = frame.Local<ElementNarrowString>();
  MarkupGetNodeText(text.address(), doc, GuestRef<MarkupDocument>(doc).current_child);
  // The text is copied out before the guest string is released, so the result does not depend on
  // the frame.
  std::string value = ElementNarrowStringText(text.address());
  ElementNarrowStringRelease(text.address());
  return value;
}

int32_t MarkupTextInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  // One sign at most is taken, directly before the digits: " -12ab" gives -12, while "- 5" gives
  // 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;  // the low 32 bits of any length of digits
  // Unsigned arithmetic wraps without undefined behaviour, so 4294967297 gives 1. Negating in
  // unsigned form also lets -2147483648 through.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
  return int32_t(negative ? 0u - value : value);
}

uint32_t MarkupTextScanWord(std::string_view text, const char* format) {
  // sscanf needs a terminated string, which a view does not promise. The format must hold one
  // conversion that stores an unsigned int.
  const std::string s(text);
  unsigned value = 0;
  return std::sscanf(s.c_str(), format, &value) == 1 ? uint32_t(value) : 0u;
}

uint32_t MarkupReadChildCount(uint32_t reader) {
  int count = 0;
  // Reading the count moves the cursor onto its element, so the children counted afterwards are
  // the ones behind it.
  if (const auto text = MarkupReadValueText(reader, MarkupTags::kCount)) {
    if (std::sscanf(text->c_str(), MarkupScans::kCount, &count) != 1) count = 0;
  }
  if (count <= 0) return 0;
  const uint32_t present = ChildrenAfterCurrent(DocOf(reader));
  // With a count of 5 and 3 children following, the mismatch is logged and 3 is returned; a count
  // of 2 is returned as it stands.
  if (uint32_t(count) <= present) return uint32_t(count);
  MarkupReadSkip(reader, "a count past the records present", uint32_t(count));
  return present;
}

float MarkupTextReal(std::string_view text) {
  const std::string s(text);
  // strtod stops at the first character that does not fit, so "1.5x" gives 1.5.
  return float(std::strtod(s.c_str(), nullptr));
}

uint32_t MarkupTextColour(std::string_view text) {
  const std::string s(text);
  int c[4] = {};
  if (std::sscanf(s.c_str(), MarkupScans::kQuad, &c[0], &c[1], &c[2], &c[3]) != 4) return 0;
  // The values 1 2 3 4 become 0x04030201. Values outside a byte wrap: 256 becomes 0 and -1 becomes
  // 255.
  return (uint32_t(c[0]) & 0xFFu) | (uint32_t(c[1]) & 0xFFu) << 8 | (uint32_t(c[2]) & 0xFFu) << 16 |
         (uint32_t(c[3]) & 0xFFu) << 24;
}

float MarkupReaderVersion(uint32_t reader) { return VersionOf(reader); }

std::string MarkupContextName(uint32_t reader) {
  const uint32_t context = GuestRef<MarkupReader>(reader).context;
  return context != 0 ? ElementDocumentName(context) : std::string();
}

uint32_t MarkupFindOwnerPage(uint32_t reader, std::string_view owner_name) {
  const uint32_t context = GuestRef<MarkupReader>(reader).context;
  // The page being read is tried first, so it wins over a listed page of the same name.
  if (context != 0 && ElementTextEqualsIgnoringCase(owner_name, ElementDocumentName(context))) return context;
  const uint32_t list = GuestRef<MarkupReader>(reader).element_list;
  return list != 0 ? ElementListFindByName(list, owner_name) : 0;
}

void MarkupReadFlagBit(uint32_t reader, const char* tag, uint8_t& byte, uint8_t bit) {
  // Other bits of the byte are kept: with byte 0x05 and bit 0x02, the text "1" gives 0x07 and "0"
  // gives 0x05.
  if (const auto t = MarkupReadValueText(reader, tag)) byte = uint8_t(MarkupTextInteger(*t) != 0 ? byte | bit : byte & ~bit);
}

int32_t MarkupCurrentChildNameIndex(uint32_t reader, int32_t category) {
  const uint32_t doc = DocOf(reader);
  bridge::GuestStackFrame frame;
  const auto text = frame.Local<ElementNarrowString>();
  // Takes the node's name rather than its text, and leaves the cursor where it is.
  MarkupGetNodeName(text.address(), doc, GuestRef<MarkupDocument>(doc).current_child);
  const std::string name = ElementNarrowStringText(text.address());
  ElementNarrowStringRelease(text.address());
  return ElementFindNameIndexText(category, name);
}

bool MarkupEnterTag(uint32_t reader, const char* tag) {
  const uint32_t doc = DocOf(reader);
  // True obliges the caller to call MarkupLeaveElement once it has read the contents.
  return MarkupFindChildElement(doc, tag, 0) != 0 && MarkupEnterChild(doc) != 0;
}

void MarkupReadNested(uint32_t reader, const char* tag, const char* alt, uint32_t object) {
  // The alternative tag is tried when the first could not be entered. With neither, the object
  // keeps its values.
  if (!MarkupEnterTag(reader, tag) && (alt == nullptr || !MarkupEnterTag(reader, alt))) return;
  MarkupAccept(reader, object, kClassSlotAccept);
  // MarkupAccept reports no result, so the level is left even when the object was skipped.
  MarkupLeaveElement(DocOf(reader));
}

void MarkupReadBase(uint32_t reader, uint32_t slot, uint32_t object) {
  // The call goes to the reader with the object as argument, the reverse of MarkupAccept, so the
  // slot picks the operation from the reader's table.
  ElementCallSlot<uint32_t>(reader, slot, object);
}

void MarkupReadSkip(uint32_t reader, std::string_view what, uint32_t value) {
  // Skipping means logging and nothing more: the cursor and the object stay as they are, and
  // clean-up is the caller's task. The value is shown in hexadecimal, so 26 appears as 0x1a.
  const std::string name = ElementNarrowStringText(reader + uint32_t(offsetof(MarkupReader, name)));
  ORVIX_LOG_WARN(core::CoreLog(), "Markup page {}: {} ({:#x}) skipped", name, what, value);
}

void MarkupAccept(uint32_t reader, uint32_t object, uint32_t slot) {
  // A slot without a target would mean a call to address 0, so it is tested first.
  if (ElementSlotTarget(object, slot) == 0) return MarkupReadSkip(reader, "an object that does not read itself", object);
  ElementCallSlot<uint32_t>(object, slot, reader);
}

void MarkupReadElement(uint32_t reader, uint32_t element) {
  const uint32_t doc = DocOf(reader);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kId)) {
    Link(element).name_id = MarkupTextScanWord(*t, MarkupScans::kIdentifier);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kElementState)) {
    const uint8_t state = Link(element).state;
    // The stored sense is inverted: 0 sets the visible bit and any other number clears it.
    Link(element).state = uint8_t(MarkupTextInteger(*t) == 0 ? state | kElementVisible : state & ~kElementVisible);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kElementCategory)) {
    // The index is cut to the three bits of the field, so the -1 of an unknown name is stored as
    // 7. The other bits of step_word are kept.
    const uint32_t blend = uint32_t(ElementFindNameIndexText(kElementNameCategoryBlends, *t)) & 0x7u;
    Link(element).step_word = (Link(element).step_word & ~kDrawModeMask) | (blend << kElementDrawModeShift);
  }
  const bool newer = VersionOf(reader) >= MarkupVersions::kThresholdB;
  if (newer) MarkupReadValueText(reader, MarkupTags::kElementLegacy);  // read past, not used
  bool single = false;
  // The flag is read before the records are entered, because it decides how they are read. Older
  // documents take the list form.
  if (newer) {
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kSinglePart)) single = MarkupTextInteger(*t) != 0;
  }
  if (MarkupFindChildElement(doc, MarkupTags::kRecords, 0) != 0 && MarkupEnterChild(doc) != 0) {
    // Read even for a single part, where the number is not used: it takes the cursor past the
    // count element, which ReadSinglePart's find with a null tag would otherwise meet first.
    const uint32_t count = MarkupReadChildCount(reader);
    if (single) {
      ReadSinglePart(reader, element);
    } else {
      ReadRecords(reader, element, count);
    }
    MarkupLeaveElement(doc);
  }
  // For documents up to this version the legacy element is looked for behind the records. Its text
  // is dropped, and the call just moves the cursor past it.
  if (VersionOf(reader) <= MarkupVersions::kThresholdC) MarkupReadValueText(reader, MarkupTags::kElementLegacy);
  // The behaviour's own tags stand at the element's level behind the records, so it reads last and
  // after that container has been left.
  if (const uint32_t behaviour = Link(element).target; behaviour != 0 && ElementSlotTarget(behaviour, kTargetSlotAccept) != 0) {
    ElementCallSlot<uint32_t>(behaviour, kTargetSlotAccept, reader);
  }
}
TARN_GUEST_FUNCTION(MarkupReadElement);
TARN_GUEST_FUNCTION(MarkupReadUnknown);

void MarkupReadOperationsInstall(ElementVisitorTable& table) {
  // The default goes in first and the lines below overwrite it; the other way round it would wipe
  // them out. Slot 0 is not touched.
  for (uint32_t slot = 1; slot < kVisitorSlotCount; ++slot) table.slots[slot] = TARN_GUEST_ADDRESS(MarkupReadUnknown);
  table.slots[kVisitorSlotDocument] = TARN_GUEST_ADDRESS(MarkupReadPage);
  table.slots[kVisitorSlotPartHolder] = TARN_GUEST_ADDRESS(MarkupReadPartHolder);
  table.slots[kVisitorSlotBinding] = TARN_GUEST_ADDRESS(MarkupReadNamed);
  table.slots[kVisitorSlotTextLink] = TARN_GUEST_ADDRESS(MarkupReadTextLink);
  table.slots[kVisitorSlotElement] = TARN_GUEST_ADDRESS(MarkupReadElement);
  table.slots[kVisitorSlotPart] = TARN_GUEST_ADDRESS(MarkupReadPart);
  table.slots[kVisitorSlotPartRect] = TARN_GUEST_ADDRESS(MarkupReadPartRect);
  table.slots[kVisitorSlotPartOffset] = TARN_GUEST_ADDRESS(MarkupReadPartOffset);
  table.slots[kVisitorSlotTextStyle] = TARN_GUEST_ADDRESS(MarkupReadTextStyle);
  table.slots[kVisitorSlotPartImage] = TARN_GUEST_ADDRESS(MarkupReadPartKind5);
  table.slots[kVisitorSlotPartBox] = TARN_GUEST_ADDRESS(MarkupReadPartKind6);
  table.slots[kVisitorSlotStepNode] = TARN_GUEST_ADDRESS(MarkupReadNodeType2);
  table.slots[kVisitorSlotStepNodeB] = TARN_GUEST_ADDRESS(MarkupReadNodeType3);
  table.slots[kVisitorSlotNodePair16] = TARN_GUEST_ADDRESS(MarkupReadNodeType4);
  table.slots[kVisitorSlotNode] = TARN_GUEST_ADDRESS(MarkupReadNode);
  table.slots[kVisitorSlotContainer] = TARN_GUEST_ADDRESS(MarkupReadContainer);
  table.slots[kVisitorSlotPartHolderB] = TARN_GUEST_ADDRESS(MarkupReadPartHolderB);
  table.slots[kVisitorSlotCharTarget] = TARN_GUEST_ADDRESS(MarkupReadTextEntry);
  table.slots[kVisitorSlotRange] = TARN_GUEST_ADDRESS(MarkupReadScrollBar);
  table.slots[kVisitorSlotLayoutElement] = TARN_GUEST_ADDRESS(MarkupReadLayoutElement);
  table.slots[kVisitorSlotRectPartHolder] = TARN_GUEST_ADDRESS(ElementRectPartHolderReadNothing);
  table.slots[kVisitorSlotKey] = TARN_GUEST_ADDRESS(MarkupReadRecord16);
  table.slots[kVisitorSlotObjectLists] = TARN_GUEST_ADDRESS(MarkupReadObjectLists);
  // Both actions hold just a named reference to read, so they share one operation.
  table.slots[kVisitorSlotShowAction] = TARN_GUEST_ADDRESS(MarkupReadNamedAction);
  table.slots[kVisitorSlotHideAction] = TARN_GUEST_ADDRESS(MarkupReadNamedAction);
  table.slots[kVisitorSlotNamedValue] = TARN_GUEST_ADDRESS(MarkupReadNamedValue);
  table.slots[kVisitorSlotNamedFlags] = TARN_GUEST_ADDRESS(MarkupReadNamedFlags);
  table.slots[kVisitorSlotByteRecord] = TARN_GUEST_ADDRESS(MarkupReadByteRecord);
  table.slots[kVisitorSlotSourceRecord] = TARN_GUEST_ADDRESS(MarkupReadSourceRecord);
  for (const uint32_t slot : {kVisitorSlotControl, kVisitorSlotCheckBox, kVisitorSlotRadioButton}) {
    table.slots[slot] = TARN_GUEST_ADDRESS(MarkupReadElementControl);
  }
  table.slots[kVisitorSlotTextTarget] = TARN_GUEST_ADDRESS(MarkupReadText);
  table.slots[kVisitorSlotPagedFont] = TARN_GUEST_ADDRESS(MarkupReadFont);
}

}  // namespace tarn::ui
