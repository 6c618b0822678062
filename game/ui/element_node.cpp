/*
 * Runs a timeline node: a clock, a running and an active flag, and a growing array of child links
 * that the node owns. Changes to the clock or the running flag are passed down to the children at
 * once, and each update moves the node's clock first and then advances the children from the new
 * value. Drawing goes the same way but stops at an inactive node. A stepped node's table turns a
 * step number into a clock value, which then takes the ordinary route for setting the clock.
 * Rectangle helpers merge the targets' bounds and test points.
 */
#include "game/ui/element_binary_records.h"
#include "game/ui/element_node.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/math/float_util.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_node_table{"ui.element_node_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;
constexpr uint32_t kChildDestroyFlags = 1;

ElementNode& Node(uint32_t node) { return GuestRef<ElementNode>(node); }
ElementRect16& Rect(uint32_t rect) { return GuestRef<ElementRect16>(rect); }

// Entries are 4-byte guest addresses, so 24 bytes of storage hold 6. An end below the beginning
// counts as no room rather than wrapping to a huge number.
uint32_t Capacity(const ElementPtrVector& v) {
  return v.storage_end >= v.begin ? (v.storage_end - v.begin) / 4 : 0;
}
uint32_t Size(const ElementPtrVector& v) { return v.end >= v.begin ? (v.end - v.begin) / 4 : 0; }

// Moves the children into new storage of capacity entries; false (unchanged) without room.
bool Regrow(uint32_t node, uint32_t capacity) {
  if (capacity > kElementVectorMaxCount) {
    ElementRaiseError();
    return false;
  }
  const uint32_t storage = MallocThunk(capacity * 4);
  if (storage == 0) return false;
  ElementPtrVector& v = Node(node).links;
  const uint32_t size = Size(v);
  // Copies before the old block is freed, and touches the vector only once the new block is in
  // hand, so a failure leaves the children as they were.
  if (size != 0) orvix::console::GuestMemmove(storage, v.begin, size * 4);
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  v.begin = storage;
  v.end = storage + size * 4;
  v.storage_end = storage + capacity * 4;
  return true;
}

}  // namespace

// The links must be emptied before the clock is set, because setting it walks the children.
uint32_t ElementNodeCtor(uint32_t node) {
  ElementNode& n = Node(node);
  n.class_table = g_element_node_table.address();
  n.links = ElementPtrVector{};
  n.word20 = 0;
  n.step_length = kElementNodeDefaultStepLength;
  // Sets just these two bits; the rest of the byte keeps what the memory held.
  n.flags |= ElementNodeFlags::kRunning | ElementNodeFlags::kActive;
  ElementNodeSetScalar(node, kElementNodeDefaultClock, 1);
  return node;
}

// Puts this class's table back first, so that calls on the node during teardown no longer reach a
// derived class. The links are deleted through their own slot while the array still exists, and
// only then is the array freed.
void ElementNodeDtor(uint32_t node) {
  Node(node).class_table = g_element_node_table.address();
  ElementNodeForEachChild(node, [](uint32_t child) { ElementCallSlot(child, kLinkSlotDelete, kChildDestroyFlags); });
  ElementPtrVector& v = Node(node).links;
  v.end = v.begin;
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  v = ElementPtrVector{};
  ElementBaseInit(node);
}

uint32_t ElementNodeDeletingDtor(uint32_t node, uint32_t flags) {
  ElementNodeDtor(node);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(node);
  return node;
}
TARN_GUEST_FUNCTION(ElementNodeDeletingDtor);

uint32_t ElementNodeType(uint32_t) { return kNodeTypePlain; }
TARN_GUEST_FUNCTION(ElementNodeType);

void ElementNodeTablesStaticInit() {
  g_element_node_table->slots[kNodeSlotDelete] = TARN_GUEST_ADDRESS(ElementNodeDeletingDtor);
  g_element_node_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptVisitorF);
  g_element_node_table->slots[kNodeSlotType] = TARN_GUEST_ADDRESS(ElementNodeType);
  g_element_node_table->slots[kNodeSlotUpdate] = TARN_GUEST_ADDRESS(ElementNodeAdvance);
  g_element_node_table->slots[kNodeSlotDraw] = TARN_GUEST_ADDRESS(ElementNodeUpdateChildren);
}
TARN_GUEST_FUNCTION(ElementNodeTablesStaticInit);

// The active state is bit 6 in the node but bit 7 in a child link: value 1 sets 0x40 here and 0x80
// there. Without pass_on the links keep their own state.
void ElementNodeSetFlag6(uint32_t node, uint32_t value, uint32_t pass_on) {
  ElementNode& n = Node(node);
  const uint8_t bit = uint8_t((value & 1) << 6);
  n.flags = uint8_t((n.flags & ~ElementNodeFlags::kActive) | bit);
  if ((pass_on & 0xFF) == 0) return;
  ElementNodeForEachChild(node, [&](uint32_t child) {
    ElementChildLink& c = GuestRef<ElementChildLink>(child);
    c.state = uint8_t((c.state & 0x7F) | ((value & 1) << 7));
  });
}

void ElementNodeSetFlag7(uint32_t node, uint32_t value) {
  ElementNode& n = Node(node);
  // An unchanged flag returns early, so the targets are not called again for a state they already
  // have.
  if (uint8_t(n.flags >> 7) == uint8_t(value)) return;
  n.flags = uint8_t((n.flags & ~ElementNodeFlags::kRunning) | ((value & 1) << 7));
  ElementNodeForEachChildTarget(node, [&](uint32_t, uint32_t target) {
    ElementCallSlot(target, kTargetSlotRunning, value);
  });
}

// The node's clock is written even when it has no children; sync is handed on to each child
// unread.
void ElementNodeSetScalar(uint32_t node, float clock, uint32_t sync) {
  Node(node).clock = clock;
  ElementNodeForEachChildTarget(node, [&](uint32_t child, uint32_t) {
    ElementChildSetClock(child, Node(node).step_length, sync, clock);
  });
}

// A stopped node keeps its clock but still advances its children, which receive the elapsed time
// along with the unmoved clock.
void ElementNodeAdvance(uint32_t node, float elapsed) {
  if (Node(node).flags & ElementNodeFlags::kRunning) Node(node).clock = Node(node).clock + elapsed;
  ElementNodeForEachChildTarget(node, [&](uint32_t child, uint32_t) {
    ElementChildAdvance(child, Node(node).step_length, 1, Node(node).clock, elapsed);
  });
}
TARN_GUEST_FUNCTION(ElementNodeAdvance);

void ElementNodeUpdateChildren(uint32_t node) {
  if ((Node(node).flags & ElementNodeFlags::kActive) == 0) return;
  ElementNodeForEachChildTarget(node, [](uint32_t child, uint32_t) { ElementDraw(child); });
}

TARN_GUEST_FUNCTION(ElementNodeUpdateChildren);

// Scales the clock to steps and rounds to a multiple of the modulus M, up or down by the
// threshold. If M were 10 and the threshold 5, an x of 23 would leave 3 and give 20, while 27
// would leave 7 and give 30.
int32_t ElementNodeStepIndex(uint32_t node) {
  const float x = (Node(node).clock * kElementNodeStepScale) / float(Node(node).step_length.get());
  const float m = kElementNodeStepModulus;
  // The remainder in (0, M] of what repeated subtraction would leave; an infinite x, or one so
  // large that subtracting M leaves it unchanged, would never get there that way.
  float r = x;
  if (std::isfinite(x) && x > m) {
    r = std::fmod(x, m);
    // An exact multiple counts as a full M left over, not zero, to stay in the range (0, M].
    if (r == 0.0f) r = m;
  }
  const float rounded = r >= kElementNodeStepThreshold ? x + (m - r) : x - r;
  return math::TruncateToInt32Saturated(double(rounded));
}

// The result grows from the starting rectangle, so it always covers that one too, and a node
// without targets returns it unchanged.
uint32_t ElementNodeChildBounds(uint32_t node, uint32_t out) {
  Rect(out) = ElementRect16{};
  ElementNodeForEachChildTarget(node, [&](uint32_t, uint32_t target) {
    bridge::GuestStackFrame frame;
    const auto scratch = frame.Local<ElementRect16>();
    *scratch = ElementRect16{};
    TargetBounds(target, scratch.address());
    ElementRect16Union(out, out, scratch.address());
  });
  return out;
}

uint32_t ElementNodeFindChildByKey(uint32_t node, uint32_t key) {
  uint32_t found = 0;
  ElementNodeForEachChild(node, [&](uint32_t child) {
    // The first match is kept; the walk goes on, but later children with the same key are ignored.
    if (found == 0 && GuestRef<ElementChildLink>(child).name_id == key) found = child;
  });
  return found;
}

// Reserves room for count children and never shrinks. Growth is to exactly count, and false means
// the array is unchanged.
bool ElementThunkThisPlus4(uint32_t node, uint32_t count) {
  if (count > kElementVectorMaxCount) {
    ElementRaiseError();
    return false;
  }
  if (count <= Capacity(Node(node).links)) return true;
  return Regrow(node, count);
}

// Appends a child link, which the node then owns and deletes. On false nothing was stored and the
// link stays with the caller.
bool ElementThunkThisPlus4B(uint32_t node, uint32_t child) {
  const ElementPtrVector& v = Node(node).links;
  const uint32_t size = Size(v);
  const uint32_t capacity = Capacity(v);
  // Grows by half, or by one where half rounds to nothing: a full array of 4 goes to 6, one of 1
  // to 2, and an empty one to 1.
  if (size >= capacity && !Regrow(node, std::max(capacity + capacity / 2, size + 1))) return false;
  ElementPtrVector& grown = Node(node).links;
  // Regrow moves the array, so the slot to write is taken from end only now.
  GuestRef<be<uint32_t>>(grown.end) = child;
  grown.end = grown.end + 4;
  return true;
}

// A step equal to the table's size is already refused, and out is then left alone. An entry of 10
// with a step length of 2 gives 20 frames, times the frame duration.
bool ElementNodeTableStepValue(uint32_t node, uint32_t step, float& out) {
  const ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
  const uint32_t size = n.table_end >= n.table_begin ? (n.table_end - n.table_begin) / 4 : 0;
  if (step >= size) return false;
  const int32_t entry = int32_t(GuestRef<be<uint32_t>>(n.table_begin + 4 * step).get());
  // Multiplied as unsigned because signed overflow is undefined in C++; the product wraps to 32
  // bits instead.
  const int32_t frames = int32_t(uint32_t(entry) * uint32_t(n.node.step_length.get()));
  out = float(frames) * kElementFrameDuration;
  return true;
}

void ElementNodeApplyTableStep(uint32_t node, uint32_t index, uint32_t sync, uint8_t start) {
  float value = 0.0f;
  if (!ElementNodeTableStepValue(node, index, value)) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "Element node {:08X}: step {} is past its step table; the step is refused",
                            node, index);
    return;
  }
  // A step the node shows already changes nothing: its children keep their clocks.
  if (value == float(GuestRef<ElementNode>(node).clock)) return;
  // Comes after the equality test, so a step already shown does not start a stopped node either.
  // Starting first lets the targets run before they receive the new clock.
  if (start != 0) ElementNodeSetFlag7(node, 1);
  ElementNodeSetScalar(node, value, sync);
}

void ElementRect16Union(uint32_t out, uint32_t a, uint32_t b) {
  // Both inputs are copied before anything is written, because out may be one of them, as when
  // child bounds are gathered. Spans 4 to 15 and 10 to 20 merge to 4 to 20.
  const ElementRect16 ra = Rect(a);
  const ElementRect16 rb = Rect(b);
  ElementRect16& o = Rect(out);
  o.left = std::min(ra.left.get(), rb.left.get());
  o.right = std::max(ra.right.get(), rb.right.get());
  o.top = std::min(ra.top.get(), rb.top.get());
  o.bottom = std::max(ra.bottom.get(), rb.bottom.get());
}

uint32_t ElementRect16ContainsPoint(uint32_t rect, uint32_t point) {
  const ElementRect16& r = Rect(rect);
  const ElementPoint16& p = GuestRef<ElementPoint16>(point);
  // All four edges belong to the rectangle: with left 0 and right 10, an x of 10 is inside and 11
  // is not.
  return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom ? 1 : 0;
}

}  // namespace tarn::ui
