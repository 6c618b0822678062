/*
 * Checks how body definitions are created, filled, grown, counted by user, moved by the collector
 * and freed in the guest heap. A definition is a header pointing at an array of variants, and each
 * variant points at its own actor, shape and joint entries, so a leak or an unmoved pointer can
 * lie several levels down. The tests fill a variant by its address and read it back through the
 * header, and compare used bytes before and after to find leaks. The last test needs no heap: it
 * covers a 16-bit float packing.
 */
#include "game/physics/body_definitions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/math/ufloat16.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

// Adds an object directory, a heap meter and a way to make allocations fail. The accessors work
// out an address from the current header fields on every call, so call them again after an insert
// or a collection: a reference kept from before may point at the old array.
class BodyDefinitionsTest : public test::GameObjectTest {
 protected:
  // Also the limit on Register calls within one test, since each takes the next entry and none is
  // reused.
  static constexpr uint32_t kDirectoryEntries = 16;

  void SetUp() override {
    GameObjectTest::SetUp();
    if (HasFatalFailure()) return;
    dir_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kDirectoryEntries * sizeof(core::IdRegistryEntry));
    // The ids 0x1000 to 0x100F have to be in place before the indexes are built from them. The
    // step of 16 is the size of one registry entry.
    for (uint32_t i = 0; i < kDirectoryEntries; ++i) At<core::IdRegistryEntry>(entries + 16 * i).id = 0x1000 + i;
    At<core::IdRegistry>(dir_).entry_count = kDirectoryEntries;
    At<core::IdRegistry>(dir_).entries = entries;
    core::ObjectDirectoryBuildIndexes(dir_);
    *core::g_object_directory = dir_;
    *g_default_body_definition = 0;
  }
  void TearDown() override {
    // Runs even if a test stopped at a failed ASSERT with the heap still full. The globals are
    // cleared as well, so that no guest address from this test reaches the next one.
    ReleaseHeap();
    *core::g_object_directory = 0;
    *g_default_body_definition = 0;
    GameObjectTest::TearDown();
  }

  void Register(uint32_t object) { core::RegistryEntrySetObject(dir_, next_element_++, object); }
  bool Registered(uint32_t object) { return core::DirectoryFindObject(dir_, object) != core::kIdHashNotFound; }

  uint32_t UsedBytes() {
    // The record is allocated before the first reading and kept, so it counts in both readings of
    // a before-and-after pair and cancels out.
    if (summary_ == 0) summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  // Every allocation fails until ReleaseHeap.
  void ExhaustHeap() {
    // Blocking the free address space keeps the heap from growing. The loop then takes blocks of 1
    // MiB until one is refused, halves the size and goes on down to 16 bytes, so the small gaps
    // left by larger blocks are filled too.
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    for (uint32_t size = 0x100000; size >= 16; size /= 2) {
      while (const uint32_t block = core::NewLocked(size)) filler_.push_back(block);
    }
  }
  // A second call is expected, from the test and again from TearDown; the cleared list keeps a
  // block from being freed twice.
  void ReleaseHeap() {
    for (uint32_t block : filler_) core::HeapFreeLocked(block);
    filler_.clear();
    UnblockFreeSpace();
  }

  BodyDefinition& Def(uint32_t d) { return At<BodyDefinition>(d); }
  // 20 is the size of one BodyVariant and 12, in Shape, that of one shape entry; both steps must
  // follow the structs.
  BodyVariant& Var(uint32_t d, uint32_t i) { return At<BodyVariant>(Def(d).variants + 20 * i); }
  uint32_t VarAddress(uint32_t d, uint32_t i) { return Def(d).variants + 20 * i; }
  ShapeDescriptorEntry& Shape(uint32_t record, uint32_t i) {
    return At<ShapeDescriptorEntry>(At<BodyVariant>(record).shape_entries + 12 * i);
  }

  uint32_t dir_ = 0, next_element_ = 0, summary_ = 0;
  std::vector<uint32_t> filler_;
};

float UF16(const math::UFloat16& h) { return math::UFloat16ToFloat(h.bits); }

TEST_F(BodyDefinitionsTest, ANewDefinitionHoldsEmptyVariants) {
  const uint32_t one = Entry20ArrayCreate(1);
  ASSERT_NE(one, 0u);
  EXPECT_EQ(Def(one).user_count, 0u);
  EXPECT_EQ(Def(one).variant_count, 1u);
  EXPECT_EQ(Def(one).byte3, 0u);
  ASSERT_NE(Def(one).variants, 0u);
  const BodyVariant& v = Var(one, 0);
  EXPECT_EQ(v.actor_count + v.shape_count + v.joint_count + v.flags, 0);
  EXPECT_EQ(v.actor_entries, 0u);
  EXPECT_EQ(v.shape_entries, 0u);
  EXPECT_EQ(v.joint_entries, 0u);
  EXPECT_EQ(v.last_built, 0u);

  // A count of 0 still gives a valid definition, so callers can tell it from a failed creation,
  // which returns 0.
  const uint32_t none = Entry20ArrayCreate(0);
  ASSERT_NE(none, 0u);
  EXPECT_EQ(Def(none).variant_count, 0u);
  EXPECT_NE(Def(none).variants, 0u) << "the empty variant array is still allocated";
}

TEST_F(BodyDefinitionsTest, VariantRecordInitFillsEveryEntryWithItsDefaults) {
  const uint32_t d = Entry20ArrayCreate(2);
  const uint32_t record = VarAddress(d, 1);
  // A stale value is planted first, so the 0 read later proves that the init writes the field and
  // does not rely on fresh memory. Using variant 1 also exercises a record that is not at the
  // start of the array.
  Var(d, 1).last_built = 0x1234;
  VariantRecordInit(record, 2, 3, 1);
  const BodyVariant& v = Var(d, 1);
  EXPECT_EQ(v.actor_count, 2u);
  EXPECT_EQ(v.shape_count, 3u);
  EXPECT_EQ(v.joint_count, 1u);
  EXPECT_EQ(v.last_built, 0u);

  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ActorDescriptor& a = At<ActorDescriptor>(v.actor_entries + 16 * i);
    // Not kinematic, gravity on, not driven, attached to the object as a whole.
    EXPECT_EQ(a.flags & ActorDescriptorFlags::kKinematic, 0);
    EXPECT_NE(a.flags & ActorDescriptorFlags::kGravity, 0);
    EXPECT_NE(a.flags & ActorDescriptorFlags::kNotDriven, 0);
    EXPECT_EQ(a.flags & ActorDescriptorFlags::kAttachModeMask, 0);
    // The exact byte, binary 0011 0010, also pins the bits that the named checks above do not
    // cover.
    EXPECT_EQ(a.flags, 0x32);
    EXPECT_EQ(a.node + a.parent + a.mass_entry + a.linear_damping + a.angular_damping, 0);
    EXPECT_FLOAT_EQ(UF16(a.max_angular_velocity), kActorMaxAngularVelocityDefault);
    // Packing to 16 bits loses precision, hence the tolerance. The next line can compare bits
    // exactly because both velocities are packed from the same default.
    EXPECT_NEAR(UF16(a.sleep_linear_velocity), kActorSleepVelocityDefault, 1e-3f);
    EXPECT_EQ(a.sleep_linear_velocity.bits, a.sleep_angular_velocity.bits);
    EXPECT_EQ(a.setting14.bits, 0u) << "the zero constant packs to 0";
  }
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ShapeDescriptorEntry& s = Shape(record, i);
    EXPECT_EQ(s.actor, 0u);
    EXPECT_EQ(s.flags, 0x0E);
    EXPECT_EQ(s.argument + s.zero3, 0);
    EXPECT_EQ(s.reference, 0xFFFFFFFFu);
    EXPECT_EQ(s.reference_b, 0xFFFFFFFFu);
  }
  const JointDescriptor& j = At<JointDescriptor>(v.joint_entries);
  EXPECT_EQ(j.kind + j.first_actor + j.second_actor + j.node, 0);
  // The default frame is not the identity: the first row points along z, the second along y and
  // the third along x, the last scaled by kJointFrameThirdRow.
  EXPECT_EQ(float(j.frame[0].z), 1.0f);
  EXPECT_EQ(float(j.frame[1].y), 1.0f);
  EXPECT_EQ(float(j.frame[2].x), kJointFrameThirdRow);
  EXPECT_EQ(float(j.frame[0].x) + float(j.frame[1].z) + float(j.frame[2].y), 0.0f);
  EXPECT_EQ(float(j.anchor.x) + float(j.block.y) + float(j.vector_set_a.z), 0.0f);
}

// Count and pointer have to agree: a count of 2 over a missing array would send any loop over the
// entries through address 0. The insert reports failure by returning false, and creation by
// returning 0.
TEST_F(BodyDefinitionsTest, AnArrayTheHeapCannotGiveLeavesItsCountAtZero) {
  const uint32_t d = Entry20ArrayCreate(1);
  const uint32_t record = VarAddress(d, 0);
  ExhaustHeap();
  VariantRecordInit(record, 2, 3, 4);
  EXPECT_FALSE(Entry12ArrayInsertFront(record));
  EXPECT_EQ(Entry20ArrayCreate(1), 0u);
  ReleaseHeap();
  const BodyVariant& v = Var(d, 0);
  EXPECT_EQ(v.actor_count, 0u);
  EXPECT_EQ(v.shape_count, 0u);
  EXPECT_EQ(v.joint_count, 0u);
  EXPECT_EQ(v.actor_entries + v.shape_entries + v.joint_entries, 0u);
  EXPECT_EQ(VariantShapeEntries(record), 0u);
}

TEST_F(BodyDefinitionsTest, VariantShapeEntriesNeedAShapeCount) {
  const uint32_t d = Entry20ArrayCreate(1);
  const uint32_t record = VarAddress(d, 0);
  VariantRecordInit(record, 0, 2, 0);
  EXPECT_EQ(VariantShapeEntries(record), uint32_t(Var(d, 0).shape_entries));
  Var(d, 0).shape_count = 0;
  EXPECT_EQ(VariantShapeEntries(record), 0u) << "a count of 0 hides a set pointer";
}

TEST_F(BodyDefinitionsTest, InsertFrontShiftsTheEntriesAndKeepsBitsFiveAndSix) {
  const uint32_t d = Entry20ArrayCreate(1);
  const uint32_t record = VarAddress(d, 0);

  ASSERT_TRUE(Entry12ArrayInsertFront(record));
  EXPECT_EQ(Var(d, 0).shape_count, 1u);
  EXPECT_EQ(Shape(record, 0).flags, 0x0E);
  EXPECT_EQ(Shape(record, 0).reference, 0xFFFFFFFFu);

  // What the world set-up writes into each new first entry, then a neighbour with every flag.
  Shape(record, 0) = {0x05, 0xFF, 0x07, 0x00, 0x11223344, 0x55667788};
  ASSERT_TRUE(Entry12ArrayInsertFront(record));
  ASSERT_EQ(Var(d, 0).shape_count, 2u);
  // The new entry starts from the default 0x0E and takes bits 5 and 6 from the old first entry:
  // 0xFF & 0x60 is 0x60, and 0x60 | 0x0E is 0x6E. The very first insert had no neighbour and
  // stayed at 0x0E.
  EXPECT_EQ(Shape(record, 0).flags, 0x6E) << "bits 5-6 of the former first entry stay";
  EXPECT_EQ(Shape(record, 0).actor + Shape(record, 0).argument, 0);
  // Bound after the second insert, because the entry has moved from index 0 to index 1.
  const ShapeDescriptorEntry& moved = Shape(record, 1);
  EXPECT_EQ(moved.actor, 0x05);
  EXPECT_EQ(moved.flags, 0xFF);
  EXPECT_EQ(moved.argument, 0x07);
  EXPECT_EQ(moved.reference, 0x11223344u);
  EXPECT_EQ(moved.reference_b, 0x55667788u);
  EXPECT_EQ(VariantShapeEntries(record), uint32_t(Var(d, 0).shape_entries));
}

TEST_F(BodyDefinitionsTest, InsertFrontRefusesA256thShape) {
  // The count is a byte: a 256th entry would wrap it to 0 over a live array.
  const uint32_t d = Entry20ArrayCreate(1);
  const uint32_t record = VarAddress(d, 0);
  for (uint32_t i = 0; i < 255; ++i) {
    ASSERT_TRUE(Entry12ArrayInsertFront(record)) << i;
    // The loop number marks each entry. Every insert goes to the front, so after 255 rounds the
    // newest, 254, is at index 0 and the oldest, 0, at index 254. The checks after the refusal use
    // this to show that nothing was shifted.
    Shape(record, 0).argument = uint8_t(i);
  }
  const uint32_t entries = Var(d, 0).shape_entries;
  EXPECT_FALSE(Entry12ArrayInsertFront(record));
  EXPECT_EQ(Var(d, 0).shape_count, 255u);
  EXPECT_EQ(uint32_t(Var(d, 0).shape_entries), entries);
  EXPECT_EQ(Shape(record, 0).argument, 254u);
  EXPECT_EQ(Shape(record, 254).argument, 0u);
}

TEST_F(BodyDefinitionsTest, TheLastUserFreesTheDefinitionAndUnregistersIt) {
  // Read before the definition exists, so equal bytes at the end mean that all its blocks went
  // back, including those of variant 1, whose shape and joint counts are 0.
  const uint32_t before = UsedBytes();
  const uint32_t d = Entry20ArrayCreate(2);
  VariantRecordInit(VarAddress(d, 0), 3, 2, 1);
  VariantRecordInit(VarAddress(d, 1), 1, 0, 0);
  Register(d);
  // Creation leaves the count at 0, so the test sets the users itself: the first release goes from
  // 2 to 1 and keeps everything, the second reaches 0 and frees.
  Def(d).user_count = 2;

  BodyDefinitionRelease(d);
  EXPECT_EQ(Def(d).user_count, 1u);
  EXPECT_TRUE(Registered(d));
  EXPECT_EQ(Var(d, 0).actor_count, 3u) << "a definition still in use keeps its entries";

  BodyDefinitionRelease(d);
  EXPECT_FALSE(Registered(d));
  EXPECT_EQ(UsedBytes(), before) << "header, variant array and every entry array freed";
}

TEST_F(BodyDefinitionsTest, TheDefaultDefinitionIsFreedWithoutTheRegistry) {
  const uint32_t before = UsedBytes();
  const uint32_t d = Entry20ArrayCreate(1);
  VariantRecordInit(VarAddress(d, 0), 1, 1, 1);
  // Registered on purpose, although the release skips the registry for this definition: the
  // surviving entry is what shows the different path.
  Register(d);
  *g_default_body_definition = d;
  Def(d).user_count = 1;
  BodyDefinitionRelease(d);
  EXPECT_TRUE(Registered(d)) << "the default definition is never unregistered";
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(BodyDefinitionsTest, AReleaseWithoutAUserWrapsAndFreesNothing) {
  const uint32_t d = Entry20ArrayCreate(1);
  BodyDefinitionRelease(d);
  // 0 minus 1 wraps in the 16-bit count to 0xFFFF. That is not 0, so the definition stays
  // allocated and can still be read.
  EXPECT_EQ(Def(d).user_count, 0xFFFFu);
  EXPECT_EQ(Def(d).variant_count, 1u);
}

TEST_F(BodyDefinitionsTest, AnUntakenDefinitionIsFreedAndATakenOneKept) {
  const uint32_t before = UsedBytes();
  const uint32_t untaken = Entry20ArrayCreate(1);
  VariantRecordInit(VarAddress(untaken, 0), 1, 1, 1);
  BodyDefinitionReleaseIfUnused(untaken);
  EXPECT_EQ(UsedBytes(), before);

  const uint32_t taken = Entry20ArrayCreate(1);
  Def(taken).user_count = 1;
  BodyDefinitionReleaseIfUnused(taken);
  // The call tests the count without lowering it, so a taken definition keeps its one user.
  EXPECT_EQ(Def(taken).user_count, 1u);
  // An address of 0 is accepted and does nothing.
  BodyDefinitionReleaseIfUnused(0);
}

TEST_F(BodyDefinitionsTest, TheCollectorMovesTheVariantArraysAndTheLastBuiltBlock) {
  // Everything lies behind a hole smaller than the block in front of the body, so that a pointer
  // moved twice would land in that block's old range and move again.
  const uint32_t hole = core::NewLocked(16);
  const uint32_t d = Entry20ArrayCreate(2);
  VariantRecordInit(VarAddress(d, 0), 2, 1, 1);
  VariantRecordInit(VarAddress(d, 1), 1, 0, 0);
  // This is the block in front of the body that the opening comment speaks of: at 64 bytes it is
  // larger than the 16-byte hole, so the body slides by less than the block's length.
  NewZeroed(64);
  const uint32_t body = NewZeroed(56);
  // An address inside a block, not at its start. It has to move by the same distance as the body,
  // which is why the final check compares it with the body's new address plus 8.
  Var(d, 0).last_built = body + 8;  // a body's slot block lies inside the body
  At<ActorDescriptor>(Var(d, 0).actor_entries + 16).node = 0x5A;
  Var(d, 1).last_built = 77;  // a script number, not a reference
  const uint32_t old_variants = Def(d).variants;
  // Freeing the hole in front of everything gives the collector room to slide the later blocks
  // down.
  core::HeapFreeLocked(hole);

  // The collector updates the root slots and not the locals. After the collection d and body are
  // old addresses, so the new ones are read through Root.
  const size_t def_root = AddRoot(d, test::FieldKind::kWord);
  const size_t body_root = AddRoot(body, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcMarkBodyDefinition(Root(def_root));
    GcMarkBodyDefinition(Root(def_root));  // a second visit finds the mark and moves nothing again
  });
  core::GcCollect();
  const uint32_t moved = Root(def_root);
  ASSERT_NE(moved, d) << "the definition must move for the test to show anything";
  EXPECT_NE(uint32_t(Def(moved).variants), old_variants);
  EXPECT_EQ(Def(moved).variant_count, 2u);
  EXPECT_EQ(Var(moved, 0).last_built, Root(body_root) + 8);
  EXPECT_EQ(At<ActorDescriptor>(Var(moved, 0).actor_entries + 16).node, 0x5A);
  EXPECT_EQ(Shape(VarAddress(moved, 0), 0).reference, 0xFFFFFFFFu);
  EXPECT_EQ(At<JointDescriptor>(Var(moved, 0).joint_entries).frame[0].z, 1.0f);
  EXPECT_EQ(Var(moved, 1).last_built, 77u);
  EXPECT_EQ(Var(moved, 1).actor_count, 1u);
}

TEST(JointHalfTest, PacksByTruncationWithTheSignKept) {
  struct Case {
    float value;
    uint16_t half;
  } cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {1.0f + 0x1p-11f, 0x3C00},  // truncated, not rounded
      {65504.0f, 0x7BFF},
      {70000.0f, 0x7FFF},
      {-std::numeric_limits<float>::infinity(), 0xFFFF},
      {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
      {0x1p-24f, 0x0001},
      {0x1p-26f, 0x0000},
      {-0.0f, 0x8000},
  };
  // Packing and unpacking do not mirror each other at the ends of the range. 70000 saturates to
  // 0x7FFF although exponent 31 unpacks as an ordinary number, and 0x1p-24 packs to 0x0001, whose
  // exponent of 0 unpacks to zero.
  for (const Case& c : cases) EXPECT_EQ(JointHalfFromFloat(c.value), c.half) << c.value;
  EXPECT_EQ(JointHalfToFloat(0x7C00), 65536.0f) << "exponent 31 is an ordinary number";
  // The mantissa 0x123 is dropped and just the sign survives. The sign needs its own check because
  // -0.0f == 0.0f holds.
  EXPECT_TRUE(std::signbit(JointHalfToFloat(0x8123))) << "exponent 0 is a signed zero";
  EXPECT_EQ(JointHalfToFloat(0x8123), 0.0f);
}

}  // namespace
}  // namespace tarn::physics
