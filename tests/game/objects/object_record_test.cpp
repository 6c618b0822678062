// The fresh object record, the reference slot, the frame arena's handles and the state flags'
// side effects on the bounds manager.
#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_components.h"
#include "game/objects/object_services.h"
#include "game/render/render_frame_arena.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using State = ObjectStateBits;

// Keeps a step log installed while a test runs, and clears the arena and bounds manager globals
// afterwards, since some tests point them at memory of their own.
class ObjectRecordTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    test::GameObjectTest::SetUp();
    // A failed ASSERT in the base setup returns from that function only, so without this check the
    // setup would go on after the failure.
    if (HasFatalFailure()) return;
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log holds a pointer to calls_, a member of this fixture, so it is uninstalled before the
    // fixture goes away.
    core::StepOrderLogInstall(nullptr);
    *render::g_render_frame_arena = 0;
    *g_bounds_manager = 0;
    test::GameObjectTest::TearDown();
  }
  size_t CallsOf(std::string_view routine) const {
    size_t n = 0;
    // Each comparison adds 0 or 1, so the sum is the number of logged steps with exactly this
    // name.
    for (const auto& c : calls_) n += c.step == routine;
    return n;
  }
  std::vector<core::StepOrderEntry> calls_;
};

TEST_F(ObjectRecordTest, AFreshRecordHoldsItsCreationValues) {
  *g_object_serial = 0xFE;
  // The serial was set to 0xFE, so three records in a row get 0xFE, 0xFF and 0, and the wrap of
  // the byte is seen.
  const uint32_t object = AllocObjectRecord();
  ASSERT_NE(object, 0u);
  const GameObject& o = Object(object);
  EXPECT_EQ(o.count, 0u);
  // A new object starts with the unbounded flag set. Clearing it is a real change of state, and
  // the bounds manager test below relies on that.
  EXPECT_EQ(o.state, State::kUnbounded);
  EXPECT_EQ(o.type, 0u);
  EXPECT_EQ(o.flags8, 0u);
  EXPECT_EQ(o.byte9, 0x33u);
  EXPECT_EQ(o.flags11, 0u);
  for (uint32_t slot : {uint32_t(o.record8), uint32_t(o.transform), uint32_t(o.render), uint32_t(o.owner),
                        uint32_t(o.physics), uint32_t(o.anim), uint32_t(o.ext), uint32_t(o.bounds)})
    EXPECT_EQ(slot, 0u);
  // Empty is not zero for every field: this handle and the two indices below start with all bits
  // set.
  EXPECT_EQ(o.arena_handle, 0xFFFFFFFFu);
  EXPECT_EQ(o.kind, 0u);
  EXPECT_EQ(o.serial, 0xFEu);
  EXPECT_EQ(o.byte51, 0u);
  EXPECT_EQ(o.activity_index, 0xFFFFu);
  EXPECT_EQ(o.view_index, 0xFFFFu);
  EXPECT_EQ(o.box_written, 0x80000000u);
  // The serial byte counts on and wraps.
  EXPECT_EQ(Object(AllocObjectRecord()).serial, 0xFFu);
  EXPECT_EQ(Object(AllocObjectRecord()).serial, 0u);
  // The global holds the serial for the next record, so after 0 was handed out it reads 1.
  EXPECT_EQ(*g_object_serial, 1u);
}

TEST_F(ObjectRecordTest, TheSerialRepeatsAfter256Records) {
  *g_object_serial = 7;
  const uint32_t first = AllocObjectRecord();
  // With the record before the loop and the one after it, this makes 257 records. The last gets
  // serial 7 again, so equal serials do not prove that two references mean the same object.
  for (int i = 0; i < 255; ++i) ASSERT_NE(AllocObjectRecord(), 0u);
  EXPECT_EQ(Object(AllocObjectRecord()).serial, Object(first).serial);
}

TEST_F(ObjectRecordTest, DestroyingASlotGivesBackItsCount) {
  const uint32_t empty = RefSlotCreate();
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(At<RefSlot>(empty).selected, 0u);
  EXPECT_EQ(At<RefSlot>(empty).held, 0u);
  RefSlotDestroy(empty);  // an empty slot releases nothing

  const uint32_t slot = RefSlotCreate();
  const uint32_t record = NewZeroed(16);
  const uint32_t shared = NewZeroed(16);
  // The record gets its first holder here and loses it again two assignments later, when the slot
  // moves on to the shared one.
  RefSlotAssign(slot, record);
  // A second slot that is not destroyed in this test keeps one count on the shared record, so
  // destroying the first slot takes the count from 2 to 1 and not to 0.
  RefSlotAssign(RefSlotCreate(), shared);
  RefSlotAssign(slot, shared);  // record goes back to 0 holders, shared has two
  ASSERT_EQ(At<orvix::be<uint16_t>>(shared), 2u);
  RefSlotDestroy(slot);
  EXPECT_EQ(At<orvix::be<uint16_t>>(shared), 1u);
}

TEST_F(ObjectRecordTest, ArenaHandlesResolveFourBytesIntoTheirBlock) {
  const uint32_t arena = NewZeroed(sizeof(render::FrameArena));
  render::FrameArena& a = At<render::FrameArena>(arena);
  // No memory is allocated for this page. The test compares resolved addresses as numbers and
  // never reads through them.
  a.page = 0x40000000;
  a.generation = 0x00300000;
  EXPECT_EQ(ArenaHandleResolve(0, 0x00300010), 0u) << "no arena";
  *render::g_render_frame_arena = arena;
  // A handle is a generation above a 20-bit offset: 0x00300010 has offset 0x10, and four more
  // bytes give page + 0x14. Offset 0xFFFFC plus 4 is 0x100000, the end of the page, and still
  // resolves; 0xFFFFD goes one byte beyond and gives 0. A wrong generation logs a break but does
  // not stop the result.
  struct Case {
    const char* name;
    uint32_t handle;
    uint32_t address;
    size_t breaks;
  } cases[] = {
      {"current", 0x00300010, 0x40000014, 0},
      {"bit 31 is not examined", 0x80300010, 0x40000014, 0},
      {"stale, resolved all the same", 0x00400010, 0x40000014, 1},
      {"the last word of the page", 0x003FFFFC, 0x40100000, 0},
      {"a block past the page", 0x003FFFFD, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::test::LogCapture log;
    EXPECT_EQ(ArenaHandleResolve(0x1234, c.handle), c.address);
    EXPECT_EQ(log.Count("GuestDebugBreak"), c.breaks);
  }
}

TEST_F(ObjectRecordTest, StateFlagRulesWithAPartsObject) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t type;
    uint16_t old;
    uint16_t stored;
  } cases[] = {
      {"hidden with a parts object", State::kHidden, Bits::kPartsObject | Bits::kExtension, 0, State::kHidden},
      {"shown with a parts object clears hidden", State::kKeepShown, Bits::kPartsObject | Bits::kExtension,
       State::kHidden, State::kKeepShown},
      {"refused with an extension alone", State::kHidden, Bits::kExtension, 0, 0},
      {"no list reset with a light", State::kListReset, Bits::kLoadedRecord, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(0);
    // Type and state are written straight into the record, so just the bits named by the case are
    // present. The parts block that goes with the parts bit is supplied by hand below.
    Object(object).type = c.type;
    Object(object).state = c.old;
    if (c.type & Bits::kPartsObject) Extension(object).parts = NewZeroed(256);
    SetObjectFlags(object, c.flags);
    EXPECT_EQ(Object(object).state, c.stored);
  }
}

// Entering and leaving the manager hangs on a change of the unbounded bit, not on its value, so
// setting the same flags twice must not file the object twice.
TEST_F(ObjectRecordTest, ClearingTheUnboundedBitFilesTheObjectInTheBoundsManager) {
  ASSERT_NE(BoundsManagerCreate(1.5f), 0u);
  const uint32_t manager = *g_bounds_manager;
  const uint32_t object = AllocObjectRecord();
  // The object is made ready before its flags change: a placement, a bounds box with its record,
  // and the eligible flag. The flags come last because that call does the insertion.
  GameObjectApplyTypeWord(object, Bits::kPlaced);
  Object(object).type = Object(object).type | Bits::kBoundsBox | Bits::kRenderObject;
  SetBounds(object, kBoundsBoxBytes);
  Object(object).flags8 = ObjectFlagBits::kBoundsEligible;
  // A reference into guest memory, so the checks below see the manager as it is after each call.
  const auto& m = At<BoundsManager>(manager);
  // The fresh record has the unbounded flag set, so passing 0 clears it and triggers the
  // insertion.
  SetObjectFlags(object, 0);
  ASSERT_EQ(m.object_slots, 1u) << "inserted once";
  SetObjectFlags(object, 0);
  EXPECT_EQ(m.object_slots, 1u) << "no second insert without a change";
  // Setting the flag again takes the object out. Its entry is zeroed in place, so whoever walks
  // the array has to expect empty entries.
  SetObjectFlags(object, State::kUnbounded);
  ASSERT_NE(m.objects, 0u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(m.objects), 0u) << "its slot is given up";
  EXPECT_EQ(Object(object).state, State::kUnbounded);

  // This record goes through the same change of the unbounded bit and has a box too, but its
  // flags8 stays 0.
  const uint32_t ineligible = AllocObjectRecord();
  Object(ineligible).type = Bits::kBoundsBox;
  SetBounds(ineligible, kBoundsBoxBytes);
  SetObjectFlags(ineligible, 0);
  EXPECT_EQ(m.object_slots, 1u) << "an object without the eligible bit stays out";
}

}  // namespace
}  // namespace tarn::objects
