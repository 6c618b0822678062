// The tube natives through the VM's native call: hanging tubes and sheets (layout, links, flags,
// chains, body commands), the slot adjustments, tubes along a node chain, counts and indices past
// their limits, full tables and link areas, and the tube driver stepping what the natives made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/natives/chain_tube_natives.h"
#include "game/natives/tube_natives.h"
#include "game/natives/tube_slot_natives.h"
#include "game/physics/slot_table.h"
#include "game/physics/tube_step.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;
using physics::kSlotListEnd;
using physics::TubeBodyChain;
using physics::TubeBodyChainKind;
using physics::TubeInstance;
using physics::TubeLink;
using physics::TubeLinkKind;

// Gives each test an empty slot table and an anchor at (1, 2, 3) with no rotation. The natives
// claim a slot, lay points and links into it and hand out body chains. The helpers below read that
// layout back by slot, point and link number, and they expect a slot that was really returned.
class TubeNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    // A fatal assertion in the base setup returns only from that function, so it has to be asked
    // for here; otherwise the table would be built on a fixture that is not ready.
    if (HasFatalFailure()) return;
    table_ = NewZeroed(sizeof(physics::SlotTable));
    // Zeroed memory is not yet an empty table: the reset links the free slots from slot 0 and sets
    // the used list to its end mark.
    physics::SlotTableReset(table_);
    Table().started = 1;  // the driver has run: it steps what the natives lay out
    *physics::g_slot_table = table_;
    anchor_ = NewMatrix(math::kIdentity);
    math::Matrix44& m = At<math::Matrix44>(anchor_);
    m.m[3][0] = 1;
    m.m[3][1] = 2;
    m.m[3][2] = 3;
    Recording(true);
  }
  // The table pointer is global, so it is taken back before the fixture's memory goes away.
  void TearDown() override {
    *physics::g_slot_table = 0;
    CurrentBodyTest::TearDown();
  }

  uint32_t NewMatrix(const math::Mat4f& v) {
    const uint32_t a = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(a), v);
    return a;
  }
  physics::SlotTable& Table() { return At<physics::SlotTable>(table_); }
  TubeInstance& Tube(uint32_t s) { return At<TubeInstance>(physics::SlotAddress(table_, s)); }
  // A point has two position buffers. Natives that create a tube fill both with the same position;
  // later the current one depends on the slot's buffer flag, so b must be chosen by the caller.
  math::Vec3f PointAt(uint32_t s, uint32_t i, uint32_t b) {
    return math::Load(At<physics::TubePoint>(physics::TubePointAddress(Tube(s), i)).buffer[b]);
  }
  uint8_t FlagsOf(uint32_t s, uint32_t i) { return At<uint8_t>(Tube(s).point_flags + i); }
  // Each point has two links. k = 0 leads to the next point along the strand, k = 1 to the
  // neighbouring strand or to a hold.
  const TubeLink& LinkOf(uint32_t s, uint32_t i, uint32_t k) {
    return At<TubeLink>(physics::TubeLinkAddress(Tube(s), i, k));
  }
  // Chain ids are 16-bit big-endian values, hence the step of 2 bytes. An id is an index into the
  // table's shared chain area, not into the slot.
  uint16_t IdOf(uint32_t s, uint32_t j) { return At<be<uint16_t>>(Tube(s).chain_ids + 2 * j); }
  const TubeBodyChain& ChainOf(uint16_t id) { return At<TubeBodyChain>(physics::BodyChainAddress(table_, id)); }

  // A tube of n segments has n + 1 points. The third argument is the number of force sources made
  // with it.
  uint32_t Hanging(uint32_t segments, float spacing, uint32_t blocks = 0) {
    return Call(TARN_GUEST_ADDRESS(NativeCreateHangingTube), {segments, spacing, blocks, anchor_});
  }
  // A frame of 0 stands for the shared anchor here, so this helper cannot pass a null frame; the
  // test for bad frames calls the native directly.
  uint32_t Sheet(uint32_t strands, uint32_t points, float width, float height, uint32_t frame = 0) {
    return Call(TARN_GUEST_ADDRESS(NativeCreateTubeSheet),
                {strands, points, width, height, 0u, frame != 0 ? frame : anchor_});
  }
  // The ids of the posted tube commands (19, 48 and 29), in order.
  std::vector<uint32_t> TubeCommands() {
    std::vector<uint32_t> ids;
    for (uint32_t id : PostedIds()) {
      if (id == 19 || id == 48 || id == 29) ids.push_back(id);
    }
    return ids;
  }
  // Whether a refused call left the table as it was: no slot taken, no chain handed out.
  void ExpectUntouched() {
    EXPECT_EQ(Table().used_head, kSlotListEnd);
    EXPECT_EQ(Table().free_head, 0u);
    EXPECT_EQ(uint32_t(Table().chain_count), 0u);
  }

  uint32_t table_ = 0;
  uint32_t anchor_ = 0;
};

TEST_F(TubeNativesTest, AHangingTubeHangsDownFromItsAnchorWithOneBodyPerPoint) {
  const uint32_t s = Hanging(3, 0.5f);
  // A refusal returns kSlotListEnd, which is not a slot, so the test must stop before using it as
  // an index.
  ASSERT_LT(s, physics::kSlotCount);
  const TubeInstance& t = Tube(s);
  ASSERT_EQ(t.point_count, 4u);
  // The first byte is that of a pinned point, the others that of free points. The tests for
  // setting a point's position reuse the same two values.
  const uint8_t flags[] = {0x0A, 0x24, 0x24, 0x24};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The anchor has no rotation, so down is -z and x and y stay: z runs 3, 2.5, 2, 1.5.
    const math::Vec3f want{1, 2, 3 - float(i) * 0.5f};
    EXPECT_EQ(PointAt(s, i, 0), want);
    EXPECT_EQ(PointAt(s, i, 1), want);
    EXPECT_EQ(FlagsOf(s, i), flags[i]);
    const TubeLink& next = LinkOf(s, i, 0);
    // Four points need three links. The last point has no successor, so both of its links must be
    // empty.
    if (i < 3) {
      EXPECT_EQ(next.kind, uint8_t(TubeLinkKind::kDistance));
      EXPECT_EQ(next.other_point, i + 1);
      EXPECT_EQ(float(next.rest_length), 0.5f);
    } else {
      EXPECT_EQ(next.kind, uint8_t(TubeLinkKind::kNone));
    }
    EXPECT_EQ(LinkOf(s, i, 1).kind, uint8_t(TubeLinkKind::kNone));
  }
  // Chain 0 carries the bodies; the slot lists only chain 1, its reference.
  EXPECT_EQ(uint32_t(Table().chain_count), 2u);
  EXPECT_EQ(ChainOf(0).kind, uint8_t(TubeBodyChainKind::kBodies));
  EXPECT_EQ(ChainOf(0).instance, int8_t(s));
  EXPECT_EQ(ChainOf(1).kind, uint8_t(TubeBodyChainKind::kSlotReference));
  EXPECT_EQ(ChainOf(1).instance, int8_t(s));
  EXPECT_EQ(t.id_count, 1u);
  EXPECT_EQ(IdOf(s, 0), 1u);
  // The three commands come once per point and stay grouped, so one body is finished before the
  // next begins: 4 points give 12 ids.
  const std::vector<uint32_t> want{19, 48, 29, 19, 48, 29, 19, 48, 29, 19, 48, 29};
  EXPECT_EQ(TubeCommands(), want);
}

TEST_F(TubeNativesTest, ABodyWithoutKitActorGetsOnlyItsPosition) {
  State().scene = 0;  // the bodies' records are made, their kit actors are not
  const uint32_t s = Hanging(1, 1.0f);
  ASSERT_LT(s, physics::kSlotCount);
  // Both bodies exist, one for each of the two points, so it is the missing kit actor and not a
  // missing body that drops commands 48 and 29.
  ASSERT_EQ(ChainOf(0).body_count, 2u);
  EXPECT_EQ(TubeCommands(), (std::vector<uint32_t>{19, 19}));
}

TEST_F(TubeNativesTest, ASheetLaysItsStrandsOverTheFrameWithStepsOverTheCounts) {
  // x along (0, 1, 0), z along (1, 0, 0), at (1, 2, 3).
  const uint32_t frame = NewMatrix(math::Mat4f{{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}}});
  const uint32_t s = Sheet(2, 2, 10.0f, 4.0f, frame);
  ASSERT_LT(s, physics::kSlotCount);
  const TubeInstance& t = Tube(s);
  ASSERT_EQ(t.point_count, 4u);
  EXPECT_EQ(t.strand_count, 2u);
  EXPECT_EQ(t.points_per_strand, 2u);
  // Strand step 10 / 2 along x, point step 4 / 2 against z.
  EXPECT_EQ(PointAt(s, 0, 0), (math::Vec3f{1, 2, 3}));
  // The point step is 4 / 2 = 2 against the frame's z, which is world x here: 1 - 2 = -1.
  EXPECT_EQ(PointAt(s, 1, 0), (math::Vec3f{-1, 2, 3}));
  // Points are numbered strand by strand, so point 2 is the top of strand 1. The strand step of 10
  // / 2 = 5 along world y takes it from 2 to 7.
  EXPECT_EQ(PointAt(s, 2, 1), (math::Vec3f{1, 7, 3}));
  EXPECT_EQ(PointAt(s, 3, 1), (math::Vec3f{-1, 7, 3}));

  // One row per point with the values of both links. Kind 5 links a point to another one, with a
  // rest length and a share; kind 1 holds the point and 0 is no link.
  struct Want {
    uint8_t flags, kind0, other0, kind1, other1;
    float rest0, share0, rest1;
  };
  // Points 0 and 2 begin a strand and are pinned; 1 and 3 end one. Rest lengths equal the layout's
  // steps, 2 down a strand and 5 across, so the sheet starts at rest.
  const Want want[] = {
      {0x0A, 5, 1, 1, 0, 2.0f, 0.0f, 0},     // pinned: to 1, second link a hold
      {0x64, 0, 0, 5, 3, 0, 0, 5.0f},        // last of its strand: across to 3
      {0x0A, 5, 3, 1, 0, 2.0f, 0.0f, 0},     // pinned
      {0x64, 0, 0, 0, 0, 0, 0, 0},           // last strand, last point
  };
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(FlagsOf(s, k), want[k].flags);
    EXPECT_EQ(LinkOf(s, k, 0).kind, want[k].kind0);
    EXPECT_EQ(LinkOf(s, k, 1).kind, want[k].kind1);
    // Other point, length and share are compared only where a link exists; for an empty one the
    // zeros in the table are mere placeholders.
    if (want[k].kind0 != 0) {
      EXPECT_EQ(LinkOf(s, k, 0).other_point, want[k].other0);
      EXPECT_EQ(float(LinkOf(s, k, 0).rest_length), want[k].rest0);
      EXPECT_EQ(float(LinkOf(s, k, 0).share), want[k].share0);
    }
    if (want[k].kind1 == 5) {
      EXPECT_EQ(LinkOf(s, k, 1).other_point, want[k].other1);
      EXPECT_EQ(float(LinkOf(s, k, 1).rest_length), want[k].rest1);
      EXPECT_EQ(float(LinkOf(s, k, 1).share), physics::kTubeGridShare);
    }
  }
  // Both chains are listed in the slot here, whereas a hanging tube lists just its reference.
  EXPECT_EQ(t.id_count, 2u);
  EXPECT_EQ(IdOf(s, 0), 0u);
  EXPECT_EQ(IdOf(s, 1), 1u);
  EXPECT_EQ(ChainOf(0).kind, uint8_t(TubeBodyChainKind::kBodies));
  EXPECT_EQ(ChainOf(1).kind, uint8_t(TubeBodyChainKind::kSlotReference));
  // Three commands for each of the four points.
  EXPECT_EQ(TubeCommands().size(), 12u);
}

TEST_F(TubeNativesTest, WidthTenOverFourStrandsStepsTwoAndAHalf) {
  const uint32_t s = Sheet(4, 2, 10.0f, 1.0f);
  ASSERT_LT(s, physics::kSlotCount);
  // The divisor is the number of strands, not of gaps: 10 / 4 = 2.5, so x runs 1, 3.5, 6, 8.5 and
  // the last strand stops short of the full width. With two points per strand, 2 * i is the top of
  // strand i.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(PointAt(s, 2 * i, 0).x, 1 + 2.5f * float(i));
}

// Point numbers are stored in bytes, and 128 points is the most a tube may have. The counts must
// be checked before a slot or chain is taken, so a refusal leaves the table as it was.
TEST_F(TubeNativesTest, CountsOutsideTheByteIndexedLimitsAreRefusedUntouched) {
  struct Case {
    const char* what;
    bool sheet;
    uint32_t a, b;
  };
  // The limit is on points, not on the arguments: 128 segments make 129 points, and 3 strands of
  // 43 also make 129. The 0x100 case has a low byte of 0 and is refused like 0 itself; 255 x 255
  // makes 65025, far beyond what a byte can index.
  const Case cases[] = {
      {"no segment", false, 0, 0},           {"128 segments: 129 points", false, 128, 0},
      {"255 segments", false, 255, 0},       {"0x100: low byte 0", false, 0x100, 0},
      {"one point per strand", true, 4, 1},  {"no strand", true, 0, 4},
      {"129 points", true, 3, 43},           {"255 x 255", true, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The helper's meaning of a and b depends on the kind: strands and points for a sheet,
    // segments alone for a hanging tube.
    const uint32_t s = c.sheet ? Sheet(c.a, c.b, 1.0f, 1.0f) : Hanging(c.a, 1.0f);
    EXPECT_EQ(s, kSlotListEnd);
    ExpectUntouched();
  }
  // The largest counts fit (the pools run out of bodies well before; those points go without).
  EXPECT_LT(Hanging(127, 0.1f), physics::kSlotCount);
  // 127 segments make the full 128 points. Slot 0 is free for it because none of the refused calls
  // above took one.
  EXPECT_EQ(Tube(0).point_count, 128u);
  EXPECT_LT(Sheet(2, 64, 1.0f, 1.0f), physics::kSlotCount);
  // 2 x 64 is 128 as well, reached through the product of the two counts.
  EXPECT_EQ(Tube(1).point_count, 128u);
}

TEST_F(TubeNativesTest, AnUnreadableFrameNoTableAFullTableOrAFullLinkAreaAnswer254) {
  // A null address, and one with just 16 bytes left below the end of the 32-bit address space, so
  // a matrix of 64 bytes would wrap around.
  for (const uint32_t bad : {0u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCreateHangingTube), {2u, 1.0f, 0u, bad}), kSlotListEnd);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCreateTubeSheet), {2u, 2u, 1.0f, 1.0f, 0u, bad}), kSlotListEnd);
    ExpectUntouched();
  }
  SetCurrent(0);  // the sheet takes its owner word from the current object
  EXPECT_EQ(Sheet(2, 2, 1.0f, 1.0f), kSlotListEnd);
  // Put back before the next checks, or the sheets there would be refused for the missing object
  // and not for the full tables.
  SetCurrent(current_);

  Table().chain_count = physics::kBodyChainCount - 1;  // room for one chain, not two
  EXPECT_EQ(Hanging(2, 1.0f), kSlotListEnd);
  EXPECT_EQ(Sheet(2, 2, 1.0f, 1.0f), kSlotListEnd);
  EXPECT_EQ(Table().used_head, kSlotListEnd);
  // The one chain that was left must not be used up: both chains are needed, so the call takes two
  // or none.
  EXPECT_EQ(uint32_t(Table().chain_count), physics::kBodyChainCount - 1);

  // The chain area is emptied again so that the lack of a free slot is the single cause of the
  // next refusals.
  Table().chain_count = 0;
  Table().free_head = kSlotListEnd;  // every slot in use
  EXPECT_EQ(Hanging(2, 1.0f), kSlotListEnd);
  EXPECT_EQ(Sheet(2, 2, 1.0f, 1.0f), kSlotListEnd);
  // No chain may be handed out for a tube that gets no slot.
  EXPECT_EQ(uint32_t(Table().chain_count), 0u);

  *physics::g_slot_table = 0;
  EXPECT_EQ(Hanging(2, 1.0f), kSlotListEnd);
  EXPECT_EQ(Sheet(2, 2, 1.0f, 1.0f), kSlotListEnd);
}

// Slot adjustments. --------------------------------------------------------------------------------

TEST_F(TubeNativesTest, APointPositionGoesToTheOtherBufferAndToBothForAPinnedPoint) {
  // Four segments make five points; point 3, used below, is neither the first nor the last.
  const uint32_t s = Hanging(4, 1.0f);
  ASSERT_LT(s, physics::kSlotCount);
  const uint32_t v = NewVec({7, 8, 9});
  struct Case {
    bool select, pinned;
    bool buffer0, buffer1;
  };
  // The write goes to the buffer that is not current: with the flag off that is buffer 1, with it
  // on buffer 0. For a pinned point both are written, whichever is current.
  for (const Case c : {Case{false, false, false, true}, Case{false, true, true, true}, Case{true, false, true, false},
                       Case{true, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "select " << c.select << " pinned " << c.pinned);
    TubeInstance& t = Tube(s);
    // Only the current-buffer bit is changed; the other flags in the byte belong to the tube and
    // are kept.
    t.buffer_flags = uint8_t((t.buffer_flags & ~physics::TubeBufferFlags::kCurrentBuffer) |
                             (c.select ? physics::TubeBufferFlags::kCurrentBuffer : 0));
    // The pinned state is forced through the flag byte, so the same point can serve both forms.
    At<uint8_t>(t.point_flags + 3) = c.pinned ? 0x0A : 0x24;
    physics::TubePoint& p = At<physics::TubePoint>(physics::TubePointAddress(t, 3));
    // Both buffers are zeroed in each case, as a position left from the case before would look
    // like a write.
    math::Store(p.buffer[0], {0, 0, 0});
    math::Store(p.buffer[1], {0, 0, 0});
    Call(TARN_GUEST_ADDRESS(NativeTubeSetPointPosition), {s, 3u, v});
    EXPECT_EQ(PointAt(s, 3, 0) == (math::Vec3f{7, 8, 9}), c.buffer0);
    EXPECT_EQ(PointAt(s, 3, 1) == (math::Vec3f{7, 8, 9}), c.buffer1);
  }
}

TEST_F(TubeNativesTest, BlockSettersModeAndValueWriteTheirFields) {
  // Two blocks are made so that the calls can aim at the second one, and a native that ignored the
  // block index would miss f.
  const uint32_t s = Hanging(2, 1.0f, 2);
  ASSERT_LT(s, physics::kSlotCount);
  const TubeInstance& t = Tube(s);
  const physics::TubeForceSource& f = At<physics::TubeForceSource>(t.force_sources + sizeof(physics::TubeForceSource));
  // The arguments are wider than a byte and their low bytes count: 0x101 selects block 1 and 0x1FF
  // stores 0xFF.
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetup), {s, 0x101u, 0x1FFu, 2.5f, 6.0f});  // block 1, byte 0xFF
  EXPECT_EQ(f.type, 0xFFu);
  EXPECT_EQ(float(f.inner_radius), 2.5f);
  EXPECT_EQ(float(f.outer_radius), 6.0f);
  EXPECT_EQ(float(f.ramp_time), kTubeBlockConstant);
  EXPECT_EQ(float(f.target_strength), kTubeBlockStrength);
  // The setup sets current and target strength to the same value, so a new block has nothing to
  // ramp towards until the values are changed.
  EXPECT_EQ(float(f.current_strength), kTubeBlockStrength);
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetPoints), {s, 1u, NewVec({1, 2, 3}), NewVec({4, 5, 6})});
  EXPECT_EQ(math::Load(f.acceleration), (math::Vec3f{1, 2, 3}));
  EXPECT_EQ(math::Load(f.line_origin), (math::Vec3f{4, 5, 6}));
  // The single-point form replaces the acceleration and leaves the line origin at what the
  // two-point form stored.
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetPoint), {s, 1u, NewVec({-1, -2, -3})});
  EXPECT_EQ(math::Load(f.acceleration), (math::Vec3f{-1, -2, -3}));
  EXPECT_EQ(math::Load(f.line_origin), (math::Vec3f{4, 5, 6}));
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetValues), {s, 1u, 0.75f, 3.0f});
  EXPECT_EQ(float(f.ramp_time), 0.75f);
  EXPECT_EQ(float(f.target_strength), 3.0f);

  Call(TARN_GUEST_ADDRESS(NativeTubeSetMode), {s, 0x1Fu});
  // The low four bits of 0x1F are kept as 0xF. The bit above them must not spill into the number
  // of force sources, which stays 2.
  EXPECT_EQ(physics::TubeSolverPasses(t), 0xFu);
  EXPECT_EQ(physics::TubeForceSourceCount(t), 2u);
  Call(TARN_GUEST_ADDRESS(NativeTubeSetValue), {s, 0.25f});
  EXPECT_EQ(float(t.velocity_retention), 0.25f);
}

TEST_F(TubeNativesTest, SlotBlockAndPointIndicesPastTheirCountsChangeNothing) {
  const uint32_t s = Hanging(2, 1.0f, 1);
  ASSERT_LT(s, physics::kSlotCount);
  const TubeInstance& t = Tube(s);
  // Copies the instance, its three points and its one force source into one block of bytes, so a
  // single comparison covers whatever the natives could have changed. The sizes match Hanging(2,
  // 1, 1) and have to follow if that call changes.
  const auto snapshot = [&] {
    std::vector<uint8_t> bytes(sizeof(TubeInstance) + 3 * sizeof(physics::TubePoint) + sizeof(physics::TubeForceSource));
    std::memcpy(bytes.data(), &t, sizeof(TubeInstance));
    std::memcpy(bytes.data() + sizeof(TubeInstance), &At<uint8_t>(t.points), 3 * sizeof(physics::TubePoint));
    std::memcpy(bytes.data() + sizeof(TubeInstance) + 3 * sizeof(physics::TubePoint), &At<uint8_t>(t.force_sources),
                sizeof(physics::TubeForceSource));
    return bytes;
  };
  const auto before = snapshot();
  const uint32_t v = NewVec({5, 5, 5});
  // Slot s + 1 lies inside the table but is unclaimed, so a range check on the number is not
  // enough; the native must also see that the slot is not in use.
  for (const uint32_t slot : {s + 1, 128u, 255u}) {  // unclaimed, past the table
    SCOPED_TRACE(slot);
    Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetup), {slot, 0u, 1u, 1.0f, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetPoint), {slot, 0u, v});
    Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetPoints), {slot, 0u, v, v});
    Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetValues), {slot, 0u, 1.0f, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeTubeSetPointPosition), {slot, 0u, v});
    Call(TARN_GUEST_ADDRESS(NativeTubeSetMode), {slot, 3u});
    Call(TARN_GUEST_ADDRESS(NativeTubeSetValue), {slot, 9.0f});
  }
  // Block and point numbers equal to the count are the first invalid ones: block 1 of one block
  // here, and point 3 of three points further down.
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetup), {s, 1u, 1u, 1.0f, 1.0f});  // one block only
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetPoint), {s, 1u, v});
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetValues), {s, 255u, 1.0f, 1.0f});
  Call(TARN_GUEST_ADDRESS(NativeTubeSetPointPosition), {s, 3u, v});  // three points
  // The point is valid but its source is not: 8 bytes remain below the end of the address space
  // and a position needs 12.
  Call(TARN_GUEST_ADDRESS(NativeTubeSetPointPosition), {s, 0u, 0xFFFFFFF8u});
  // The first vector is readable and the second is null. Neither may be stored, so both have to be
  // checked before the first write.
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetPoints), {s, 0u, v, 0u});
  EXPECT_EQ(snapshot(), before);
}

// The driver over what the natives made. -----------------------------------------------------------

TEST_F(TubeNativesTest, TheTubeDriverStepsAHangingTubeUnderItsBlockAndKeepsThePinnedPoint) {
  const uint32_t s = Hanging(3, 0.5f, 1);
  ASSERT_LT(s, physics::kSlotCount);
  // Type 0 with both radii 0 acts on all free points alike, so the push does not depend on where a
  // point hangs.
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetup), {s, 0u, 0u, 0.0f, 0.0f});  // uniform
  Call(TARN_GUEST_ADDRESS(NativeTubeBlockSetPoint), {s, 0u, NewVec({4, 0, 0})});
  // Thirty steps of 1/60 make half a second, time enough for the push to show in the free points.
  for (int frame = 0; frame < 30; ++frame) physics::TubeTableFrame(1.0f / 60.0f);
  // Has to be asked after stepping, because the current buffer can change with a step.
  const uint32_t b = physics::TubeCurrentBuffer(Tube(s));
  // Compared exactly: a pinned point is not integrated, so not even rounding may move it.
  EXPECT_EQ(PointAt(s, 0, b), (math::Vec3f{1, 2, 3}));
  for (uint32_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(PointAt(s, i, b).x, 1.0f) << "pushed along +x by the block";
    // The links hold the strand together: no point drifts far from its rest distance.
    const math::Vec3f p = PointAt(s, i, b), q = PointAt(s, i - 1, b);
    // The rest length is 0.5 and links are solved by repeated approximation, so any spacing
    // between 0.4 and 0.6 is accepted.
    EXPECT_NEAR(std::hypot(p.x - q.x, p.y - q.y, p.z - q.z), 0.5f, 0.1f);
  }
}

// Tubes along a node chain. ------------------------------------------------------------------------

class ChainTubeNativesTest : public TubeNativesTest {
 protected:
  static constexpr uint8_t kNodes = 5;

  void SetUp() override {
    TubeNativesTest::SetUp();
    // The base setup may have stopped early with a fatal failure, and the table used by the tests
    // would then be missing.
    if (HasFatalFailure()) return;
    // Nodes 0 -> 1 -> 3 and 0 -> 2, 4 on its own: node k's bind position is (0, 0, -k · k).
    nodes_ = NewZeroed(render::kNodeTableHeaderSize + kNodes * uint32_t(sizeof(render::NodeRecord)));
    At<render::NodeTable>(nodes_).node_count = kNodes;
    // Node 0 has two children, 1 and 2. The chain follows the first, so a tube from node 0 runs
    // through 1 and 3 and does not visit 2.
    const uint8_t parents[kNodes] = {render::kNoNode, 0, 0, 1, render::kNoNode};
    for (uint8_t k = 0; k < kNodes; ++k) {
      render::NodeRecord& n = Node(k);
      // Ids start at 100 so that they cannot be confused with node indices, which run from 0 to 4.
      n.id = 100u + k;
      n.node_bytes[render::kNodeParentByte] = parents[k];
      math::Store(n.bind_matrix, math::kIdentity);
      // Squares make the gaps uneven: the z values 0, -1, -4, -9, -16 give a different distance
      // for each pair of nodes, so a wrong link shows in its rest length.
      n.bind_matrix.m[3][2] = -float(k * k);
      math::Store(n.inverse_bind, math::kIdentity);
      // Has to undo the bind matrix exactly; if one of the two changes, the other must follow.
      n.inverse_bind.m[3][2] = float(k * k);
    }
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = nodes_;
    palette_ = NewZeroed(kNodes * render::kPoseMatrixSize);
    // Identity palette matrices leave the nodes in their bind pose, so a node's world position is
    // its bind position plus the object's.
    for (uint8_t k = 0; k < kNodes; ++k) math::Store(Palette(k), math::kIdentity);
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    // The pose has its own node count, which must match the node table and the palette allocated
    // above.
    At<render::PoseRecord>(pose).node_count = kNodes;
    At<render::PoseRecord>(pose).node_matrices = palette_;
    const uint32_t model = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(model).mesh_set = set;
    At<render::RenderObject>(model).pose = pose;
    object_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    Object(object_).render = model;
    // With the object at (10, 20, 30), node k stands at (10, 20, 30 - k * k).
    math::Store(At<math::Matrix44>(Object(object_).transform),
                math::Mat4f{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}});
  }

  render::NodeRecord& Node(uint8_t k) { return At<render::NodeRecord>(render::NodeRecordAddress(nodes_, k)); }
  math::Matrix44& Palette(uint8_t k) { return At<math::Matrix44>(palette_ + k * render::kPoseMatrixSize); }
  // An object of 0 means the fixture's own, so a null object is not tested through this helper.
  uint32_t ChainTube(uint32_t segments, uint32_t start, uint32_t object = 0) {
    return Call(TARN_GUEST_ADDRESS(NativeCreateChainTube), {object != 0 ? object : object_, segments, start});
  }

  uint32_t nodes_ = 0;
  uint32_t palette_ = 0;
  uint32_t object_ = 0;
};

TEST_F(ChainTubeNativesTest, PointsFollowTheFirstChildChainAndRepeatTheLastNode) {
  const uint32_t s = ChainTube(3, 0);  // nodes 0, 1, 3, then 3 again
  ASSERT_LT(s, physics::kSlotCount);
  const TubeInstance& t = Tube(s);
  ASSERT_EQ(t.point_count, 4u);
  // Node z values are 30 - 0, 30 - 1 and 30 - 9. The chain has no fourth node, so the last point
  // repeats 21 and its rest length is 0; the other lengths are 30 - 29 = 1 and 29 - 21 = 8.
  const float z[] = {30, 29, 21, 21};
  const uint8_t nodes[] = {0, 1, 3, 3};
  const float rest[] = {1, 8, 0};
  // The first listed chain ties the points to the skeleton, and the second, checked at the end,
  // refers to the slot.
  const TubeBodyChain& attach = ChainOf(IdOf(s, 0));
  ASSERT_EQ(attach.kind, uint8_t(TubeBodyChainKind::kBoneChain));
  // For a chain of this kind the bodies field holds the address of the object, not of a body list.
  EXPECT_EQ(uint32_t(attach.bodies), object_);
  EXPECT_EQ(attach.instance, int8_t(s));
  // One pinned entry, and it names point 0: only the start of the tube is held by its node.
  EXPECT_EQ(attach.pinned_count, 1u);
  EXPECT_EQ(At<uint8_t>(attach.pinned), 0u);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PointAt(s, i, 0), (math::Vec3f{10, 20, z[i]}));
    EXPECT_EQ(PointAt(s, i, 1), (math::Vec3f{10, 20, z[i]}));
    EXPECT_EQ(FlagsOf(s, i), i == 0 ? 0x0A : 0x24);
    // The bone table maps a point to its node, and two points may map to the same one, as the last
    // two do here.
    EXPECT_EQ(At<uint8_t>(attach.bone_table + i), nodes[i]);
    EXPECT_EQ(LinkOf(s, i, 1).kind, uint8_t(TubeLinkKind::kNone));
    if (i < 3) {
      EXPECT_EQ(LinkOf(s, i, 0).kind, uint8_t(TubeLinkKind::kDistance));
      EXPECT_EQ(LinkOf(s, i, 0).other_point, i + 1);
      EXPECT_EQ(float(LinkOf(s, i, 0).rest_length), rest[i]);
    } else {
      EXPECT_EQ(LinkOf(s, i, 0).kind, uint8_t(TubeLinkKind::kNone));
    }
  }
  const TubeBodyChain& ref = ChainOf(IdOf(s, 1));
  EXPECT_EQ(ref.kind, uint8_t(TubeBodyChainKind::kSlotReference));
  EXPECT_EQ(ref.instance, int8_t(s));
}

TEST_F(ChainTubeNativesTest, NoSegmentGivesOnePinnedPointAndBothChainsAndEachCallTakesTwoChains) {
  // Node 4 has neither parent nor child, so the tube is that one node: a single point with no
  // link.
  const uint32_t s = ChainTube(0, 4);
  ASSERT_LT(s, physics::kSlotCount);
  EXPECT_EQ(Tube(s).point_count, 1u);
  EXPECT_EQ(FlagsOf(s, 0), 0x0A);
  EXPECT_EQ(LinkOf(s, 0, 0).kind, uint8_t(TubeLinkKind::kNone));
  EXPECT_EQ(uint32_t(Table().chain_count), 2u);
  EXPECT_LT(ChainTube(2, 0), physics::kSlotCount);
  // Two chains per call, 2 + 2 = 4, even when the first tube has just one point.
  EXPECT_EQ(uint32_t(Table().chain_count), 4u);
}

TEST_F(ChainTubeNativesTest, TenPointsFitElevenAndHostileObjectsNodesAndTablesAreRefused) {
  EXPECT_LT(ChainTube(9, 0), physics::kSlotCount);  // n + 1 = 10: the buffer's size
  EXPECT_EQ(Table().used_head, 0u);
  // Taken after a successful call, so the refusals below are measured against a table in use and
  // not an empty one.
  const uint16_t chains = Table().chain_count;
  const uint8_t free_head = Table().free_head;
  struct Case {
    const char* what;
    uint32_t segments, start, object;
  };
  const uint32_t bare = NewObject(objects::ObjectTypeBits::kPlaced);  // no render object
  // Five nodes make 5 the first invalid start. The start of 255 comes with 0 segments, so the
  // start has to be checked even when no further node is visited.
  const Case cases[] = {{"n + 1 = 11", 10, 0, 0},     {"255 segments", 255, 0, 0},  {"start past the nodes", 1, 5, 0},
                        {"start 255", 0, 255, 0},     {"no node table", 1, 0, bare}, {"unreadable object", 1, 0, 0xFFFFFFF0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChainTube(c.segments, c.start, c.object), kSlotListEnd);
    // Chain count and free list are both compared, as a late refusal could leave one of them
    // changed.
    EXPECT_EQ(Table().chain_count, chains);
    EXPECT_EQ(Table().free_head, free_head);
  }
  // Room for one chain where two are needed; the free slot must not be taken either.
  Table().chain_count = physics::kBodyChainCount - 1;
  EXPECT_EQ(ChainTube(1, 0), kSlotListEnd);
  EXPECT_EQ(Table().free_head, free_head);
  // The chain count is restored first, so the full slot list is the only obstacle left for the
  // last call.
  Table().chain_count = chains;
  Table().free_head = kSlotListEnd;
  EXPECT_EQ(ChainTube(1, 0), kSlotListEnd);
  EXPECT_EQ(Table().chain_count, chains);
}

TEST_F(ChainTubeNativesTest, TheDriverPinsPointZeroToItsNodeAndAimsTheBonesAlongThePoints) {
  // Takes slot 0, so the chain tube gets slot 1 and a driver that mixed up the instance numbers
  // would move the wrong tube.
  ASSERT_EQ(Hanging(1, 1.0f), 0u);  // the node chain must drive its own slot, not slot 0
  const uint32_t s = ChainTube(2, 0);
  ASSERT_EQ(s, 1u);
  // The object moves: the pinned point follows its node, the free points hang behind.
  At<math::Matrix44>(Object(object_).transform).m[3][0] = 12;
  // A few frames suffice: the pinned point follows at once, while the free ones still trail.
  for (int frame = 0; frame < 3; ++frame) physics::TubeTableFrame(1.0f / 60.0f);
  const uint32_t b = physics::TubeCurrentBuffer(Tube(s));
  // Node 0 is at the object's origin, so the pinned point must be exactly at the object's new
  // position, x = 12.
  EXPECT_EQ(PointAt(s, 0, b), (math::Vec3f{12, 20, 30}));
  // All points were laid out at x = 10, and a free point is pulled along by its links alone, so it
  // has not yet reached 12.
  EXPECT_LT(PointAt(s, 2, b).x, 12.0f);
  // Bone 1 now stands on its point, behind the moved object: its palette left the identity.
  bool moved = false;
  // Compares each entry with the identity, 1 on the diagonal and 0 elsewhere; one difference is
  // enough to show that the driver wrote the bone's matrix.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) moved = moved || float(Palette(1).m[r][c]) != (r == c ? 1.0f : 0.0f);
  }
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace tarn::natives
