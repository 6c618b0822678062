// The segment and sphere queries: sorted hits in the ray report, its masks and ignore list,
// refused segments, the sphere's groups mask and report, and segment queries from several thread
// slots at once (real threads, for the thread sanitizer to judge too).
#include "game/physics/scene_queries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/vectors.h"
#include "game/physics/physics_locks.h"
#include "game/physics/scene_raycasts.h"
#include "orvix/runtime/thread_state.h"
#include "tests/game/physics/scene_query_fixture.h"

namespace tarn::physics {

// A sphere report routine for these tests: one entry per shape the kit hands over.
uint32_t TestSphereReportEvent(uint32_t report, uint32_t count, uint32_t shapes) {
  // Stands in the on_event slot of the report class. For each shape it appends an entry whose
  // first word is the game object, or 0 for a shape without a record.
  SphereReportRecord& r = core::GuestRef<SphereReportRecord>(report);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = orvix::physics::KitShapeGetUserData(core::GuestRef<be<uint32_t>>(shapes + 4 * i));
    // The emplace may move the vector's storage, so the entry's address is taken afresh for each
    // shape and used at once.
    const uint32_t entry = core::Vector8Emplace(report + uint32_t(offsetof(SphereReportRecord, results)));
    core::GuestRef<be<uint32_t>>(entry) = record != 0 ? uint32_t(core::GuestRef<PhysicsShapeRecord>(record).object) : 0;
    // Kept apart from the vector's own count, because this is the number the sphere query returns.
    r.result_count = r.result_count + 1;
  }
  return 1;
}
TARN_GUEST_FUNCTION(TestSphereReportEvent);

namespace {

namespace kit = orvix::physics;

class SceneQueriesTest : public test::SceneQueryTest {
 protected:
  // The two points use different vector slots, so the end does not overwrite the start before the
  // call reads them.
  uint32_t Cast(math::Vec3f a, math::Vec3f b, uint32_t mask_a = 1, uint32_t mask_b = 1, uint32_t ignore = 0,
                uint8_t ignore_count = 0) {
    return PhysicsSegmentRaycast(system_, Vec(0, a), Vec(1, b), mask_a, mask_b, ignore, ignore_count);
  }
  // Hits are 68-byte records in one block. The reference is good only until the next cast, which
  // refills the report.
  const RaycastResult& Hit(uint32_t i) { return At<RaycastResult>(g_ray_report->hits.data + i * 68); }
  // Copies the objects out in report order, so the order of the hits can be compared as well as
  // their set.
  std::vector<uint32_t> HitObjects() {
    std::vector<uint32_t> objects;
    for (int32_t i = 0; i < g_ray_report->hits.count; ++i) objects.push_back(Hit(uint32_t(i)).object);
    return objects;
  }
};

TEST_F(SceneQueriesTest, HitsComeNearestFirstWithTheReportsMasks) {
  // Boxes on the x axis whose near faces lie 5, 2 and 9 from the origin, made in that order.
  const uint32_t at5 = NewGameObject(), at2 = NewGameObject(), at9 = NewGameObject();
  // The query tests mask B against word 0 and mask A against word 1. With A = 0x4 and B = 0x8 this
  // box passes by word 0 (0x9 & 0x8), the next by word 1 (0x5 & 0x4) and the third by both.
  AddBox({5, -1, -1}, {6, 1, 1}, at5, {0x9, 0, 0, 0});
  AddBox({2, -1, -1}, {3, 1, 1}, at2, {0, 0x5, 0, 0});
  AddBox({9, -1, -1}, {10, 1, 1}, at9, {0x8, 0x4, 0, 0});
  EXPECT_EQ(Cast({0, 0, 0}, {20, 0, 0}, 0x4, 0x8), 3u);
  EXPECT_EQ(HitObjects(), (std::vector<uint32_t>{at2, at5, at9}));
  EXPECT_EQ(uint32_t(g_ray_report->hit_count), 3u);
  EXPECT_NEAR(float(Hit(0).distance), 2.0f, 1e-5f);
  EXPECT_NEAR(float(Hit(1).distance), 5.0f, 1e-5f);
  EXPECT_NEAR(float(Hit(2).distance), 9.0f, 1e-5f);
  // The normal points back along -x, towards the start of the segment.
  EXPECT_NEAR(float(Hit(0).normal[0]), -1.0f, 1e-5f);
  EXPECT_EQ(Hit(0).flags & RaycastResultFlags::kFilled, RaycastResultFlags::kFilled);
  EXPECT_EQ(uint32_t(g_ray_report->mask_a), 0x4u);
  EXPECT_EQ(uint32_t(g_ray_report->mask_b), 0x8u);
  // With B at 0 the box at 5 has nothing left to match, since its word 1 is 0; those at 2 and 9
  // still pass by word 1.
  EXPECT_EQ(Cast({0, 0, 0}, {20, 0, 0}, 0x4, 0), 2u) << "mask A alone";
  EXPECT_EQ(Cast({0, 0, 0}, {8, 0, 0}), 2u) << "the segment's end bounds the hits";

  const std::vector<test::KitSceneQuery> queries = test::KitSceneQueries();
  ASSERT_FALSE(queries.empty());
  // The last call belongs to the cast from 0 to 8 with both masks 1, hence the length 8 and the
  // two ones at the end of the mask below.
  const kit::KitCall call = kit::KitCalls().back();
  EXPECT_STREQ(call.call, "SceneRaycastAllShapes");
  EXPECT_EQ(call.args[6], double(g_ray_report.address()));
  EXPECT_EQ(std::vector<double>(call.args.begin() + 7, call.args.end()),
            (std::vector<double>{3, double(0xFFFFFFFFu), 8, 0x17F, 1, 0, 0, 1, 1}))
      << "all shapes, all groups, the length, the hint flags and the mask {0, 0, B, A}";
}

TEST_F(SceneQueriesTest, MasksPassAShapeByEitherWord) {
  // One box whose record and kit shape carry mask words 0 and 1.
  const uint32_t object = NewGameObject();
  // The two words share no bit, so a hit shows which word a mask was compared with: 0x10 as A
  // meets 0xF0 and hits, 0x10 as B meets 0x0F and misses.
  AddBox({2, -1, -1}, {3, 1, 1}, object, {0x0F, 0xF0, 0, 0});
  const struct {
    const char* name;
    uint32_t mask_a, mask_b;
    uint32_t hits;
  } cases[] = {
      {"B against word 0", 0, 0x01, 1},
      {"A against word 1", 0x10, 0, 1},
      {"A against word 0 only", 0x01, 0, 0},
      {"B against word 1 only", 0, 0x10, 0},
      {"both masks 0", 0, 0, 0},
      {"both", 0xFFFFFFFF, 0xFFFFFFFF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cast({0, 0, 0}, {10, 0, 0}, c.mask_a, c.mask_b), c.hits);
    EXPECT_EQ(uint32_t(g_ray_report->hits.count), c.hits);
  }
  // The report tests the record's words itself: a kit shape that passes with a record whose
  // words do not is dropped.
  const uint32_t loose = NewGameObject();
  const uint32_t r = AddBox({4, -1, -1}, {5, 1, 1}, loose, {0x0F, 0, 0, 0});
  // Only the record's word is cleared, after the kit shape was made with 0x0F. The kit therefore
  // still hands the shape over, and the report has to drop it.
  At<PhysicsShapeRecord>(r).masks[0] = 0;
  EXPECT_EQ(Cast({0, 0, 0}, {10, 0, 0}, 0, 0x01), 1u);
  EXPECT_EQ(HitObjects(), (std::vector<uint32_t>{object}));
}

TEST_F(SceneQueriesTest, IgnoredObjectsAndShapesOutsideTheGameAreDropped) {
  const uint32_t a = NewGameObject(), b = NewGameObject(), c = NewGameObject();
  AddBox({2, -1, -1}, {3, 1, 1}, a);
  AddBox({4, -1, -1}, {5, 1, 1}, b);
  AddBox({6, -1, -1}, {7, 1, 1}, c);
  AddBox({8, -1, -1}, {9, 1, 1}, 0);  // a shape without a record
  const uint32_t marked = NewGameObject();
  Object(marked).flags8 = objects::ObjectFlagBits::kMarked;
  AddBox({10, -1, -1}, {11, 1, 1}, marked);  // an object kept out of queries
  const uint32_t ignore = NewZeroed(12);
  // Listed as b, c, a, so that a count of 2 leaves out a, the nearest box; an ignore list read too
  // far would show at once.
  At<be<uint32_t>>(ignore) = b;
  At<be<uint32_t>>(ignore + 4) = c;
  At<be<uint32_t>>(ignore + 8) = a;
  // Only a, b and c count: the box without a record and the one with the marked object are dropped
  // even without an ignore list.
  EXPECT_EQ(Cast({0, 0, 0}, {20, 0, 0}), 3u);
  EXPECT_EQ(Cast({0, 0, 0}, {20, 0, 0}, 1, 1, ignore, 2), 1u);
  EXPECT_EQ(HitObjects(), (std::vector<uint32_t>{a})) << "only the first two entries are read";
  // The report holds the caller's address, so the list must stay valid and unchanged while the
  // cast runs.
  EXPECT_EQ(uint32_t(g_ray_report->ignore_list), ignore);
  EXPECT_EQ(g_ray_report->ignore_count, 2);
  EXPECT_EQ(Cast({0, 0, 0}, {20, 0, 0}, 1, 1, ignore, 3), 0u);
  EXPECT_EQ(Cast({0, 0, 0}, {20, 0, 0}, 1, 1, 0, 3), 3u) << "no list, nothing ignored";
}

TEST_F(SceneQueriesTest, SegmentsThatCannotBeCastAreRefusedBeforeTheKit) {
  // A slab with its top at z = 0, which the vertical segment from z = 1 to z = -1 hits.
  AddBox({-10, -10, -1}, {10, 10, 0}, NewGameObject());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The NaN rows matter because every ordered comparison with NaN is false: a check that only asks
  // whether an extent is too large would let them through. The limit itself is already refused, as
  // the x extent equal to it shows.
  const struct {
    const char* name;
    math::Vec3f a, b;
  } cases[] = {
      {"start = end", {1, 1, 1}, {1, 1, 1}},
      {"shorter than the minimum", {0, 0, 1}, {0, 0, 1 + kRayMinLength / 2}},
      {"x extent equal to the limit", {0, 0, 0}, {kRayCoordinateLimit, 0, 0}},
      {"z extent past the limit", {0, 0, 0}, {0, 0, -2 * kRayCoordinateLimit}},
      {"a NaN end", {0, 0, 1}, {nan, 0, -1}},
      {"a NaN start", {0, nan, 1}, {0, 0, -1}},
      {"an infinite end", {0, 0, 1}, {0, 0, -inf}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves one hit in the report, so the empty report further down is the work of the refused
    // cast and not a leftover.
    ASSERT_EQ(Cast({0, 0, 1}, {0, 0, -1}), 1u) << "a hit left in the report";
    kit::KitCallsClear();
    // The masks differ from the ones of the cast before, so finding 0x3 in the report proves that
    // the refused call stored its own.
    EXPECT_EQ(Cast(c.a, c.b, 0x3, 0x5), 0u);
    EXPECT_TRUE(test::KitSceneQueries().empty());
    EXPECT_EQ(g_ray_report->hits.count, 0) << "the report holds no hits";
    EXPECT_EQ(uint32_t(g_ray_report->hit_count), 0u);
    EXPECT_EQ(uint32_t(g_ray_report->mask_a), 0x3u) << "the filter is stored before the refusal";
  }
  kit::KitCallsClear();
  EXPECT_EQ(PhysicsSegmentRaycast(0, Vec(0, {0, 0, 1}), Vec(1, {0, 0, -1}), 1, 1, 0, 0), 0u) << "no physics system";
  EXPECT_TRUE(test::KitSceneQueries().empty());
}

TEST_F(SceneQueriesTest, HitListSortKeepsTheOrderOfEqualDistances) {
  // The sort must be stable. In 4, 1, 4, 1 the equal distances stay in input order, which gives
  // the indices 1, 3, 0, 2; an unstable sort could also return 3, 1, 2, 0.
  const struct {
    const char* name;
    std::vector<float> distances;
    std::vector<uint32_t> order;  // the records' first index, read back from their object word
  } cases[] = {
      {"none", {}, {}},
      {"one", {3}, {0}},
      {"5, 2, 9", {5, 2, 9}, {1, 0, 2}},
      {"ties keep their order", {4, 1, 4, 1}, {1, 3, 0, 2}},
      {"descending", {9, 7, 5, 3}, {3, 2, 1, 0}},
  };
  const uint32_t hits = NewZeroed(sizeof(RecordVector));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One vector serves all cases: resetting the count drops the old records but keeps the
    // storage.
    At<RecordVector>(hits).count = 0;
    for (size_t i = 0; i < c.distances.size(); ++i) {
      const uint32_t record = core::Vector68Emplace(hits);
      // Cleared first, because a reused slot still holds a record of the case before.
      At<RaycastResult>(record) = RaycastResult{};
      At<RaycastResult>(record).object = uint32_t(i);
      At<RaycastResult>(record).distance = c.distances[i];
      At<RaycastResult>(record).ids[7] = uint16_t(i);  // the record's last bytes travel with it
    }
    HitListSort(hits);
    std::vector<uint32_t> order;
    for (size_t i = 0; i < c.distances.size(); ++i) {
      const RaycastResult& r = At<RaycastResult>(At<RecordVector>(hits).data + uint32_t(68 * i));
      order.push_back(r.object);
      // The object word and the id at the record's end carry the same index, so a sort that moved
      // only part of the 68 bytes would split the pair.
      EXPECT_EQ(uint32_t(r.ids[7]), uint32_t(r.object));
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(SceneQueriesTest, SphereQueryAsksWithItsMasksAndReturnsTheReportsCount) {
  const uint32_t report_class = NewZeroed(sizeof(kit::KitEntityReportClass));
  At<kit::KitEntityReportClass>(report_class).on_event = TARN_GUEST_ADDRESS(TestSphereReportEvent);
  g_sphere_report->class_table = report_class;
  const uint32_t near_object = NewGameObject();
  // The sphere query uses the other two mask words: A is tested against word 2 and B against word
  // 3.
  AddBox({-1, -1, -1}, {1, 1, 1}, near_object, {0, 0, 0x1, 0x2});
  // The near face is at x = 1.5, out of reach for radius 1 and within reach for radius 2.
  AddBox({1.5f, -1, -1}, {3, 1, 1}, NewGameObject(), {0, 0, 0x4, 0});
  AddBox({10, -1, -1}, {11, 1, 1}, NewGameObject(), {0, 0, 0xFF, 0xFF});  // out of reach
  // The masks stand in the order of the call's arguments, B before A. In the third row B = 0x1
  // meets 0x2 and A = 0x2 meets 0x1, so neither matches; in the last, A = 0x5 covers 0x1 of the
  // first box and 0x4 of the second.
  const struct {
    const char* name;
    float radius;
    uint32_t mask_b, mask_a;
    uint32_t found;
  } cases[] = {
      {"A against word 2", 1.0f, 0, 0x1, 1},
      {"B against word 3", 1.0f, 0x2, 0, 1},
      {"neither", 1.0f, 0x1, 0x2, 0},
      {"a larger sphere reaches the second box", 2.0f, 0, 0x5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stale count the query has to reset: without that, the first case would return 78 instead
    // of 1.
    g_sphere_report->result_count = 77;
    g_sphere_report->results.count = 0;
    kit::KitCallsClear();
    // The system argument is 0 and the query still finds shapes, because it goes by the global
    // system.
    EXPECT_EQ(PhysicsSceneSphereQuery(0, Vec(0, {0, 0, 0}), c.radius, c.mask_b, c.mask_a, 1), c.found);
    EXPECT_EQ(g_sphere_report->mode, 1);
    EXPECT_EQ(uint32_t(g_sphere_report->results.count), c.found);
    const kit::KitCall call = kit::KitCalls().back();
    EXPECT_STREQ(call.call, "SceneOverlapSphereShapes");
    EXPECT_EQ(std::vector<double>(call.args.begin() + 4, call.args.end()),
              (std::vector<double>{3, 0, 0, double(g_sphere_report.address()), double(0xFFFFFFFFu), 1,
                                   double(c.mask_a), double(c.mask_b), 0, 0}))
        << "all shapes, no output array, the report, all groups and the mask {A, B, 0, 0}";
  }
  EXPECT_EQ(PhysicsSceneSphereQuery(0, Vec(0, {0, 0, 0}), 1.0f, 0, 0x1, 0), 1u);
  EXPECT_EQ(At<be<uint32_t>>(g_sphere_report->results.data), near_object);
  EXPECT_EQ(g_sphere_report->mode, 0);
  *g_physics_system = 0;
  EXPECT_EQ(PhysicsSceneSphereQuery(system_, Vec(0, {0, 0, 0}), 1.0f, 0, 0x1, 0), 0u)
      << "the global system's scene, not the argument's";
  // The count was 1 after the query before, so it is reset even when there is no system to ask.
  EXPECT_EQ(uint32_t(g_sphere_report->result_count), 0u);
}

TEST_F(SceneQueriesTest, QueriesFromTwoThreadSlotsAtOnce) {
  // Two rows of boxes: thread 0 casts along y = 0 through three, thread 1 along y = 10 through two.
  for (float x : {2.0f, 4.0f, 6.0f}) AddBox({x, -1, -1}, {x + 1, 1, 1}, NewGameObject());
  // The rows are 10 apart in y and the boxes reach 1 to either side, so each thread's ray meets
  // only its own row: hits at x = 2, 4, 6 for thread 0 and at 3, 7 for thread 1.
  for (float x : {3.0f, 7.0f}) AddBox({x, 9, -1}, {x + 1, 11, 1}, NewGameObject());
  constexpr uint32_t kThreads = 2;
  constexpr uint32_t kQueries = 300;
  // Four 12-byte vectors per thread, for start, end, hit and normal at offsets 0, 12, 24 and 36.
  // The threads share the block but no bytes of it.
  const uint32_t points = NewZeroed(kThreads * 4 * sizeof(math::Vec3));
  // Errors are counted in an atomic and checked once after the joins, so the threads themselves
  // make no test assertions.
  std::atomic<uint32_t> wrong{0};
  std::atomic<uint32_t> slots_seen{0};
  // Holds both threads until each has finished its setup, so that their queries really overlap.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    // Each thread gets a guest stack area of its own, counted from t + 1 so that the first area at
    // kStackLimit is left out. It is committed here, before the thread can touch it.
    const uint32_t limit = kStackLimit + (t + 1) * kStackSize;
    CommitOrFail(limit, kStackSize);
    // The index and the stack limit are captured by value because they change or end with each
    // turn of the loop; what is captured by reference lives until after the joins.
    threads.emplace_back([&, t, limit] {
      orvix::runtime::ThreadState thread(memory(), kThreadId + 1 + t, limit, kStackSize);
      // Bound before the first physics call, since the thread's slot and the guest calls depend on
      // the current thread state.
      orvix::runtime::ThreadState::Bind(&thread);
      // One bit per slot number: two threads sharing a slot would set the same bit, and the
      // population count at the end would be 1 instead of 2.
      slots_seen.fetch_or(1u << PhysicsThreadSlot());
      const float y = 10.0f * float(t);
      const uint32_t a = points + t * 4 * uint32_t(sizeof(math::Vec3)), b = a + 12, hit = a + 24, normal = a + 36;
      math::Store(At<math::Vec3>(a), {0, y, 0});
      math::Store(At<math::Vec3>(b), {20, y, 0});
      const uint32_t expected = t == 0 ? 3 : 2;
      const float first = t == 0 ? 2.0f : 3.0f;
      start.arrive_and_wait();
      for (uint32_t i = 0; i < kQueries; ++i) {
        {
          // The report is shared: a reader holds its lock across its query and its reads.
          std::unique_lock<std::recursive_mutex> lock;
          // A lock that cannot be had counts as an error and the turn is skipped, since the shared
          // report must not be read without it. The mutex is recursive, so the same thread may
          // lock it again inside the query.
          if (!QueryRecordLockTake(lock, "test")) {
            ++wrong;
            continue;
          }
          const uint32_t n = PhysicsSegmentRaycast(system_, a, b, 1, 1, 0, 0);
          // A reference into the shared report, so it is used only inside this block, while the
          // lock is held.
          const RecordVector& hits = g_ray_report->hits;
          if (n != expected || uint32_t(hits.count) != expected ||
              std::fabs(float(At<RaycastResult>(hits.data).distance) - first) > 1e-4f) {
            ++wrong;
          }
        }
        // The nearest-hit ray fills nothing shared: only the thread's slot lock.
        if (PhysicsSegmentHit(0, a, b, 0, 1, hit, normal) != 1 || std::fabs(float(At<math::Vec3>(hit).x) - first) > 1e-4f) {
          ++wrong;
        }
      }
      // Unbound before the thread state goes out of scope, so that no pointer to a destroyed
      // object stays bound.
      orvix::runtime::ThreadState::Bind(nullptr);
    });
  }
  // The joins come before the counters are read, and before the locals the threads hold by
  // reference go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(std::popcount(slots_seen.load()), int(kThreads)) << "each thread its own slot";
}

}  // namespace
}  // namespace tarn::physics
