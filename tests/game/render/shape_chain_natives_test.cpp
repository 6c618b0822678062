// The shape-chain natives through the VM's native call over a mark manager: removal by serial
// across owners (free nodes left as they are), removal of every mark, the frame pass switch, and
// nothing at all without the manager.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/natives/shape_chain_natives.h"
#include "game/render/marks/mark_pool.h"
#include "tests/game/render/mark_fixture.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/support/native_call.h"

namespace tarn::render {
namespace {

using namespace natives;
using tarn::test::CallNative;
using V = std::vector<int32_t>;

class ShapeChainNativesTest : public test::MarkTest {
 protected:
  void SetUp() override {
    MarkTest::SetUp();
    if (!HasFatalFailure()) RegisterRoutines();
  }
  // The natives are called through the VM's path: the program's routines are registered.
  void RegisterRoutines() {
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    tarnbrumo_RegisterFunctions(&table_);
  }
  orvix::runtime::FunctionTable table_;
};

TEST_F(ShapeChainNativesTest, RemovalBySerialTakesMatchingMarksOfEveryOwnerAndLeavesFreeNodes) {
  const uint32_t cls = AddClass(0);
  const uint32_t a = Owner(), b = Owner();
  for (int32_t i = 0; i < 6; ++i) ASSERT_EQ(Mark(i % 2 == 0 ? a : b, cls), i);
  for (int32_t i = 0; i < 6; ++i) Node(i).serial = i < 3 ? 7u : 8u;  // 0, 1, 2 share a key; adjacent ones too
  ChainNodeRemove(manager_, 4);  // free, its old key kept
  Node(4).serial = 7u;
  const core::ShapeNode free_before = Node(4);
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveNodesByKey), {0u, 7u});
  for (int32_t i : {0, 1, 2}) EXPECT_EQ(uint32_t(Node(i).object), 0u) << i;
  EXPECT_EQ(uint32_t(Node(3).object), b);
  EXPECT_EQ(uint32_t(Node(5).object), b);
  EXPECT_EQ(std::memcmp(&Node(4), &free_before, sizeof(core::ShapeNode)), 0) << "a free node stays as it was";
  EXPECT_EQ(Chain(a), V{});
  EXPECT_EQ(Chain(b), (V{5, 3}));
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveAllNodes), {});
  EXPECT_EQ(Chain(b), V{});
  EXPECT_EQ(uint32_t(Mgr().live_count), 0u);
}

TEST_F(ShapeChainNativesTest, ThePassSwitchTakesTheLowByte) {
  CallNative(TARN_GUEST_ADDRESS(NativeSetShapePassEnabled), {0u, 0x100u});
  EXPECT_EQ(Mgr().disabled, 1) << "low byte 0 stops the pass";
  CallNative(TARN_GUEST_ADDRESS(NativeSetShapePassEnabled), {0u, 1u});
  EXPECT_EQ(Mgr().disabled, 0);
}

TEST_F(ShapeChainNativesTest, WithoutTheManagerNothingHappens) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner();
  ASSERT_EQ(Mark(owner, cls), 0);
  *core::g_shape_manager_instance = 0;
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveAllNodes), {});
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveNodesByKey), {0u, uint32_t(Node(0).serial)});
  CallNative(TARN_GUEST_ADDRESS(NativeSetShapePassEnabled), {0u, 0u});
  *core::g_shape_manager_instance = manager_;
  EXPECT_EQ(Chain(owner), V{0});
  EXPECT_EQ(Mgr().disabled, 0);
}

}  // namespace
}  // namespace tarn::render
