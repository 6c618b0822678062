// The text behaviour: an element's behaviour that owns a node of child elements and, while each
// child draws or is measured, publishes on the drawing state the child's override text and value
// (per-child entries of two tables, else the behaviour's defaults), its part's colour and offset
// pushed around the children.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_create.h"
#include "game/ui/element_named.h"

namespace tarn::ui {

struct TextTableEntry {
  be<uint32_t> id;
  ElementWideString text;
};
static_assert(offsetof(TextTableEntry, text) == 4 && sizeof(TextTableEntry) == 28);
struct ValueTableEntry {
  be<uint32_t> id;
  be<uint32_t> value;
};
static_assert(sizeof(ValueTableEntry) == 8);

struct ElementTextBehavior {
  be<uint32_t> class_table;
  be<uint32_t> part;  // at embedded_part
  ElementPartOrigin embedded_part;
  ElementNamed named;  // its target: the node whose links are the child elements
  ElementWideString default_text;
  be<uint32_t> default_value;  // the page a document links (an interface image), or 0
  be<uint32_t> text_table;   // ElementPtrVector of TextTableEntry, or 0
  be<uint32_t> value_table;  // ElementPtrVector of ValueTableEntry, or 0
};
static_assert(offsetof(ElementTextBehavior, embedded_part) == 8 && offsetof(ElementTextBehavior, named) == 20);
static_assert(offsetof(ElementTextBehavior, default_text) == 40 && offsetof(ElementTextBehavior, default_value) == 64);
static_assert(offsetof(ElementTextBehavior, value_table) == 72 && sizeof(ElementTextBehavior) == 76);

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_behavior_table;
void ElementTextBehaviorTablesStaticInit();

uint32_t ElementTextBehaviorCtor(uint32_t behavior);
void ElementTextBehaviorDtor(uint32_t behavior);
uint32_t ElementTextBehaviorDeletingDtor(uint32_t behavior, uint32_t flags);
// The characters of the child's text entry, 0 for none; the child's value entry, 0 for none.
uint32_t ElementTextBehaviorFindText(uint32_t behavior, uint32_t id);
uint32_t ElementTextBehaviorFindValue(uint32_t behavior, uint32_t id);
// The drawing state's override text and value for the child element (an ElementChildLink, its id
// the link's name id): its entries, else the defaults (an empty default text gives none).
void ElementTextBehaviorSetCurrent(uint32_t behavior, uint32_t child);
// Each child drawn with its override text and value, inside the part's record, a state entry and
// the part's colour. The loop stops when a child's draw leaves fewer children than its index.
void ElementTextBehaviorDraw(uint32_t behavior);
// The union of the children's bounds (each measured with its override text) and the zero
// rectangle, moved by the part's offset. Nothing without a node. Returns rect.
uint32_t ElementTextBehaviorGetBounds(uint32_t behavior, uint32_t rect);

}  // namespace tarn::ui
