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

namespace tarn::ui {

// The element names, scan formats and version thresholds, as the game's pages spell them.
struct MarkupTags {
  static constexpr char kId[] = "Id";
  static constexpr char kCount[] = "Count";
  static constexpr char kElementState[] = "Hidden";
  static constexpr char kElementCategory[] = "Blend";
  static constexpr char kElementLegacy[] = "Layer";
  static constexpr char kSinglePart[] = "SinglePart";
  static constexpr char kRecords[] = "Records";
  static constexpr char kColour[] = "Colour";
  static constexpr char kOffset[] = "Offset";
  static constexpr char kLeft[] = "Left";
  static constexpr char kRight[] = "Right";
  static constexpr char kTop[] = "Top";
  static constexpr char kBottom[] = "Bottom";
  static constexpr char kStyleColour[] = "TextColour";
  static constexpr char kStyleColourAlt[] = "FontColour";
  static constexpr char kShadowColour[] = "ShadowColour";
  static constexpr char kFontSize[] = "FontSize";
  static constexpr char kShadowDx[] = "ShadowX";
  static constexpr char kShadowDy[] = "ShadowY";
  static constexpr char kVerticalAlign[] = "VerticalAlign";
  static constexpr char kLineSpacing[] = "LineSpacing";
  static constexpr char kLetterSpacing[] = "LetterSpacing";
  static constexpr char kTableA[] = "Steps";
  static constexpr char kTableAltA[] = "States";
  static constexpr char kNodeOffset[] = "NodeOffset";
  static constexpr char kRealValue[] = "Value";
  static constexpr char kPairA[] = "Scale";
  static constexpr char kPairB[] = "Pivot";
  static constexpr char kNumberedColour[] = "Colour%d";  // n = 1 to 4
  static constexpr char kByteValue[] = "Outline";
  static constexpr char kSecondColour[] = "Fill";
  // The page.
  static constexpr char kName[] = "Name";
  static constexpr char kVersion[] = "Version";
  static constexpr char kSize[] = "Size";
  static constexpr char kObjects[] = "Objects";
  static constexpr char kNamedObjects[] = "Resources";
  static constexpr char kKey[] = "Key";
  static constexpr char kEntries[] = "Entries";
  static constexpr char kValueA[] = "Int";
  static constexpr char kValueB[] = "Word";
  static constexpr char kNodes[] = "Nodes";
  static constexpr char kMark[] = "Mark";
  static constexpr char kSelection[] = "Selection";
  // References to other objects.
  static constexpr char kRefBlock[] = "Reference";
  static constexpr char kRefId[] = "Target";
  static constexpr char kOwner[] = "Owner";
  static constexpr char kLinkKind[] = "LinkKind";
  static constexpr char kModeA[] = "ModeA";
  static constexpr char kModeB[] = "ModeB";
  static constexpr char kNamedKind[] = "NamedKind";
  static constexpr char kNumber[] = "Number";
};
struct MarkupScans {
  static constexpr char kIdentifier[] = "%u";
  static constexpr char kCount[] = "%d";
  static constexpr char kIntegerPair[] = "%d %d";
  static constexpr char kShortPair[] = "%hd %hd";
  static constexpr char kQuad[] = "%d %d %d %d";
  static constexpr char kReal[] = "%f";
  static constexpr char kRealPair[] = "%f %f";
  static constexpr char kVersion[] = "%f";
  static constexpr char kEntryValue[] = "%i";
};
// The text between the reader's name and an object's or entry's own name.
inline constexpr char kMarkupNamePrefixSeparator[] = "/";
// A part holder's mode without its element.
inline constexpr uint32_t kMarkupPartHolderModeDefault = 0;
// The newer entries' scratch: at most this many values, and names of at most kMarkupEntryNameMax
// characters; further values are ignored and longer names cut.
inline constexpr uint32_t kMarkupEntryValues = 24;
inline constexpr uint32_t kMarkupEntryNameMax = 127;
struct MarkupVersions {
  // At or above: a derived part's base elements come first.
  static constexpr float kThresholdA = 2.0f;
  // At or above: an element has its legacy word after its category, and the single-part flag.
  static constexpr float kThresholdB = 1.5f;
  // At or below: the legacy word after the records.
  static constexpr float kThresholdC = 1.2f;
  // At or above: the kind-5 part has its first value.
  static constexpr float kThresholdE = 2.5f;
  // Below: a text style has its own colour element.
  static constexpr float kThresholdF = 3.0f;
  // At or above: a page has its mark, references and named references their identifiers.
  static constexpr float kThresholdG = 1.8f;
  // Above: a page's entries are records with a kind, values and a name (at or below: names).
  static constexpr float kThresholdH = 2.2f;
};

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
// The reader's own operation at slot with the object (a record's base type, rule 4).
void MarkupReadBase(uint32_t reader, uint32_t slot, uint32_t object);
// Rule 4's version order: from the threshold on the base runs first, below it last.
template <typename Own>
void MarkupReadVersionOrdered(uint32_t reader, uint32_t base_slot, uint32_t object, Own own);
// A record the reading skips: logged with the reader's file name.
void MarkupReadSkip(uint32_t reader, std::string_view what, uint32_t value);
// The object accepts the reader, when its class has an Accept operation at slot.
void MarkupAccept(uint32_t reader, uint32_t object, uint32_t slot);

// Serializer operation 19: the element's id, state, blend, its records (or, for a single part,
// the part handed to its behaviour's current part), then its behaviour's own elements. A record
// or part the kind's factory does not make is skipped, logged.
void MarkupReadElement(uint32_t reader, uint32_t element);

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
