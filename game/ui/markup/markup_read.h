// The rules every reading operation of the markup reader shares: a record's elements are looked
// for forward from the current child in the order the operation reads them, a missing one leaves
// its field as it was, the text of a found one becomes the field by one of a few value forms, the
// document's version decides which elements a record has and in which order, and child records
// are read one per following child element. The element record's own reading operation lives here
// too; the other record types' operations follow the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/ui/element_serializer.h"
#include "game/ui/markup/markup_names.h"

namespace tarn::ui {

// The text of the record's element tag, or none when the element is not found (the cursor then
// stays where it was).
std::optional<std::string> MarkupReadValueText(uint32_t reader, const char* tag);
// The integer form: white space, a sign, decimal digits; 0 when no digit follows; the low 32 bits.
int32_t MarkupTextInteger(std::string_view text);
// One 32-bit integer by the scan format; 0 for a text that does not scan.
uint32_t MarkupTextScanWord(std::string_view text, const char* format);
// The count of the container entered last: TagCount by the count scan (0 when absent or not
// scanning), but never more than the child elements that follow, so that it only reserves room
// the reading fills. A negative count reserves nothing.
uint32_t MarkupReadChildCount(uint32_t reader);
// The real form: the decimal text as a double (0 when it does not convert), in single precision.
float MarkupTextReal(std::string_view text);
// The colour form: a quad scan packed lowest byte first, each value's low 8 bits; 0 when the four
// do not scan.
uint32_t MarkupTextColour(std::string_view text);
// The flag form: a non-zero integer sets the bit, zero clears it; a missing element leaves it.
void MarkupReadFlagBit(uint32_t reader, const char* tag, uint8_t& byte, uint8_t bit);
// The name index in the category of the current child element's name (-1 when none).
int32_t MarkupCurrentChildNameIndex(uint32_t reader, int32_t category);
// Enters the element tag when found: false when it is missing (the cursor stays).
bool MarkupEnterTag(uint32_t reader, const char* tag);
// The found element tag, or else alt, is entered and object accepts the reader; then left.
void MarkupReadNested(uint32_t reader, const char* tag, const char* alt, uint32_t object);
// The page an owner name names: the page being read when the name is its name ignoring case,
// else the page of that name in the reader's element list, else 0.
uint32_t MarkupFindOwnerPage(uint32_t reader, std::string_view owner_name);
// The name of the page being read (empty without one).
std::string MarkupContextName(uint32_t reader);
// The reader's own operation at slot with the object (a record's base type, rule 4).
void MarkupReadBase(uint32_t reader, uint32_t slot, uint32_t object);
// Rule 4's version order: from the threshold on the base runs first, below it last.
template <typename Own>
void MarkupReadVersionOrdered(uint32_t reader, uint32_t base_slot, uint32_t object, Own own);
// A record the reading skips: logged with the reader's file name.
void MarkupReadSkip(uint32_t reader, std::string_view what, uint32_t value);
// The wide string at string becomes the text, each byte widened as it stands.
void MarkupAssignWideText(uint32_t reader, uint32_t string, const std::string& narrow);
// The object accepts the reader, when its class has an Accept operation at slot.
void MarkupAccept(uint32_t reader, uint32_t object, uint32_t slot);

// Serializer operation 19: the element's id, state, blend, its records (or, for a single part,
// the part handed to its behaviour's current part), then its behaviour's own elements. A record
// or part the kind's factory does not make is skipped, logged.
void MarkupReadElement(uint32_t reader, uint32_t element);

// Serializer operations 14, 4, 42 and 5: the node, the second part holder's flags, the text
// entry and the scroll bar.
void MarkupReadNode(uint32_t reader, uint32_t node);
// Serializer operation 26: a container (node type 0) reads as its node does, then links its
// controls' neighbours and its texts' linked elements among its children.
void MarkupReadContainer(uint32_t reader, uint32_t container);
void MarkupReadPartHolderB(uint32_t reader, uint32_t holder);
void MarkupReadTextEntry(uint32_t reader, uint32_t entry);
void MarkupReadScrollBar(uint32_t reader, uint32_t bar);
// Serializer operation 7: the list box's spacing, wrap flag, visible rows (laid out at once),
// stacking, its scroll bar's id and its rows, header and footer.
void MarkupReadLayoutElement(uint32_t reader, uint32_t box);
// Serializer operations 20, 37, 27 to 29 and 2: the keyed record, the object lists, the control
// (the check box and radio button read as controls), the text.
void MarkupReadRecord16(uint32_t reader, uint32_t record);
void MarkupReadObjectLists(uint32_t reader, uint32_t lists);
void MarkupReadElementControl(uint32_t reader, uint32_t control);
void MarkupReadText(uint32_t reader, uint32_t text);
// Serializer operation 39 (the fonts' Accept): the line height (its four further metric bytes 0)
// and the font's word from the vertical alignment element.
void MarkupReadFont(uint32_t reader, uint32_t font);

// The parts (21 to 24) and the step and offset nodes (16 to 18).
void MarkupReadPart(uint32_t reader, uint32_t part);
void MarkupReadPartOffset(uint32_t reader, uint32_t part);
void MarkupReadPartRect(uint32_t reader, uint32_t part);
void MarkupReadTextStyle(uint32_t reader, uint32_t part);
// The kind-5 part: its value, two pairs and four numbered colours (an absent colour 2 to 4 takes
// colour 1's value).
void MarkupReadPartKind5(uint32_t reader, uint32_t part);
// The kind-6 part (the box): its rectangle part first, then its angle, outline width and fill.
void MarkupReadPartKind6(uint32_t reader, uint32_t part);
void MarkupReadNodeType2(uint32_t reader, uint32_t node);
void MarkupReadNodeType3(uint32_t reader, uint32_t node);
// The offset is the negated pair; without its element the offset is 0, 0.
void MarkupReadNodeType4(uint32_t reader, uint32_t node);

// The page (serializer operation 1): its name, version and size, its objects, named objects,
// entries and nodes, its mark and selection; then the page's references are resolved and those
// that stay unresolved are added to the reader's count.
void MarkupReadPage(uint32_t reader, uint32_t page);

// The records that refer to other objects: the part holder (operation 3) looks its target up at
// once; the named reference (operation 8) keeps the owner name and identifier the resolution pass
// finds its node by.
void MarkupReadPartHolder(uint32_t reader, uint32_t holder);
void MarkupReadNamed(uint32_t reader, uint32_t named);
// The text link (operation 6): its text, its target looked up at once, the kind of its named
// reference, and that reference's own record.
void MarkupReadTextLink(uint32_t reader, uint32_t link);

// Serializer operations 33 and 34 (the hide and show actions: their node), 32 (the named value:
// its node and value), 36 (the named flags: their screen, exclusive flag and level) and 35 (the
// byte record's clock).
void MarkupReadNamedAction(uint32_t reader, uint32_t action);
void MarkupReadNamedValue(uint32_t reader, uint32_t record);
void MarkupReadNamedFlags(uint32_t reader, uint32_t record);
void MarkupReadByteRecord(uint32_t reader, uint32_t record);
// Serializer operation 38 (the source record): its id, then within its source element the
// source's name (attached through the record's operation 2 with the reader's page and file name)
// and its rectangle, "left top right bottom" (all 0 unless the four convert).
void MarkupReadSourceRecord(uint32_t reader, uint32_t record);

// The reading operations in the reader's table; a record type without one reads nothing (logged).
void MarkupReadOperationsInstall(ElementVisitorTable& table);

float MarkupReaderVersion(uint32_t reader);

template <typename Own>
void MarkupReadVersionOrdered(uint32_t reader, uint32_t base_slot, uint32_t object, Own own) {
  const bool base_first = MarkupReaderVersion(reader) >= MarkupVersions::kThresholdA;
  if (base_first) MarkupReadBase(reader, base_slot, object);
  own();
  if (!base_first) MarkupReadBase(reader, base_slot, object);
}

}  // namespace tarn::ui
