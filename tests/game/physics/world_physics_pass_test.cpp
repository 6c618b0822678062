// The world's two physics list passes: the six locks held from pass 0 to pass 1 of the same
// thread, the per-object steps with their first-step handling, and the settling ray.
#include "game/physics/world_physics_pass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string_view>
#include <vector>

#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/objects/game_object.h"
#include "game/physics/body_build.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_locks.h"
#include "tests/game/physics/joined_body_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

using objects::GameObject;
using objects::ObjectTypeBits;
using namespace std::chrono_literals;

// Tests fill the world's lists and run pass 0 and then pass 1 on the test thread. A test that runs
// pass 0 must also run pass 1 on that thread before it ends, or the locks stay held and the
// probing threads never finish.
class WorldPhysicsPassTest : public test::BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    if (HasFatalFailure()) return;
    world_ = NewZeroed(sizeof(app::WorldRecord));
  }
  void TearDown() override {
    BodyTest::TearDown();
  }

  void List(uint32_t pass, const std::vector<uint32_t>& words) {
    app::WorldListRecord& l = At<app::WorldRecord>(world_).kind_lists[app::kKindListPhysicsFirst + pass];
    // The extra word keeps the allocation from being zero bytes when the list is empty.
    const uint32_t data = NewZeroed(uint32_t(4 * words.size() + 4));
    for (uint32_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(data + 4 * i) = words[i];
    l.data = data;
    l.capacity = uint32_t(words.size());
    l.count = uint32_t(words.size());
  }
  // An object whose body has no definition and, when with_part, a part.
  uint32_t PartObject(bool with_part, uint32_t* body_out) {
    const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform | ObjectTypeBits::kPhysicsRep);
    const uint32_t body = NewZeroed(sizeof(PhysicsBody));
    // A set moved marks a body whose first step is still to come; the tests read it afterwards to
    // see whether that step was completed.
    At<PhysicsBody>(body).moved = 1;
    if (with_part) At<PhysicsBody>(body).part = DrivenBodyCreate(0);
    At<GameObject>(object).physics = body;
    *body_out = body;
    return object;
  }
  // Whether another thread gets slot lock 0 within a short wait (it leaves it again at once).
  bool OtherThreadGetsTheLocks() {
    auto other = std::async(std::launch::async, [] {
      PhysicsLocksEnterAll();
      PhysicsLocksLeaveAll();
    });
    const bool got = other.wait_for(200ms) == std::future_status::ready;
    // The destructor of a future from std::async waits for its thread. Dropping it here while this
    // thread holds the locks would hang the test, so it is kept until the locks are free.
    pending_.push_back(std::move(other));
    return got;
  }
  // Call this only after the pass 1 that frees the locks. The clear() still blocks on any thread
  // that has not finished within the five seconds.
  void WaitForOthers() {
    for (auto& f : pending_) EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
    pending_.clear();
  }

  uint32_t world_ = 0;
  std::vector<std::future<void>> pending_;
};

TEST_F(WorldPhysicsPassTest, LocksAreHeldFromPassZeroToPassOneEvenWithEmptyLists) {
  WorldPhysicsListPass(world_, 0);
  EXPECT_FALSE(OtherThreadGetsTheLocks());
  WorldPhysicsListPass(world_, 1);
  // The thread left blocked by the first probe gets through now, and it is waited for so that it
  // cannot hold the locks during the next probe.
  WaitForOthers();
  EXPECT_TRUE(OtherThreadGetsTheLocks());
  WaitForOthers();
}

TEST_F(WorldPhysicsPassTest, PassOneOnAnotherThreadIsRefusedAndTheLocksStayHeld) {
  WorldPhysicsListPass(world_, 0);
  // The flag serves as a witness: a pass that does its work clears it, so it must still be 1 after
  // the refused call.
  At<PhysicsSystem>(system_).world_changed = 1;
  std::async(std::launch::async, [this] { WorldPhysicsListPass(world_, 1); }).wait();
  EXPECT_EQ(At<PhysicsSystem>(system_).world_changed, 1) << "no ray from the wrong thread";
  EXPECT_FALSE(OtherThreadGetsTheLocks());
  // A second pass 0 of the owner does not take them again: one pass 1 frees them.
  WorldPhysicsListPass(world_, 0);
  // If the locks counted the two pass 0 calls, one pass 1 would leave them held and the wait below
  // would fail.
  WorldPhysicsListPass(world_, 1);
  WaitForOthers();
  EXPECT_TRUE(OtherThreadGetsTheLocks());
  WaitForOthers();
}

TEST_F(WorldPhysicsPassTest, StepsLiveEntriesAndTheFirstStepWaitsForSlotsOrAPart) {
  uint32_t with_part = 0, bare = 0, untyped_body = 0;
  const uint32_t a = PartObject(true, &with_part);
  const uint32_t b = PartObject(false, &bare);
  const uint32_t c = PartObject(true, &untyped_body);
  // This object keeps its body and part but loses the type bit, so the pass must not take the body
  // from it.
  At<GameObject>(c).type = At<GameObject>(c).type & ~ObjectTypeBits::kPhysicsRep;
  List(1, {a, b | app::kWorldListTag, 0, b, c});
  // Two full rounds are run, so the body with neither slots nor part is offered its first step
  // twice and must still be waiting after the second.
  WorldPhysicsListPass(world_, 0);
  WorldPhysicsListPass(world_, 1);
  WorldPhysicsListPass(world_, 0);
  WorldPhysicsListPass(world_, 1);
  // The update takes its step time; without a game clock that is the 0 of a stamp still at 0.
  EXPECT_EQ(At<DrivenBodyRecord>(At<PhysicsBody>(with_part).part).step_time, 0.0f)
      << "the first step ends with the part's update";
  // The step time of a new part is not 0, so the 0 above can only come from an update, and a
  // nonzero value here means that none ran.
  EXPECT_NE(At<DrivenBodyRecord>(At<PhysicsBody>(untyped_body).part).step_time, 0.0f) << "a null body updates nothing";
  EXPECT_EQ(At<PhysicsBody>(with_part).moved, 0);
  EXPECT_EQ(At<PhysicsBody>(bare).moved, 1) << "neither slots nor part: tried again";
  EXPECT_EQ(At<PhysicsBody>(untyped_body).moved, 1) << "stepped with a null body";
}

TEST_F(WorldPhysicsPassTest, BuiltBodyLeavesItsFirstStepAndIsDriven) {
  At<GameObject>(object_).type = At<GameObject>(object_).type | ObjectTypeBits::kPhysicsRep;
  At<GameObject>(object_).physics = body_;
  BodyEnsureBuilt(body_, object_);
  // Set after the build, so the pass meets a body that already has its slots while its first step
  // is still open.
  B().moved = 1;
  List(0, {object_});
  WorldPhysicsListPass(world_, 0);
  WorldPhysicsListPass(world_, 1);
  EXPECT_EQ(B().moved, 0);
}

TEST_F(WorldPhysicsPassTest, SettlingRayOnlyWhenTheSceneChanged) {
  math::Store(g_settling_ray->vector, {0, 0, -10});
  const auto rays = [] {
    uint32_t n = 0;
    // The call log covers everything since it was started, so the test compares counts before and
    // after rather than expecting a fixed number.
    for (const auto& c : kit::KitCalls()) n += std::string_view(c.call) == "SceneRaycastAnyShape";
    return n;
  };
  const uint32_t before = rays();
  WorldPhysicsListPass(world_, 0);
  WorldPhysicsListPass(world_, 1);
  EXPECT_EQ(rays(), before);
  // One raised flag gives exactly one ray over both passes, and the flag is cleared, so a further
  // round would cast none.
  At<PhysicsSystem>(system_).world_changed = 1;
  WorldPhysicsListPass(world_, 0);
  WorldPhysicsListPass(world_, 1);
  EXPECT_EQ(rays(), before + 1);
  EXPECT_EQ(At<PhysicsSystem>(system_).world_changed, 0);
}

}  // namespace
}  // namespace tarn::physics
