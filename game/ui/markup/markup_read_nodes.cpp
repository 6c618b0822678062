// The markup reading operations of the node, the second part holder, the list box's layout, the
// text entry and the scroll bar.
#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/ui/element_child.h"
#include "game/ui/element_document.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_range.h"
#include "game/ui/element_root.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint8_t kHolderBit7 = 0x80;
constexpr uint8_t kHolderBit6 = 0x40;
// The scroll bar's part references in read order: first part, second part, thumb, track.
enum RangePart : uint32_t { kRangeFirst = 0, kRangeSecond = 1, kRangeThumb = 2, kRangeTrack = 3 };

// The document is a member of the reader, so its guest address is the reader's own plus a fixed
// offset; nothing is loaded to get it.
uint32_t DocOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }

// The bindings lie one after another, each sizeof(ElementNamed) long, so the thumb (2) starts two
// such sizes past the first. The part is not range checked: pass a RangePart.
uint32_t RangeBinding(uint32_t bar, uint32_t part) {
  return bar + uint32_t(offsetof(ElementRange, bindings) + part * sizeof(ElementNamed));
}

// A missing tag leaves the field as it was, so the caller sets its default before the call.
template <typename T>
void ReadInteger(uint32_t reader, const char* tag, T& field) {
  if (const auto t = MarkupReadValueText(reader, tag)) field = MarkupTextInteger(*t);
}

// The node's children, one per following child element of the entered container.
void ReadNodeChildren(uint32_t reader, uint32_t node) {
  const uint32_t doc = DocOf(reader);
  const uint32_t count = MarkupReadChildCount(reader);
  // Failing to reserve is only reported. The loop still reads the children, and each add then
  // answers for its own room.
  if (!ElementThunkThisPlus4(node, count)) MarkupReadSkip(reader, "room for a node's children", count);
  while (MarkupFindChildElement(doc, nullptr, 0) != 0) {
    const int32_t kind = MarkupCurrentChildNameIndex(reader, kElementNameCategoryKinds);
    // A negative kind means the name is not in the category. It must not reach the creator, where
    // the cast would turn -1 into 0xFFFFFFFF.
    const uint32_t element = kind >= 0 ? ElementCreateByKind(ElementTreeGetRoot(), uint32_t(kind)) : 0;
    if (element == 0) {
      MarkupReadSkip(reader, "a node child of a kind that makes no element", uint32_t(kind));
      continue;
    }
    // Only a successful enter is paired with a leave. A child that cannot be entered is still
    // added, in the state its creation gave it.
    if (MarkupEnterChild(doc) != 0) {
      MarkupAccept(reader, element, kClassSlotAccept);
      MarkupLeaveElement(doc);
    }
    // The element is added after it has been read. If the node has no room, nobody owns the
    // element, so it is deleted here before the loop goes on.
    if (!ElementThunkThisPlus4B(node, element)) {
      ElementCallSlot(element, kLinkSlotDelete, 1u);
      MarkupReadSkip(reader, "a node child without room", uint32_t(kind));
    }
  }
}

}  // namespace

// Each value is optional, and a missing tag leaves its field alone. The rate has to come before
// the length, because the length is counted in steps of the period that the rate sets.
void MarkupReadNode(uint32_t reader, uint32_t node) {
  ElementNode& n = GuestRef<ElementNode>(node);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kId)) {
    n.name_id = MarkupTextScanWord(*t, MarkupScans::kIdentifier);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kRate)) {
    // A rate of 0 has no period: the node keeps its own.
    const int32_t rate = MarkupTextInteger(*t);
    if (rate == 0) {
      MarkupReadSkip(reader, "a node rate of 0", 0);
    } else {
      // Integer division gives the period of one step: a rate of 30 stores 33 and a rate of 60
      // stores 16. Any rate above 1000 gives 0.
      n.step_length = 1000 / rate;
    }
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLength)) {
    const int32_t frames = MarkupTextInteger(*t);
    // The period is loaded again here, so a rate read just above already counts. Multiplying as
    // unsigned makes an overflow wrap instead of being undefined. With a period of 33 and 60
    // frames the product is 1980, which kTimeFactor then scales.
    const int32_t product = int32_t(uint32_t(int32_t(GuestRef<ElementNode>(node).step_length)) * uint32_t(frames));
    ElementNodeSetScalar(node, float(product) * MarkupConstants::kTimeFactor, 0);
  }
  if (MarkupEnterTag(reader, MarkupTags::kNodes)) {
    ReadNodeChildren(reader, node);
    // Runs once the children have been added, and only for a node that has the container; other
    // nodes never get this call.
    ElementNodeSetScalar(node, kElementNodeDefaultClock, 0);
    MarkupLeaveElement(DocOf(reader));
  }
}
TARN_GUEST_FUNCTION(MarkupReadNode);

void MarkupReadContainer(uint32_t reader, uint32_t container) {
  MarkupReadBase(reader, kVisitorSlotNode, container);
  // As the binary reader's container: its controls' neighbours and its texts' linked elements are
  // found among its children once they are all read.
  ElementContainerResolveLinks(container);
  ElementContainerResolveTargetLinks(container);
}
TARN_GUEST_FUNCTION(MarkupReadContainer);

// The flags byte is handed on by reference, so both reads work directly on the holder's guest
// memory, each with its own mask.
void MarkupReadPartHolderB(uint32_t reader, uint32_t holder) {
  uint8_t& flags = GuestRef<ElementKind6Target>(holder).flags;
  MarkupReadFlagBit(reader, MarkupTags::kHolderFlag7, flags, kHolderBit7);
  MarkupReadFlagBit(reader, MarkupTags::kHolderFlag6, flags, kHolderBit6);
}
TARN_GUEST_FUNCTION(MarkupReadPartHolderB);

// The order matters around the layout call in the middle: spacing, wrap and visible count are
// stored before it, while stacking, client word and templates are read after it.
void MarkupReadLayoutElement(uint32_t reader, uint32_t box) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLayoutModeA)) {
    // Narrowed to a signed byte: 100 stays 100, but 200 is stored as -56.
    GuestRef<ElementListBox>(box).row_spacing = int8_t(MarkupTextInteger(*t));
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLayoutFlag)) {
    // Only a 1 sets it: this is not the flag form.
    uint8_t& flags = GuestRef<ElementListBox>(box).flags;
    // A text of 2 therefore clears the wrap bit, and a missing tag leaves it as it is. The other
    // bits of the byte are kept either way.
    flags = uint8_t(MarkupTextInteger(*t) == 1 ? flags | ElementListBoxFlags::kWrap : flags & ~ElementListBoxFlags::kWrap);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLayoutModeB)) {
    // Only the low eight bits are kept, so 256 is stored as 0.
    GuestRef<ElementListBox>(box).max_visible = uint8_t(MarkupTextInteger(*t));
  }
  ElementElementLayout(box);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kLayoutWord)) {
    GuestRef<ElementListBox>(box).stacking = uint32_t(ElementFindNameIndexText(kElementNameCategoryStackings, *t));
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kCompanionValue)) {
    // The slot belongs to the client table inside the box, so the call needs the address moved by
    // kListBoxClientOffset rather than the box's own.
    ElementCallSlot(box + kListBoxClientOffset, kClientSlotSetWord, MarkupTextScanWord(*t, MarkupScans::kIdentifier));
  }
  // These are addresses of fields inside the box, so the nested reads fill the box's own
  // templates. The first part tag goes to the header and the second to the footer.
  const uint32_t parts[] = {box + uint32_t(offsetof(ElementListBox, rows_template)),
                            box + uint32_t(offsetof(ElementListBox, header_template)),
                            box + uint32_t(offsetof(ElementListBox, footer_template))};
  MarkupReadNested(reader, MarkupTags::kLayoutPart, nullptr, parts[0]);
  MarkupReadNested(reader, MarkupTags::kFirstPart, nullptr, parts[1]);
  MarkupReadNested(reader, MarkupTags::kSecondPart, nullptr, parts[2]);
}
TARN_GUEST_FUNCTION(MarkupReadLayoutElement);

void MarkupReadTextEntry(uint32_t reader, uint32_t entry) {
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kMaxLength)) {
    // Kept in sixteen bits without a sign: 65535 is the largest length that survives, and 65536
    // becomes 0.
    GuestRef<ElementTextEntryBehavior>(entry).max_length = uint16_t(MarkupTextInteger(*t));
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kMaskChar)) {
    // The first byte widened as it stands; an empty text switches the mask off.
    TextEntrySetMaskChar(entry, t->empty() ? uint16_t(0) : uint16_t(uint8_t((*t)[0])));
  }
  MarkupReadNested(reader, MarkupTags::kTextNode, nullptr, entry + uint32_t(offsetof(ElementTextEntryBehavior, text_node)));
  MarkupReadNested(reader, MarkupTags::kCaretNode, nullptr,
                   entry + uint32_t(offsetof(ElementTextEntryBehavior, caret_node)));
}
TARN_GUEST_FUNCTION(MarkupReadTextEntry);

void MarkupReadScrollBar(uint32_t reader, uint32_t bar) {
  // The defaults start in locals, not in the bar's present range. A bar with only a start of 5 is
  // therefore reset to 5 and the default end, whatever range it had before.
  int32_t start = MarkupConstants::kRangeDefaultStart;
  int32_t end = MarkupConstants::kRangeDefaultEnd;
  ReadInteger(reader, MarkupTags::kRangeStart, start);
  ReadInteger(reader, MarkupTags::kRangeEnd, end);
  // Called even when neither tag is present, and ahead of the other reads, so that margin,
  // orientation, direction and flags are written on top of the reset bar.
  ElementRangeReset(bar, start, end);
  ElementRange& r = GuestRef<ElementRange>(bar);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kMargin)) r.track_margin = MarkupTextInteger(*t);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kOrientation)) {
    r.orientation = ElementFindNameIndexText(kElementNameCategoryOrientations, *t);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kReversed)) {
    r.reversed = ElementFindNameIndexText(kElementNameCategoryDirections, *t);
  } else if (MarkupReaderVersion(reader) < MarkupVersions::kThresholdA) {
    // Only a document older than kThresholdA that lacks the tag gets this value. From that version
    // on, a missing tag leaves the field alone, and a tag that is present decides in every
    // version.
    r.reversed = 1;
  }
  MarkupReadFlagBit(reader, MarkupTags::kIntegerSteps, GuestRef<ElementRange>(bar).flags, ElementRangeFlags::kWholeNumbers);
  MarkupReadNested(reader, MarkupTags::kFirstPart, nullptr, RangeBinding(bar, kRangeFirst));
  MarkupReadNested(reader, MarkupTags::kSecondPart, nullptr, RangeBinding(bar, kRangeSecond));
  // The thumb and the track each have a second tag name to be read by; the two parts above have
  // one name only.
  MarkupReadNested(reader, MarkupTags::kThumb, MarkupTags::kThumbAlt, RangeBinding(bar, kRangeThumb));
  MarkupReadNested(reader, MarkupTags::kTrack, MarkupTags::kTrackAlt, RangeBinding(bar, kRangeTrack));
}
TARN_GUEST_FUNCTION(MarkupReadScrollBar);

}  // namespace tarn::ui
