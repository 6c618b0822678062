// The shape-chain natives through the VM's native call over a mark manager: removal by serial
// across owners (free nodes left as they are), removal of every mark, the frame pass switch, and
// nothing at all without the manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/natives/shape_chain_natives.h"
#include "game/objects/game_object.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/marks/mark_pool.h"
#include "tests/game/render/mark_fixture.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/support/native_call.h"

namespace tarn::render {

// The body the test's guest thread runs: it stands in for the marks' frame update on its job.
std::function<void()> g_shape_chain_test_body;

uint32_t ShapeChainTestThread(uint32_t) {
  g_shape_chain_test_body();
  return 0;
}
TARN_GUEST_FUNCTION(ShapeChainTestThread);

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

  // A game object standing for render object owner.
  uint32_t GameObjectOf(uint32_t owner) {
    const uint32_t o = core::NewLockedZeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(o).render = owner;
    return o;
  }
  // Marks of owner with these tags and serials, created in order (the chain lists them backwards).
  void Marks(uint32_t owner, uint32_t cls, std::initializer_list<std::pair<uint8_t, uint32_t>> marks) {
    for (auto [tag, serial] : marks) {
      const int32_t i = core::ShapeNodeCreate(manager_, owner, cls, 1, tag);
      ASSERT_GE(i, 0);
      Node(i).serial = serial;
    }
  }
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

TEST_F(ShapeChainNativesTest, ObjectChainRemovalsByKindAndKey) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner(), other = Owner();
  const uint32_t object = GameObjectOf(owner);
  // Nodes 0..4 of owner: tags 1, 2, 1, 1, 3 (serials 10..14); node 5 of the other owner, tag 1.
  Marks(owner, cls, {{1, 10}, {2, 11}, {1, 12}, {1, 13}, {3, 14}});
  Marks(other, cls, {{1, 10}});
  ASSERT_EQ(Chain(owner), (V{4, 3, 2, 1, 0}));
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodesByKind), {0u, object, 0x101u});
  EXPECT_EQ(Chain(owner), (V{4, 1})) << "adjacent marks of the kind go too";
  EXPECT_EQ(Chain(other), V{5});
  // Key 11 is on a tag-2 mark: asked with tag 3 nothing goes, though it is the first match only.
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodeByKeyAndKind), {0u, 11u, object, 3u});
  EXPECT_EQ(Chain(owner), (V{4, 1}));
  Node(4).serial = 11u;  // now the first match of key 11 has tag 3, and a later one tag 2
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodeByKeyAndKind), {0u, 11u, object, 2u});
  EXPECT_EQ(Chain(owner), (V{4, 1})) << "the first match decides";
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodeByKey), {0u, 11u, object});
  EXPECT_EQ(Chain(owner), (V{1})) << "only the first mark of the key";
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodeByKey), {0u, 99u, object});
  EXPECT_EQ(Chain(owner), (V{1}));
  CallNative(TARN_GUEST_ADDRESS(NativeClearObjectChain), {0u, object});
  EXPECT_EQ(Chain(owner), V{});
  EXPECT_EQ(Chain(other), V{5});
}

TEST_F(ShapeChainNativesTest, ObjectsWithoutMarksOrThatAreNoObjectsChangeNothing) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner();
  Marks(owner, cls, {{1, 10}, {1, 11}});
  const uint32_t bare = GameObjectOf(Owner());
  const uint32_t no_render = GameObjectOf(0);
  const uint32_t far_render = GameObjectOf(0xFFFFFF00u);
  for (uint32_t object : {bare, no_render, far_render, 0u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(object);
    CallNative(TARN_GUEST_ADDRESS(NativeClearObjectChain), {0u, object});
    CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodesByKind), {0u, object, 1u});
    CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodeByKey), {0u, 10u, object});
    CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodeByKeyAndKind), {0u, 10u, object, 1u});
    EXPECT_EQ(Chain(owner), (V{1, 0}));
  }
  *core::g_shape_manager_instance = 0;
  const uint32_t object = GameObjectOf(owner);
  CallNative(TARN_GUEST_ADDRESS(NativeClearObjectChain), {0u, object});
  CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodesByKind), {0u, object, 1u});
  *core::g_shape_manager_instance = manager_;
  EXPECT_EQ(Chain(owner), (V{1, 0})) << "nothing without the manager";
}

TEST_F(ShapeChainNativesTest, DrawEntriesAreSharedByEqualParametersAndEmptiedByTheReset) {
  const uint32_t material = core::NewLockedZeroed(sizeof(core::ShapeMaterial));
  const uint32_t item = core::NewLockedZeroed(sizeof(core::ShapeDrawItem));
  At<core::ShapeDrawItem>(item).material = material;
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeDrawShapeRecord);
  const uint32_t first = CallNative(routine, {item, 1.0f, 2.0f, 3.0f, 4.0f});
  ASSERT_NE(first, core::kShapeEntryNotAdded);
  EXPECT_EQ(CallNative(routine, {item, 1.0f, 2.0f, 3.0f, 4.0f}), first);
  EXPECT_NE(CallNative(routine, {item, 1.0f, 2.0f, 3.0f, 5.0f}), first);
  EXPECT_EQ(uint32_t(Mgr().entries.count), 2u);
  const uint32_t unreadable_material = core::NewLockedZeroed(sizeof(core::ShapeDrawItem));
  At<core::ShapeDrawItem>(unreadable_material).material = 0xFFFFFFF0u;
  for (uint32_t hostile : {0u, 0xFFFFFFF8u, unreadable_material}) {
    EXPECT_EQ(CallNative(routine, {hostile, 1.0f, 2.0f, 3.0f, 4.0f}), core::kShapeEntryNotAdded) << hostile;
  }
  EXPECT_EQ(uint32_t(Mgr().entries.count), 2u);
  CallNative(TARN_GUEST_ADDRESS(NativeResetChainTextures), {});
  EXPECT_EQ(uint32_t(Mgr().entries.count), 0u);
  EXPECT_EQ(uint32_t(Mgr().groups.count), 0u);
  *core::g_shape_manager_instance = 0;
  EXPECT_EQ(CallNative(routine, {item, 1.0f, 2.0f, 3.0f, 4.0f}), core::kShapeEntryNotAdded);
  CallNative(TARN_GUEST_ADDRESS(NativeResetChainTextures), {});
  *core::g_shape_manager_instance = manager_;
}

// While another thread holds the device's critical section, as the marks' frame update does while
// it walks the entries, nodes and quads, each native that changes them waits: the holder still sees
// at its leave what was there at its entry, and the change is made once it has left.
TEST_F(ShapeChainNativesTest, TheChangingNativesWaitForTheFrameUpdatesHold) {
  using namespace std::chrono_literals;
  const uint32_t material = core::NewLockedZeroed(sizeof(core::ShapeMaterial));
  const uint32_t item = core::NewLockedZeroed(sizeof(core::ShapeDrawItem));
  At<core::ShapeDrawItem>(item).material = material;
  const auto entries = [this] { return uint32_t(Mgr().entries.count); };
  const auto live = [this] { return uint32_t(Mgr().live_count); };
  struct Case {
    const char* name;
    std::function<uint32_t()> reading;
    std::function<void(uint32_t object)> call;
    uint32_t before, after;
    bool marks;  // two marks laid before; the reset's case has none, which would name emptied classes
  };
  const Case cases[] = {
      {"a new draw entry", entries,
       [item](uint32_t) { CallNative(TARN_GUEST_ADDRESS(NativeDrawShapeRecord), {item, 3.0f, 0.0f, 0.0f, 0.0f}); }, 2, 3,
       true},
      {"the entries' reset", entries, [](uint32_t) { CallNative(TARN_GUEST_ADDRESS(NativeResetChainTextures), {}); }, 2,
       0, false},
      {"the pool's removal", live, [](uint32_t) { CallNative(TARN_GUEST_ADDRESS(NativeRemoveAllNodes), {}); }, 2, 0,
       true},
      {"a chain's removal by kind", live,
       [](uint32_t object) { CallNative(TARN_GUEST_ADDRESS(NativeRemoveChainNodesByKind), {0u, object, 1u}); }, 2, 0,
       true},
      {"a chain's clear", live,
       [](uint32_t object) { CallNative(TARN_GUEST_ADDRESS(NativeClearObjectChain), {0u, object}); }, 2, 0,
       true},
  };
  const uint32_t record = *g_device_record_pointer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallNative(TARN_GUEST_ADDRESS(NativeRemoveAllNodes), {});
    CallNative(TARN_GUEST_ADDRESS(NativeResetChainTextures), {});
    for (const float p : {1.0f, 2.0f}) {
      ASSERT_NE(CallNative(TARN_GUEST_ADDRESS(NativeDrawShapeRecord), {item, p, 0.0f, 0.0f, 0.0f}),
                core::kShapeEntryNotAdded);
    }
    const uint32_t owner = Owner();
    if (c.marks) Marks(owner, 0, {{1, 10}, {1, 11}});
    ASSERT_EQ(c.reading(), c.before);
    std::atomic<int> held{0}, calling{0};
    std::atomic<uint32_t> seen_at_leave{~0u};
    g_shape_chain_test_body = [&] {
      DeviceCriticalEnter(record);
      held = 1;
      for (auto until = std::chrono::steady_clock::now() + 10s; calling == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);  // room for a change that did not wait
      seen_at_leave = c.reading();
      DeviceCriticalLeave(record);
    };
    const uint32_t thread =
        orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(ShapeChainTestThread), 0, 0, 0);
    ASSERT_NE(thread, 0u);
    for (auto until = std::chrono::steady_clock::now() + 10s; held == 0 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(held.load(), 1);
    calling = 1;
    c.call(GameObjectOf(owner));
    EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), orvix::console::kWaitObject0);
    orvix::console::GuestCloseHandle(thread);
    g_shape_chain_test_body = nullptr;
    EXPECT_EQ(seen_at_leave.load(), c.before) << "the change ran while the lists were held";
    EXPECT_EQ(c.reading(), c.after);
  }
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
