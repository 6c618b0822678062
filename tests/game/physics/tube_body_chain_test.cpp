// Body chains: a body set's build (one body and one shape per point, their commands, the wait for a
// running step, exhausted pools), its release back into the pools and the heap, the frame step's
// commands 19, 48 and 29, the period step's read-back and random push, a bone chain's frames and
// pinned points, and the collector's relocation of both kinds.
#include "game/physics/tube_body_chain.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "game/core/game_random.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_product.h"
#include "game/physics/physics_shape_record.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/physics/actor_record_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::physics {
namespace {

using orvix::be;
using Words = std::vector<uint32_t>;
using V3 = std::array<float, 3>;

// Recorded payloads are plain words, so expected floats are compared by bit pattern. This is exact
// and tells 0.0 from -0.0.
constexpr uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class TubeBodyChainTest : public ActorRecordTest {
 protected:
  // Pools this small let a test use them up with a short loop and then watch a build run out of
  // records.
  static constexpr uint16_t kBodySlots = 8;
  static constexpr uint16_t kShapeSlots = 8;

  void SetUp() override {
    ActorRecordTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be
    // checked here before the heap is used.
    if (HasFatalFailure()) return;
    spare_ = core::NewLocked(256);  // freed by a collector test, so that everything after it moves
    body_pool_ = FixedPoolCreate(kBodySlots, kActorPoolSlotBytes);
    shape_pool_ = FixedPoolCreate(kShapeSlots, kShapePoolSlotBytes);
    ASSERT_NE(body_pool_, 0u);
    ASSERT_NE(shape_pool_, 0u);
    // The build takes its records from the pools named in the physics system, so both must be in
    // place before the first BodySet.
    System().actor_pool = body_pool_;
    System().shape_pool = shape_pool_;
    table_ = NewZeroed(sizeof(SlotTable));
    *g_slot_table = table_;
    owner_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  }
  void TearDown() override {
    *g_slot_table = 0;
    ActorRecordTest::TearDown();
  }

  TubeBodyChain& C(uint32_t chain) { return At<TubeBodyChain>(chain); }
  // Chains and instances live in the same slot table. Their addresses are computed from table_, so
  // they hold only until a collection moves the table.
  uint32_t Chain(uint32_t id) { return BodyChainAddress(table_, id); }
  TubeInstance& T(uint32_t index) { return At<TubeInstance>(SlotAddress(table_, index)); }
  uint32_t Word(uint32_t array, uint32_t i) { return At<be<uint32_t>>(array + 4 * i); }
  uint16_t FreeSlots(uint32_t pool) { return At<FixedPool>(pool).free_count; }

  // Instance index with n points, buffer current as the current one, chain id 0 bound to it.
  TubeInstance& Instance(uint32_t index, uint8_t n, uint32_t current) {
    // Every call allocates fresh, zeroed arrays, so both buffers start at the origin and no point
    // is held. The buffer flag is assigned whole, and any nonzero current selects buffer 1.
    TubeInstance& t = T(index);
    t.points = NewZeroed(n * uint32_t(sizeof(TubePoint)));
    t.point_flags = NewZeroed(n);
    t.point_count = n;
    t.buffer_flags = current != 0 ? TubeBufferFlags::kCurrentBuffer : 0;
    return t;
  }
  math::Vec3& Point(const TubeInstance& t, uint32_t m, uint32_t buffer) {
    return At<TubePoint>(t.points + m * uint32_t(sizeof(TubePoint))).buffer[buffer];
  }
  void SetPoint(const TubeInstance& t, uint32_t m, uint32_t buffer, math::Vec3f v) { math::Store(Point(t, m, buffer), v); }
  // As an array, which compares.
  V3 GetPoint(const TubeInstance& t, uint32_t m, uint32_t buffer) {
    const math::Vec3f v = math::Load(Point(t, m, buffer));
    return {v.x, v.y, v.z};
  }

  // A body set of count bodies for the owner on chain id 0 of instance 0.
  uint32_t BodySet(uint8_t count) {
    // The chain id is fixed, so a test can have one body set at a time. A bone chain uses id 2,
    // which lets both exist side by side.
    const uint32_t chain = Chain(0);
    C(chain).instance = 0;
    TubeBodyChainBuild(chain, owner_, count);
    return chain;
  }
  uint32_t Body(uint32_t chain, uint32_t i) { return Word(C(chain).bodies, i); }
  // The meaning of pinned depends on the chain's kind: a body set keeps an array of shape record
  // addresses there, a bone chain a byte array of pinned indices. The bodies field is likewise
  // either an array of body records or the address of the owning object.
  uint32_t Shape(uint32_t chain, uint32_t i) { return Word(C(chain).pinned, i); }
  uint32_t Actor(uint32_t body) { return Rec(body).actor; }

  // The recorded commands: id and payload words.
  std::vector<std::pair<uint32_t, Words>> Commands() {
    const core::U32Vector& v = List().words;
    std::vector<std::pair<uint32_t, Words>> out;
    // The list is one run of words without separators: an id, then as many payload words as
    // PhysicsCommandWords gives for it. A mass command has five, so it fills words 0 to 5 and the
    // next id is word 6. A wrong length for one id would make everything after it decode as
    // nonsense.
    for (uint32_t i = 0; i < uint32_t(v.count);) {
      const uint32_t id = At<be<uint32_t>>(v.data + 4 * i++);
      Words payload;
      for (uint32_t w = 0; w < PhysicsCommandWords(id); ++w) payload.push_back(At<be<uint32_t>>(v.data + 4 * i++));
      out.emplace_back(id, payload);
    }
    return out;
  }
  Words CommandIds() {
    Words ids;
    for (const auto& c : Commands()) ids.push_back(c.first);
    return ids;
  }
  // A snapshot of block addresses, taken before and after an operation, shows both a leaked block
  // and one freed by mistake. Walking the heap also checks its invariants, so damage to the heap
  // fails the test here.
  std::set<uint32_t> InUseBlocks() {
    test::HeapWalk walk;
    EXPECT_TRUE(test::CheckHeapInvariants(&walk));
    std::set<uint32_t> out;
    for (const test::WalkedBlock& b : walk.blocks) {
      // Fast blocks are left out, so a change among them does not show up in a comparison of two
      // snapshots.
      if (b.in_use && !b.fast) out.insert(b.address);
    }
    return out;
  }

  uint32_t spare_ = 0, body_pool_ = 0, shape_pool_ = 0, table_ = 0, owner_ = 0;
};

// Body sets: build and release. --------------------------------------------------------------------

TEST_F(TubeBodyChainTest, ABuildMakesOneBodyAndOneShapePerPointAndPostsMassThenMasks) {
  // While recording is on, commands stay in the list as words, where Commands can decode them, and
  // do not reach the kit until a replay.
  List().recording = 1;
  const uint32_t chain = BodySet(3);
  const TubeBodyChain& c = C(chain);
  EXPECT_EQ(c.kind, uint8_t(TubeBodyChainKind::kBodies));
  ASSERT_EQ(c.body_count, 3);
  std::vector<std::pair<uint32_t, Words>> expected;
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t body = Body(chain, i), shape = Shape(chain, i);
    ASSERT_NE(body, 0u);
    ASSERT_NE(shape, 0u);
    ASSERT_NE(Actor(body), 0u);
    // The actor already exists although nothing has been replayed: the build creates it directly
    // and defers just its mass and masks.
    EXPECT_TRUE(kit::KitActorIsDynamic(Actor(body)));
    EXPECT_EQ(Rec(body).owner, owner_);
    const PhysicsShapeRecord& s = At<PhysicsShapeRecord>(shape);
    EXPECT_EQ(s.actor_record, body) << "the shape stands on its body";
    EXPECT_EQ(s.object, owner_);
    EXPECT_EQ(kit::KitActorGetNbShapes(Actor(body)), 1u);
    // The two commands name their targets differently. The mass goes to the kit actor, while the
    // masks go to the shape record, which is why one payload starts with Actor(body) and the other
    // with shape.
    expected.push_back({PhysicsCommandId::kActorSetMass, {Actor(body), Bits(1), Bits(1), Bits(1), Bits(1)}});
    expected.push_back({PhysicsCommandId::kShapeSetMasks, {shape, 0, 1, 0, 4}});
  }
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(FreeSlots(body_pool_), kBodySlots - 3);
  EXPECT_EQ(FreeSlots(shape_pool_), kShapeSlots - 3);
}

TEST_F(TubeBodyChainTest, ACountOfZeroStillAllocatesAndPostsNothing) {
  List().recording = 1;
  // The snapshot comes before the build, so the comparison after the release shows that even the
  // arrays of an empty set are given back.
  const std::set<uint32_t> before = InUseBlocks();
  const uint32_t chain = BodySet(0);
  EXPECT_NE(C(chain).bodies, 0u);
  EXPECT_EQ(C(chain).body_count, 0);
  EXPECT_EQ(C(chain).kind, uint8_t(TubeBodyChainKind::kBodies));
  EXPECT_EQ(CommandIds(), Words{});
  TubeBodyChainRelease(chain);
  EXPECT_EQ(InUseBlocks(), before);
}

TEST_F(TubeBodyChainTest, AnExhaustedBodyPoolLeavesANullBodyAndStillMakesItsShape) {
  // Six of the eight slots are taken here, which leaves two records for the three bodies asked
  // for.
  for (uint32_t i = 0; i + 2 < kBodySlots; ++i) ASSERT_NE(PoolAlloc24(body_pool_), 0u);
  List().recording = 1;
  const uint32_t chain = BodySet(3);
  EXPECT_NE(Body(chain, 0), 0u);
  EXPECT_NE(Body(chain, 1), 0u);
  EXPECT_EQ(Body(chain, 2), 0u);
  EXPECT_NE(Shape(chain, 2), 0u);
  using Id = PhysicsCommandId;
  // The third body has no record and so gets no mass command, but its shape was made and still
  // gets its masks: five commands in place of six.
  EXPECT_EQ(CommandIds(), (Words{Id::kActorSetMass, Id::kShapeSetMasks, Id::kActorSetMass, Id::kShapeSetMasks,
                                 Id::kShapeSetMasks}));
}

TEST_F(TubeBodyChainTest, AnExhaustedShapePoolPostsTheMasksForNoShape) {
  // Seven of the eight slots are taken, so the second of the two shapes finds the pool empty.
  for (uint32_t i = 0; i + 1 < kShapeSlots; ++i) ASSERT_NE(PoolAlloc108(shape_pool_), 0u);
  List().recording = 1;
  const uint32_t chain = BodySet(2);
  EXPECT_NE(Shape(chain, 0), 0u);
  EXPECT_EQ(Shape(chain, 1), 0u);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  // Mass and masks alternate, so index 3 holds the second body's masks. They are posted with a
  // null shape, and whatever replays the command has to cope with that.
  EXPECT_EQ(commands[3], (std::pair<uint32_t, Words>{PhysicsCommandId::kShapeSetMasks, {0, 0, 1, 0, 4}}));
}

TEST_F(TubeBodyChainTest, WhileAReplayRunsTheStepIsFinishedBeforeEachBodyIsMade) {
  // These two flags set up the case: a replay in progress, and a simulation step whose results
  // have not been fetched.
  List().busy = 1;
  System().simulation_running = 1;
  // The fixture's own setup may have called the kit, so the log is emptied to leave the build's
  // calls alone in it.
  kit::KitCallsClear();
  BodySet(2);
  std::vector<std::string_view> order;
  for (const kit::KitCall& call : kit::KitCalls()) {
    const std::string_view name = call.call;
    // Other kit calls are ignored, as only the order of these two matters. At least two entries
    // with the fetch in front mean that the step was finished before the first actor was made.
    if (name == "SceneFetchResults" || name == "SceneCreateActor") order.push_back(name);
  }
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.front(), "SceneFetchResults") << "no actor is made under a running step";
  EXPECT_EQ(System().simulation_running, 0);
  List().busy = 0;
}

TEST_F(TubeBodyChainTest, ReleaseFreesEveryBodyInOrderAndEveryShapeArrayAndBlock) {
  std::vector<uint32_t> taken;
  for (uint32_t i = 0; i + 2 < kBodySlots; ++i) taken.push_back(PoolAlloc24(body_pool_));
  // The extra one is the slot handed back further down. Two slots are free here, the build takes
  // both, one is returned and own_actor takes it, and the release then frees three records: 2 + 1.
  const uint16_t bodies_free = FreeSlots(body_pool_) + 1, shapes_free = FreeSlots(shape_pool_);
  const uint32_t actors = kit::KitSceneGetNbActors(scene_);
  // Taken after the pool has been drained and before the build, so the chain's two arrays are the
  // blocks that must be gone again at the end.
  const std::set<uint32_t> before = InUseBlocks();
  const uint32_t chain = BodySet(3);  // the pool runs out: the third body is null
  ASSERT_EQ(Body(chain, 2), 0u);
  // A shape left standing on an actor of its own goes with that actor.
  ASSERT_TRUE(FixedPoolReturn(body_pool_, kActorPoolSlotBytes, taken.back()));
  const uint32_t own_actor = PhysicsActorRecordCreateBare(0, 0);
  ASSERT_NE(own_actor, 0u);
  // The third shape was built without a body. Pointing it at a separate actor record gives the
  // release an actor that it can reach through the shape alone.
  At<PhysicsShapeRecord>(Shape(chain, 2)).actor_record = own_actor;
  // The actors are read now, because after the release the chain's arrays and the records are
  // gone.
  const Words released{Actor(Body(chain, 0)), Actor(Body(chain, 1)), Actor(own_actor)};

  List().recording = 1;
  TubeBodyChainRelease(chain);
  Words order;
  for (const auto& [id, payload] : Commands()) {
    // The other commands that a release may post are skipped. The test fixes the order of the
    // actor releases and nothing else.
    if (id == PhysicsCommandId::kActorRelease) order.push_back(payload[0]);
  }
  EXPECT_EQ(order, released) << "the bodies in array order, then the shape's own actor";
  EXPECT_EQ(C(chain).kind, uint8_t(TubeBodyChainKind::kUnused));
  EXPECT_EQ(FreeSlots(body_pool_), bodies_free);
  EXPECT_EQ(FreeSlots(shape_pool_), shapes_free);
  std::set<uint32_t> after = InUseBlocks();
  after.erase(core::BlockOfPayload(List().words.data));  // the recording's own storage
  EXPECT_EQ(after, before) << "both arrays freed";
  // The releases have only been recorded so far, and the kit scene still holds the actors.
  // Replaying them removes all three, the two bodies and own_actor, which brings the count back to
  // its value before the build.
  List().recording = 0;
  PhysicsCommandReplay(0);
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), actors);
}

TEST_F(TubeBodyChainTest, ReleaseOfAnUnusedChainRewritesOnlyItsKind) {
  const uint32_t chain = Chain(5);
  // The pattern puts junk into the array fields, so a release that failed to look at the kind
  // first would try to free addresses that were never allocated.
  for (uint32_t i = 0; i < sizeof(TubeBodyChain); ++i) At<uint8_t>(chain + i) = uint8_t(0x40 + i);
  C(chain).kind = 0;
  std::vector<uint8_t> before(sizeof(TubeBodyChain));
  for (uint32_t i = 0; i < before.size(); ++i) before[i] = At<uint8_t>(chain + i);
  TubeBodyChainRelease(chain);
  for (uint32_t i = 0; i < before.size(); ++i) EXPECT_EQ(At<uint8_t>(chain + i), before[i]) << i;
}

TEST_F(TubeBodyChainTest, ReleaseOfABoneChainFreesItsTablesButNotItsObject) {
  const std::set<uint32_t> before = InUseBlocks();
  TubeBodyChain& c = C(Chain(1));
  c.kind = uint8_t(TubeBodyChainKind::kBoneChain);
  // In a bone chain this field is the owner object itself, not an array made for the chain.
  // Freeing it as a body set's array is freed would destroy an object that others still use.
  c.bodies = owner_;
  c.bone_table = core::NewLocked(4);
  c.pinned = core::NewLocked(2);
  TubeBodyChainRelease(Chain(1));
  EXPECT_EQ(c.kind, uint8_t(TubeBodyChainKind::kUnused));
  EXPECT_EQ(InUseBlocks(), before) << "both tables freed, the object kept";
}

// Body sets: the steps. ----------------------------------------------------------------------------

TEST_F(TubeBodyChainTest, TheFrameStepPostsPositionVelocityAndForceForEachBodyWithAnActor) {
  TubeInstance& t = Instance(0, 4, 0);  // buffer 0 current: the new positions are in buffer 1
  for (uint32_t m = 0; m < 4; ++m) {
    // The current buffer gets clearly different values, so a step that read the wrong buffer would
    // post -1, -2, -3.
    SetPoint(t, m, 0, {-1.0f, -2.0f, -3.0f});
    // For m = 0 the z value is -0.0, and the comparison by bits then requires the sign to reach
    // the command as well.
    SetPoint(t, m, 1, {float(m) + 0.5f, 2.0f * m, -float(m)});
  }
  const uint32_t chain = BodySet(4);
  const uint32_t bare = NewZeroed(sizeof(PhysicsActorRecord));  // a body without a kit actor
  // Body 1 becomes null and body 2 a record whose actor is 0. Both must be passed over without
  // shifting the rest: body 3 still takes point 3.
  At<be<uint32_t>>(C(chain).bodies + 4 * 1) = 0;
  At<be<uint32_t>>(C(chain).bodies + 4 * 2) = bare;
  // Recording starts after the build, so the list holds the step's commands and not the masses and
  // masks.
  List().recording = 1;
  TubeBodyChainFrameStep(chain);
  std::vector<std::pair<uint32_t, Words>> expected;
  for (uint32_t m : {0u, 3u}) {
    const uint32_t a = Actor(Body(chain, m));
    const V3 p = GetPoint(t, m, 1);
    expected.push_back({PhysicsCommandId::kActorSetPosition, {a, Bits(p[0]), Bits(p[1]), Bits(p[2])}});
    // The body is placed at its point, its velocity is set to zero and a zero force is posted, in
    // this order for each body.
    expected.push_back({PhysicsCommandId::kActorSetLinearVelocity, {a, 0, 0, 0}});
    expected.push_back({PhysicsCommandId::kActorAddForce, {a, 0, 0, 0, 0}});
  }
  EXPECT_EQ(Commands(), expected);
}

TEST_F(TubeBodyChainTest, TheStepsLeaveAChainWithoutInstanceOrPastItsBodiesAlone) {
  TubeInstance& t = Instance(0, 3, 0);
  const uint32_t chain = BodySet(2);  // fewer bodies than points
  List().recording = 1;
  TubeBodyChainFrameStep(chain);
  EXPECT_EQ(Commands().size(), 6u) << "two bodies stepped, the array never read past its end";
  // Emptying the list by its count lets the next checks see just what the later steps post.
  List().words.count = 0;
  // An instance of -1 marks a chain that is bound to none. Both steps must notice it before they
  // compute a slot address from it.
  C(chain).instance = -1;
  TubeBodyChainFrameStep(chain);
  TubeBodyChainPeriodStep(chain);
  EXPECT_EQ(CommandIds(), Words{});
  C(chain).instance = 0;
  t.point_count = 0;
  TubeBodyChainFrameStep(chain);
  EXPECT_EQ(CommandIds(), Words{}) << "an instance without points";
}

TEST_F(TubeBodyChainTest, ThePeriodStepReadsFreeBodiesBackAndPushesThemWithinTheRange) {
  TubeInstance& t = Instance(0, 4, 1);  // after the flip buffer 1 is current
  // Point 1 is held. Its body is still moved below, to (1, 11, -5), so a step that ignored the
  // flag would be seen overwriting the point.
  At<uint8_t>(t.point_flags + 1) = TubePointFlags::kHeld;
  math::Store(t.random_min, math::Vec3f{1.0f, 2.0f, 3.0f});
  math::Store(t.random_max, math::Vec3f{1.0f, 2.0f, 3.0f});  // lo = hi: the push is lo
  for (uint32_t m = 0; m < 4; ++m) {
    SetPoint(t, m, 0, {9.0f, 9.0f, 9.0f});
    SetPoint(t, m, 1, {7.0f, 7.0f, 7.0f});
  }
  const uint32_t chain = BodySet(4);
  At<be<uint32_t>>(C(chain).bodies + 4 * 3) = 0;  // a null body draws nothing
  // The positions are set on the kit actors directly, as a simulation step would leave them, and
  // the period step has to fetch them from there.
  for (uint32_t m : {0u, 1u, 2u}) kit::KitActorSetGlobalPosition(Actor(Body(chain, m)), {float(m), 10.0f + m, -5.0f});
  *core::kGameRandomSeed = 0;
  List().recording = 1;
  TubeBodyChainPeriodStep(chain);

  for (uint32_t m : {0u, 2u}) {
    EXPECT_EQ(GetPoint(t, m, 1), (V3{float(m), 10.0f + m, -5.0f})) << m;
  }
  EXPECT_EQ(GetPoint(t, 1, 1), (V3{7.0f, 7.0f, 7.0f})) << "a held point keeps its place";
  EXPECT_EQ(GetPoint(t, 3, 1), (V3{7.0f, 7.0f, 7.0f})) << "a null body's point too";
  for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(GetPoint(t, m, 0), (V3{9.0f, 9.0f, 9.0f})) << "other buffer";
  uint32_t seed = 0;
  // The seed shows exactly how many draws were made: two free bodies times three axes. A draw for
  // the held point or for the null body would leave a different seed, and so would skipping an
  // axis whose low and high ends are equal.
  for (int i = 0; i < 6; ++i) seed = core::GameRandomStep(seed);
  EXPECT_EQ(uint32_t(*core::kGameRandomSeed), seed) << "three draws for each of the two free bodies";
  std::vector<std::pair<uint32_t, Words>> expected;
  for (uint32_t m : {0u, 2u}) {
    expected.push_back({PhysicsCommandId::kActorAddForce, {Actor(Body(chain, m)), Bits(1), Bits(2), Bits(3), 0}});
  }
  EXPECT_EQ(Commands(), expected);
}

TEST_F(TubeBodyChainTest, ThePushScalesEachDrawOntoItsAxisRange) {
  TubeInstance& t = Instance(0, 1, 0);
  math::Store(t.random_min, math::Vec3f{0.0f, -1.0f, 5.0f});
  // A draw of 0 maps to the low end and 139967 to the high end. With this x range the push equals
  // the draw itself: 0 + 139967 * 29573 / 139967 = 29573. The z range is empty, so its push is
  // exactly 5.
  math::Store(t.random_max, math::Vec3f{139967.0f, 1.0f, 5.0f});
  const uint32_t chain = BodySet(1);
  *core::kGameRandomSeed = 0;
  List().recording = 1;
  TubeBodyChainPeriodStep(chain);
  const uint32_t s1 = core::GameRandomStep(0), s2 = core::GameRandomStep(s1);
  ASSERT_EQ(s1, 29573u);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  const Words& w = commands[0].second;
  // Floats near 29573 are about 0.002 apart, so the tolerance allows a few rounding steps of the
  // scaling.
  EXPECT_NEAR(std::bit_cast<float>(w[1]), float(s1), 0.01f);
  EXPECT_NEAR(std::bit_cast<float>(w[2]), -1.0f + 2.0f * float(s2) / 139967.0f, 1e-6f);
  EXPECT_EQ(std::bit_cast<float>(w[3]), 5.0f);
}

// Bone chains. -------------------------------------------------------------------------------------

class TubeBoneChainTest : public TubeBodyChainTest {
 protected:
  static constexpr uint8_t kNodes = 4;

  void SetUp() override {
    TubeBodyChainTest::SetUp();
    if (HasFatalFailure()) return;
    // A bone's world frame is reached from the object through its render object, which leads to
    // the mesh set with the node table and to the pose with the palette. SetUp builds each link,
    // and a test can cut one by zeroing it.
    nodes_ = NewZeroed(render::kNodeTableHeaderSize + kNodes * uint32_t(sizeof(render::NodeRecord)));
    At<render::NodeTable>(nodes_).node_count = kNodes;
    for (uint8_t k = 0; k < kNodes; ++k) {
      render::NodeRecord& n = Node(k);
      math::Store(n.bind_matrix, math::kIdentity);
      math::Store(n.inverse_bind, math::kIdentity);
      n.bind_matrix.m[3][0] = float(k);  // every bone somewhere else
      // The inverse bind undoes the bind, so with an identity palette bone k rests at its bind
      // place, (k, 0, 0) in the model.
      n.inverse_bind.m[3][0] = -float(k);
    }
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = nodes_;
    palette_ = NewZeroed(kNodes * render::kPoseMatrixSize);
    for (uint8_t k = 0; k < kNodes; ++k) math::Store(Palette(k), math::kIdentity);
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    At<render::PoseRecord>(pose).node_count = kNodes;
    At<render::PoseRecord>(pose).node_matrices = palette_;
    const uint32_t model = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(model).mesh_set = set;
    At<render::RenderObject>(model).pose = pose;
    Object(owner_).render = model;
    // The object turned a quarter about z and moved: a chain that ignored it would show.
    math::Matrix44& o = Matrix(owner_);
    // Rows are the images of the axes and row 3 is the translation: model x turns into world y,
    // and model y into world -x.
    math::Store(o, math::Mat4f{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}});
  }

  render::NodeRecord& Node(uint8_t k) { return At<render::NodeRecord>(render::NodeRecordAddress(nodes_, k)); }
  math::Matrix44& Palette(uint8_t k) { return At<math::Matrix44>(palette_ + k * render::kPoseMatrixSize); }

  // Fills chain 2 by hand, since no build function makes a bone chain here. Entry i of bones is
  // the node that follows point i when first is 0. A further call rewrites the same chain with new
  // tables.
  uint32_t BoneChain(std::initializer_list<uint8_t> bones, uint8_t first, std::initializer_list<uint8_t> pinned = {}) {
    const uint32_t chain = Chain(2);
    TubeBodyChain& c = C(chain);
    c.instance = 0;
    c.kind = uint8_t(TubeBodyChainKind::kBoneChain);
    c.bodies = owner_;
    c.bone_table = NewZeroed(uint32_t(bones.size()));
    uint32_t i = 0;
    for (uint8_t b : bones) At<uint8_t>(c.bone_table + i++) = b;
    c.first_point = first;
    // The extra byte keeps the allocation from having size zero when no point is pinned. The count
    // below still gives the true number.
    c.pinned = NewZeroed(uint32_t(pinned.size()) + 1);
    i = 0;
    for (uint8_t j : pinned) At<uint8_t>(c.pinned + i++) = j;
    c.pinned_count = uint8_t(pinned.size());
    return chain;
  }
  math::Mat4f World(uint8_t k) {
    math::Matrix44 w;
    // The frame is computed afresh from the palette on each call, so calling this before and after
    // a step shows what the step changed.
    EXPECT_TRUE(TubeBodyChainBoneWorld(owner_, k, w));
    return math::Load(w);
  }
  static math::Vec3f Row(const math::Mat4f& m, int r) { return {m[r][0], m[r][1], m[r][2]}; }
  static float Dot(math::Vec3f a, math::Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static ::testing::AssertionResult Near(math::Vec3f a, math::Vec3f b, float tol = 1e-4f) {
    // Each component is compared separately. A NaN fails too, because a comparison with NaN is
    // false.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
  }
  // The vector must not have zero length, so the cases below keep neighbouring points apart.
  static math::Vec3f Unit(math::Vec3f v) {
    const float l = std::sqrt(Dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
  }

  uint32_t nodes_ = 0, palette_ = 0;
};

// After the step each bone's world frame, as the palette now gives it, sits on its point with its
// x axis towards the next point (the last one towards its own current-buffer position) and stays a
// rotation.
TEST_F(TubeBoneChainTest, EachBoneSitsOnItsPointAndLooksAlongTheChain) {
  struct Case {
    const char* name;
    math::Vec3f points[3];  // the new positions (buffer 1 while buffer 0 is current)
    math::Vec3f last_current;
  };
  const Case cases[] = {
      {"bent chain", {{1, 2, 3}, {2, 2, 3}, {2, 4, 5}}, {3, 3, 3}},
      // The unmoved bones' inverse frame has world x as its row 1: a chain along -x has t = 0.
      {"along the bones' y axis", {{0, 0, 0}, {-1, 0, 0}, {-2, 0, 0}}, {-3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The step writes its result into the palette, so it is put back to identity for the second
    // case, which depends on unmoved bones.
    for (uint8_t k = 0; k < kNodes; ++k) math::Store(Palette(k), math::kIdentity);
    TubeInstance& t = Instance(0, 3, 0);
    for (uint32_t m = 0; m < 3; ++m) SetPoint(t, m, 1, c.points[m]);
    // The last bone has no next point, so the current buffer matters for this point alone. In the
    // bent chain it looks from (2, 4, 5) to (3, 3, 3), along (1, -1, -2).
    SetPoint(t, 2, 0, c.last_current);
    // Points 0 to 2 drive nodes 1 to 3, which is why the checks read World(m + 1). With node and
    // point numbers apart, mixing them up would show.
    const uint32_t chain = BoneChain({1, 2, 3}, 0);
    TubeBodyChainFrameStep(chain);
    for (uint32_t m = 0; m < 3; ++m) {
      SCOPED_TRACE(m);
      const math::Mat4f w = World(uint8_t(m + 1));
      const math::Vec3f p = c.points[m];
      const math::Vec3f n = m < 2 ? c.points[m + 1] : c.last_current;
      EXPECT_TRUE(Near(Row(w, 3), p));
      EXPECT_TRUE(Near(Row(w, 0), Unit({n.x - p.x, n.y - p.y, n.z - p.z})));
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(Dot(Row(w, a), Row(w, a)), 1.0f, 1e-4f) << a;
        // The pairs are rows 0 and 1, 1 and 2, 2 and 0. With the unit lengths above, this means
        // that the step has neither scaled nor sheared the bone.
        EXPECT_NEAR(Dot(Row(w, a), Row(w, (a + 1) % 3)), 0.0f, 1e-4f) << a;
      }
      EXPECT_FALSE(std::isnan(w[1][0]) || std::isnan(w[2][2]));
    }
  }
}

TEST_F(TubeBoneChainTest, CoincidentPointsMoveTheBoneAndKeepItsOrientation) {
  TubeInstance& t = Instance(0, 2, 0);
  SetPoint(t, 0, 1, {4, 5, 6});
  // Both new positions are equal, so the first bone has no direction to turn to. Normalising the
  // zero difference would fill its matrix with NaN.
  SetPoint(t, 1, 1, {4, 5, 6});
  SetPoint(t, 1, 0, {4, 5, 7});
  const math::Mat4f before = World(1);
  TubeBodyChainFrameStep(BoneChain({1, 2}, 0));
  const math::Mat4f after = World(1);
  EXPECT_TRUE(Near(Row(after, 3), {4, 5, 6}));
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(Near(Row(after, r), Row(before, r))) << r;
  // The direction goes from the new position (4, 5, 6) to the current (4, 5, 7), which is world z.
  EXPECT_TRUE(Near(Row(World(2), 0), {0, 0, 1})) << "the last bone still looks at its current position";
}

TEST_F(TubeBoneChainTest, AFirstPointPastTheChainOrAMissingRecordChangesNoPalette) {
  TubeInstance& t = Instance(0, 2, 0);
  SetPoint(t, 0, 1, {1, 0, 0});
  SetPoint(t, 1, 1, {2, 0, 0});
  auto palette_unchanged = [&] {
    for (uint8_t k = 0; k < kNodes; ++k) {
      // Exact equality is right here, as a palette that nobody writes keeps the identity bit for
      // bit.
      if (math::Load(Palette(k)) != math::kIdentity) return false;
    }
    return true;
  };
  TubeBodyChainFrameStep(BoneChain({0, 1}, 2));
  EXPECT_TRUE(palette_unchanged()) << "first point = point count";
  const uint32_t render = Object(owner_).render;
  At<render::RenderObject>(render).pose = 0;
  TubeBodyChainFrameStep(BoneChain({0, 1}, 0));
  TubeBodyChainPeriodStep(BoneChain({0, 1}, 0, {0}));
  EXPECT_TRUE(palette_unchanged()) << "no pose";
  // This point was never set in buffer 0 and is zero from its allocation. Pinning it to bone 0
  // would have written (10, 20, 30).
  EXPECT_EQ(GetPoint(t, 0, 0), (V3{0, 0, 0}));
}

TEST_F(TubeBoneChainTest, ThePeriodStepHoldsPinnedPointsToTheirBonesInBothBuffers) {
  TubeInstance& t = Instance(0, 3, 1);
  for (uint32_t m = 0; m < 3; ++m) {
    SetPoint(t, m, 0, {-1, -1, -1});
    SetPoint(t, m, 1, {-2, -2, -2});
  }
  // Pinned entries index the chain, not the model's nodes: 1 leads to bone 3 and point 1, and 2
  // leads to bone 1 and point 2. Entry 7 lies past the three points and must be skipped, and the
  // repeated 1 must do no harm.
  TubeBodyChainPeriodStep(BoneChain({0, 3, 1}, 0, {1, 2, 1, 7}));  // a repeat and one past the points
  // Bone k sits at (k, 0, 0) in the model: (10, 20 + k, 30) in the world.
  for (uint32_t b = 0; b < 2; ++b) {
    EXPECT_EQ(GetPoint(t, 1, b), (V3{10, 23, 30})) << b;
    EXPECT_EQ(GetPoint(t, 2, b), (V3{10, 21, 30})) << b;
  }
  EXPECT_EQ(GetPoint(t, 0, 0), (V3{-1, -1, -1})) << "an unpinned point is not touched";
  EXPECT_EQ(GetPoint(t, 0, 1), (V3{-2, -2, -2}));
}

// The collector. -----------------------------------------------------------------------------------

TEST_F(TubeBoneChainTest, UnderTheCollectorBothKindsFollowTheirMovedBlocks) {
  Instance(0, 2, 0);
  const uint32_t bodies = BodySet(2);
  const uint32_t bones = BoneChain({0, 1}, 0, {1});
  // Records lie inside their pool's block and move with it, so their offsets stay the same. The
  // new address of a record is the pool's new base plus this offset.
  const Words body_offsets{Body(bodies, 0) - body_pool_, Body(bodies, 1) - body_pool_};
  const Words shape_offsets{Shape(bodies, 0) - shape_pool_, Shape(bodies, 1) - shape_pool_};
  const uint32_t bone_table = C(bones).bone_table, pinned = C(bones).pinned;
  const uint32_t body_array = C(bodies).bodies, shape_array = C(bodies).pinned;
  // Entry 1 was 1 until now. A different value shows later that the table's bytes moved along with
  // its address.
  At<uint8_t>(bone_table + 1) = 3;
  At<uint8_t>(pinned) = 1;
  // The freed block leaves a gap below the later allocations. Without it nothing would need to
  // move, and the checks for changed addresses would fail.
  core::HeapFreeLocked(spare_);

  // The collector updates the root array but not the fixture's members. After the collection
  // table_, the pools and owner_ hold old addresses, and the new ones come from Root.
  const size_t table_root = AddRoot(table_, test::FieldKind::kWord);
  const size_t body_pool_root = AddRoot(body_pool_, test::FieldKind::kWord);
  const size_t shape_pool_root = AddRoot(shape_pool_, test::FieldKind::kWord);
  const size_t owner_root = AddRoot(owner_, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    // The table is read from its root after the array has been marked, so the chains are looked up
    // at the address the root holds at that moment.
    const uint32_t table = Root(table_root);
    TubeBodyChainGcMark(BodyChainAddress(table, 0));
    TubeBodyChainGcMark(BodyChainAddress(table, 2));
    TubeBodyChainGcMark(BodyChainAddress(table, 9));  // unused: nothing
  });
  core::GcCollect();
  const uint32_t table = Root(table_root);
  // If the table had stayed in place, the checks that follow would say little about relocation, so
  // the test stops here.
  ASSERT_NE(table, table_);
  const TubeBodyChain& b = At<TubeBodyChain>(BodyChainAddress(table, 0));
  const TubeBodyChain& k = At<TubeBodyChain>(BodyChainAddress(table, 2));
  EXPECT_NE(uint32_t(b.bodies), body_array);
  EXPECT_NE(uint32_t(b.pinned), shape_array);
  for (uint32_t i = 0; i < 2; ++i) {
    // Two updates are needed for a body set: the chain's address of the array, and every record
    // address stored inside the array.
    EXPECT_EQ(Word(b.bodies, i), Root(body_pool_root) + body_offsets[i]) << i;
    EXPECT_EQ(Word(b.pinned, i), Root(shape_pool_root) + shape_offsets[i]) << i;
  }
  // For a bone chain the field itself is the object's address and is updated directly, with no
  // array in between.
  EXPECT_EQ(k.bodies, Root(owner_root));
  EXPECT_NE(uint32_t(k.bone_table), bone_table);
  EXPECT_EQ(At<uint8_t>(k.bone_table + 1), 3);
  EXPECT_NE(uint32_t(k.pinned), pinned);
  EXPECT_EQ(At<uint8_t>(k.pinned), 1);
  *g_slot_table = 0;
  *g_physics_system = 0;
}

}  // namespace
}  // namespace tarn::physics
