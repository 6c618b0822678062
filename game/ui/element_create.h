// The element kinds' factories: the element of a kind with its target, the target alone (the
// game's own target factory for the kinds it draws), the key value of a kind, the keyframe record
// around one, and the framework's default key values the parts start from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_child.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

inline constexpr uint32_t kElementKindCount = 13;  // kinds 0 to 12
inline constexpr uint32_t kElementKindNone = 7;    // no element, target or key value

// The game's target factory (the root services' first object): one creation operation per kind it
// makes, each called with the kind. It has no destructor of its own: the root frees it.
enum ElementTargetFactorySlot : uint32_t {
  kTargetFactoryImage = 0,    // kind 5
  kTargetFactoryText = 1,     // kind 8
  kTargetFactoryOverlay = 2,  // kind 6
  kTargetFactoryRect = 3,     // kind 11
};

// Key values: the origin part (kinds 0 to 4, 9, 10, 12), the rectangle part (11) and the text
// style (8), each starting with the root part's class table and colour.
struct ElementPartRect {
  ElementPart base;
  ElementRect16 rect;
};
static_assert(offsetof(ElementPartRect, rect) == 8 && sizeof(ElementPartRect) == 16);
struct ElementPartText {
  ElementPartRect base;
  be<uint32_t> effect_colour;
  uint8_t effect_switches[2];
  be<int16_t> line_spacing;
  be<int16_t> letter_spacing;
  be<int16_t> vertical_offset;
  be<uint16_t> size;
  uint8_t padding30[2];
  be<float> scroll;
};
static_assert(offsetof(ElementPartText, effect_colour) == 16 && offsetof(ElementPartText, line_spacing) == 22);
static_assert(offsetof(ElementPartText, size) == 28 && offsetof(ElementPartText, scroll) == 32);
static_assert(sizeof(ElementPartText) == 36);
inline constexpr int16_t kElementTextSpacing = 10;
inline constexpr uint16_t kElementTextSize = 10;
inline constexpr float kElementTextScroll = 0.0f;

// The framework-wide defaults a new key value copies at its creation (later changes reach only
// values made after them).
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_default_colour;
extern bridge::PlacedGuestGlobal<ElementPoint16> g_element_default_origin;
extern bridge::PlacedGuestGlobal<ElementRect16> g_element_default_rect;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_default_effect_colour;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_default_fill_colour;  // the box part's second
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_origin_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_rect_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_text_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_record_table;

void ElementPartOriginCtor(uint32_t part);
void ElementPartRectCtor(uint32_t part);
// The text style: the rectangle part's defaults, then the effect colour, no effects, spacing 10,
// letter spacing and offset 0, size 10 and the start scroll value.
uint32_t ElementPartCtorA(uint32_t part);
// The Read operations (class slot 1) of the rectangle part and the text style.
uint32_t ElementPartRectRead(uint32_t part, uint32_t serializer);
uint32_t ElementTextStyleRead(uint32_t part, uint32_t serializer);
// The rectangle value's move: its left and top become the ElementPoint16 at point.
void ElementRectValueOrigin(uint32_t value, uint32_t point);

// The key value of the kind, constructed; 0 for kind 7, kinds above 12 and a failed allocation.
uint32_t ElementPartCreateByKind(uint32_t kind);
// A keyframe record (ElementChildEntry: key word 0, no children) owning a new key value of the
// kind, or none when the value cannot be made; 0 only when the record itself cannot be had.
uint32_t ElementRecord16Create(uint32_t kind);
// The record around part (null allowed): its class, no children, the key and name index (the high
// half of the key word) cleared, the low half kept.
uint32_t ElementRecord16Ctor(uint32_t record, uint32_t part);
// Destruction: every child that is set, then the part, through their deleting destructors (flags
// 1); the child list's storage and the list itself freed; the class back to the scripted base.
// The deleting destructor (class slot 0) then frees the record when bit 0 of flags is set.
void ElementRecord16Dtor(uint32_t record);
uint32_t ElementRecord16DeletingDtor(uint32_t record, uint32_t flags);
// The child list (a PtrVector made on first use): append one owned object, or make room for n.
// A list that cannot be made is logged and the child is not kept.
void ElementRecord16AddChild(uint32_t record, uint32_t value);
void ElementRecord16ReserveChildren(uint32_t record, uint32_t n);

// The target of the kind: kinds 5, 6, 8 and 11 from the game's target factory held by the root
// services record (0 without a record or factory, when its class lacks the kind's operation, or
// when the factory gives none); kind 1 the value behaviour, 2 to 4 the input behaviours, 10 the
// list box (0, 1, 0), 9 the text entry, 12 the range; the others the framework's own targets. 0 for kind 7, kinds
// above 12 and a failed allocation.
uint32_t ElementTargetCreateByKind(uint32_t root, uint32_t kind);

// A target with the framework's base class (g_element_basic_target_table, whose operations the
// framework's targets copy and replace): class table, the current part (the embedded origin
// part), the kind it answers.
struct ElementBasicTarget {
  be<uint32_t> class_table;  // ElementTargetSlot
  be<uint32_t> current_part;  // of part
  ElementPartOrigin part;
  be<uint32_t> kind;
};
static_assert(offsetof(ElementBasicTarget, current_part) == 4 && offsetof(ElementBasicTarget, part) == 8);
static_assert(sizeof(ElementBasicTarget) == 24);
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_basic_target_table;

// The handler loaded with a control (handler kind 1, ElementObjectLists).
inline constexpr uint32_t kHandlerKindObjectLists = 1;
// The object lists of the handler kind, enabled, its count 0 (the loader adds its reference before
// pushing it); 0 for any kind but 1 and when the allocation fails. root is not read.
uint32_t ElementCreateByKindB(uint32_t root, uint32_t kind);

// Fills the part, record and target tables.
void ElementCreateTablesStaticInit();

}  // namespace tarn::ui
