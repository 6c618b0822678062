// The markup reading operations of the parts and of the step and offset nodes.
#include <string>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_node.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/formatted_text.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

uint32_t DocOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }

// Keeps the low sixteen bits, so 40000 becomes -25536. The callers do no range check of their own.
int16_t Short(std::string_view text) { return int16_t(MarkupTextInteger(text)); }
// The same with eight bits: 200 becomes -56.
int8_t Byte(std::string_view text) { return int8_t(MarkupTextInteger(text)); }

// The field is big-endian guest memory and its type swaps on assignment. Without the tag it is not
// written.
void ReadShort(uint32_t reader, const char* tag, be<int16_t>& field) {
  if (const auto t = MarkupReadValueText(reader, tag)) field = Short(*t);
}

// Steps entries 0 to length - 1, each named by its position in the category.
void ReadSteps(uint32_t reader, uint32_t node, int32_t category, uint32_t length, const char* alt) {
  // The node's common values are read first, so they are in place even when there is no table and
  // the function returns early.
  MarkupReadBase(reader, kVisitorSlotNode, node);
  const uint32_t doc = DocOf(reader);
  // The second name is tried only if the first finds nothing, and only for callers that pass one.
  bool found = MarkupFindChildElement(doc, MarkupTags::kTableA, 0) != 0;
  if (!found && alt != nullptr) found = MarkupFindChildElement(doc, alt, 0) != 0;
  // Nothing has been entered on this path, so returning here owes no leave.
  if (!found || MarkupEnterChild(doc) == 0) return;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t name = ElementNameTableAt(category, int32_t(i));
    const auto text = name != 0 ? orvix::console::ReadGuestText(name) : std::nullopt;
    // A position without a usable name, or without a value in the markup, is passed over while i
    // still counts. Later names therefore keep their own places in the table.
    if (!text || text->empty()) continue;
    const auto value = MarkupReadValueText(reader, text->c_str());
    if (!value) continue;
    const ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
    // The entry count comes from the table's two ends: 40 bytes make 10 entries. An end below the
    // beginning counts as empty, as the unsigned difference would otherwise wrap to a huge count.
    const uint32_t entries = n.table_end >= n.table_begin ? (n.table_end - n.table_begin) / 4 : 0;
    if (i >= entries) {
      MarkupReadSkip(reader, "a step past the node's table", i);
      // Every later position would lie past the end too, so one report is enough. A break, not a
      // return, still reaches the leave below.
      break;
    }
    // Entries are four bytes wide, so position 3 is written 12 bytes past the table's beginning.
    GuestRef<be<uint32_t>>(n.table_begin + 4 * i) = uint32_t(MarkupTextInteger(*value));
  }
  MarkupLeaveElement(doc);
}

}  // namespace

void MarkupReadPart(uint32_t reader, uint32_t part) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kColour)) {
    GuestRef<ElementPart>(part).colour = MarkupTextColour(*t);
  }
}
TARN_GUEST_FUNCTION(MarkupReadPart);

// The part's own values are read in a lambda, and the helper is given the base slot with it. The
// return inside ends only the lambda, so a missing offset does not cut the helper short.
void MarkupReadPartOffset(uint32_t reader, uint32_t part) {
  MarkupReadVersionOrdered(reader, kVisitorSlotPart, part, [&] {
    const auto t = MarkupReadValueText(reader, MarkupTags::kOffset);
    if (!t) return;
    int x = 0, y = 0;
    // Both numbers or neither: a text with only 12 in it gives 0, 0 and not 12, 0. The point is
    // then overwritten with zeros, whereas a missing tag keeps it.
    if (std::sscanf(t->c_str(), MarkupScans::kIntegerPair, &x, &y) != 2) x = y = 0;
    GuestRef<ElementPartOrigin>(part).origin = ElementPoint16{int16_t(x), int16_t(y)};
  });
}
TARN_GUEST_FUNCTION(MarkupReadPartOffset);

void MarkupReadPartRect(uint32_t reader, uint32_t part) {
  MarkupReadVersionOrdered(reader, kVisitorSlotPart, part, [&] {
    ElementRect16& r = GuestRef<ElementPartRect>(part).rect;
    // Each edge stands alone, so markup may give only some of them and the rest keep their values.
    // No check is made that left lies before right or top before bottom.
    ReadShort(reader, MarkupTags::kLeft, r.left);
    ReadShort(reader, MarkupTags::kRight, r.right);
    ReadShort(reader, MarkupTags::kTop, r.top);
    ReadShort(reader, MarkupTags::kBottom, r.bottom);
  });
}
TARN_GUEST_FUNCTION(MarkupReadPartRect);

void MarkupReadTextStyle(uint32_t reader, uint32_t part) {
  MarkupReadVersionOrdered(reader, kVisitorSlotPartRect, part, [&] {
    const float version = MarkupReaderVersion(reader);
    ElementPartText& s = GuestRef<ElementPartText>(part);
    // Only documents older than kThresholdF take the colour from here, by either of two names with
    // the first preferred. For newer ones this block leaves the colour untouched.
    if (version < MarkupVersions::kThresholdF) {
      auto t = MarkupReadValueText(reader, MarkupTags::kStyleColour);
      if (!t) t = MarkupReadValueText(reader, MarkupTags::kStyleColourAlt);
      if (t) s.base.base.colour = MarkupTextColour(*t);
    }
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kShadowColour)) s.effect_colour = MarkupTextColour(*t);
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kFontSize)) {
      // Older documents write the size as a real, cut towards zero: 12.75 is stored as 12. Newer
      // ones write an integer.
      s.size = version < MarkupVersions::kThresholdC ? uint16_t(math::TruncateToInt64Saturated(MarkupTextReal(*t)))
                                                     : uint16_t(Short(*t));
    }
    // A negative value is kept as its byte pattern, so -1 is stored as 255.
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kShadowDx)) s.effect_switches[0] = uint8_t(Byte(*t));
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kShadowDy)) s.effect_switches[1] = uint8_t(Byte(*t));
    if (const auto t = MarkupReadValueText(reader, MarkupTags::kVerticalAlign)) {
      float v = 0.0f;
      // A text that is no number sets 0; only a missing tag keeps the present value.
      if (std::sscanf(t->c_str(), MarkupScans::kReal, &v) != 1) v = 0.0f;
      s.scroll = v;
    }
    ReadShort(reader, MarkupTags::kLineSpacing, s.line_spacing);
    ReadShort(reader, MarkupTags::kLetterSpacing, s.letter_spacing);
  });
}
TARN_GUEST_FUNCTION(MarkupReadTextStyle);

void MarkupReadPartKind5(uint32_t reader, uint32_t part) {
  MarkupReadVersionOrdered(reader, kVisitorSlotPartRect, part, [&] {
    const float version = MarkupReaderVersion(reader);
    ElementDrawable& p = GuestRef<ElementDrawable>(part);
    // An older document's real value is ignored even if it is there, and param5 stays as it was.
    if (version >= MarkupVersions::kThresholdE) {
      if (const auto t = MarkupReadValueText(reader, MarkupTags::kRealValue)) p.param5 = MarkupTextReal(*t);
    }
    // Fills two fields from one text. If fewer than two numbers can be read both become 0, and
    // without the tag both are kept.
    const auto pair = [&](const char* tag, be<float>& a, be<float>& b) {
      const auto t = MarkupReadValueText(reader, tag);
      if (!t) return;
      float x = 0.0f, y = 0.0f;
      if (std::sscanf(t->c_str(), MarkupScans::kRealPair, &x, &y) != 2) x = y = 0.0f;
      a = x;
      b = y;
    };
    pair(MarkupTags::kPairA, p.param1, p.param2);
    pair(MarkupTags::kPairB, p.param3, p.param4);
    // The tags count from 1 and the array from 0, so colour 1 goes to corner_colours[0].
    for (int n = 1; n <= int(kCornerColours); ++n) {
      char tag[32];
      std::snprintf(tag, sizeof(tag), MarkupTags::kNumberedColour, n);
      be<uint32_t>& word = GuestRef<ElementDrawable>(part).corner_colours[n - 1];
      if (const auto t = MarkupReadValueText(reader, tag)) {
        // Older documents write these colours as plain integers, newer ones in the colour form.
        word = version >= MarkupVersions::kThresholdA ? MarkupTextColour(*t) : uint32_t(MarkupTextInteger(*t));
      } else if (n > 1) {
        // A missing colour takes the first one, which has to be read before the others: with
        // colours 1 and 3 given, corner 2 gets colour 1. If the first is missing as well, the
        // part's present first colour spreads instead.
        word = uint32_t(GuestRef<ElementDrawable>(part).corner_colours[0]);
      }
    }
  });
}
TARN_GUEST_FUNCTION(MarkupReadPartKind5);

// Here the base is always read first, whatever the document's version, and the part's own values
// follow.
void MarkupReadPartKind6(uint32_t reader, uint32_t part) {
  MarkupReadBase(reader, kVisitorSlotPartRect, part);
  ElementBoxPart& p = GuestRef<ElementBoxPart>(part);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kRealValue)) p.angle = MarkupTextReal(*t);
  // Going through a signed byte and back keeps the low eight bits: 200 stays 200 and 300 becomes
  // 44.
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kByteValue)) p.outline_width = uint8_t(Byte(*t));
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kSecondColour)) p.fill_colour = MarkupTextColour(*t);
}
TARN_GUEST_FUNCTION(MarkupReadPartKind6);

void MarkupReadNodeType2(uint32_t reader, uint32_t node) {
  ReadSteps(reader, node, kElementNameCategorySteps, kElementStepCount, MarkupTags::kTableAltA);
}
TARN_GUEST_FUNCTION(MarkupReadNodeType2);

// Shares the step reading with the type above, but has its own category and length and no second
// name for the table.
void MarkupReadNodeType3(uint32_t reader, uint32_t node) {
  ReadSteps(reader, node, kElementNameCategoryStepsB, kElementStepCountB, nullptr);
}
TARN_GUEST_FUNCTION(MarkupReadNodeType3);

// The offset is stored with its sign turned: a pair of 10 and -4 is kept as -10 and 4. Both fields
// are always written, so a missing or incomplete pair gives 0, 0.
void MarkupReadNodeType4(uint32_t reader, uint32_t node) {
  MarkupReadBase(reader, kVisitorSlotNode, node);
  int16_t x = 0, y = 0;
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kNodeOffset)) {
    if (std::sscanf(t->c_str(), MarkupScans::kShortPair, &x, &y) != 2) x = y = 0;
  }
  ElementNodePair16& n = GuestRef<ElementNodePair16>(node);
  // Negating by way of unsigned sixteen bits is defined for every input; -32768 has no positive
  // partner in that width and stays -32768.
  n.first = int16_t(0 - uint16_t(x));
  n.second = int16_t(0 - uint16_t(y));
}
TARN_GUEST_FUNCTION(MarkupReadNodeType4);

}  // namespace tarn::ui
