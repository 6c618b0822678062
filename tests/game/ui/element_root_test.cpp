// The framework's root record of the game's factories: made, read and destroyed through its slot,
// the reader and stream factories deleted through their classes and the other two only freed,
// null factories passed over.
#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_root.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// Stands in slot 0 of the test's class table. It records the call before the free, and frees only
// when bit 0 of flags is set, so a call with flags 0 would leave the block allocated.
uint32_t RootTestDelete(uint32_t object, uint32_t flags) {
  tarn::test::TestCallRecord("RootTestDelete", object, flags);
  if (flags & 1) orvix::console::GuestFree(object);
  return object;
}
TARN_GUEST_FUNCTION(RootTestDelete);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

class ElementRootTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    OwnerServiceTablesStaticInit();
    // Four bytes a slot, zeroed so that slot 0 is the single entry filled in; a factory reached
    // through another slot would find a null function.
    table_ = orvix::console::GuestMalloc(4 * kElementClassSlotCount);
    orvix::console::GuestMemset(table_, 0, 4 * kElementClassSlotCount);
    GuestRef<ElementClassTable>(table_).slots[0] = TARN_GUEST_ADDRESS(RootTestDelete);
    *g_element_root_slot = 0u;
  }
  void TearDown() override {
    // The objects keep this table's address in their first word, so a test must have destroyed its
    // root record before the table goes.
    orvix::console::GuestFree(table_);
    ElementTreeTest::TearDown();
  }
  uint32_t Object() {
    const uint32_t o = orvix::console::GuestMalloc(8);
    GuestRef<be<uint32_t>>(o) = table_;
    return o;
  }
  uint32_t table_ = 0;
};

TEST_F(ElementRootTest, TheRecordOwnsItsFactoriesAndGoesWithItsSlot) {
  EXPECT_EQ(ElementTreeGetRoot(), 0u) << "no owner yet";
  const uint32_t target = Object(), reader = Object(), action = Object(), stream = Object();
  ElementRootCreate(target, reader, action, stream);
  const uint32_t root = ElementTreeGetRoot();
  ASSERT_NE(root, 0u);
  const ElementRootServices& r = GuestRef<ElementRootServices>(root);
  EXPECT_EQ(r.target_factory, target);
  EXPECT_EQ(r.reader_factory, reader);
  EXPECT_EQ(r.action_factory, action);
  EXPECT_EQ(r.stream_factory, stream);
  // Drops what was logged while the record was made, so the list compared below holds the
  // destroy's calls alone.
  calls_.clear();
  ElementRootDestroy();
  EXPECT_EQ(ElementTreeGetRoot(), 0u);
  // The order counts as well: reader first, then stream, both with flags 1. The trailing 0 is the
  // third logged word, which the two-argument call leaves unused.
  EXPECT_EQ(CallsOf("RootTestDelete"), (std::vector<tarn::test::TestCall>{{"RootTestDelete", {reader, 1, 0}},
                                                                   {"RootTestDelete", {stream, 1, 0}}}))
      << "the target and action factories are freed without their classes";
  // With the slot already empty a second destroy must change nothing.
  ElementRootDestroy();
  EXPECT_EQ(ElementTreeGetRoot(), 0u);
  // Null reader and stream factories are passed over.
  calls_.clear();
  // Target and action are still real objects here, so an empty log also shows again that those two
  // are released without slot 0.
  ElementRootCreate(Object(), 0, Object(), 0);
  ElementRootDestroy();
  EXPECT_TRUE(CallsOf("RootTestDelete").empty());
  // Called twice because a repeated teardown must be harmless and leave the slot reading 0.
  ElementGlobalSlotBTeardown();
  ElementGlobalSlotBTeardown();
  EXPECT_EQ(ElementGlobalSlotBGet(), 0u);
}

}  // namespace
}  // namespace tarn::ui
