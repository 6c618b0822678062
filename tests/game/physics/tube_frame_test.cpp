// The tube table's frame: the start of every listed instance after a reset (grid and strand
// layouts from the owner's pose, pin rules, body chains and their first commands), one period at
// most per frame, and the points' periods against the plain host reference.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "game/objects/game_object.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/slot_table.h"
#include "game/physics/tube_step.h"
#include "tests/game/physics/body_fixture.h"
#include "tests/support/tube_reference.h"

namespace tarn::physics {
namespace {

// Runs TubeTableFrame on a slot table filled in by hand and compares the points, links, chain
// records and posted commands it leaves with values worked out in the tests. The fixture makes the
// body pools, a table with two empty lists and one placed owner that the listed slots share. List
// pushes a configured slot onto the used list, and a frame that finds the table's started mark at
// zero runs the starts. Later frames advance periods, checked by the buffer index, the time left
// over, the bodies, or a host copy stepped in parallel. The table is reached through a global, so
// each test sets and clears it.
constexpr uint16_t kBodySlots = 600;

class TubeTableTest : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // lines below would run on a fixture that was not set up.
    if (HasFatalFailure()) return;
    System().actor_pool = FixedPoolCreate(kBodySlots, kActorPoolSlotBytes);
    System().shape_pool = FixedPoolCreate(kBodySlots, kShapePoolSlotBytes);
    table_ = NewZeroed(sizeof(SlotTable));
    // Zero is a real slot number (the tests list slot 0), so a zeroed head would name slot 0
    // instead of an empty list. The zeroes left in started and chain_count are wanted: the next
    // frame runs the starts, and chain ids are handed out from 0.
    Table().free_head = kSlotListEnd;
    Table().used_head = kSlotListEnd;
    *g_slot_table = table_;
    // The object's own block is left alone; the pose goes into the separate matrix its transform
    // field points to, which the starts read for axes and position.
    owner_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    // A turned pose: x along (0.6, 0, 0.8), z along (−0.8, 0, 0.6), at (1, 2, 3).
    math::Matrix44& m = At<math::Matrix44>(Object(owner_).transform);
    // The identity comes first because SetRow writes three of a row's four columns: the last
    // column keeps 0, 0, 0, 1 from here, and row 1, which no call sets, keeps the y axis.
    math::Store(m, math::kIdentity);
    SetRow(m, 0, {0.6f, 0, 0.8f});
    SetRow(m, 2, {-0.8f, 0, 0.6f});
    SetRow(m, 3, {1, 2, 3});
  }
  // The global is zeroed before the base fixture goes down, so the next test cannot pick up the
  // address of this test's table.
  void TearDown() override {
    *g_slot_table = 0;
    BodyTest::TearDown();
  }

  // Sets x, y and z of one row and leaves its fourth column as it was.
  static void SetRow(math::Matrix44& m, int row, math::Vec3f v) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
  }
  SlotTable& Table() { return At<SlotTable>(table_); }
  uint32_t Slot(uint8_t k) { return SlotAddress(table_, k); }
  TubeInstance& Tube(uint8_t k) { return At<TubeInstance>(Slot(k)); }

  // Slot k on the front of the used list, with the settings a start reads.
  void List(uint8_t k, uint8_t strands, uint8_t columns, uint8_t pins = 0, float across = 0.5f, float along = 0.25f) {
    TubeInstance& t = Tube(k);
    t.strand_count = strands;
    t.points_per_strand = columns;
    t.pin_mask = pins;
    t.spacing_across = across;
    t.spacing_along = along;
    t.own_index = k;
    t.owner = owner_;
    // Zero would be a valid chain id, so a slot without a chain of its own needs the explicit none
    // value; a grid's start later stores its id here.
    t.start_chain_id = kTubeNoChain;
    // A push on the front: the slot takes the old head as next, the old head is linked back to it,
    // and then the head changes. List(0) followed by List(1) gives the order 1, 0, so the slot
    // listed last starts first.
    t.next = Table().used_head;
    t.previous = kSlotNoPrevious;
    if (Table().used_head != kSlotListEnd) Tube(Table().used_head).previous = k;
    Table().used_head = k;
  }

  math::Vec3f PointAt(uint8_t k, uint32_t i, uint32_t buffer) {
    return math::Load(At<TubePoint>(TubePointAddress(Tube(k), i)).buffer[buffer]);
  }
  uint8_t FlagsOf(uint8_t k, uint32_t i) { return At<uint8_t>(Tube(k).point_flags + i); }
  // Link 0 of a point runs along its strand to the next column and link 1 across to the next
  // strand; the pin and strand tests rely on that order.
  const TubeLink& LinkOf(uint8_t k, uint32_t i, uint32_t n) { return At<TubeLink>(TubeLinkAddress(Tube(k), i, n)); }
  // Ids are 16-bit values two bytes apart; j must stay below the instance's id_count, as nothing
  // here checks it.
  uint16_t IdOf(uint8_t k, uint32_t j) { return At<be<uint16_t>>(Tube(k).chain_ids + 2 * j); }
  const TubeBodyChain& ChainOf(uint16_t id) { return At<TubeBodyChain>(BodyChainAddress(table_, id)); }

  // Compares within a few units in the last place rather than exactly, because the expected values
  // are summed in an order that may round differently from the code under test.
  static void ExpectNear(math::Vec3f a, math::Vec3f b, const std::string& what) {
    EXPECT_FLOAT_EQ(a.x, b.x) << what;
    EXPECT_FLOAT_EQ(a.y, b.y) << what;
    EXPECT_FLOAT_EQ(a.z, b.z) << what;
  }

  // The instance's points, flags, sources and links, as the host reference holds them.
  test::RefTube Reference(uint8_t k) {
    const TubeInstance& t = Tube(k);
    test::RefTube r;
    r.period = t.period;
    r.retention = t.velocity_retention;
    r.passes = TubeSolverPasses(t);
    r.links_per_point = TubeLinksPerPoint(t);
    r.current = TubeCurrentBuffer(t);
    // Both buffers are copied, not just the current one, since a period works from the pair. Links
    // are pushed point by point, so link n of point i ends up at i × links_per_point + n in the
    // flat list.
    for (uint32_t i = 0; i < t.point_count; ++i) {
      for (uint32_t b = 0; b < 2; ++b) {
        const math::Vec3f p = PointAt(k, i, b);
        r.buffer[b].push_back({p.x, p.y, p.z});
      }
      r.flags.push_back(FlagsOf(k, i));
      for (uint32_t n = 0; n < r.links_per_point; ++n) {
        const TubeLink& l = LinkOf(k, i, n);
        r.links.push_back({l.rest_length, l.other_point, l.kind, l.share});
      }
    }
    for (uint32_t j = 0; j < TubeForceSourceCount(t); ++j) {
      const TubeForceSource& f = At<TubeForceSource>(t.force_sources + uint32_t(sizeof(TubeForceSource)) * j);
      test::RefTubeSource s;
      const math::Vec3f a = math::Load(f.acceleration), o = math::Load(f.line_origin);
      s.acceleration = {a.x, a.y, a.z};
      s.line_origin = {o.x, o.y, o.z};
      s.ramp_time = f.ramp_time, s.target = f.target_strength, s.current = f.current_strength;
      s.inner = f.inner_radius, s.outer = f.outer_radius, s.type = f.type;
      r.sources.push_back(s);
    }
    return r;
  }
  // Fills sources 0 and 1 of an instance that has already started: the start allocates the array,
  // so a call before it would write through an address that is not there yet. Fields not named
  // here keep what the start gave them.
  void GiveSources(uint8_t k) {
    TubeForceSource& gravity = At<TubeForceSource>(Tube(k).force_sources);
    math::Store(gravity.acceleration, {0, 0, -9.8f});
    gravity.ramp_time = -1.0f;
    TubeForceSource& gust = At<TubeForceSource>(Tube(k).force_sources + uint32_t(sizeof(TubeForceSource)));
    math::Store(gust.acceleration, {0.3f, 1.7f, 0});
    gust.ramp_time = 0.4f;
    gust.target_strength = 1.0f;
  }

  // These are addresses in guest memory, turned into references by At at each use, and 0 until
  // SetUp has run.
  uint32_t table_ = 0, owner_ = 0;
};

TEST_F(TubeTableTest, GridStartLaysThePointsAlongTheOwnersAxes) {
  List(0, 3, 4, 0, 0.5f, 0.25f);
  // A frame of zero seconds runs the starts but adds no time, so no period moves the points before
  // they are compared.
  TubeTableFrame(0.0f);
  ASSERT_EQ(Tube(0).point_count, 12);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 4; ++c) {
      const float a = 0.5f * float(r), s = 0.25f * float(c);
      // Strands step along the owner's x axis and columns against its z axis, which is (0.8, 0,
      // −0.6) when negated. For strand 2, column 3, a is 1.0 and s is 0.75, which gives (2.2, 2,
      // 3.35).
      const math::Vec3f expected{1 + 0.6f * a + 0.8f * s, 2, 3 + 0.8f * a - 0.6f * s};
      const std::string where = "strand " + std::to_string(r) + " column " + std::to_string(c);
      ExpectNear(PointAt(0, r * 4 + c, 0), expected, where);
      // The second buffer must hold the same place, so the grid reads the same whichever buffer is
      // current.
      ExpectNear(PointAt(0, r * 4 + c, 1), expected, where);
    }
  }
}

// Each row names one point of a pinned grid with the flags and two links it must get. Pin 0x01
// holds the first column: point 4 is held, its link along the strand goes to point 5, and its link
// across becomes a hold. Under 0x41 point 0 matches two rules with different links, and the result
// shows which one is applied.
TEST_F(TubeTableTest, GridPointsTakeTheFirstPinRuleThatMatches) {
  struct LinkCase {
    uint8_t kind;
    uint8_t other;
    float share;  // for kinds with a far point
  };
  struct Case {
    uint8_t pins;
    uint32_t strand, column;
    uint8_t flags;
    LinkCase along, across;
  };
  constexpr uint8_t kHold = uint8_t(TubeLinkKind::kHold), kBand = uint8_t(TubeLinkKind::kDeadBandDistance);
  // In the rows below a band link from a free point expects G, and one from a held point expects
  // R.
  constexpr float G = kTubeGridShare, R = kTubeRestValue;
  constexpr uint8_t kHeld = TubePointFlags::kHeldStart, kFree = TubePointFlags::kFreeGridStart;
  // A 3 × 4 grid: point i = strand × 4 + column.
  const Case cases[] = {
      {0x00, 0, 0, kFree, {kBand, 1, G}, {kBand, 4, G}},
      {0x00, 0, 3, kFree, {0, 0, 0}, {kBand, 7, G}},   // last column, not the last strand
      {0x00, 2, 1, kFree, {kBand, 10, G}, {0, 0, 0}},  // last strand
      {0x00, 2, 3, kFree, {0, 0, 0}, {0, 0, 0}},
      {0x01, 1, 0, kHeld, {kBand, 5, R}, {kHold, 0, 0}},
      {0x02, 0, 0, kHeld, {kBand, 1, R}, {kBand, 4, R}},
      {0x02, 1, 0, kFree, {kBand, 5, G}, {kBand, 8, G}},  // only the corner is held
      {0x04, 2, 0, kHeld, {kBand, 9, R}, {kHold, 0, 0}},
      {0x08, 1, 3, kHeld, {0, 0, 0}, {kHold, 0, 0}},
      {0x10, 0, 3, kHeld, {kHold, 0, 0}, {kBand, 7, R}},
      {0x20, 2, 3, kHeld, {kHold, 0, 0}, {kHold, 0, 0}},
      {0x40, 0, 2, kHeld, {kHold, 0, 0}, {kBand, 6, R}},
      {0x40, 1, 2, kFree, {kBand, 7, G}, {kBand, 10, G}},
      {0x80, 2, 2, kHeld, {kHold, 0, 0}, {0, 0, 0}},
      {0x41, 0, 0, kHeld, {kBand, 1, R}, {kHold, 0, 0}},  // the first-column rule comes first
  };
  for (const Case& c : cases) {
    // Clearing the table also clears its started mark, so the next frame starts slot 0 afresh with
    // this row's pins. The list heads need their end marks again straight after.
    Table() = SlotTable{};
    Table().free_head = Table().used_head = kSlotListEnd;
    List(0, 3, 4, c.pins, 0.5f, 0.25f);
    TubeTableFrame(0.0f);
    const uint32_t i = c.strand * 4 + c.column;
    const std::string where = "pins 0x" + std::to_string(c.pins) + " point " + std::to_string(i);
    EXPECT_EQ(FlagsOf(0, i), c.flags) << where;
    const LinkCase expected[2] = {c.along, c.across};
    // Link order, not List's argument order: the along spacing 0.25 comes first and the across
    // spacing 0.5 second.
    const float rest[2] = {0.25f, 0.5f};
    for (uint32_t n = 0; n < 2; ++n) {
      const TubeLink& l = LinkOf(0, i, n);
      EXPECT_EQ(l.kind, expected[n].kind) << where << " link " << n;
      // For a hold or an empty link the far point, share and rest length are left unchecked; the
      // zeros in those rows are fillers.
      if (expected[n].kind != kBand) continue;
      EXPECT_EQ(l.other_point, expected[n].other) << where << " link " << n;
      EXPECT_EQ(float(l.share), expected[n].share) << where << " link " << n;
      EXPECT_EQ(float(l.rest_length), rest[n]) << where << " link " << n;
    }
  }
}

// A strand takes the owner's position but not its turn: the points go straight down world z, so
// point 4 sits at (1, 2, 2). Following the owner's z axis as the grid does would put it at (1.8,
// 2, 2.4).
TEST_F(TubeTableTest, StrandStartHangsThePointsBelowTheOwner) {
  List(0, 1, 5, 0, 0.1f, 0.25f);
  List(1, 1, 1);
  TubeTableFrame(0.0f);
  ASSERT_EQ(Tube(0).point_count, 5);
  for (uint32_t i = 0; i < 5; ++i) {
    const std::string where = "point " + std::to_string(i);
    ExpectNear(PointAt(0, i, 0), {1, 2, 3 - float(i) * 0.25f}, where);
    ExpectNear(PointAt(0, i, 1), {1, 2, 3 - float(i) * 0.25f}, where);
    EXPECT_EQ(FlagsOf(0, i), i == 0 ? TubePointFlags::kHeldStart : TubePointFlags::kFreeStrandStart) << where;
    const TubeLink& next = LinkOf(0, i, 0);
    // A strand has no neighbour to link across to, so the second link of each point stays empty,
    // though the array still holds room for it.
    EXPECT_EQ(LinkOf(0, i, 1).kind, 0) << where;
    if (i == 4) {
      EXPECT_EQ(next.kind, 0) << where;
      continue;
    }
    EXPECT_EQ(next.kind, uint8_t(TubeLinkKind::kDistance)) << where;
    EXPECT_EQ(next.other_point, i + 1) << where;
    EXPECT_EQ(float(next.rest_length), 0.25f) << where;
    EXPECT_EQ(float(next.share), 0.0f) << where;  // the far point takes the whole correction
  }
  // One point: held, no live link.
  ASSERT_EQ(Tube(1).point_count, 1);
  EXPECT_EQ(FlagsOf(1, 0), TubePointFlags::kHeldStart);
  EXPECT_EQ(LinkOf(1, 0, 0).kind, 0);
  EXPECT_EQ(LinkOf(1, 0, 1).kind, 0);
}

TEST_F(TubeTableTest, StartsGiveChainsAndAGridRestartKeepsItsOwn) {
  List(0, 2, 3);  // grid
  List(1, 1, 4);  // strand: the head of the list, so it starts first
  TubeTableFrame(0.0f);
  EXPECT_EQ(uint32_t(Table().chain_count), 2u);
  ASSERT_EQ(Tube(1).id_count, 1);
  EXPECT_EQ(IdOf(1, 0), 0);
  EXPECT_EQ(uint16_t(Tube(1).start_chain_id), kTubeNoChain);  // the strand does not keep one
  ASSERT_EQ(Tube(0).id_count, 2);
  EXPECT_EQ(IdOf(0, 0), 1);
  EXPECT_EQ(IdOf(0, 1), kTubeNoChain);  // asked for, never filled
  EXPECT_EQ(uint16_t(Tube(0).start_chain_id), 1);
  EXPECT_EQ(ChainOf(0).instance, 1);
  EXPECT_EQ(ChainOf(1).instance, 0);

  Table().started = 0;  // as after a table reset that kept the chain ids
  TubeTableFrame(0.0f);
  EXPECT_EQ(IdOf(1, 0), 2);  // a new one
  EXPECT_EQ(IdOf(0, 0), 1);  // the same record, built again
  // Three and not four: the strand drew a new record on the restart, while the grid passed its
  // kept id back in and used the same one.
  EXPECT_EQ(uint32_t(Table().chain_count), 3u);
}

TEST_F(TubeTableTest, ChainIdsStopBeforeTheTableHeads) {
  // Heads of 7 and 9 and a set started mark are recognisable values, so a chain record written
  // past the end of the array and over these fields would show up below.
  Table().free_head = 7;
  Table().used_head = 9;
  Table().started = 1;
  Table().chain_count = 255;
  // With 255 chains handed out one record is left, id 255. Taking it brings the count to 256, and
  // from there the table is full.
  EXPECT_EQ(TubeBodyChainAcquire(table_, owner_, 1, kTubeNoChain), 255);
  EXPECT_EQ(uint32_t(Table().chain_count), 256u);
  struct Case {
    const char* name;
    uint16_t id;
  };
  // The three ways to ask for a record that does not exist: a new id when none are left, the first
  // id past the end, and one with the top bit set. Each must return none and leave the count and
  // the table fields alone.
  for (const Case& c : {Case{"a new id", kTubeNoChain}, Case{"id 256", 256}, Case{"id 0x8000", 0x8000}}) {
    EXPECT_EQ(TubeBodyChainAcquire(table_, owner_, 1, c.id), kTubeNoChain) << c.name;
    EXPECT_EQ(uint32_t(Table().chain_count), 256u) << c.name;
    EXPECT_EQ(Table().free_head, 7) << c.name;
    EXPECT_EQ(Table().used_head, 9) << c.name;
    EXPECT_EQ(Table().started, 1) << c.name;
  }
}

TEST_F(TubeTableTest, AStartWithoutAChainPostsNothing) {
  List(0, 1, 3);
  // A full count makes the chain request fail in the middle of the start. The points are still
  // laid out and the slot stays on the used list; only the chain is missing.
  Table().chain_count = 256;
  const std::vector<Posted> posted = PostedBy([&] { TubeTableFrame(0.0f); });
  ASSERT_EQ(Tube(0).point_count, 3);
  EXPECT_EQ(IdOf(0, 0), kTubeNoChain);
  EXPECT_TRUE(posted.empty()) << posted.size() << " commands";
  EXPECT_EQ(Table().used_head, 0);
}

// The commands to the bodies: position, velocity and force, in that order per body.
std::vector<Posted> BodyCommands(const std::vector<Posted>& all) {
  // The copies keep their posting order, so comparing whole lists also checks the order of
  // commands, not just their number.
  std::vector<Posted> out;
  for (const Posted& p : all) {
    if (p.id == PhysicsCommandId::kActorSetPosition || p.id == PhysicsCommandId::kActorSetLinearVelocity ||
        p.id == PhysicsCommandId::kActorAddForce)
      out.push_back(p);
  }
  return out;
}

TEST_F(TubeTableTest, StartedBodiesAreSetOnTheirPointsAtRest) {
  List(0, 1, 4);
  // The start is called directly instead of through a frame, because a frame goes on to place the
  // bodies itself and its commands would be mixed with the ones under test.
  const std::vector<Posted> posted = BodyCommands(PostedBy([&] { TubeInstanceStart(table_, Slot(0)); }));
  const TubeBodyChain& chain = ChainOf(IdOf(0, 0));
  ASSERT_EQ(chain.kind, uint8_t(TubeBodyChainKind::kBodies));
  std::vector<Posted> expected;
  for (uint32_t i = 0; i < 4 && i < chain.body_count; ++i) {
    const uint32_t body = At<be<uint32_t>>(chain.bodies + 4 * i);
    const uint32_t actor = body != 0 ? uint32_t(Rec(body).actor) : 0;
    // A body without an actor gets no commands, so it is left out of the expected list; the count
    // of 12 below, three commands for each of four points, then makes sure that none was skipped.
    if (actor == 0) continue;
    const math::Vec3f p = PointAt(0, i, 0);
    // Commands carry floats as raw 32-bit words, hence Bits; the zero velocity and force can be
    // written as plain 0.
    expected.push_back({PhysicsCommandId::kActorSetPosition, {actor, Bits(p.x), Bits(p.y), Bits(p.z)}});
    expected.push_back({PhysicsCommandId::kActorSetLinearVelocity, {actor, 0, 0, 0}});
    expected.push_back({PhysicsCommandId::kActorAddForce, {actor, 0, 0, 0, 0}});
  }
  ASSERT_EQ(expected.size(), 12u) << "every point has a body with an actor";
  EXPECT_EQ(posted, expected);

  // Each frame after, the chain places every body again.
  Table().started = 1;
  const std::vector<Posted> frame = BodyCommands(PostedBy([&] { TubeTableFrame(0.0f); }));
  EXPECT_EQ(frame.size(), 12u);
}

TEST_F(TubeTableTest, BodiesFollowThePointsAndPeriodsReadThemBack) {
  List(0, 1, 4);
  TubeTableFrame(0.0f);  // the list runs commands as they come: the bodies stand on the points
  const TubeBodyChain& chain = ChainOf(IdOf(0, 0));
  ASSERT_EQ(chain.body_count, 4);
  // Looks the actor up anew on each call: the chain's list gives the body's address, and the
  // body's record gives the actor.
  const auto actor = [&](uint32_t i) { return uint32_t(Rec(At<be<uint32_t>>(chain.bodies + 4 * i)).actor); };
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_NE(actor(i), 0u);
    const kit::KitVec3 at = kit::KitActorGetGlobalPosition(actor(i));
    ExpectNear({at.x, at.y, at.z}, PointAt(0, i, 0), "body " + std::to_string(i));
  }
  // The world moves two bodies; a period takes the free one's place, not the held one's.
  const math::Vec3f held = PointAt(0, 0, 0);
  kit::KitActorSetGlobalPosition(actor(0), {9, 9, 9});
  kit::KitActorSetGlobalPosition(actor(2), {5, 6, 7});
  TubeTableFrame(Tube(0).period);
  ASSERT_EQ(TubeCurrentBuffer(Tube(0)), 1u);
  // Buffer 1 is current after the period and holds the places it started from, which is where the
  // body's position is read in. The period's own result goes to buffer 0, the one the loop below
  // compares with the bodies.
  ExpectNear(PointAt(0, 2, 1), {5, 6, 7}, "free point read back");
  ExpectNear(PointAt(0, 0, 1), held, "held point");
  // The frame then puts each body on its point's newest position.
  for (uint32_t i = 0; i < 4; ++i) {
    const kit::KitVec3 at = kit::KitActorGetGlobalPosition(actor(i));
    ExpectNear({at.x, at.y, at.z}, PointAt(0, i, 0), "body " + std::to_string(i) + " after the period");
  }
}

TEST_F(TubeTableTest, AFrameTakesOnePeriodAtMost) {
  List(0, 1, 3);
  TubeTableFrame(0.0f);
  const float period = Tube(0).period;
  ASSERT_GT(period, 0.0f);
  struct Step {
    float dt;
    uint32_t current;  // buffer after the frame
    float left;        // in the accumulator
  };
  // Two and a half periods arrive in one frame. The first frame uses one and keeps 1.5, the second
  // adds nothing and uses another, and the third finds 0.5, too little, so the buffer index stays
  // where it is.
  const float big = 2.5f * period;
  // The remainders are subtracted one period at a time, as the frames do it, so the exact float
  // comparison below holds; 0.5 × period might round differently.
  const Step steps[] = {
      {big, 1, big - period},
      {0.0f, 0, (big - period) - period},  // the carried time pays another
      {0.0f, 0, (big - period) - period},  // not a whole period left
  };
  for (const Step& s : steps) {
    TubeTableFrame(s.dt);
    EXPECT_EQ(TubeCurrentBuffer(Tube(0)), s.current);
    EXPECT_EQ(float(Tube(0).time_accumulator), s.left);
  }
}

TEST_F(TubeTableTest, TheFirstFrameOnAnEmptyListOnlyMarksTheStart) {
  // An arbitrary head value: the frame must set started without relinking the free list, even
  // though a whole second is passed in.
  Table().free_head = 3;
  TubeTableFrame(1.0f);
  EXPECT_EQ(Table().started, 1);
  EXPECT_EQ(Table().used_head, kSlotListEnd);
  EXPECT_EQ(Table().free_head, 3);
  EXPECT_EQ(uint32_t(Table().chain_count), 0u);
}

TEST_F(TubeTableTest, FramesMoveThePointsAsTheHostReference) {
  List(0, 1, 20, 0, 0.1f, 0.2f);     // a strand
  List(1, 6, 7, 0xFF, 0.3f, 0.25f);  // a grid with every pin
  List(2, 5, 8, 0x00, 0.3f, 0.25f);  // a free grid
  TubeTableFrame(0.0f);
  std::vector<test::RefTube> reference;
  for (uint8_t k = 0; k < 3; ++k) {
    // The sources can be written only after the zero frame above has built the arrays, and the
    // reference is copied last so that it begins with them.
    GiveSources(k);
    Tube(k).id_count = 0;  // the points alone: no body reads them back
    reference.push_back(Reference(k));
  }
  // A separate copy of the pinned grid's start, because reference[1] moves on with each frame.
  const test::RefTube held = reference[1];
  for (int frame = 0; frame < 30; ++frame) {
    // One slot's period serves as the time step for all three, so each slot must take exactly one
    // period per frame to stay level with the single host period run below.
    TubeTableFrame(Tube(0).period);
    for (uint8_t k = 0; k < 3; ++k) {
      test::RefTubePeriod(reference[k]);
      const test::RefTube guest = Reference(k);
      ASSERT_EQ(guest.current, reference[k].current);
      for (uint32_t i = 0; i < guest.Points(); ++i) {
        for (uint32_t b = 0; b < 2; ++b) {
          const test::RefTubeVec g = guest.buffer[b][i], r = reference[k].buffer[b][i];
          // Compares the bits, so even a last-place rounding difference or a zero of the other
          // sign fails at the frame and point where it first appears.
          ASSERT_TRUE(Bits(g.x) == Bits(r.x) && Bits(g.y) == Bits(r.y) && Bits(g.z) == Bits(r.z))
              << "slot " << int(k) << " frame " << frame << " point " << i << " buffer " << b;
        }
      }
    }
  }
  // Held points of the pinned grid have not moved; its free points have.
  uint32_t moved = 0;
  const test::RefTube now = Reference(1);
  for (uint32_t i = 0; i < now.Points(); ++i) {
    const bool same = now.buffer[0][i].x == held.buffer[0][i].x && now.buffer[0][i].z == held.buffer[0][i].z;
    if (held.flags[i] & TubePointFlags::kHeld) {
      EXPECT_TRUE(same) << "held point " << i;
    } else {
      moved += same ? 0 : 1;
    }
  }
  // Without this the held-point check would also pass on a grid in which nothing moves at all.
  EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace tarn::physics
