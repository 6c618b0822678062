// The render side's world copy: what the render-side jobs see through CurrentWorld once the
// snapshot ran, and a page without room for the copy.
#include "game/characters/render_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/app/frame_job_hooks.h"
#include "game/app/world_lookups.h"
#include "game/app/world_record.h"
#include "game/core/least_form_calls.h"
#include "orvix/console/thread_local_storage.h"
#include "tests/support/frame_arena_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using app::WorldRecord;

class RenderSnapshotTest : public test::FrameArenaTest {
 protected:
  void SetUp() override {
    FrameArenaTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    const uint32_t slot = orvix::console::KeTlsAlloc();  // slots belong to the test's memory
    ASSERT_NE(slot, orvix::console::kTlsOutOfIndexes);
    A().thread_slot = slot;
    world_ = NewZeroed(sizeof(WorldRecord));
    WorldRecord& w = At<WorldRecord>(world_);
    w.view_slots_changed = 1;
    w.present_only = 1;
    w.active_view_mask = 0x8001;
    w.hud_passes.data = 0x40001000;
    w.hud_passes.capacity = 64;
    w.slot_mask_excluded = 1;  // near the end of the record
    *app::kCurrentWorld = world_;
    *render::g_world_copy_reference = kOtherTag;  // last frame's
    core::LeastFormCallsInstall(&calls_);
  }
  void TearDown() override {
    core::LeastFormCallsInstall(nullptr);
    orvix::console::KeTlsSetValue(A().thread_slot, 0);
    *app::kCurrentWorld = 0;
    FrameArenaTest::TearDown();
  }
  // CurrentWorld as a render-side job sees it.
  uint32_t RenderSideWorld() {
    orvix::console::KeTlsSetValue(A().thread_slot, 1);
    const uint32_t world = app::CurrentWorld();
    orvix::console::KeTlsSetValue(A().thread_slot, 0);
    return world;
  }

  uint32_t world_ = 0;
  std::vector<core::LeastFormCall> calls_;
};

TEST_F(RenderSnapshotTest, TheRenderSideWorksOnThisFramesCopyOfTheWorld) {
  const uint32_t before = kTag | 0x40;  // the frame's earlier snapshots come first
  A().cursor = before;
  orvix::test::LogCapture log;
  // As the character render job calls it.
  app::CallHook("WorldRenderSnapshot", app::g_frame_job_hooks.world_render_snapshot, world_);

  EXPECT_EQ(*render::g_world_copy_reference, before);
  EXPECT_EQ(A().cursor, before + sizeof(WorldRecord));
  const uint32_t copy = RenderSideWorld();
  EXPECT_EQ(copy, PageAt(before));
  EXPECT_EQ(std::memcmp(memory().At<uint8_t>(copy), memory().At<uint8_t>(world_), sizeof(WorldRecord)), 0);
  EXPECT_EQ(log.Count("GuestDebugBreak"), 0u);
  EXPECT_EQ(app::CurrentWorld(), world_) << "other threads keep the live world";

  // What the render side writes stays in the copy.
  At<WorldRecord>(copy).view_slots_changed = 0;
  At<WorldRecord>(copy).active_view_mask = 0;
  EXPECT_EQ(At<WorldRecord>(world_).view_slots_changed, 1);
  EXPECT_EQ(At<WorldRecord>(world_).active_view_mask, 0x8001u);
  EXPECT_EQ(calls_, (std::vector<core::LeastFormCall>{{"WorldRenderSnapshot", {world_, 0, 0}},
                                                       {"RenderSnapshotBuild", {world_, 0, 0}}}));
}

TEST_F(RenderSnapshotTest, ACopyThePageCannotHoldLeavesTheReferenceAndTheCursor) {
  const uint32_t near_end = kTag | (kPageBytes - sizeof(WorldRecord) + 4);
  A().cursor = near_end;
  orvix::test::LogCapture log;
  RenderSnapshotBuild(world_);
  EXPECT_EQ(A().cursor, near_end);
  EXPECT_EQ(*render::g_world_copy_reference, kOtherTag);
  EXPECT_EQ(log.Count("RenderSnapshotBuild"), 1u);
  EXPECT_EQ(log.Count("GuestDebugBreak"), 1u);
}

TEST_F(RenderSnapshotTest, NoWorldOrNoArenaCopiesNothing) {
  RenderSnapshotBuild(0);
  EXPECT_EQ(A().cursor, kTag);
  *render::g_render_frame_arena = 0;
  RenderSnapshotBuild(world_);
  *render::g_render_frame_arena = arena_;
  EXPECT_EQ(A().cursor, kTag);
  EXPECT_EQ(*render::g_world_copy_reference, kOtherTag);
}

}  // namespace
}  // namespace tarn::characters
