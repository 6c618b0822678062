// The node classes derived from the plain node, and their creation by node type for the loaders.
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_container.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_word_vector.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

// Constructors below store only the addresses of these tables, so ElementNodeTypeTablesStaticInit
// has to fill the tables before any call goes through a node's slots.
bridge::PlacedGuestGlobal<ElementClassTable> g_element_container_table{"ui.element_container_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_step_node_table{"ui.element_step_node_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_step_node_b_table{"ui.element_step_node_b_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_pair_node_table{"ui.element_pair_node_table"};

namespace {

// Bit 0 of a deleting destructor's flags: with flags 1 the object's own storage is freed too,
// while with flags 0 the object is only torn down and its storage stays with the caller.
constexpr uint32_t kFreeFlag = 0x1;

}  // namespace

uint32_t ElementContainerType(uint32_t) { return kNodeTypeContainer; }
TARN_GUEST_FUNCTION(ElementContainerType);
uint32_t ElementStepNodeType(uint32_t) { return kNodeTypeStepTable; }
TARN_GUEST_FUNCTION(ElementStepNodeType);
uint32_t ElementStepNodeBType(uint32_t) { return kNodeTypeStepTableB; }
TARN_GUEST_FUNCTION(ElementStepNodeBType);
uint32_t ElementPairNodeType(uint32_t) { return kNodeTypePair16; }
TARN_GUEST_FUNCTION(ElementPairNodeType);

uint32_t ElementContainerCtor(uint32_t container) {
  ElementNodeCtor(container);
  ElementContainer& c = GuestRef<ElementContainer>(container);
  // Stored after the node's construction, so that the container's own table is the one that
  // remains.
  c.node.class_table = g_element_container_table.address();
  c.current = 0;
  c.held = 0;
  c.word_a = 0;
  c.held_word = 0;
  c.handler_allocator = 0;
  c.handlers = ElementPtrVector{};
  c.layer_allocator = 0;
  c.layers = ElementPtrVector{};
  return container;
}

// The layers' storage goes (the layer nodes stay), the handlers are released, then the node's
// destruction takes the children.
uint32_t ElementContainerDeletingDtor(uint32_t container, uint32_t flags) {
  // Only the array of layer pointers is owned here. The container has no claim on the layers
  // themselves, so whoever made them must still destroy them.
  const uint32_t layers = GuestRef<ElementContainer>(container).layers.begin;
  if (layers != 0) orvix::console::GuestOperatorDelete(layers);
  // Emptied at once, so that nothing run by the later steps can find the freed array through the
  // container.
  GuestRef<ElementContainer>(container).layers = ElementPtrVector{};
  ElementRefVectorRelease(container + uint32_t(offsetof(ElementContainer, handlers)));
  ElementNodeDtor(container);
  // The object goes last, because the steps above still read its fields. The returned address must
  // then not be dereferenced when bit 0 was set.
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(container);
  return container;
}
TARN_GUEST_FUNCTION(ElementContainerDeletingDtor);

void ElementContainerPushLayer(uint32_t container, uint32_t layer, uint32_t playing) {
  // The layer is rewound and its running bit set before room is sought, so a layer that cannot be
  // pushed has still been changed.
  ElementNodeSetScalar(layer, kElementNodeDefaultClock, 1);
  ElementNodeSetFlag7(layer, playing != 0 ? 1 : 0);
  const uint32_t vector = container + uint32_t(offsetof(ElementContainer, layers));
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  // The entry count from the two pointers: begin 0x1000 and end 0x100C give 3, so room for 4 is
  // asked for below. A vector without storage, or with its end before its begin, counts as empty.
  const uint32_t count = v.begin != 0 && v.end >= v.begin ? (v.end - v.begin) / 4 : 0;
  if (!ElementVectorGrow(vector, 4, kElementVectorMaxCount, count + 1)) return;
  ElementPtrVector& grown = GuestRef<ElementPtrVector>(vector);
  // The end is read after the growth, since growing may give the vector new storage.
  GuestRef<be<uint32_t>>(grown.end) = layer;
  grown.end = grown.end + 4u;
}

bool ElementContainerPushHandler(uint32_t container, uint32_t handler) {
  return ElementRefVectorPush(container + uint32_t(offsetof(ElementContainer, handlers)), handler);
}

// Clearing suits a container that lives on and may get handlers again; the destructor uses
// ElementRefVectorRelease instead.
void ElementContainerRemoveHandlers(uint32_t container) {
  ElementRefVectorClear(container + uint32_t(offsetof(ElementContainer, handlers)));
}

// The step-table nodes free their table, then run the node's destruction.
uint32_t ElementStepNodeDeletingDtor(uint32_t node, uint32_t flags) {
  ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
  if (n.table_begin != 0u) orvix::console::GuestOperatorDelete(n.table_begin);
  n.table_begin = 0;
  n.table_end = 0;
  n.table_storage_end = 0;
  ElementNodeDtor(node);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(node);
  return node;
}
TARN_GUEST_FUNCTION(ElementStepNodeDeletingDtor);

void ElementOffsetNodeDraw(uint32_t node) {
  // Without a drawing state the children are not visited either.
  const uint32_t state = *g_element_draw_state;
  if (state == 0) return;
  bridge::GuestStackFrame frame;
  // Two records are needed: own carries just this node's offset, and record receives the
  // combination with the enclosing one. They live on the guest stack because the calls below take
  // guest addresses.
  const uint32_t record = frame.Local<ElementPartOrigin>().address();
  const uint32_t own = frame.Local<ElementPartOrigin>().address();
  ElementPartOriginCtor(record);
  ElementPartOriginCtor(own);
  GuestRef<ElementPartOrigin>(own).origin =
      ElementPoint16{GuestRef<ElementNodePair16>(node).first, GuestRef<ElementNodePair16>(node).second};
  // The node's offset on top of the enclosing one, for the children only.
  ElementStackApplyTop(state, record, own);
  // With an enclosing origin of (10, 20) and a node offset of (5, -3), the children draw from (15,
  // 17). An offset node among them builds on that in turn.
  ElementSmallArrayAppend(state, record);
  ElementNodeUpdateChildren(node);
  // Pairs with the append above; without it, the node's siblings drawn afterwards would be shifted
  // as well.
  ElementDrawStatePopRecord(state);
}
TARN_GUEST_FUNCTION(ElementOffsetNodeDraw);

void ElementNodeTypeTablesStaticInit() {
  // The plain node's table must be complete first, because the loop below copies it whole.
  ElementNodeTablesStaticInit();
  const struct {
    bridge::PlacedGuestGlobal<ElementClassTable>& table;
    uint32_t type;
    uint32_t destructor;
    uint32_t accept;
  } classes[] = {
      {g_element_container_table, TARN_GUEST_ADDRESS(ElementContainerType), TARN_GUEST_ADDRESS(ElementContainerDeletingDtor),
       TARN_GUEST_ADDRESS(ElementAcceptVisitorC)},
      {g_element_step_node_table, TARN_GUEST_ADDRESS(ElementStepNodeType), TARN_GUEST_ADDRESS(ElementStepNodeDeletingDtor),
       TARN_GUEST_ADDRESS(ElementAcceptVisitorA)},
      {g_element_step_node_b_table, TARN_GUEST_ADDRESS(ElementStepNodeBType), TARN_GUEST_ADDRESS(ElementStepNodeDeletingDtor),
       TARN_GUEST_ADDRESS(ElementAcceptVisitorB)},
      {g_element_pair_node_table, TARN_GUEST_ADDRESS(ElementPairNodeType), TARN_GUEST_ADDRESS(ElementNodeDeletingDtor),
       TARN_GUEST_ADDRESS(ElementAcceptVisitorD)},
  };
  // Each class starts as a copy of the plain node's table and then replaces its type, destructor
  // and accept slots. The pair node keeps the plain destructor, as its two offsets own nothing.
  for (const auto& c : classes) {
    *c.table = *g_element_node_table;
    c.table->slots[kNodeSlotType] = c.type;
    c.table->slots[kNodeSlotDelete] = c.destructor;
    c.table->slots[kClassSlotAccept] = c.accept;
  }
  // These two replacements have to follow the loop, whose table copy would overwrite them.
  g_element_container_table->slots[kNodeSlotUpdate] = TARN_GUEST_ADDRESS(ElementContainerUpdate);
  g_element_pair_node_table->slots[kNodeSlotDraw] = TARN_GUEST_ADDRESS(ElementOffsetNodeDraw);
}
TARN_GUEST_FUNCTION(ElementNodeTypeTablesStaticInit);

namespace {
// Runs once for type 2 and twice for type 3, which gives tables of 5 and 10 entries when every
// append finds room.
void AppendStepDefaults(uint32_t node) {
  // The vector routine gets the address of the first pointer, at offset 40, and not that of the
  // word at 36 before it.
  const uint32_t table = node + uint32_t(offsetof(ElementSteppedNode, table_begin));
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Local<be<uint32_t>>().address();
  for (uint32_t step : kStepNodeDefaults) {
    GuestRef<be<uint32_t>>(word) = step;
    StdVectorPushBack32B(table, word);
  }
}
}  // namespace

uint32_t ElementNodeType2Ctor(uint32_t node) {
  ElementNodeCtor(node);
  ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
  n.node.class_table = g_element_step_node_table.address();
  n.words36 = 0;
  // The three pointers must be null before the first append, which takes them as the vector's
  // present state.
  n.table_begin = 0;
  n.table_end = 0;
  n.table_storage_end = 0;
  AppendStepDefaults(node);
  return node;
}

uint32_t ElementNodeCreateByType(uint32_t type) {
  // Indexed by node type, so the order must follow ElementNodeTypeNumber. Types 2 and 3 share one
  // layout and differ only in table length and class.
  static constexpr uint32_t kSizes[] = {sizeof(ElementContainer), sizeof(ElementNode), sizeof(ElementSteppedNode),
                                        sizeof(ElementSteppedNode), sizeof(ElementNodePair16)};
  // The type is unsigned, so a -1 from a caller arrives as 0xFFFFFFFF and is refused here as well.
  if (type >= std::size(kSizes)) return 0;
  const uint32_t node = MallocThunk(kSizes[type]);
  if (node == 0) return 0;
  // Cleared ahead of the constructors, so that they do not start from whatever the new storage
  // held.
  GuestRef<ElementNode>(node).flags = 0;
  // Returns early because the container's constructor runs the node's construction itself.
  if (type == kNodeTypeContainer) return ElementContainerCtor(node);
  if (type != kNodeTypeStepTable) ElementNodeCtor(node);
  switch (type) {
    case kNodeTypeStepTable: ElementNodeType2Ctor(node); break;
    case kNodeTypeStepTableB:
      ElementNodeType2Ctor(node);
      // Has to follow ElementNodeType2Ctor, which stores type 2's table; otherwise the node would
      // answer type 2.
      GuestRef<ElementNode>(node).class_table = g_element_step_node_b_table.address();
      AppendStepDefaults(node);
      break;
    case kNodeTypePair16:
      GuestRef<ElementNodePair16>(node).first = 0;
      GuestRef<ElementNodePair16>(node).second = 0;
      GuestRef<ElementNode>(node).class_table = g_element_pair_node_table.address();
      break;
    default: break;
  }
  return node;
}

}  // namespace tarn::ui
