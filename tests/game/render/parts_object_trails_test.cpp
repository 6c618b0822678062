// Parts objects with point and trail parts: loaded from their stored form (histories, emitters with
// their links, reading on after a trail), switched on and off (blocks made, kept at four, refused at
// capacity 0, stopped), updated (histories pushed from the owner's matrix, the first emission, 8m
// more segments a frame, blocks aged and freed, nothing while suspended or unattached), copied from
// an instance or its template (links to the copy's own parts, no leak on a second copy), reset, and
// freed with the heap given back; under the collector a link 24 bytes into a moved parts object moves
// with it.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/types.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_records.h"
#include "orvix/ppc/conventions.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/heap_fixture.h"
#include "tools/font_stream/font_stream_writer.h"
#include "tools/particle_data/trail_data_writer.h"

namespace tarn::render {
namespace {

using math::Vec3;
using scene::MotionHistory;
using scene::TrailBlock;
using scene::TrailEmitter;
using scene::TrailFlags;

// One update step. At this step kTrailLifetime lasts 0.5 x 30 = 15 updates, which is what the
// 20-frame bound in the ageing loop below leaves room for.
constexpr float kFrame = 1.0f / 30.0f;
constexpr float kTrailLifetime = 0.5f;
// lifetime x links x rate = 30 segments, rounded up.
constexpr uint32_t kTrailBlockSlots = 32;

// x becomes the first element of the part's offset, and the elements the list leaves out are zero.
// With the owner at the origin the part is therefore placed at (x, 0, 0).
tools::RenderPartDesc Point(uint32_t id, float x) {
  tools::RenderPartDesc part;
  part.kind = PartKind::kPoint;
  part.id = id;
  part.vectors = {x, 0, 0};
  return part;
}

// The stored flags include kEmitting although a loaded emitter is expected to be stopped, so the
// load has a bit to clear. param_a (2) and the default lifetime (0.5) differ, so that a test can
// tell which of them a copy took.
tools::RenderPartDesc Trail(uint32_t id, std::vector<uint32_t> links, float lifetime = kTrailLifetime) {
  tools::TrailEmitterDesc d;
  d.colour_start = 0x11223344;
  d.colour_end = 0x55667788;
  d.param_a = 2.0f;
  d.lifetime = lifetime;
  d.link_ids = std::move(links);
  d.flags = TrailFlags::kEndMidpoint | TrailFlags::kEmitting;
  // The ids and the bytes are two halves of one description, so both are made only after every
  // field of d is set.
  return {.kind = PartKind::kHistory, .id = id, .ids = tools::TrailEmitterIds(d), .bytes = tools::TrailEmitterBytes(d)};
}

// Holds a heap with an object directory, a resource registry and an owner matrix. Tests compare
// UsedBytes() with baseline_ at their end to show that every block they made was given back.
class PartsObjectTrailsTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    dir_ = core::NewLockedZeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
    registry_ = core::NewLockedZeroed(sizeof(core::ResourceRegistry));
    core::ResourceRegistryInit(registry_);
    *core::g_resource_registry = registry_;
    owner_ = core::NewLockedZeroed(sizeof(math::Matrix44));
    // The block comes zeroed, so setting the diagonal is enough for an identity matrix.
    for (uint32_t k = 0; k < 4; ++k) Owner().m[k][k] = 1.0f;
    // Taken last, so the directory, the registry and the owner matrix are part of the baseline and
    // a test need not free them.
    baseline_ = UsedBytes();
  }
  void TearDown() override {
    *core::g_resource_registry = 0;
    *core::g_object_directory = 0;
    ParticleDataTest::TearDown();
  }
  math::Matrix44& Owner() { return At<math::Matrix44>(owner_); }
  // Row 3 holds the translation. The other rows stay those of the identity, so a part lands at its
  // offset plus (x, y, z): offset (1, 0, 0) under an owner at (0, 0, 2) gives (1, 0, 2).
  void MoveOwner(float x, float y, float z) {
    Owner().m[3][0] = x;
    Owner().m[3][1] = y;
    Owner().m[3][2] = z;
  }

  // A parts object read part by part from the stored parts, attached to the owner matrix.
  uint32_t Load(const std::vector<tools::RenderPartDesc>& parts) {
    tools::MaterialStream s;
    for (const tools::RenderPartDesc& p : parts) s.Append(tools::WritePart(p));
    // The block has to be in the directory before the first PartLoad, because the parts are read
    // from the directory's cursor.
    const uint32_t block = test::DirectoryBlockPut(At<core::IdRegistry>(dir_), s.words, s.bytes);
    const uint32_t object = PartsObjectCreate(uint8_t(parts.size()));
    EXPECT_NE(object, 0u);
    // Parts share one cursor, so they must be read in the order they were written; each begins
    // where the one before it stopped.
    for (uint32_t i = 0; i < parts.size(); ++i) PartLoad(PartsObjectPart(object, i), 0, object);
    const core::IdRegistry& r = At<core::IdRegistry>(dir_);
    // Checks the exact end: a part that read one field too few or too many would leave the cursor
    // short of or past the last byte.
    EXPECT_EQ(uint32_t(r.block_cursor), uint32_t(r.payload_start) + uint32_t(s.bytes.size())) << "everything read";
    // Nothing reads the stored form after this, and freeing it here keeps it out of the tests'
    // comparisons with baseline_.
    core::HeapFreeLocked(block);
    PartsPropagateWord(object, owner_);
    return object;
  }
  // Two point parts on either side of the owner and the trail between them.
  uint32_t LoadTrailObject() { return Load({Point(10, 1), Point(11, -1), Trail(12, {10, 11}), Point(13, 5)}); }

  PartRecord& P(uint32_t object, uint32_t i) { return At<PartRecord>(PartsObjectPart(object, i)); }
  // Neither this nor H checks the part's kind. E is right only for a kHistory part, whose target
  // is an emitter, and H only for a kPoint part, whose target is a plain history.
  TrailEmitter& E(uint32_t object, uint32_t i) { return At<TrailEmitter>(P(object, i).target); }
  MotionHistory& H(uint32_t object, uint32_t i) { return At<MotionHistory>(P(object, i).target); }
  TrailBlock& B(uint32_t block) { return At<TrailBlock>(block); }
  // The second argument of BatchRecordRemove is the wanted state, 1 for on and 0 for off; the part
  // itself stays in the object either way.
  void SwitchAll(uint32_t object, uint8_t on) {
    for (uint32_t i = 0; i < At<PartsObject>(object).part_count; ++i) BatchRecordRemove(PartsObjectPart(object, i), on);
  }
  static void ExpectVec(const Vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(float(v.x), x);
    EXPECT_FLOAT_EQ(float(v.y), y);
    EXPECT_FLOAT_EQ(float(v.z), z);
  }

  uint32_t dir_ = 0, registry_ = 0, owner_ = 0, baseline_ = 0;
};

TEST_F(PartsObjectTrailsTest, LoadGivesHistoriesAndLinkedStoppedEmitters) {
  // The link ids run against the order of the parts and include one that no part has, so the
  // checks tell stored order from part order. Part 13 follows the trail to show where the trail's
  // data ended.
  const uint32_t object = Load({Point(10, 1), Point(11, -1), Trail(12, {11, 99, 10}), Point(13, 5)});
  for (uint32_t i : {0u, 1u, 3u}) {
    EXPECT_NE(P(object, i).target, 0u) << "a history for point part " << i;
    EXPECT_EQ(P(object, i).flags & PartRecordFlags::kActive, 0u);
  }
  EXPECT_EQ(P(object, 3).id, 13u) << "read on after the trail";
  EXPECT_FLOAT_EQ(float(P(object, 3).offset[0]), 5.0f);
  const TrailEmitter& e = E(object, 2);
  EXPECT_EQ(uint32_t(e.colour_start), 0x11223344u);
  EXPECT_EQ(float(e.lifetime), kTrailLifetime);
  EXPECT_EQ(uint16_t(e.flags), TrailFlags::kEndMidpoint) << "loaded stopped";
  EXPECT_EQ(e.block_count, 0);
  // The unknown id still takes up a slot, so the links keep their stored positions and code that
  // walks them meets a zero in the middle.
  ASSERT_EQ(e.link_count, 3);
  EXPECT_EQ(uint32_t(e.links[0]), PartsObjectPart(object, 1));
  EXPECT_EQ(uint32_t(e.links[1]), 0u) << "an id no part carries";
  EXPECT_EQ(uint32_t(e.links[2]), PartsObjectPart(object, 0));
  RenderNodeDelete(object, 0);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, SwitchingATrailOnMakesOneBlockAndOffStopsIt) {
  const uint32_t object = LoadTrailObject();
  const uint32_t trail = PartsObjectPart(object, 2);
  BatchRecordRemove(trail, 1);
  TrailEmitter& e = E(object, 2);
  EXPECT_NE(P(object, 2).flags & PartRecordFlags::kActive, 0u);
  EXPECT_NE(e.flags & TrailFlags::kEmitting, 0);
  ASSERT_EQ(e.block_count, 1);
  const uint32_t block = e.blocks[0];
  EXPECT_EQ(uint16_t(B(block).capacity), kTrailBlockSlots);
  BatchRecordRemove(trail, 1);
  EXPECT_EQ(e.block_count, 1) << "already on";
  EXPECT_EQ(uint32_t(e.blocks[0]), block);

  // Switched off with segments alive: the block stays for them; an empty one goes.
  B(block).live_count = 2;
  // No update has run, so the live count was set by hand. It is what makes the stop keep the
  // block.
  BatchRecordRemove(trail, 0);
  EXPECT_EQ(P(object, 2).flags & PartRecordFlags::kActive, 0u);
  EXPECT_EQ(e.flags & TrailFlags::kEmitting, 0);
  EXPECT_EQ(e.block_count, 1);
  BatchRecordRemove(trail, 1);
  ASSERT_EQ(e.block_count, 2);
  EXPECT_EQ(uint32_t(e.blocks[1]), block) << "the new block goes in front";
  B(e.blocks[0]).live_count = 0;
  // The older block still has its live count of 2 and is freed all the same: live segments do not
  // save a block that stands behind an empty one.
  BatchRecordRemove(trail, 0);
  EXPECT_EQ(e.block_count, 0) << "from the empty newest block on, every block is freed";

  // A wanted state other than 0 and 1 never equals the active bit: it switches on.
  BatchRecordRemove(trail, 1);
  // The part is already on with one empty block. The request is carried out again and still ends
  // with one block, not two.
  BatchRecordRemove(trail, 2);
  EXPECT_EQ(e.block_count, 1);
  RenderNodeDelete(object, 0);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, AFifthBlockReplacesTheOldestAndAnEmptyOneIsNotInstalled) {
  const uint32_t object = Load({Point(10, 1), Trail(12, {10}), Trail(14, {10}, 0.0f)});
  const uint32_t trail = PartsObjectPart(object, 1);
  std::vector<uint32_t> made;
  // Each round starts the trail, marks the new block as in use and stops it. Without the mark the
  // stop would free the block and the count would never pass 1.
  for (int i = 0; i < 5; ++i) {
    BatchRecordRemove(trail, 1);
    made.push_back(E(object, 1).blocks[0]);
    B(made.back()).live_count = 1;  // kept by the stop
    BatchRecordRemove(trail, 0);
  }
  const TrailEmitter& e = E(object, 1);
  ASSERT_EQ(e.block_count, 4);
  // Newest first: blocks[0] to blocks[3] are made[4], made[3], made[2] and made[1]. made[0], the
  // oldest, has been pushed out.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(e.blocks[i]), made[4 - i]) << i;

  // Lifetime 0 asks for no segments: the block made has no slots and is given back.
  const uint32_t before = UsedBytes();
  // With lifetime 0 the size works out as 0 x 1 link x 30 = 0 segments. The trail ends up active
  // and emitting with no block at all, so those two flags do not promise that blocks[0] is set.
  BatchRecordRemove(PartsObjectPart(object, 2), 1);
  EXPECT_EQ(E(object, 2).block_count, 0);
  EXPECT_NE(E(object, 2).flags & TrailFlags::kEmitting, 0);
  EXPECT_NE(P(object, 2).flags & PartRecordFlags::kActive, 0u);
  EXPECT_EQ(UsedBytes(), before);
  RenderNodeDelete(object, 0);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, UpdatePushesHistoriesEmitsAndAgesTheBlocks) {
  const uint32_t object = LoadTrailObject();
  for (uint32_t i : {0u, 1u, 3u}) H(object, i) = MotionHistory{};  // a new history's contents are unset
  // The owner moves while every part is off. Had the update placed part 0, its p0 would be (1, 0,
  // 2) and not the zeros written above.
  MoveOwner(0, 0, 2);
  PartsObjectUpdate(object, kFrame);
  ExpectVec(H(object, 0).p0, 0, 0, 0);
  EXPECT_EQ(E(object, 2).block_count, 0) << "nothing is on yet";

  SwitchAll(object, 1);
  PartsObjectUpdate(object, kFrame);
  // Each point is its offset plus the owner's translation, so x is 1, -1 and 5 while z is 2 for
  // all three.
  ExpectVec(H(object, 0).p0, 1, 0, 2);
  ExpectVec(H(object, 1).p0, -1, 0, 2);
  ExpectVec(H(object, 3).p0, 5, 0, 2);
  // The trail part has no offset of its own, so its emitter's history follows the owner's
  // position.
  ExpectVec(E(object, 2).history.p0, 0, 0, 2);
  const uint32_t block = E(object, 2).blocks[0];
  EXPECT_EQ(uint16_t(B(block).live_count), 2u) << "the first emission: one segment per link";
  const scene::TrailSegment& first = At<scene::TrailSegment>(scene::TrailBlockSegment(block, 0));
  EXPECT_FLOAT_EQ(float(first.age), kFrame) << "aged after the emission";
  // Segment 0 belongs to the first link. Its b end is part 10 at (1, 0, 2); its a end (0, 0, 2) is
  // both the trail part's own place and the midpoint of the two linked points.
  ExpectVec(first.point_a_start, 0, 0, 2);
  ExpectVec(first.point_b_start, 1, 0, 2);

  MoveOwner(0, 1, 2);
  PartsObjectUpdate(object, kFrame);
  // A push moves the last position from p0 to p1 and writes the new one to p0, so the two together
  // hold the way the point went in this frame.
  ExpectVec(H(object, 0).p1, 1, 0, 2);
  ExpectVec(H(object, 0).p0, 1, 1, 2);
  EXPECT_EQ(uint16_t(B(block).live_count), 2u + 8u * 2u) << "eight sub-steps of m segments";

  // Suspended: neither placed nor moved.
  At<PartsObject>(object).suspended = 1;
  // If the suspended object were still updated, part 0 would be at (8, 7, 7) and new segments
  // would join the 18 in the block.
  MoveOwner(7, 7, 7);
  PartsObjectUpdate(object, kFrame);
  ExpectVec(H(object, 0).p0, 1, 1, 2);
  EXPECT_EQ(uint16_t(B(block).live_count), 18u);
  At<PartsObject>(object).suspended = 0;

  // Switched off, the trail emits no more and its segments die out; then the block is freed.
  BatchRecordRemove(PartsObjectPart(object, 2), 0);
  EXPECT_EQ(E(object, 2).block_count, 1);
  // The bound keeps a trail that never dies from hanging the test. Segments live 15 updates, so 20
  // are enough for the youngest of them to expire and for the block to be freed.
  for (int frame = 0; frame < 20 && E(object, 2).block_count != 0; ++frame) PartsObjectUpdate(object, kFrame);
  EXPECT_EQ(E(object, 2).block_count, 0);
  EXPECT_EQ(uint32_t(E(object, 2).blocks[0]), 0u);
  RenderNodeDelete(object, 0);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, APartAttachedToNothingIsNotPlaced) {
  const uint32_t object = LoadTrailObject();
  SwitchAll(object, 1);
  // Done after switching on, so the parts are active and the missing owner is the one thing that
  // can keep them from being placed.
  PartsPropagateWord(object, 0);
  H(object, 0) = MotionHistory{};
  PartsObjectUpdate(object, kFrame);
  // Placed under the identity matrix, or at its bare offset, the point would be at (1, 0, 0).
  // Zeros mean that its history was not pushed at all.
  ExpectVec(H(object, 0).p0, 0, 0, 0);
  RenderNodeDelete(object, 0);
}

TEST_F(PartsObjectTrailsTest, ACopyLinksItsOwnPartsAndSharesTheResource) {
  const uint32_t source = LoadTrailObject();
  SwitchAll(source, 1);
  const uint32_t resource = core::NewLockedZeroed(16);
  // The first two bytes of the resource are its reference count. Starting from 5 it goes to 6 with
  // the copy, stays at 6 when the copy is made again, and is 4 once copy and source have each
  // given theirs back.
  At<orvix::be<uint16_t>>(resource) = 5;
  E(source, 2).resource = resource;
  E(source, 2).param_c = 9.0f;

  const uint32_t copy = PartsObjectCreate(4);
  PartsObjectRefresh(copy, source, 0);
  EXPECT_EQ(At<PartsObject>(copy).owner_transform, owner_);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(P(copy, i).kind, P(source, i).kind) << i;
    EXPECT_EQ(P(copy, i).id, P(source, i).id) << i;
    // The active bits are copied as they are, while the copied emitter below is stopped, so part
    // and emitter disagree until the part is switched off and on.
    EXPECT_EQ(P(copy, i).flags, P(source, i).flags) << i;
    EXPECT_NE(P(copy, i).target, 0u) << i;
    EXPECT_NE(P(copy, i).target, P(source, i).target) << i;
  }
  EXPECT_FLOAT_EQ(float(P(copy, 1).offset[0]), -1.0f);
  const TrailEmitter& e = E(copy, 2);
  EXPECT_EQ(uint32_t(e.colour_start), 0x11223344u);
  EXPECT_EQ(uint32_t(e.colour_end), 0x55667788u);
  EXPECT_EQ(float(e.lifetime), kTrailLifetime);
  EXPECT_EQ(float(e.param_a), kTrailLifetime) << "the copy takes the lifetime for param_a too";
  EXPECT_EQ(float(e.param_c), 9.0f);
  EXPECT_EQ(uint16_t(e.flags), TrailFlags::kEndMidpoint) << "a copy starts stopped";
  EXPECT_EQ(e.block_count, 0);
  ASSERT_EQ(e.link_count, 2);
  // The links name the copy's own records. Addresses taken over unchanged would point into the
  // source and dangle once it was deleted.
  EXPECT_EQ(uint32_t(e.links[0]), PartsObjectPart(copy, 0));
  EXPECT_EQ(uint32_t(e.links[1]), PartsObjectPart(copy, 1));
  EXPECT_EQ(uint32_t(e.resource), resource);
  EXPECT_EQ(At<orvix::be<uint16_t>>(resource), 6u);

  // Copied again over the same parts: the first copy's targets are given back.
  const uint32_t used = UsedBytes();
  // The copy's old emitter gives up its reference and the new one takes one, 6 - 1 + 1 = 6, and
  // the heap use stays level because the old targets are freed.
  PartsObjectRefresh(copy, source, 0);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_EQ(At<orvix::be<uint16_t>>(resource), 6u);

  // The copy carries the parts' active bits but its emitter is stopped: switched off and on again
  // and updated, it draws its trail between its own points.
  SwitchAll(copy, 0);
  SwitchAll(copy, 1);
  PartsObjectUpdate(copy, kFrame);
  EXPECT_EQ(uint16_t(B(E(copy, 2).blocks[0]).live_count), 2u);

  RenderNodeDelete(copy, 0);
  RenderNodeDelete(source, 0);
  EXPECT_EQ(At<orvix::be<uint16_t>>(resource), 4u);
  // The count is back to 4, not 0, so deleting the objects leaves the block in place and the test
  // frees it itself.
  core::HeapFreeLocked(resource);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, ACopiedLinkToAnIdTwoPartsShareGoesToTheFirst) {
  // Parts 0 and 1 carry the same id but stand at different offsets, so the id alone does not
  // decide which of them the link means.
  const uint32_t source = Load({Point(10, 1), Point(10, -1), Trail(12, {10})});
  const uint32_t copy = PartsObjectCreate(3);
  PartsObjectRefresh(copy, source, 0);
  ASSERT_EQ(E(copy, 2).link_count, 1);
  EXPECT_EQ(uint32_t(E(copy, 2).links[0]), PartsObjectPart(copy, 0));
  RenderNodeDelete(copy, 0);
  RenderNodeDelete(source, 0);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, AnInstanceIsCopiedFromItsTemplate) {
  const uint32_t templ = LoadTrailObject();
  const uint32_t holder = core::NewLockedZeroed(sizeof(PartsObjectHolder));
  At<PartsObjectHolder>(holder) = {1, {}, templ};
  // An instance of two parts whose own parts differ from the template's.
  const uint32_t instance = Load({Point(20, 0), Point(21, 0)});
  PartsObjectSetTemplate(instance, holder);
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 2u);
  // Setting the same template again must not take another reference; otherwise the holder would
  // count 3 and never get back to 1.
  PartsObjectSetTemplate(instance, holder);
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 2u) << "already its template";

  // The copy has room for 3 parts, between the instance's 2 and the template's 4. It is filled to
  // its own size from the template, and the template's last part is left out.
  const uint32_t copy = PartsObjectCreate(3);
  PartsObjectRefresh(copy, instance, 0);
  EXPECT_EQ(At<PartsObject>(copy).holder, holder);
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 3u);
  EXPECT_EQ(P(copy, 0).id, 10u) << "the template's parts";
  ASSERT_EQ(P(copy, 2).kind, PartKind::kHistory) << "as many as the copy holds";
  EXPECT_EQ(uint32_t(E(copy, 2).links[0]), PartsObjectPart(copy, 0));
  EXPECT_EQ(uint32_t(E(copy, 2).links[1]), PartsObjectPart(copy, 1));

  RenderNodeDelete(copy, 0);
  RenderNodeDelete(instance, 0);
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 1u);
  // The instance and the copy gave back one reference each, 3 to 1. The one left is the test's
  // own, so it deletes the template and the holder by hand.
  RenderNodeDelete(templ, 0);
  core::HeapFreeLocked(holder);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, ResetTakesTheTemplateVectorsAndEmptiesTheTrail) {
  const uint32_t object = LoadTrailObject();
  const uint32_t templ = Load({Point(10, 3), Point(11, 4), Trail(12, {10, 11}), Point(13, 5)});
  SwitchAll(object, 1);
  PartsObjectUpdate(object, kFrame);
  ASSERT_EQ(E(object, 2).block_count, 1);
  // Taken while the trail still has its block, so that the lower figure after the reset shows the
  // block was freed.
  const uint32_t used = UsedBytes();
  // Parts are paired by index, so both objects need the same parts in the same order. Resetting
  // part 2 is what clears the histories of parts 0 and 1, which it links to.
  for (uint32_t i = 0; i < 4; ++i) PartResetFromTemplate(PartsObjectPart(object, i), PartsObjectPart(templ, i));
  EXPECT_FLOAT_EQ(float(P(object, 0).offset[0]), 3.0f);
  EXPECT_FLOAT_EQ(float(P(object, 1).offset[0]), 4.0f);
  EXPECT_EQ(E(object, 2).block_count, 0);
  EXPECT_LT(UsedBytes(), used);
  ExpectVec(E(object, 2).history.p0, 0, 0, 0);
  ExpectVec(H(object, 0).p0, 0, 0, 0);  // the linked histories too
  ExpectVec(H(object, 3).p0, 5, 0, 0);  // an unlinked one keeps its history
  RenderNodeDelete(object, 0);
  RenderNodeDelete(templ, 0);
  EXPECT_EQ(UsedBytes(), baseline_);
}

TEST_F(PartsObjectTrailsTest, AMeshPartIsNeitherPlacedNorFreedAndAParticlePartFreesItsSystem) {
  const uint32_t object = PartsObjectCreate(2);
  PartsPropagateWord(object, owner_);
  P(object, 0).kind = PartKind::kParticleSystem;
  P(object, 0).target = ParticleSystemCreate();
  ASSERT_NE(P(object, 0).target, 0u);
  P(object, 1).kind = PartKind::kMeshPart;
  P(object, 1).target = 0x40000100;  // not owned, never read
  SwitchAll(object, 1);
  PartsObjectUpdate(object, kFrame);
  SwitchAll(object, 0);
  EXPECT_EQ(P(object, 0).flags & PartRecordFlags::kWantsBlock, 0u);
  // Frees the targets and keeps the object. The targets are zeroed, so the RenderNodeDelete below
  // finds nothing to free a second time.
  PartsObjectDestroyParts(object, 0);
  EXPECT_EQ(P(object, 0).target, 0u);
  EXPECT_EQ(P(object, 1).target, 0u) << "cleared, not freed";
  RenderNodeDelete(object, 0);
  EXPECT_EQ(UsedBytes(), baseline_);
}

class PartsObjectCollectorTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
  }
};

TEST_F(PartsObjectCollectorTest, PartsMoveWithTheirTargetsAndLinksInsideTheObject) {
  // Allocated ahead of the object and freed just before the collection, so there is a gap in front
  // for the object to move into.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t object = PartsObjectCreate(3);
  const uint32_t owner = core::NewLockedZeroed(sizeof(math::Matrix44));
  PartsPropagateWord(object, owner);
  PartRecord& point = core::GuestRef<PartRecord>(PartsObjectPart(object, 0));
  point.kind = PartKind::kPoint;
  point.target = scene::MotionHistoryAlloc();
  PartRecord& trail = core::GuestRef<PartRecord>(PartsObjectPart(object, 1));
  trail.kind = PartKind::kHistory;
  trail.target = scene::TrailEmitterCreate();
  TrailEmitter& e = At<TrailEmitter>(trail.target);
  // This link points inside a block and not at its start, so the collector has to shift it by the
  // distance the whole object moves.
  e.links[0] = PartsObjectPart(object, 0);  // 24 bytes into the object
  e.link_count = 1;
  e.blocks[0] = scene::TrailBlockCreate(4);
  e.block_count = 1;
  PartRecord& small = core::GuestRef<PartRecord>(PartsObjectPart(object, 2));
  small.kind = PartKind::kPoint;
  // The collector must leave a value that is no heap address as it is, even in a field that
  // normally holds a pointer.
  small.target = 100;  // a plain number
  // Copied out as numbers, because the references above still point at the old places once the
  // blocks have moved.
  const uint32_t old_point = point.target, old_trail = trail.target;
  core::HeapFreeLocked(hole);

  const size_t root = AddRoot(object, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    // The address is read from the root on each run and not captured from object, which is stale
    // after the move.
    const uint32_t o = Root(root);
    if (!core::GcVisitObject(o)) return;
    for (uint32_t i = 0; i < 3; ++i) GcMarkPart(PartsObjectPart(o, i));
  });
  core::GcCollect();
  const uint32_t moved = Root(root);
  // If the object had stayed where it was, the checks on moved links and targets would prove
  // nothing.
  ASSERT_NE(moved, object);
  const PartRecord& p0 = At<PartRecord>(PartsObjectPart(moved, 0));
  const PartRecord& p1 = At<PartRecord>(PartsObjectPart(moved, 1));
  EXPECT_NE(uint32_t(p0.target), old_point);
  EXPECT_NE(uint32_t(p1.target), old_trail);
  EXPECT_NE(uint32_t(p0.owner_transform), owner);
  EXPECT_EQ(p0.owner_transform, p1.owner_transform);
  EXPECT_EQ(uint32_t(At<PartRecord>(PartsObjectPart(moved, 2)).target), 100u);
  const TrailEmitter& m = At<TrailEmitter>(p1.target);
  EXPECT_EQ(uint32_t(m.links[0]), PartsObjectPart(moved, 0)) << "moved by the object's distance";
  EXPECT_EQ(uint16_t(At<TrailBlock>(m.blocks[0]).capacity), 4u);
  // Deleting a point part frees its target as a history, and 100 is not a heap block, so it has to
  // be cleared first.
  At<PartRecord>(PartsObjectPart(moved, 2)).target = 0;
  // The object does not own its owner matrix. It is freed before the delete because p0, which
  // holds its new address, lies inside the object.
  core::HeapFreeLocked(p0.owner_transform);
  RenderNodeDelete(moved, 0);
}

}  // namespace
}  // namespace tarn::render
