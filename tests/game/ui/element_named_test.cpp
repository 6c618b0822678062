// Named references: made empty with handler-table entry 0, unresolved, and torn down to the
// scripted base with their name holder (and its heap text) given back.
#include "game/ui/element_named.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;
using ElementNamedTest = test::ElementTreeTest;

// Two references are made to show that they hold the same handler object. Reference a is checked
// as the constructor left it; b is given a long name and then torn down.
TEST_F(ElementNamedTest, ReferencesStartEmptyAndShareHandlerEntryZero) {
  // Both calls must come before the constructor, which takes its class table from the one and its
  // handler, entry 0, from the other.
  ElementNamedTablesStaticInit();
  ElementObjectRegistryCreate();
  const uint32_t a = ElementNamedCtor(MallocThunk(sizeof(ElementNamed)));
  const uint32_t b = ElementNamedCtor(MallocThunk(sizeof(ElementNamed)));
  const ElementNamed& n = GuestRef<ElementNamed>(a);
  EXPECT_EQ(n.class_table, g_element_named_table.address());
  EXPECT_EQ(n.target, 0u) << "unresolved";
  EXPECT_EQ(n.owner, 0u);
  EXPECT_EQ(n.handler, ElementObjectRegistryAt(*g_element_object_registry, 0));
  EXPECT_EQ(GuestRef<ElementNamed>(b).handler, n.handler);
  EXPECT_NE(ElementObjectRegistryAt(*g_element_object_registry, 0), ElementObjectRegistryAt(*g_element_object_registry, 1));
  ASSERT_NE(n.name, 0u);
  const ElementNameHolder& h = GuestRef<ElementNameHolder>(n.name);
  EXPECT_EQ(h.text.length, 0u);
  EXPECT_EQ(h.text.capacity, kNarrowStringInPlaceCapacity);
  EXPECT_EQ(h.text.text[0], 0);
  EXPECT_EQ(h.key, 0u);
  EXPECT_EQ(ElementCallSlot<uint32_t>(n.handler, kHandlerSlotStartFlag), 1u);

  // A long name lives in heap text that the destructor gives back before the holder.
  ElementNameHolder& long_name = GuestRef<ElementNameHolder>(GuestRef<ElementNamed>(b).name);
  // 32 bytes hold 31 characters and the closing zero, which is why the capacity is set to 31
  // below. A capacity above the in-place one marks the text as living on the heap, so pointer,
  // capacity and length are all set to agree.
  const uint32_t text = orvix::console::GuestOperatorNew(32);
  GuestRef<be<uint32_t>>(GuestRef<ElementNamed>(b).name + 4) = text;
  long_name.text.capacity = 31;
  long_name.text.length = 20;
  // Slot 0 is the deleting destructor, and bit 0 of its flags asks for the memory to be freed as
  // well. With flags 0 the fields of b can still be read afterwards, and b has to be freed by
  // hand.
  EXPECT_EQ(ElementCallSlot<uint32_t>(b, 0, uint32_t{0}), b) << "flags 0: destroyed, not freed";
  EXPECT_EQ(GuestRef<ElementNamed>(b).name, 0u);
  EXPECT_EQ(GuestRef<ElementNamed>(b).class_table, g_scripted_object_base_table.address());
  EXPECT_EQ(GuestRef<ElementNamed>(b).handler, n.handler) << "the handler is not owned";
  orvix::console::GuestOperatorDelete(b);
  // Flag 1 frees the memory too, so n, which refers to a, must not be read after this.
  ElementNamedDelete(a, 1);
}

// The state block is the holder's pair: a float clock at offset 0 and a running byte at offset 4.
// While the byte is set the clock moves by the last argument, 1.0 + 0.5 = 1.5; the 5.0 before it
// has no part in the result. This handler is given 0 in place of a node.
TEST_F(ElementNamedTest, TheHandlerAdvancesTheHoldersClockWhileItRuns) {
  ElementObjectRegistryCreate();
  const uint32_t handler = ElementObjectRegistryAt(*g_element_object_registry, 0);
  const uint32_t state = MallocThunk(8);
  GuestRef<be<float>>(state) = 1.0f;
  GuestRef<uint8_t>(state + 4) = 0;
  ElementCallSlot(handler, kHandlerSlotAdvance, state, state + 4, uint32_t{0}, 5.0f, 0.5f);
  EXPECT_EQ(float(GuestRef<be<float>>(state)), 1.0f);
  GuestRef<uint8_t>(state + 4) = 1;
  ElementCallSlot(handler, kHandlerSlotAdvance, state, state + 4, uint32_t{0}, 5.0f, 0.5f);
  EXPECT_EQ(float(GuestRef<be<float>>(state)), 1.5f);
  orvix::console::GuestOperatorDelete(state);
}

// The node-state operations, called through a context as a holder would: the holder's flag and
// scalar go into the node; the sync runs the node's own update and hands back what it reached.
TEST_F(ElementNamedTest, TheContextsSetANodesStateFromAHolderAndSyncItBack) {
  ElementNodeTablesStaticInit();
  ElementObjectRegistryCreate();
  // Entry 1 is the context that works on a node, unlike entry 0, which advances the holder's own
  // clock.
  const uint32_t handler = ElementObjectRegistryAt(*g_element_object_registry, 1);
  const uint32_t node = ElementNodeCtor(MallocThunk(sizeof(ElementNode)));
  // This reference and the lambda below look at the live node, so each check sees what the call
  // before it did.
  const ElementNode& n = GuestRef<ElementNode>(node);
  const auto running = [&] { return (n.flags & ElementNodeFlags::kRunning) != 0; };

  ElementCallSlot(handler, kHandlerSlotSetVisible, node, uint32_t{1});
  EXPECT_TRUE(running());
  ElementCallSlot(handler, kHandlerSlotSetScalar, node, 2.5f);
  EXPECT_EQ(float(n.clock), 2.5f);

  const uint32_t state = MallocThunk(8);  // scalar, flag
  // No expected value is -1, so finding 4.0 here afterwards proves that the call wrote it back.
  GuestRef<be<float>>(state) = -1.0f;
  GuestRef<uint8_t>(state + 4) = 0;
  ElementCallSlot(handler, kHandlerSlotApply, state, state + 4, node, 4.0f);
  EXPECT_FALSE(running()) << "the flag comes from the holder";
  EXPECT_EQ(float(n.clock), 4.0f);
  EXPECT_EQ(float(GuestRef<be<float>>(state)), 4.0f) << "the applied scalar is handed back";

  struct Case {
    uint8_t flag;
    float scalar, elapsed, reached;
  };
  // The sync puts the holder's flag and scalar into the node, advances the node by the elapsed
  // time and copies both back. 1.0 with 0.5 elapsed reaches 1.5 when the flag is set and stays 1.0
  // when it is clear. The 9.0 passed before the elapsed time does not enter the result.
  for (const Case c : {Case{1, 1.0f, 0.5f, 1.5f}, Case{0, 1.0f, 0.5f, 1.0f}, Case{1, 3.0f, 0.0f, 3.0f}}) {
    GuestRef<be<float>>(state) = c.scalar;
    GuestRef<uint8_t>(state + 4) = c.flag;
    ElementCallSlot(handler, kHandlerSlotSync, state, state + 4, node, 9.0f, c.elapsed);
    EXPECT_EQ(float(n.clock), c.reached) << int(c.flag) << " " << c.elapsed;
    EXPECT_EQ(float(GuestRef<be<float>>(state)), c.reached) << "the node's scalar back in the holder";
    EXPECT_EQ(GuestRef<uint8_t>(state + 4), c.flag) << "and its running flag";
    EXPECT_EQ(running(), c.flag != 0);
  }

  // Flag 1 destroys the node and frees it, so n and running() must not be used from here on.
  ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
  orvix::console::GuestOperatorDelete(state);
}

// The contexts' class tables lie side by side in one array, so entry i has its table i table sizes
// after the first. Of the indices tried past the end, 0x40000000 would wrap to offset 0 when
// multiplied by 4 in 32 bits, so the limit has to be applied to the index and not to the offset.
TEST_F(ElementNamedTest, TheRegistryHoldsThreeContextsOfTheirOwnClassesAndNoMore) {
  ElementObjectRegistryCreate();
  const uint32_t registry = *g_element_object_registry;
  ASSERT_NE(registry, 0u);
  uint32_t contexts[kElementHandlerCount];
  for (uint32_t i = 0; i < kElementHandlerCount; ++i) {
    contexts[i] = ElementObjectRegistryAt(registry, i);
    ASSERT_NE(contexts[i], 0u) << i;
    EXPECT_EQ(GuestRef<ElementBindingContext>(contexts[i]).class_table,
              g_element_binding_context_tables.address() + i * uint32_t(sizeof(ElementClassTable)));
  }
  EXPECT_TRUE(contexts[0] != contexts[1] && contexts[1] != contexts[2] && contexts[0] != contexts[2]);
  // Indices come from interface files: one past the table has no context.
  for (const uint32_t index : {3u, 0x40000000u, 0xFFFFFFFFu}) EXPECT_EQ(ElementObjectRegistryAt(registry, index), 0u);
  EXPECT_EQ(ElementObjectRegistryAt(0, 0), 0u) << "no registry: no context";

  // Bindings given the same index share one context; an index past the table leaves none behind.
  const uint32_t a = MallocThunk(8), b = MallocThunk(8);
  // The context's address goes into the binding's second word, at offset 4, which is why the
  // blocks are 8 bytes long.
  ElementRegister(a, 2);
  ElementRegister(b, 2);
  EXPECT_EQ(GuestRef<be<uint32_t>>(a + 4), contexts[2]);
  EXPECT_EQ(GuestRef<be<uint32_t>>(b + 4), contexts[2]);
  // b already holds a context, so the 0 read afterwards shows that a bad index overwrites the old
  // pointer instead of leaving it.
  ElementRegister(b, 7);
  EXPECT_EQ(GuestRef<be<uint32_t>>(b + 4), 0u);

  // Destroying the registry also clears the global, and the second call then finds nothing to
  // destroy. The local registry keeps the old address, so the checks read the global again.
  ElementObjectRegistryDestroy();
  EXPECT_EQ(*g_element_object_registry, 0u);
  ElementObjectRegistryDestroy();  // a second destroy does nothing
  EXPECT_EQ(*g_element_object_registry, 0u);
  orvix::console::GuestOperatorDelete(a);
  orvix::console::GuestOperatorDelete(b);
}

}  // namespace
}  // namespace tarn::ui
