/*
 * Draws and measures the children of a linked node, giving each child a text and a value chosen by
 * its name id. Both come from two lookup tables, with one default each behind them, and are handed
 * over through the shared drawing state, where a text element finds the text and uses it in place
 * of its own. The draw and the bounds pass both set this override before a child and clear it
 * after, so it does not outlast that child. The object owns its tables and their texts and frees
 * them when destroyed.
 */
#include "game/ui/element_text_behavior.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_draw.h"
#include "game/ui/element_draw_state.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_behavior_table{"ui.element_text_behavior_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;

ElementTextBehavior& B(uint32_t behavior) { return GuestRef<ElementTextBehavior>(behavior); }
// The node whose children are drawn; 0 while the name has no target, which both passes check
// before using it.
uint32_t Node(uint32_t behavior) { return B(behavior).named.target; }
uint32_t ChildCount(uint32_t node) {
  const ElementPtrVector& v = GuestRef<ElementNode>(node).links;
  // Entries are 4-byte addresses, so 12 bytes between begin and end are three children. A list
  // without storage, or with its end before its begin, counts as empty.
  return v.begin != 0u && v.end >= v.begin ? (v.end - v.begin) / 4 : 0;
}
// Does not check i, but reads the list's begin on each call, so it follows a list that moved
// during a child's draw.
uint32_t Child(uint32_t node, uint32_t i) { return GuestRef<be<uint32_t>>(GuestRef<ElementNode>(node).links.begin + 4 * i); }
uint32_t UnitsOf(uint32_t string) {
  const ElementWideString& s = GuestRef<ElementWideString>(string);
  return s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : string;
}
// Leaves an empty in-place string behind, so releasing it a second time frees nothing.
void ReleaseText(uint32_t string) {
  ElementWideString& s = GuestRef<ElementWideString>(string);
  if (s.capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(s.text);
  GuestRef<ElementWideString>(string).length = 0;
  GuestRef<ElementWideString>(string).capacity = kWideStringInPlaceCapacity;
  GuestRef<be<uint16_t>>(string) = 0;
}
// Entries of a table vector, 0 for none or a broken vector.
uint32_t Entries(uint32_t table, uint32_t size) {
  if (table == 0) return 0;
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(table);
  return v.begin != 0u && v.end >= v.begin ? (v.end - v.begin) / size : 0;
}
// Frees the entry block and then the vector record that points to it. Texts held by the entries
// have to be released before, as their addresses are lost with the block.
void FreeTable(uint32_t table) {
  if (table == 0) return;
  if (const uint32_t first = GuestRef<ElementPtrVector>(table).begin; first != 0) orvix::console::GuestOperatorDelete(first);
  orvix::console::GuestOperatorDelete(table);
}
void ClearOverrides(uint32_t state) {
  // The bounds pass can run without a drawing state, so 0 is accepted here.
  if (state == 0) return;
  GuestRef<ElementDrawState>(state).override_text = 0;
  GuestRef<ElementDrawState>(state).override_value = 0;
}

}  // namespace

uint32_t ElementTextBehaviorCtor(uint32_t behavior) {
  B(behavior).class_table = g_element_text_behavior_table.address();
  B(behavior).part = behavior + uint32_t(offsetof(ElementTextBehavior, embedded_part));
  ElementPartOriginCtor(behavior + uint32_t(offsetof(ElementTextBehavior, embedded_part)));
  ElementNamedCtor(behavior + uint32_t(offsetof(ElementTextBehavior, named)));
  ElementTextBehavior& b = B(behavior);
  b.default_text = ElementWideString{};
  b.default_text.capacity = kWideStringInPlaceCapacity;
  b.default_value = 0;
  // 0 stands for no table: the lookups then find nothing and the defaults apply.
  b.text_table = 0;
  b.value_table = 0;
  return behavior;
}

void ElementTextBehaviorDtor(uint32_t behavior) {
  B(behavior).class_table = g_element_text_behavior_table.address();
  if (const uint32_t table = B(behavior).text_table; table != 0) {
    const uint32_t first = GuestRef<ElementPtrVector>(table).begin;
    // An entry's text may own a heap block of its own, so each is released while the table still
    // exists. The value table holds plain numbers and needs no such pass.
    for (uint32_t i = 0, n = Entries(table, sizeof(TextTableEntry)); i < n; ++i) {
      ReleaseText(first + i * uint32_t(sizeof(TextTableEntry)) + uint32_t(offsetof(TextTableEntry, text)));
    }
    FreeTable(table);
    B(behavior).text_table = 0;
  }
  FreeTable(B(behavior).value_table);
  B(behavior).value_table = 0;
  ReleaseText(behavior + uint32_t(offsetof(ElementTextBehavior, default_text)));
  ElementNamedDtor(behavior + uint32_t(offsetof(ElementTextBehavior, named)));
  ElementBaseInit(behavior + uint32_t(offsetof(ElementTextBehavior, embedded_part)));
  ElementBaseInit(behavior);
}

uint32_t ElementTextBehaviorDeletingDtor(uint32_t behavior, uint32_t flags) {
  ElementTextBehaviorDtor(behavior);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(behavior);
  return behavior;
}
TARN_GUEST_FUNCTION(ElementTextBehaviorDeletingDtor);

// The first entry with the id wins. The result points into the table or at the entry's heap block
// and stays owned by it, so it must not be freed or kept past a change to the table. An entry with
// an empty text still gives an address, not 0, and so counts as found.
uint32_t ElementTextBehaviorFindText(uint32_t behavior, uint32_t id) {
  const uint32_t table = B(behavior).text_table;
  for (uint32_t i = 0, n = Entries(table, sizeof(TextTableEntry)); i < n; ++i) {
    const uint32_t entry = GuestRef<ElementPtrVector>(table).begin + i * uint32_t(sizeof(TextTableEntry));
    if (GuestRef<TextTableEntry>(entry).id == id) return UnitsOf(entry + uint32_t(offsetof(TextTableEntry, text)));
  }
  return 0;
}

// A stored value of 0 looks the same as no entry, so SetCurrent uses the default for both.
uint32_t ElementTextBehaviorFindValue(uint32_t behavior, uint32_t id) {
  const uint32_t table = B(behavior).value_table;
  for (uint32_t i = 0, n = Entries(table, sizeof(ValueTableEntry)); i < n; ++i) {
    const ValueTableEntry& e =
        GuestRef<ValueTableEntry>(GuestRef<ElementPtrVector>(table).begin + i * uint32_t(sizeof(ValueTableEntry)));
    if (e.id == id) return e.value;
  }
  return 0;
}

void ElementTextBehaviorSetCurrent(uint32_t behavior, uint32_t child) {
  const uint32_t state = *g_element_draw_state;
  if (state == 0) return;
  const uint32_t key = GuestRef<ElementChildLink>(child).name_id;
  uint32_t text = ElementTextBehaviorFindText(behavior, key);
  // An empty default is not used: text stays 0, and a text element then measures its own
  // characters.
  if (text == 0 && B(behavior).default_text.length != 0u) {
    text = UnitsOf(behavior + uint32_t(offsetof(ElementTextBehavior, default_text)));
  }
  uint32_t value = ElementTextBehaviorFindValue(behavior, key);
  if (value == 0) value = B(behavior).default_value;
  // Both fields are written for each child, 0 included, so a child without an entry cannot pick up
  // the values of the one before.
  GuestRef<ElementDrawState>(state).override_text = text;
  GuestRef<ElementDrawState>(state).override_value = value;
}

void ElementTextBehaviorDraw(uint32_t behavior) {
  const uint32_t node = Node(behavior);
  const uint32_t state = *g_element_draw_state;
  if (node == 0 || state == 0) return;
  bridge::GuestStackFrame frame;
  auto placed = frame.Local<ElementPartOrigin>();
  ElementPartOriginCtor(placed.address());
  ElementStackApplyTop(state, placed.address(), B(behavior).part);
  ElementSmallArrayAppend(state, placed.address());
  ElementStatePush(state);
  // Everything put on the state from the append to here holds for all children and is taken off
  // after the loop. An early exit added in between would have to take it off too.
  ElementColourPush(state, GuestRef<ElementPart>(B(behavior).part).colour);
  const uint32_t count = ChildCount(node);
  // A child's draw may remove its siblings: the loop ends where the children now end.
  for (uint32_t i = 0; i < count && i < ChildCount(node); ++i) {
    const uint32_t child = Child(node, i);
    ElementTextBehaviorSetCurrent(behavior, child);
    ElementDraw(child);
    ClearOverrides(state);
  }
  ElementColourPop(state);
  ElementDrawStatePopRecord(state);
  ElementStatePop(state);
}
TARN_GUEST_FUNCTION(ElementTextBehaviorDraw);

uint32_t ElementTextBehaviorGetBounds(uint32_t behavior, uint32_t rect) {
  const uint32_t node = Node(behavior);
  // Without a node the caller's rectangle is left as it was, not emptied.
  if (node == 0) return rect;
  // The union starts from the zero rectangle, so it always includes the point 0, 0: a single child
  // from 10 to 50 gives 0 to 50.
  GuestRef<ElementRect16>(rect) = ElementRect16{};
  bridge::GuestStackFrame frame;
  auto local = frame.Local<ElementRect16>();
  *local = ElementRect16{};
  for (uint32_t i = 0; i < ChildCount(node); ++i) {
    const uint32_t child = Child(node, i);
    // Has to come before the bounds are asked for, since an auto-sized text measures the override
    // text when there is one.
    ElementTextBehaviorSetCurrent(behavior, child);
    // A child without a target leaves local as the previous child set it, or at zero for the
    // first, so the union below does not change.
    if (const uint32_t target = GuestRef<ElementChildLink>(child).target; target != 0) {
      TargetBounds(target, local.address());
    }
    ElementRect16& r = GuestRef<ElementRect16>(rect);
    const ElementRect16 l = *local;
    r.left = std::min<int16_t>(r.left, l.left);
    r.right = std::max<int16_t>(r.right, l.right);
    r.top = std::min<int16_t>(r.top, l.top);
    r.bottom = std::max<int16_t>(r.bottom, l.bottom);
    ClearOverrides(*g_element_draw_state);
  }
  // Applied once to the finished union, so the zero point included in it moves along with the
  // children.
  ElementRect16MoveBy(GuestRef<ElementRect16>(rect), B(behavior).part);
  return rect;
}
TARN_GUEST_FUNCTION(ElementTextBehaviorGetBounds);

// Kind 0 is not among 5, 6, 8 and 11, the kinds that have a rectangle for ElementTargetGetRect.
uint32_t ElementTextBehaviorKind(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(ElementTextBehaviorKind);

void ElementTextBehaviorTablesStaticInit() {
  ElementClassTable& t = *g_element_text_behavior_table;
  // The copy comes first, as it would overwrite the slots set below; the others keep the basic
  // target's operations, whose table must already be filled.
  t = GuestRef<ElementClassTable>(g_element_basic_target_table.address());
  t.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ElementTextBehaviorDeletingDtor);
  t.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementTextBehaviorKind);
  t.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementTextBehaviorGetBounds);
  t.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ElementTextBehaviorDraw);
  t.slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptTextLink);
}
TARN_GUEST_FUNCTION(ElementTextBehaviorTablesStaticInit);

}  // namespace tarn::ui
