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
};
struct MarkupScans {
  static constexpr char kIdentifier[] = "%u";
  static constexpr char kCount[] = "%d";
};
struct MarkupVersions {
  // At or above: a derived part's base elements come first.
  static constexpr float kThresholdA = 2.0f;
  // At or above: an element has its legacy word after its category, and the single-part flag.
  static constexpr float kThresholdB = 1.5f;
  // At or below: the legacy word after the records.
  static constexpr float kThresholdC = 1.2f;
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
// A record the reading skips: logged with the reader's file name.
void MarkupReadSkip(uint32_t reader, std::string_view what, uint32_t value);
// The object accepts the reader, when its class has an Accept operation at slot.
void MarkupAccept(uint32_t reader, uint32_t object, uint32_t slot);

// Serializer operation 19: the element's id, state, blend, its records (or, for a single part,
// the part handed to its behaviour's current part), then its behaviour's own elements. A record
// or part the kind's factory does not make is skipped, logged.
void MarkupReadElement(uint32_t reader, uint32_t element);

// The reading operations in the reader's table; a record type without one reads nothing (logged).
void MarkupReadOperationsInstall(ElementVisitorTable& table);

}  // namespace tarn::ui
