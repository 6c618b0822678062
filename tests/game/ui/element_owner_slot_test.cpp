// The owner slot (set without release, destroyed once through the owner's class) and the packed
// colour's four channels, lowest byte first.
#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

uint32_t OwnerSlotTestDelete(uint32_t owner, uint32_t flags) {
  tarn::test::TestCallRecord("OwnerDelete", owner, flags);
  // Bit 0 of the flags asks for the storage to be freed too, so an owner deleted with flags 1 must
  // not be freed again by the test.
  if (flags & 1) orvix::console::GuestFree(owner);
  return owner;
}
TARN_GUEST_FUNCTION(OwnerSlotTestDelete);

namespace {

using core::GuestRef;
using tarn::test::TestCall;
using ElementOwnerSlotTest = test::ElementTreeTest;

TEST_F(ElementOwnerSlotTest, DestroyDeletesTheHeldOwnerOnceAndEmptiesTheSlot) {
  const uint32_t table = orvix::console::GuestMalloc(4);
  GuestRef<be<uint32_t>>(table) = TARN_GUEST_ADDRESS(OwnerSlotTestDelete);
  const uint32_t first = orvix::console::GuestMalloc(16);
  const uint32_t second = orvix::console::GuestMalloc(16);
  GuestRef<be<uint32_t>>(first) = table;
  GuestRef<be<uint32_t>>(second) = table;
  ElementOwnerSlotSet(first);
  // Setting only overwrites the slot: first gets no delete call and stays the test's to free,
  // while second is now freed by the destroy.
  ElementOwnerSlotSet(second);
  EXPECT_EQ(*render::g_element_owner, second) << "replaced, not released";
  ElementOwnerSlotDestroy();
  ElementOwnerSlotDestroy();
  // Two destroys give one record, because the first one empties the slot. The last 0 is the
  // argument word the routine does not use.
  EXPECT_EQ(CallsOf("OwnerDelete"), (std::vector<tarn::test::TestCall>{{"OwnerDelete", {second, 1, 0}}}));
  EXPECT_EQ(*render::g_element_owner, 0u);
  ElementOwnerSlotSet(0);
  ElementOwnerSlotDestroy();
  EXPECT_EQ(CallsOf("OwnerDelete").size(), 1u) << "an empty slot deletes nothing";
  orvix::console::GuestFree(first);
  orvix::console::GuestFree(table);
}

TEST_F(ElementOwnerSlotTest, ColoursBecomeFourScaledChannelsLowestByteFirst) {
  const uint32_t out = orvix::console::GuestMalloc(16);
  // The last case gives every byte its own value, so swapped channels show: 0x80402010 has 0x10 as
  // its lowest byte, which becomes channel 0, and 0x80 as its highest, channel 3.
  struct Case { uint32_t colour; float channels[4]; } cases[] = {
      {0x00000000, {0, 0, 0, 0}},
      {0xFF000000, {0, 0, 0, 255}},
      {0x000000FF, {255, 0, 0, 0}},
      {0x80402010, {0x10, 0x20, 0x40, 0x80}},
  };
  for (const Case& c : cases) {
    ElementColorToFloat4(out, c.colour);
    for (uint32_t i = 0; i < 4; ++i) {
      // The comparison is exact: a conversion that rounds differently from byte times scale fails,
      // even in the last bit.
      EXPECT_EQ(float(GuestRef<be<float>>(out + 4 * i)), c.channels[i] * kElementColourByteScale)
          << std::hex << c.colour << " channel " << i;
    }
  }
  orvix::console::GuestFree(out);
}

}  // namespace
}  // namespace tarn::ui
