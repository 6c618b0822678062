// Trails: motion histories, emitter create/load/reset/stop/delete with the heap given back,
// segment blocks ageing and freeing (the list kept dense), the packed colour blend and spawns.
#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tests/support/directory_block.h"
#include "tools/particle_data/trail_data_writer.h"

namespace tarn::scene {
namespace {

using math::Vec3;

// Builders for the guest objects the trail code works on. Blocks come zeroed from the locked heap,
// and each test hands back what it builds, since several compare UsedBytes before and after.
class TrailTest : public test::ParticleDataTest {
 protected:
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  // The caller frees the point with HeapFreeLocked.
  uint32_t Point(float x, float y, float z) {
    const uint32_t p = Zeroed(sizeof(Vec3));
    Set(p, x, y, z);
    return p;
  }
  void Set(uint32_t p, float x, float y, float z) {
    Vec3& v = At<Vec3>(p);
    v.x = x;
    v.y = y;
    v.z = z;
  }
  static void ExpectVec(const Vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(float(v.x), x);
    EXPECT_FLOAT_EQ(float(v.y), y);
    EXPECT_FLOAT_EQ(float(v.z), z);
  }
  // A parts object whose part i has kind kinds[i], id 100 + i and, for point parts, a history.
  uint32_t Object(const std::vector<uint32_t>& kinds) {
    // One header followed directly by the part records, the layout PartsObjectPart indexes. The
    // part count is stored in a byte, so kinds may have at most 255 entries.
    const uint32_t object = Zeroed(render::kPartsObjectHeaderSize + uint32_t(kinds.size() * sizeof(render::PartRecord)));
    At<render::PartsObject>(object).part_count = uint8_t(kinds.size());
    for (uint32_t i = 0; i < kinds.size(); ++i) {
      render::PartRecord& p = At<render::PartRecord>(render::PartsObjectPart(object, i));
      p.kind = kinds[i];
      p.id = 100 + i;
      // Other kinds keep the zero target from the zeroed allocation, which is how FreeObject knows
      // there is no history to free.
      if (kinds[i] == render::PartKind::kPoint) p.target = Zeroed(sizeof(MotionHistory));
    }
    return object;
  }
  // Targets go first, because their addresses are read out of the object's own records.
  void FreeObject(uint32_t object) {
    const render::PartsObject& o = At<render::PartsObject>(object);
    for (uint32_t i = 0; i < o.part_count; ++i) {
      const uint32_t target = At<render::PartRecord>(render::PartsObjectPart(object, i)).target;
      if (target != 0) core::HeapFreeLocked(target);
    }
    core::HeapFreeLocked(object);
  }
  // Fills n live segments of a block with the given age and lifetime.
  void Fill(uint32_t block, uint32_t n, float age, float lifetime) {
    // Segments are written from index 0 upward and head is left alone, so a fresh block starts
    // with its oldest segment at 0. n must not exceed the block's capacity.
    TrailBlock& b = At<TrailBlock>(block);
    for (uint32_t j = 0; j < n; ++j) {
      TrailSegment& s = At<TrailSegment>(TrailBlockSegment(block, j));
      s.alive = 1;
      s.age = age;
      s.lifetime = lifetime;
    }
    b.live_count = uint16_t(n);
    b.write_index = uint16_t(n);
  }
  // Appends at block_count and hands the block over: from here on the emitter's stop, reset,
  // update or delete frees it, not the test. The list must still have a free entry.
  void AddBlock(uint32_t emitter, uint32_t block) {
    TrailEmitter& e = At<TrailEmitter>(emitter);
    e.blocks[e.block_count] = block;
    e.block_count = uint8_t(e.block_count + 1);
  }
};

// One history is pushed four times, and each step's expectations rest on the state the previous
// push left behind.
TEST_F(TrailTest, HistoryPushesShiftPointsAndGuardDirections) {
  const uint32_t h = Zeroed(sizeof(MotionHistory));
  const uint32_t q = Point(3, 0, 4);
  MotionHistoryPush(h, q);
  const MotionHistory& m = At<MotionHistory>(h);
  ExpectVec(m.p0, 3, 0, 4);
  ExpectVec(m.p1, 0, 0, 0);
  ExpectVec(m.p3, 0, 0, 0);
  // The zeroed history makes the first difference (3, 0, 4) itself. Its length is 5, so the unit
  // direction is (0.6, 0, 0.8).
  ExpectVec(m.d0, 0.6f, 0, 0.8f);
  ExpectVec(m.d1, 0.6f, 0, 0.8f);
  ExpectVec(m.d2, 0, 0, 0);
  // Repeating the point makes the newest difference zero, which has no length to divide by;
  // normalising it blindly would put NaNs into the history.
  MotionHistoryPush(h, q);
  ExpectVec(m.d0, 0, 0, 0);  // the zero difference is left as it is
  ExpectVec(m.d1, 0.6f, 0, 0.8f);
  ExpectVec(m.d2, 0.6f, 0, 0.8f);
  Set(q, 3, 0, 14);
  MotionHistoryPush(h, q);
  // The step from (3, 0, 4) to (3, 0, 14) is (0, 0, 10), hence the direction (0, 0, 1). The point
  // pushed twice now fills p1 and p2, and p3 still holds the initial zero.
  ExpectVec(m.p0, 3, 0, 14);
  ExpectVec(m.p2, 3, 0, 4);
  ExpectVec(m.p3, 0, 0, 0);
  ExpectVec(m.d0, 0, 0, 1);
  // Pushing a point that lies inside the history itself.
  MotionHistoryPush(h, h + uint32_t(offsetof(MotionHistory, p2)));
  // The pushed value is the old p2, (3, 0, 4), while the old newest point (3, 0, 14) has moved on
  // to p1.
  ExpectVec(m.p0, 3, 0, 4);
  ExpectVec(m.p1, 3, 0, 14);
  core::HeapFreeLocked(h);
  core::HeapFreeLocked(q);
}

TEST_F(TrailTest, CreateGivesTheDefaultsAndDeleteGivesEverythingBack) {
  // Taken before the emitter exists, so the final comparison covers the emitter, its blocks and
  // the point together.
  const uint32_t before = UsedBytes();
  const uint32_t emitter = TrailEmitterCreate();
  ASSERT_NE(emitter, 0u);
  const TrailEmitter& e = At<TrailEmitter>(emitter);
  EXPECT_EQ(uint32_t(e.colour_start), 0x88FFFFFFu);
  EXPECT_EQ(uint32_t(e.colour_end), 0x00FFFFFFu);
  EXPECT_EQ(float(e.param_a), kTrailParamDefault);
  EXPECT_EQ(float(e.lifetime), 1.0f);
  EXPECT_EQ(uint16_t(e.flags), TrailFlags::kEndMidpoint);
  EXPECT_EQ(float(e.param_b), 1.0f);
  EXPECT_EQ(float(e.spread), 1.0f);
  EXPECT_EQ(e.link_count, 0);
  EXPECT_EQ(e.block_count, 0);
  EXPECT_EQ(uint32_t(e.resource), 0u);
  const uint32_t q = Point(1, 2, 3);
  TrailEmitterHistoryPush(emitter, q);
  ExpectVec(e.history.p0, 1, 2, 3);
  TrailEmitterHistoryClear(emitter);
  ExpectVec(e.history.p0, 0, 0, 0);
  core::HeapFreeLocked(q);
  AddBlock(emitter, TrailBlockCreate(4));
  AddBlock(emitter, TrailBlockCreate(8));
  // The two blocks are not freed by the test. The byte count returns to its start only if the
  // delete frees them along with the emitter.
  TrailEmitterDelete(emitter);
  EXPECT_EQ(UsedBytes(), before);
}

// With the heap full both creators return 0, the value a caller has to check for before using the
// address.
TEST_F(TrailTest, ACreationWithoutRoomGivesNoEmitter) {
  ExhaustHeap();
  EXPECT_EQ(TrailEmitterCreate(), 0u);
  EXPECT_EQ(TrailBlockCreate(16), 0u);
  ReleaseHeap();
}

TEST_F(TrailTest, LoadReadsTheRecordAndLinksOnlyPointParts) {
  // The load reads its record through the object directory and looks up the resource in the
  // registry, so both globals are set before the first emitter is loaded and cleared at the end.
  const uint32_t dir = Zeroed(sizeof(core::IdRegistry));
  *core::g_object_directory = dir;
  const uint32_t registry = Zeroed(sizeof(core::ResourceRegistry));
  core::ResourceRegistryInit(registry);
  *core::g_resource_registry = registry;
  // Kind 3 is the point kind here, so ids 100, 102 and 104 can be linked while 101 and 103 name
  // parts of other kinds.
  const uint32_t object = Object({3, 4, 3, 1, 3});
  const uint32_t p0 = render::PartsObjectPart(object, 0);
  const uint32_t p2 = render::PartsObjectPart(object, 2);
  const uint32_t p4 = render::PartsObjectPart(object, 4);
  // Links keep the order of the ids in the record. An id that cannot be linked still takes its
  // entry as 0 and is counted, and a repeated id takes an entry each time. From eleven ids the
  // first eight are kept.
  const struct {
    const char* name;
    std::vector<uint32_t> ids;
    uint16_t flags;
    uint8_t count;
    std::vector<uint32_t> links;
  } cases[] = {
      {"two point parts, the emitting bit dropped", {102, 100}, 0x0083, 2, {p2, p0}},
      {"unknown ids give null links, counted", {7, 104, 9}, 0x0010, 3, {0, p4, 0}},
      {"a part of another kind is not linked", {101, 103}, 0x0002, 2, {0, 0}},
      {"no links", {}, 0x0001, 0, {}},
      {"ids past the eighth are passed over", {100, 102, 104, 100, 102, 104, 100, 102, 104, 100, 102}, 0x0004, 8,
       {p0, p2, p4, p0, p2, p4, p0, p2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools::TrailEmitterDesc d;
    d.resource_id = 0x5555;  // not held: no resource
    d.colour_start = 0x11223344;
    d.colour_end = 0x55667788;
    d.param_a = 2.5f;
    d.lifetime = 0.75f;
    d.link_ids = c.ids;
    d.flags = c.flags;
    d.param_b = 3.0f;
    d.spread = 4.0f;
    const std::vector<uint8_t> bytes = tools::TrailEmitterBytes(d);
    // A record is 27 fixed bytes plus 4 for each id, so three ids make 39.
    ASSERT_EQ(bytes.size(), 27 + 4 * c.ids.size());
    const uint32_t block = test::DirectoryBlockPut(At<core::IdRegistry>(dir), tools::TrailEmitterIds(d), bytes);
    const uint32_t emitter = TrailEmitterCreate();
    TrailEmitterLoad(emitter, object);
    const TrailEmitter& e = At<TrailEmitter>(emitter);
    const core::IdRegistry& r = At<core::IdRegistry>(dir);
    // The cursor must end just past the record even when ids are dropped: eleven ids make 27 + 44
    // = 71 bytes, all consumed although eight links are stored.
    EXPECT_EQ(uint32_t(r.block_cursor), uint32_t(r.payload_start) + uint32_t(bytes.size())) << "everything was read";
    EXPECT_EQ(uint32_t(e.resource), 0u);
    EXPECT_EQ(uint32_t(e.colour_start), 0x11223344u);
    EXPECT_EQ(uint32_t(e.colour_end), 0x55667788u);
    EXPECT_EQ(float(e.param_a), 2.5f);
    EXPECT_EQ(float(e.lifetime), 0.75f);
    // A loaded emitter does not start out emitting, whatever the record says; the remaining flag
    // bits pass through unchanged.
    EXPECT_EQ(uint16_t(e.flags), uint16_t(c.flags & ~TrailFlags::kEmitting));
    EXPECT_EQ(float(e.param_b), 3.0f);
    EXPECT_EQ(float(e.spread), 4.0f);
    EXPECT_EQ(e.block_count, 0);
    ASSERT_EQ(e.link_count, c.count);
    for (uint32_t j = 0; j < c.count; ++j) EXPECT_EQ(uint32_t(e.links[j]), c.links[j]) << j;
    TrailEmitterDelete(emitter);
    core::HeapFreeLocked(block);
  }
  FreeObject(object);
  *core::g_resource_registry = 0;
  *core::g_object_directory = 0;
}

// The null link sits between two good ones, so the reset has to step over it and carry on to
// links[2]; following it would read a part record at address 0.
TEST_F(TrailTest, ResetEmptiesBlocksAndClearsEveryHistory) {
  const uint32_t object = Object({3, 3});
  const uint32_t emitter = TrailEmitterCreate();
  TrailEmitter& e = At<TrailEmitter>(emitter);
  e.links[0] = render::PartsObjectPart(object, 0);
  e.links[1] = 0;  // an id that did not resolve
  e.links[2] = render::PartsObjectPart(object, 1);
  e.link_count = 3;
  e.param_d = 5.0f;
  const uint32_t q = Point(1, 1, 1);
  for (uint32_t j : {0u, 2u}) MotionHistoryPush(At<render::PartRecord>(e.links[j]).target, q);
  TrailEmitterHistoryPush(emitter, q);
  AddBlock(emitter, TrailBlockCreate(4));
  AddBlock(emitter, TrailBlockCreate(4));
  // Measured after both blocks are attached, so a smaller figure after the reset means their
  // memory really went back and was not merely dropped from the list.
  const uint32_t before = UsedBytes();
  TrailEmitterReset(emitter);
  EXPECT_EQ(e.block_count, 0);
  EXPECT_EQ(uint32_t(e.blocks[0]), 0u);
  EXPECT_EQ(uint32_t(e.blocks[1]), 0u);
  EXPECT_LT(UsedBytes(), before);
  EXPECT_EQ(float(e.param_d), 0.0f);
  ExpectVec(e.history.p0, 0, 0, 0);
  ExpectVec(e.history.d0, 0, 0, 0);
  // The reset reaches past the emitter itself: the histories belong to the linked parts and are
  // cleared through each link's target.
  for (uint32_t j : {0u, 2u}) {
    const MotionHistory& h = At<MotionHistory>(At<render::PartRecord>(e.links[j]).target);
    ExpectVec(h.p0, 0, 0, 0);
    ExpectVec(h.d1, 0, 0, 0);
  }
  core::HeapFreeLocked(q);
  TrailEmitterDelete(emitter);
  FreeObject(object);
}

// Blocks are kept up to the first empty one and everything after it goes, even blocks that still
// hold segments. With live counts 2, 0, 1 the list shrinks to one block, and the third is freed
// despite its live segment.
TEST_F(TrailTest, StopDropsTheEmptyTailOfTheBlockList) {
  const struct {
    const char* name;
    std::vector<uint32_t> live;  // live segments per block, newest first
    uint8_t count_after;
  } cases[] = {
      {"every block holds segments: nothing freed", {2, 3, 1}, 3},
      {"the newest block is empty: every block freed", {0, 3, 1}, 0},
      {"the tail from the first empty block", {2, 0, 1}, 1},
      {"no blocks", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    const uint32_t emitter = TrailEmitterCreate();
    TrailEmitter& e = At<TrailEmitter>(emitter);
    // The bit is set by hand because a new emitter does not carry it, and the stop must be seen to
    // clear it.
    e.flags = uint16_t(e.flags | TrailFlags::kEmitting);
    std::vector<uint32_t> blocks;
    for (uint32_t n : c.live) {
      blocks.push_back(TrailBlockCreate(4));
      Fill(blocks.back(), n, 0.0f, 1.0f);
      AddBlock(emitter, blocks.back());
    }
    TrailEmitterStop(emitter);
    EXPECT_EQ(uint16_t(e.flags) & TrailFlags::kEmitting, 0);
    EXPECT_EQ(e.block_count, c.count_after);
    // Entries past the new count must read 0, not just fall outside the count.
    for (uint32_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(uint32_t(e.blocks[i]), i < c.count_after ? blocks[i] : 0u) << i;
    }
    TrailEmitterDelete(emitter);
    // Dropped blocks are no longer in the list when the delete runs, so matching byte counts show
    // that the stop freed them itself.
    EXPECT_EQ(UsedBytes(), before);
  }
}

// The capacity is rounded up to a power of two: 3 gives 4 and 30 gives 32. 32768 is the largest
// power that fits the 16-bit field. For 0 and 32769 the block is still created, with capacity 0.
TEST_F(TrailTest, BlocksAreRingsOfAPowerOfTwo) {
  const struct {
    uint32_t asked;
    uint16_t capacity;
  } cases[] = {{0, 0}, {1, 1}, {3, 4}, {30, 32}, {32768, 32768}, {32769, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const uint32_t block = TrailBlockCreate(c.asked);
    ASSERT_NE(block, 0u);
    const TrailBlock& b = At<TrailBlock>(block);
    EXPECT_EQ(uint16_t(b.capacity), c.capacity);
    EXPECT_EQ(float(b.age_rate), 1.0f);
    EXPECT_EQ(uint16_t(b.live_count), 0);
    // The step of 97 samples large blocks cheaply: 338 segments out of 32768, but only segment 0
    // for capacities up to 32. With capacity 0 nothing is read.
    for (uint32_t j = 0; j < c.capacity; j += 97) EXPECT_EQ(At<TrailSegment>(TrailBlockSegment(block, j)).alive, 0);
    core::HeapFreeLocked(block);
  }
}

// In the third case ages 0, 0.9 and 0.1 become 0.2, 1.1 and 0.3. The middle block passes its
// lifetime of 1 and is freed, and the third block's entry moves down to index 1. An age equal to
// the lifetime already counts as dead, as 0.5 + 0.5 shows.
TEST_F(TrailTest, AgeingKillsAtTheLifetimeAndFreesEmptyBlocksKeepingTheListDense) {
  const struct {
    const char* name;
    std::vector<float> ages;  // the age of every block's segments (lifetime 1, two each)
    float dt;
    std::vector<uint32_t> kept;  // indices of the blocks left, in order
  } cases[] = {
      {"all young: nothing dies", {0.0f, 0.2f}, 0.1f, {0, 1}},
      {"exactly the lifetime dies", {0.0f, 0.5f}, 0.5f, {0}},
      {"an empty block in the middle closes up", {0.0f, 0.9f, 0.1f}, 0.2f, {0, 2}},
      {"every block runs empty", {0.9f, 0.95f}, 0.5f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    const uint32_t emitter = TrailEmitterCreate();
    TrailEmitter& e = At<TrailEmitter>(emitter);
    std::vector<uint32_t> blocks;
    for (float age : c.ages) {
      blocks.push_back(TrailBlockCreate(4));
      Fill(blocks.back(), 2, age, 1.0f);
      AddBlock(emitter, blocks.back());
    }
    TrailBlocksUpdate(emitter, c.dt);
    ASSERT_EQ(e.block_count, c.kept.size());
    // The loop covers the whole list, not just block_count entries, so a stale address left behind
    // by the closing up would be found.
    for (uint32_t i = 0; i < kTrailMaxBlocks; ++i) {
      EXPECT_EQ(uint32_t(e.blocks[i]), i < c.kept.size() ? blocks[c.kept[i]] : 0u) << i;
    }
    for (uint32_t i = 0; i < c.kept.size(); ++i) {
      // Closing the gap moves list entries, not the blocks, so the addresses recorded at creation
      // still serve to read the survivors.
      const TrailBlock& b = At<TrailBlock>(blocks[c.kept[i]]);
      EXPECT_EQ(uint16_t(b.live_count), 2);
      EXPECT_FLOAT_EQ(float(At<TrailSegment>(TrailBlockSegment(blocks[c.kept[i]], 0)).age), c.ages[c.kept[i]] + c.dt);
    }
    TrailEmitterDelete(emitter);
    EXPECT_EQ(UsedBytes(), before);
  }
}

// The two segments that die are at indices 0 and 1 while head is 3, so head moves by the number of
// deaths, not to the position of a dead segment: 3 + 2 = 5, which wraps to 1 in a ring of 4.
TEST_F(TrailTest, DyingAdvancesTheHeadOncePerSegment) {
  const uint32_t emitter = TrailEmitterCreate();
  const uint32_t block = TrailBlockCreate(4);
  AddBlock(emitter, block);
  Fill(block, 4, 0.0f, 1.0f);
  At<TrailSegment>(TrailBlockSegment(block, 0)).age = 0.8f;
  At<TrailSegment>(TrailBlockSegment(block, 1)).age = 0.9f;
  At<TrailBlock>(block).head = 3;
  // The block's rate scales the time step, so 0.1 ages its segments by 0.2. That takes 0.8 and 0.9
  // to the lifetime of 1 or past it, and the other two only to 0.2.
  At<TrailBlock>(block).age_rate = 2.0f;
  TrailBlocksUpdate(emitter, 0.1f);  // ages by 0.2: two die
  const TrailBlock& b = At<TrailBlock>(block);
  EXPECT_EQ(uint16_t(b.head), 1) << "wraps within the capacity";
  EXPECT_EQ(uint16_t(b.live_count), 2);
  EXPECT_EQ(At<TrailSegment>(TrailBlockSegment(block, 0)).alive, 0);
  EXPECT_EQ(At<TrailSegment>(TrailBlockSegment(block, 2)).alive, 1);
  // The survivors reach 0.4 and stay alive, so any further movement of head could only come from
  // counting the dead pair a second time.
  TrailBlocksUpdate(emitter, 0.1f);
  EXPECT_EQ(uint16_t(b.head), 1) << "a dead segment is not counted again";
  TrailEmitterDelete(emitter);
}

// Each byte of the packed colour moves on its own, with no carry into its neighbour. In the first
// row the top byte 0x88 is 136, halfway to 0 is 68 or 0x44, and the three 0xFF bytes stay put.
TEST_F(TrailTest, ColourLerpMovesEachChannel) {
  const struct {
    uint32_t c0, c1;
    float t;
    uint32_t want;
  } cases[] = {
      {0x88FFFFFF, 0x00FFFFFF, 0.5f, 0x44FFFFFF},
      {0x88FFFFFF, 0x00FFFFFF, 0.0f, 0x88FFFFFF},
      {0x88FFFFFF, 0x00FFFFFF, 1.0f, 0x00FFFFFF},
      {0x00000000, 0xFFFFFFFF, 1.0f, 0xFFFFFFFF},
      {0xFF00FF00, 0x00FF00FF, 0.25f, 0xBF40BF40},  // 191.25 and 63.75 round to nearest
      {0x10203040, 0x10203040, 0.37f, 0x10203040},
      {0x00000000, 0x0000000A, 0.25f, 0x00000002},   // 2.5 to the even 2
      {0x0000000A, 0x00000000, 0.25f, 0x00000008},   // -2.5 to the even -2
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColourLerp(c.c0, c.c1, c.t), c.want) << std::hex << c.c0 << " " << c.c1 << " " << c.t;
  }
}

// The first two points are the starting edge and the last two the final one. With lifetime 2 and
// age 1 the step is halfway: point_a goes from (0, 0, 0) towards (0, 4, 0) and lands on (0, 2, 0),
// and point_b lands on (2, 2, 4).
TEST_F(TrailTest, ASpawnedSegmentStepsFromItsStartToItsEndShape) {
  const uint32_t segment = Zeroed(sizeof(TrailSegment));
  const uint32_t a = Point(0, 0, 0), b = Point(2, 0, 0), c = Point(0, 4, 0), d = Point(2, 4, 8);
  TrailSegmentSpawn(segment, a, b, c, d, 2.0f, 0.25f, 0x88FFFFFF, 0x00FFFFFF);
  TrailSegment& s = At<TrailSegment>(segment);
  EXPECT_EQ(s.alive, 1);
  EXPECT_EQ(float(s.age), 0.0f);
  EXPECT_EQ(float(s.scale), 1.0f);
  EXPECT_EQ(float(s.tex_coord), 0.25f);
  ExpectVec(s.point_a, 0, 0, 0);
  ExpectVec(s.point_b_start, 2, 0, 0);
  // The age is set by hand because the step only derives the shape from it; ageing is the work of
  // TrailBlocksUpdate.
  s.age = 1.0f;
  TrailSegmentStep(segment);
  EXPECT_EQ(uint32_t(s.colour), 0x44FFFFFFu);
  ExpectVec(s.point_a, 0, 2, 0);
  ExpectVec(s.point_b, 2, 2, 4);
  // The start points must survive the step. Each step blends from them again, so overwriting them
  // would make the movement pile up.
  ExpectVec(s.point_a_start, 0, 0, 0);
  for (uint32_t p : {segment, a, b, c, d}) core::HeapFreeLocked(p);
}

}  // namespace
}  // namespace tarn::scene
