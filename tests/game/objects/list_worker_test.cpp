// The list worker on a real guest thread: it files the pending array's objects in the bounds
// manager, frees the array and ticks the manager, and all of it is done when the join returns,
// however late the worker starts; a worker that cannot start runs on the caller at the join. The
// activation update returns with the worker's objects in the bounds manager.
#include "game/objects/list_worker.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/math/object_transform.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_frame_update.h"
#include "game/objects/game_object.h"
#include "game/render/device_lock.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::objects {

inline constexpr uint32_t kListWorkerTestDelayMilliseconds = 50;

// A worker that starts late: the caller has long left the lock and reached the join.
uint32_t ListWorkerTestDelayed(uint32_t world) {
  orvix::console::GuestSleep(kListWorkerTestDelayMilliseconds);
  return ListWorkerThread(world);
}
TARN_GUEST_FUNCTION(ListWorkerTestDelayed);

namespace {

using orvix::be;

class ListWorkerTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    app::StartupLocksStaticInit();
    render::DeviceLockStaticInit();
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    ASSERT_NE(BoundsManagerCreate(kBoundsGrowthFactor), 0u);
    world_ = core::NewLockedZeroed(sizeof(app::WorldRecord));
    ASSERT_NE(world_, 0u);
    app::WorldRecord& w = W();
    for (app::WorldListRecord* l : {&w.registration_list, &w.placed_list, &w.area_list, &w.active_list,
                                    &w.dormant_list, &w.shown_list, &w.hidden_list, &w.script_list}) {
      app::WorldListMakeEmpty(*l);
    }
    for (app::WorldListRecord& l : w.activity_bands) app::WorldListMakeEmpty(l);
    for (app::WorldListRecord& l : w.view_bands) app::WorldListMakeEmpty(l);
    for (app::WorldListRecord& l : w.kind_lists) app::WorldListMakeEmpty(l);
    w.source_pair_list = world_ + uint32_t(offsetof(app::WorldRecord, active_list));
    *app::kCurrentWorld = world_;
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    GuestKernelTest::TearDown();
  }

  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  app::WorldRecord& W() { return At<app::WorldRecord>(world_); }
  BoundsManager& M() { return At<BoundsManager>(*g_bounds_manager); }

  // A placed object with a world box, which the bounds manager takes.
  uint32_t NewBoundedObject(uint32_t extra_type = 0) {
    const uint32_t object = core::NewLockedZeroed(sizeof(GameObject));
    GameObject& o = At<GameObject>(object);
    o.count = 1;
    o.type = ObjectTypeBits::kPlaced | ObjectTypeBits::kBoundsBox | extra_type;
    o.activity_index = 0xFFFF;
    o.view_index = 0xFFFF;
    o.transform = core::NewLockedZeroed(sizeof(math::Matrix44));
    o.bounds = core::NewLockedZeroed(sizeof(math::Aabb));
    At<math::Aabb>(o.bounds).max = {1.0f, 1.0f, 1.0f};
    return object;
  }
  void SetPending(const std::vector<uint32_t>& objects) {
    const uint32_t array = core::NewLockedZeroed(uint32_t(4 * objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) At<be<uint32_t>>(array + uint32_t(4 * i)) = objects[i];
    W().deferred_activations = array;
    W().deferred_activation_capacity = uint32_t(objects.size());
    W().deferred_activation_count = uint32_t(objects.size());
  }
  bool InBoundsManager(uint32_t object) {
    for (uint32_t i = 0; i < M().object_slots; ++i) {
      if (At<be<uint32_t>>(M().objects + 4 * i) == object) return true;
    }
    return false;
  }
  // As the update starts it: under the lock, which the worker waits for.
  ListWorker StartUnderTheLock(uint32_t entry) {
    orvix::console::RtlEnterCriticalSection(ActivationLock());
    const ListWorker worker = ListWorkerStart(world_, entry);
    orvix::console::RtlLeaveCriticalSection(ActivationLock());
    return worker;
  }

  uint32_t world_ = 0;
};

TEST_F(ListWorkerTest, TheJoinReturnsWithThePendingObjectsFiledAndTheArrayFreed) {
  struct Case {
    const char* name;
    uint32_t entry;
  };
  const Case cases[] = {
      {"prompt worker", TARN_GUEST_ADDRESS(ListWorkerThread)},
      {"delayed worker", TARN_GUEST_ADDRESS(ListWorkerTestDelayed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> objects = {NewBoundedObject(), NewBoundedObject()};
    SetPending(objects);
    const uint16_t ticks = M().frame_counter;
    const ListWorker worker = StartUnderTheLock(c.entry);
    ASSERT_NE(worker.handle, 0u);
    EXPECT_TRUE(ListWorkerJoin(worker));
    for (const uint32_t object : objects) EXPECT_TRUE(InBoundsManager(object));
    EXPECT_EQ(W().deferred_activations, 0u);
    EXPECT_EQ(W().deferred_activation_count, 2u) << "the count stays";
    EXPECT_EQ(M().frame_counter, ticks + 1) << "one frame tick";
  }
}

TEST_F(ListWorkerTest, WithoutAPendingArrayTheWorkerOnlyTicks) {
  EXPECT_TRUE(ListWorkerJoin(StartUnderTheLock(TARN_GUEST_ADDRESS(ListWorkerThread))));
  EXPECT_EQ(M().object_slots, 0u);
  EXPECT_EQ(M().frame_counter, 1u);
}

TEST_F(ListWorkerTest, AWorkerThatCannotStartRunsOnTheCallerAtTheJoin) {
  const uint32_t object = NewBoundedObject();
  SetPending({object});
  const ListWorker worker = StartUnderTheLock(0);  // no entry: the thread is refused
  EXPECT_EQ(worker.handle, 0u);
  EXPECT_FALSE(InBoundsManager(object)) << "nothing runs before the join";
  EXPECT_TRUE(ListWorkerJoin(worker));
  EXPECT_TRUE(InBoundsManager(object));
  EXPECT_EQ(W().deferred_activations, 0u);
}

TEST_F(ListWorkerTest, TheActivationUpdateReturnsWithTheWorkersObjectsInTheBoundsManager) {
  // An animated object: busy, so its frame step leaves it active and the update lists defer it.
  const uint32_t object = NewBoundedObject(ObjectTypeBits::kAnimation);
  ASSERT_TRUE(app::GrowVectorPushPair(world_ + uint32_t(offsetof(app::WorldRecord, placed_list)), object, 0));
  GameFrameUpdate(world_, 0);
  EXPECT_TRUE(InBoundsManager(object));
  EXPECT_EQ(W().deferred_activations, 0u) << "the worker freed the pending array";
  EXPECT_EQ(W().deferred_activation_count, 1u);
}

}  // namespace
}  // namespace tarn::objects
