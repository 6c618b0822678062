// The element node: the framework's timed container. It owns its child elements, keeps a clock
// that runs while the node is running, measures it in steps of its step length, passes its
// running and active state, clock and update pass to its children, and gathers their bounds.
// Derived node classes keep this base in front and reuse every operation.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

inline constexpr int32_t kElementNodeDefaultStepLength = 100;
inline constexpr float kElementNodeDefaultClock = 0.0f;
// Step index = the clock in steps (clock x scale / step length) rounded to a multiple of the
// modulus, upwards from the threshold on. The natives' step setter scales the other way.
inline constexpr float kElementNodeStepScale = 1024.0f;
inline constexpr float kElementNodeStepModulus = 1.0f;
inline constexpr float kElementNodeStepThreshold = 0.5f;
// Child vectors hold 32-bit pointers; past this count their byte size would not fit.
inline constexpr uint32_t kElementVectorMaxCount = 0x3FFFFFFF;

// Node class slots: 0 the deleting destructor, 2 update (elapsed time), 3 draw, 4 the node's type.
enum ElementNodeSlot : uint32_t { kNodeSlotDelete = 0, kNodeSlotUpdate = 2, kNodeSlotDraw = 3, kNodeSlotType = 4 };

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_node_table;
// Slots 0 and 4 of the plain node's class table.
void ElementNodeTablesStaticInit();

uint32_t ElementNodeCtor(uint32_t node);
// Destroys each child (slot 0, flags 1), frees the child storage; the object is left a bare
// ScriptedObjectBase.
void ElementNodeDtor(uint32_t node);
uint32_t ElementNodeDeletingDtor(uint32_t node, uint32_t flags);
uint32_t ElementNodeType(uint32_t node);

// The active bit; with a pass-on flag whose low byte is set, copied into bit 7 of every child's
// state byte.
void ElementNodeSetFlag6(uint32_t node, uint32_t value, uint32_t pass_on);
// The running bit; every child's target hears of a change (slot 5).
void ElementNodeSetFlag7(uint32_t node, uint32_t value);
// Stores the clock and hands it, the step length and the sync flag to every child.
void ElementNodeSetScalar(uint32_t node, float clock, uint32_t sync);
// Advances the clock while running, then every child with the clock and the elapsed time.
void ElementNodeAdvance(uint32_t node, float elapsed);
// The child-element update of every child, while active: the plain node's draw (slot 3).
void ElementNodeUpdateChildren(uint32_t node);
int32_t ElementNodeStepIndex(uint32_t node);
// The union of the children's bounds with the origin, into out; out.
uint32_t ElementNodeChildBounds(uint32_t node, uint32_t out);
// The first child whose key word is key, or 0.
uint32_t ElementNodeFindChildByKey(uint32_t node, uint32_t key);
// Reserves room for count children (storage never shrinks); false when the room cannot be had
// (the vector unchanged).
bool ElementThunkThisPlus4(uint32_t node, uint32_t count);
// Appends the child; false when the storage cannot grow: the vector is unchanged and the child
// not appended, for the caller to destroy.
bool ElementThunkThisPlus4B(uint32_t node, uint32_t child);

// Nodes of types 2 and 3 carry a step table behind the base: the guest's standard vector (an
// allocator word, then first, last and end of storage) of 32-bit steps.
struct ElementSteppedNode {
  ElementNode node;
  be<uint32_t> words36;
  be<uint32_t> table_begin;
  be<uint32_t> table_end;
  be<uint32_t> table_storage_end;
};
static_assert(offsetof(ElementSteppedNode, table_begin) == 40 && offsetof(ElementSteppedNode, table_end) == 44);
static_assert(sizeof(ElementSteppedNode) == 52);

// The step tables' lengths of node types 2 and 3 from their construction: type 2 appends the five
// step defaults, type 3 (built on type 2) five more.
inline constexpr uint32_t kStepNodeEntries = 5;
inline constexpr uint32_t kStepNodeBEntries = 10;
inline constexpr uint32_t kStepNodeDefaults[kStepNodeEntries] = {0, 0, 0, 0, 0};
// The node of type 2 on the node at node: the node's construction, its class, an empty step table,
// then the five defaults appended one by one (a table that cannot grow stays shorter, logged).
uint32_t ElementNodeType2Ctor(uint32_t node);
// Draws the offset node's children under a record moved by its offset from the top record (from
// the default origin on an empty stack), and pops it again; nothing without a drawing state.
void ElementOffsetNodeDraw(uint32_t node);

// The node of type 4, the offset node: its x (first) and y (second) offset behind the base, both 0
// from construction.
struct ElementNodePair16 {
  ElementNode node;
  be<int16_t> first;
  be<int16_t> second;
};
static_assert(offsetof(ElementNodePair16, first) == 36 && sizeof(ElementNodePair16) == 40);

// The tree nodes by node type: 0 a container (a screen), 1 the plain node, 2 the step-table node,
// 3 its subclass, 4 the pair node. Each class answers its type through slot 4.
enum ElementNodeTypeNumber : uint32_t {
  kNodeTypeContainer = 0,
  kNodeTypePlain = 1,
  kNodeTypeStepTable = 2,
  kNodeTypeStepTableB = 3,
  kNodeTypePair16 = 4,
};
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_container_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_step_node_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_step_node_b_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_pair_node_table;
// Fills the derived node classes' tables (the plain node's slots, with their own type and
// destructor).
void ElementNodeTypeTablesStaticInit();
// The node of the type, constructed; 0 for another type or when its storage cannot be had.
uint32_t ElementNodeCreateByType(uint32_t type);
// The screen node (type 0): no current or held element, no handlers, no layers.
uint32_t ElementContainerCtor(uint32_t container);
uint32_t ElementContainerDeletingDtor(uint32_t container, uint32_t flags);
// The layer's clock goes to the starting clock with its keys' actions run, its running flag to
// playing, then it goes on top of the container's layers (also when it is there already; not when
// the vector cannot grow).
void ElementContainerPushLayer(uint32_t container, uint32_t layer, uint32_t playing);
// Appends a copy of the counted reference and releases the by-value one (false when the vector
// cannot grow); removing releases every handler and keeps the storage.
bool ElementContainerPushHandler(uint32_t container, uint32_t handler);
void ElementContainerRemoveHandlers(uint32_t container);
// The clock of step table entry step: the entry times the step length as 32-bit integers (the
// product wraps), times the frame duration of element time application; false (out untouched)
// for a step past the table.
bool ElementNodeTableStepValue(uint32_t node, uint32_t step, float& out);
// The clock of step table entry index; when it moves the clock (a NaN clock always moves) and
// start is set the node starts running; then the clock is set with the sync flag in every case.
// A step past the table is refused (nothing changes), logged.
void ElementNodeApplyTableStep(uint32_t node, uint32_t index, uint32_t sync, uint8_t start);

// out = the union of a and b (signed); out may be a or b.
void ElementRect16Union(uint32_t out, uint32_t a, uint32_t b);
// 1 when the point lies inside the rectangle, edges included.
uint32_t ElementRect16ContainsPoint(uint32_t rect, uint32_t point);

// The node's children in storage order; the end is read again before each visit, so that a child
// added by a visit is visited too.
template <typename F>
void ElementNodeForEachChild(uint32_t node, F f) {
  const ElementPtrVector& v = core::GuestRef<ElementNode>(node).links;
  for (uint32_t i = 0;; ++i) {
    const uint32_t begin = v.begin;
    const uint32_t end = v.end;
    if (end < begin || i >= (end - begin) / 4) return;
    const uint32_t child = core::GuestRef<be<uint32_t>>(begin + 4 * i);
    if (child != 0) f(child);
  }
}

// The children whose target is set: a kind-10 child whose list box could not be made has none.
template <typename F>
void ElementNodeForEachChildTarget(uint32_t node, F f) {
  ElementNodeForEachChild(node, [&](uint32_t child) {
    const uint32_t target = core::GuestRef<ElementChildLink>(child).target;
    if (target != 0) f(child, target);
  });
}

}  // namespace tarn::ui
