// The one world pointer: a world record made by WorldCreate and stored through kCurrentWorld is
// the record the natives change and the one whose word the script VM pushes.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/natives/world_marker_natives.h"
#include "game/script/control_nodes.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

class CurrentWorldTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    *app::kWorldController = NewZeroed(sizeof(app::WorldController));
    world_ = app::WorldCreate(1);
    ASSERT_NE(world_, 0u);
    const uint32_t stack = NewZeroed(64);
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    v.stack_base = stack;
    v.stack_end = stack + 64;
    v.stack_top = stack;
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    *app::kWorldController = 0;
    NativeTest::TearDown();
  }
  // The word VmOpPushWorldWord pushes.
  uint32_t PushedWorldWord() {
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    v.stack_top = v.stack_base;
    script::VmOpPushWorldWord(vm_, 0);
    EXPECT_EQ(v.stack_top, v.stack_base + 4);
    return At<orvix::be<uint32_t>>(v.stack_base);
  }

  uint32_t world_ = 0;
};

TEST_F(CurrentWorldTest, AWorldStoredThroughTheOnePointerIsSeenByANativeAndByTheVm) {
  app::WorldRecord& w = At<app::WorldRecord>(world_);
  w.free_view_slots.data = 0xC0DE;
  Call(TARN_GUEST_ADDRESS(NativeWorldMarkObject), {1u});
  EXPECT_EQ(w.source_count, 0) << "not current yet";
  EXPECT_EQ(PushedWorldWord(), 0u);

  *app::kCurrentWorld = world_;
  Call(TARN_GUEST_ADDRESS(NativeWorldMarkObject), {1u});
  ASSERT_EQ(w.source_count, 1);
  EXPECT_EQ(w.sources[0].object, current_);
  EXPECT_EQ(w.sources[0].radius, kDefaultMarkerValue);
  EXPECT_EQ(PushedWorldWord(), 0xC0DEu) << "the record's +12 word";
}

}  // namespace
}  // namespace tarn::natives
