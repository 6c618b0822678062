// Mesh sets and node tables: the shape of a new set (part_count wraps), the level pick, clones and
// releases by reference count, stored sets and tables written by the tool and loaded through their
// registered readers (damaged and oversized ones refused), the level sync and the collector.
#include "game/render/mesh_set.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/quat.h"
#include "game/render/material_set.h"
#include "game/render/node_table.h"
#include "game/render/resources/mesh_resource_load.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/mesh_set.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/mesh_stream/mesh_stream_writer.h"

namespace tarn::render {

// A stand-in mesh resource reader for the archive tests: u8 sub-mesh count, u32 flags, u32 data.
uint32_t TestMeshResourceLoad(uint32_t index) {
  {
    // The inner braces end the frame before the stream is opened. The fetch needs somewhere to
    // write the record's length, and the length itself is not used afterwards.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(*core::g_object_directory, index, length.address()) == 0) return 0;
  }
  // The reads must follow the order in which AddResource writes the fields: the sub-mesh count,
  // then the flags, then the data word.
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  const uint32_t flags = s.U32(), data = s.U32();
  s.Commit();
  // The sub-mesh records follow the header in one block, so the size grows with n. The block comes
  // zeroed, so fields not set below, the reference count among them, start at zero.
  const uint32_t r = core::NewLockedZeroed(scene::kMeshResourceHeaderSize + uint32_t(sizeof(scene::SubMesh)) * n);
  if (r == 0) return 0;
  scene::MeshResource& m = core::GuestRef<scene::MeshResource>(r);
  m.sub_mesh_count = n;
  m.flags = flags;
  m.extra_word = data;
  return r;
}
TARN_GUEST_FUNCTION(TestMeshResourceLoad);

namespace {

// The mesh resources of these tests are built by the test's loader under the game's kind.
inline constexpr uint16_t kTestMeshResourceType = kMeshResourceType;
using tools::MeshPartDesc;
using tools::MeshSetDesc;
using tools::MeshNodeDesc;
using tools::NodeTableDesc;

// Fills in the id, the byte and the element ids and leaves the rest of the description at its
// defaults. The byte ends up as the loaded part's part_flags, and a test that wants a false
// element count sets that field itself afterwards.
MeshPartDesc StoredPart(uint32_t resource_id, uint8_t part_byte, std::vector<uint32_t> element_ids) {
  MeshPartDesc p;
  p.resource_id = resource_id;
  p.part_byte = part_byte;
  p.element_ids = std::move(element_ids);
  return p;
}

// S and P turn a guest address into a reference at each call and remember nothing. After a
// collection they must be given the set's new address, since the old one no longer names it.
class MeshSetTest : public test::MaterialTest {
 protected:
  MeshSet& S(uint32_t set) { return At<MeshSet>(set); }
  MeshPart& P(uint32_t set, uint32_t i) { return At<MeshPart>(MeshPartAddress(set, i)); }
  // The count defaults to 0. A test that stores the resource in a part passes 1, which stands for
  // that part's reference, because writing the field directly counts nothing and releasing the set
  // gives one reference back.
  uint32_t NewResource(uint32_t flags = 0, uint8_t sub_meshes = 0, uint16_t count = 0) {
    const uint32_t r = Zeroed(scene::kMeshResourceHeaderSize + uint32_t(sizeof(scene::SubMesh)) * sub_meshes);
    At<scene::MeshResource>(r).flags = flags;
    At<scene::MeshResource>(r).sub_mesh_count = sub_meshes;
    At<scene::MeshResource>(r).ref_count = count;
    return r;
  }
  // Entries are 8 bytes each, a threshold and a word, and the word gets the entry's index. The
  // count is set by hand after the reserve, and the set's number of levels follows from it.
  void SetLevels(uint32_t set, std::initializer_list<float> thresholds) {
    math::ShortArrayReserve64(set + uint32_t(offsetof(MeshSet, levels)), uint16_t(thresholds.size()));
    uint32_t i = 0;
    for (float t : thresholds) At<MeshLevelEntry>(S(set).levels.data + 8 * i++) = {t, i};
    S(set).levels.count = uint16_t(thresholds.size());
  }
};

// The record count is count times levels kept in 8 bits: 10 x 30 = 300 leaves 300 - 256 = 44, and
// 16 x 16 = 256 leaves 0. The count field itself stays as given, so multiplying the fields again
// can exceed the records that exist.
TEST_F(MeshSetTest, CreateSizesTheBlockByTheWrappedPartCount) {
  struct Case {
    uint8_t count;
    uint16_t levels;
    uint8_t part_count;
  } cases[] = {{10, 30, 44}, {2, 3, 6}, {0, 5, 0}, {16, 16, 0}, {255, 1, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.count) << " x " << c.levels);
    const uint32_t before = UsedBytes();
    const uint32_t set = MeshSetCreate(c.count, c.levels);
    ASSERT_NE(set, 0u);
    EXPECT_EQ(S(set).part_count, c.part_count);
    EXPECT_EQ(S(set).count, c.count);
    EXPECT_EQ(S(set).ref_count, 0u);
    EXPECT_EQ(MeshSetLevelCount(set), 1u) << "no entries: one level";
    for (uint32_t i = 0; i < c.part_count; ++i) EXPECT_EQ(uint32_t(P(set, i).resource), 0u);
    // A new set starts with a count of 0, and a release frees the set when the count is exactly 1.
    // Tests that drop a set they built themselves therefore write the 1 first.
    S(set).ref_count = 1;
    MeshSetRelease(set);
    EXPECT_EQ(UsedBytes(), before);
  }
}

// Each case pairs thresholds and a distance with the level and blend weight expected. With {10,
// 20}, distance 15 lies halfway and gives level 1 with 0.5; 5 is before the first threshold and
// gives level 0; 25 is past the last and gives level 1 at full weight. With {10, 10} there is no
// span to divide by: 12 gives full weight, while 10 itself does not yet count as past the
// threshold.
TEST_F(MeshSetTest, PickLevelByDistanceAndWeight) {
  // A value that no case expects as a computed weight. If it is still there after the call, the
  // pick did not write the weight, as happens past the last of three thresholds.
  constexpr float kUnwritten = -7.0f;
  struct Case {
    std::vector<float> thresholds;
    bool needs_first = false;
    float distance;
    uint8_t level;
    float weight;
  } cases[] = {
      {{}, false, 100, 0, kLevelWeightHalf},
      {{10}, false, 100, 0, kLevelWeightHalf},
      {{10, 20}, false, 15, 1, 0.5f},
      {{10, 20}, false, 5, 0, kLevelWeightHalf},
      {{10, 20}, true, 5, 1, kLevelWeightZero},
      {{10, 20}, false, 25, 1, kLevelWeightOne},
      {{10, 20, 30}, false, 25, 1, kLevelWeightOne},
      {{10, 20, 30}, false, 35, 2, kUnwritten},
      {{0, 20}, false, 15, 0, kLevelWeightHalf},
      {{10, 10}, false, 12, 1, kLevelWeightOne},
      {{10, 10}, false, 10, 0, kLevelWeightHalf},
  };
  const uint32_t weight = Zeroed(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.thresholds.size() << " levels, distance " << c.distance);
    const uint32_t set = MeshSetCreate(1, 1);
    if (!c.thresholds.empty()) {
      // Does by hand what SetLevels does, because the thresholds come in a vector and SetLevels
      // takes an initializer list.
      math::ShortArrayReserve64(set + uint32_t(offsetof(MeshSet, levels)), uint16_t(c.thresholds.size()));
      for (uint32_t i = 0; i < c.thresholds.size(); ++i) At<MeshLevelEntry>(S(set).levels.data + 8 * i) = {c.thresholds[i], 0};
      S(set).levels.count = uint16_t(c.thresholds.size());
    }
    // The flag keeps the pick off the base level: at distance 5 with {10, 20} it answers level 1
    // with weight zero instead of level 0.
    if (c.needs_first) S(set).flags = MeshSetFlags::kBaseNeedsFirstDetail;
    // The cell is shared by all cases, so it is reset each time; otherwise a weight from the case
    // before could pass for this one's.
    At<orvix::be<float>>(weight) = kUnwritten;
    EXPECT_EQ(MeshSetPickLevel(set, c.distance, weight), c.level);
    EXPECT_FLOAT_EQ(At<orvix::be<float>>(weight), c.weight);
    S(set).ref_count = 1;
    MeshSetRelease(set);
  }
}

// Builds a set that owns one of each kind of thing a set can hold, clones it, and releases the two
// in both orders. Whichever goes first, the shared objects must drop to one reference and survive,
// and the second release must bring heap use back to the starting mark.
TEST_F(MeshSetTest, ACloneSharesEverythingAndReleasesInEitherOrder) {
  const uint32_t before = UsedBytes();
  for (const bool source_first : {false, true}) {
    SCOPED_TRACE(source_first);
    const uint32_t set = MeshSetCreate(2, 2);
    SetLevels(set, {10, 20});
    const uint32_t table = Zeroed(kNodeTableHeaderSize);
    At<NodeTable>(table).rotations = Zeroed(4);
    At<NodeTable>(table).matrices = Zeroed(4);
    // The one reference belongs to the set, whose node_table field is written directly on the next
    // line without counting.
    At<NodeTable>(table).ref_count = 1;
    S(set).node_table = table;
    const uint32_t resource = NewResource(0x4, 0, 1);
    At<scene::MeshResource>(resource).extra_word = 0x1234;
    // With two parts per level, record 3 is level 1's second part (1 * 2 + 1), so the clone has to
    // walk beyond the base level to reach it.
    P(set, 3).resource = resource;
    const uint32_t element = MaterialSetCreate(0);
    At<MaterialSet>(element).count = 1;
    // Two slots are made and one is filled, so the clone and both releases also meet a slot with
    // no element in it.
    scene::RefObjectArraySetSize(MeshPartAddress(set, 3), 2);
    At<orvix::be<uint32_t>>(P(set, 3).elements) = element;
    P(set, 3).part_flags = 0x80;
    S(set).ref_count = 1;

    const uint32_t clone = MeshSetClone(set);
    ASSERT_NE(clone, 0u);
    // The clone comes back uncounted, like a new set, while the table, resource and element it
    // shares each go from 1 to 2.
    EXPECT_EQ(S(clone).ref_count, 0u);
    EXPECT_EQ(S(clone).part_count, 4);
    EXPECT_EQ(uint32_t(S(clone).node_table), table);
    EXPECT_EQ(At<NodeTable>(table).ref_count, 2u);
    EXPECT_EQ(S(clone).levels.count, 2u);
    // The level entries are the exception to the sharing: the clone gets its own array with the
    // same contents, so changing or freeing one set's levels leaves the other's alone.
    EXPECT_NE(uint32_t(S(clone).levels.data), uint32_t(S(set).levels.data));
    EXPECT_FLOAT_EQ(At<MeshLevelEntry>(S(clone).levels.data + 8).threshold, 20.0f);
    EXPECT_EQ(uint32_t(P(clone, 3).resource), resource);
    EXPECT_EQ(At<scene::MeshResource>(resource).ref_count, 2u);
    // The clone sets bit 0 on top of the copied flags: 0x80 becomes 0x81, and part 0, which had
    // none, gets 0x01.
    EXPECT_EQ(P(clone, 3).part_flags, 0x81);
    EXPECT_EQ(P(clone, 0).part_flags, 0x01);
    EXPECT_EQ(P(clone, 3).element_count, 2);
    // The source part's cached_data was never filled in here. The clone's value comes from the
    // resource's extra_word, so cloning also brings the cache up to date.
    EXPECT_EQ(uint32_t(P(clone, 3).cached_data), 0x1234u);
    EXPECT_EQ(At<MaterialSet>(element).count, 2u);
    S(clone).ref_count = 1;
    const uint32_t first = source_first ? set : clone, second = source_first ? clone : set;
    MeshSetRelease(first);
    EXPECT_EQ(At<NodeTable>(table).ref_count, 1u) << "the table lives while a set holds it";
    EXPECT_EQ(At<scene::MeshResource>(resource).ref_count, 1u);
    EXPECT_EQ(At<MaterialSet>(element).count, 1u);
    MeshSetRelease(second);
    EXPECT_EQ(UsedBytes(), before) << "the table, resource, element and level entries went with the last";
  }
}

// A release takes one off the count and destroys the set only if the count was 1. From 0 the
// 16-bit count wraps to 65535 and the set stays readable, which the expectation depends on.
TEST_F(MeshSetTest, AReleaseFromAnyCountButOneKeepsTheSet) {
  const uint32_t set = MeshSetCreate(1, 1);
  for (const uint16_t count : {uint16_t(0), uint16_t(2)}) {
    S(set).ref_count = count;
    MeshSetRelease(set);
    EXPECT_EQ(S(set).ref_count, uint16_t(count - 1));
  }
  S(set).ref_count = 1;
  MeshSetRelease(set);
}

// In these cases bit 0x4 of the level's flags is replaced by the base's and its bit 0x1 is kept:
// base 0x0 with level 0x5 gives 0x1. The base's 0x20 is not copied into the flags, but it decides
// whether the stream set is shared. The stride is 32 with 0x4 and 64 without, and the format
// depends on both bits.
TEST_F(MeshSetTest, SyncLevelsCopiesTheBaseStateToEveryLevel) {
  struct Case {
    uint32_t base_flags;
    uint32_t level_flags;
    uint32_t result_flags;
    uint8_t blend_a, blend_b;
    bool shared;
  } cases[] = {
      {0x4 | 0x20 | 0x10000, 0x1, 0x5, 12, 32, true},
      {0x4, 0x0, 0x4, 2, 32, false},
      {0x0, 0x5, 0x1, 6, 64, false},
      {0x20, 0x4, 0x0, 0, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_flags);
    const uint32_t set = MeshSetCreate(2, 3);
    SetLevels(set, {10, 20, 30});
    const uint32_t base = NewResource(c.base_flags, 2, 1);
    const uint32_t texture = NewTexture(1);
    const uint32_t shared = Zeroed(8);
    const uint32_t blob = Zeroed(4);
    At<scene::MeshResource>(base).vertex_buffer = texture;
    At<scene::MeshResource>(base).vertex_count = 77;
    At<scene::MeshResource>(base).stream_set = shared;
    At<scene::SubMesh>(scene::SubMeshAddress(base, 0)).blob = blob;
    // The blob starts with its own count in its first byte; 1 stands for the base's reference, and
    // the sync must add the level's.
    At<uint8_t>(blob) = 1;
    P(set, 1).resource = base;  // base slot 1
    // The level has one sub-mesh against the base's two, so sub-mesh 0 is the pair that can be
    // matched up.
    const uint32_t level = NewResource(c.level_flags, 1, 1);
    // Records run level by level, so slot 1 of level 2 is record 1 + 2 * 2 = 5. It has to sit in
    // the same slot as the base resource to receive that resource's state.
    P(set, 1 + 2 * 2).resource = level;  // slot 1 of level 2
    MeshSetSyncLevels(set);
    const scene::MeshResource& t = At<scene::MeshResource>(level);
    EXPECT_EQ(uint32_t(t.vertex_buffer), texture);
    EXPECT_EQ(At<TextureRecord>(texture).ref_count, 2u);
    EXPECT_EQ(t.vertex_count, 77u);
    EXPECT_EQ(uint32_t(t.flags), c.result_flags);
    EXPECT_EQ(t.vertex_format, c.blend_a);
    EXPECT_EQ(t.vertex_stride, c.blend_b);
    EXPECT_EQ(uint32_t(t.stream_set), c.shared ? shared : 0u);
    EXPECT_EQ(uint32_t(At<scene::SubMesh>(scene::SubMeshAddress(level, 0)).blob), blob);
    EXPECT_EQ(At<uint8_t>(blob), 2) << "the blob's 8-bit count";
    // Bit 0x10000 on a base resource is carried up to the set as the flag that MeshSetPickLevel
    // reads to avoid level 0.
    EXPECT_EQ(S(set).flags & MeshSetFlags::kBaseNeedsFirstDetail, (c.base_flags & 0x10000) ? 1u : 0u);
  }
}

TEST_F(MeshSetTest, WalksOfAWrappedSetStayInsideItsRecords) {
  // 10 × 30 addresses 300 records; the block holds 44: sync, refresh and clone stop there.
  const uint32_t set = MeshSetCreate(10, 30);
  std::vector<float> thresholds(30);
  math::ShortArrayReserve64(set + uint32_t(offsetof(MeshSet, levels)), 30);
  for (uint32_t i = 0; i < 30; ++i) At<MeshLevelEntry>(S(set).levels.data + 8 * i) = {float(i + 1), 0};
  S(set).levels.count = 30;
  // The loop is bounded by part_count, not by count times levels, for the same reason as the walks
  // under test: records past the 44th do not exist.
  for (uint32_t i = 0; i < S(set).part_count; ++i) P(set, i).resource = NewResource(0x4, 0, 1);
  const uint32_t after = Zeroed(sizeof(MeshPart));
  At<MeshPart>(after).resource = 0xDEAD0000;  // would be taken as a resource if reached
  MeshSetRefresh(set);
  const uint32_t clone = MeshSetClone(set);
  ASSERT_NE(clone, 0u);
  // The clone multiplies out to the same 300 and wraps to the same 44, so source and clone have
  // matching record counts.
  EXPECT_EQ(S(clone).part_count, 44);
  EXPECT_EQ(uint32_t(At<MeshPart>(after).resource), 0xDEAD0000u);
  S(clone).ref_count = 1;
  MeshSetRelease(clone);
  S(set).ref_count = 1;
  MeshSetRelease(set);
}

// Refresh copies extra_word and flags from a part's resource into the part, then looks through the
// part's elements. One element with bit 0x1 in flags_word is enough to flag the part.
TEST_F(MeshSetTest, RefreshCachesTheBaseResourcesAndFlagsPartsWithFlaggedElements) {
  const uint32_t set = MeshSetCreate(2, 1);
  const uint32_t resource = NewResource(0x30, 0, 1);
  At<scene::MeshResource>(resource).extra_word = 99;
  P(set, 0).resource = resource;
  const uint32_t flagged = MaterialSetCreate(0), plain = MaterialSetCreate(0);
  At<MaterialSet>(flagged).count = 1;
  At<MaterialSet>(plain).count = 1;
  At<MaterialSet>(flagged).flags_word = 0x1;
  // Slot 0 is left unset, slot 1 is plain and slot 2 is flagged, so the search must pass over an
  // empty slot and an unflagged element before it finds the one that counts.
  scene::RefObjectArraySetSize(MeshPartAddress(set, 1), 3);
  At<orvix::be<uint32_t>>(P(set, 1).elements + 4) = plain;
  At<orvix::be<uint32_t>>(P(set, 1).elements + 8) = flagged;
  MeshSetRefresh(set);
  EXPECT_EQ(uint32_t(P(set, 0).cached_data), 99u);
  EXPECT_EQ(uint32_t(P(set, 0).cached_flags), 0x30u);
  EXPECT_EQ(P(set, 0).part_flags & MeshPartFlags::kElementFlagged, 0);
  EXPECT_EQ(P(set, 1).part_flags & MeshPartFlags::kElementFlagged, MeshPartFlags::kElementFlagged);
  S(set).ref_count = 1;
  MeshSetRelease(set);
}

TEST_F(MeshSetTest, TheCollectorRelocatesASetItsPartsTableAndLevels) {
  // Allocated first and freed just before the collection, this leaves room below everything else.
  // Each later block can then slide down, which the less-than checks rely on.
  const uint32_t hole = core::NewLocked(0x8000);
  const uint32_t set = MeshSetCreate(1, 2);
  SetLevels(set, {5, 6});
  const uint32_t table = Zeroed(kNodeTableHeaderSize);
  At<NodeTable>(table).rotations = Zeroed(16);
  At<NodeTable>(table).matrices = Zeroed(64);
  At<NodeTable>(table).ref_count = 1;
  S(set).node_table = table;
  const uint32_t resource = NewResource(0, 0, 1);
  P(set, 1).resource = resource;
  const uint32_t element = MaterialSetCreate(0);
  At<MaterialSet>(element).count = 1;
  scene::RefObjectArraySetSize(MeshPartAddress(set, 1), 1);
  At<orvix::be<uint32_t>>(P(set, 1).elements) = element;
  S(set).ref_count = 1;
  core::HeapFreeLocked(hole);
  const uint32_t field = Zeroed(4);
  At<orvix::be<uint32_t>>(field) = set;
  uint32_t field_now = field;
  // The root callback moves the field's own block first, then the pointer stored in it, and then
  // marks the set at its new address. A zero from GcRelocatePointer means that the block keeps its
  // address.
  SetRoots([&] {
    const uint32_t moved = core::GcRelocatePointer(field, 0);
    field_now = moved != 0 ? moved : field;
    const uint32_t s = core::GcRelocateField(At<orvix::be<uint32_t>>(field_now));
    GcMarkMeshSet(s);
    GcMarkMeshSet(s);  // once only
  });
  core::GcCollect();
  // The set is reached through the relocated field, since both the field and the set may have
  // moved.
  const uint32_t moved = At<orvix::be<uint32_t>>(field_now);
  EXPECT_LT(moved, set);
  EXPECT_LT(uint32_t(S(moved).node_table), table);
  EXPECT_LT(uint32_t(S(moved).levels.data), uint32_t(S(moved).node_table)) << "allocated before the table";
  EXPECT_FLOAT_EQ(At<MeshLevelEntry>(S(moved).levels.data + 8).threshold, 6.0f);
  EXPECT_LT(uint32_t(P(moved, 1).resource), resource);
  EXPECT_LT(uint32_t(At<orvix::be<uint32_t>>(P(moved, 1).elements)), element);
  // Marking moves the element without counting it as another reference, so the count must still be
  // 1 or the release below would leave it behind.
  EXPECT_EQ(At<MaterialSet>(At<orvix::be<uint32_t>>(P(moved, 1).elements)).count, 1u);
  const NodeTable& t = At<NodeTable>(S(moved).node_table);
  // The rotations were allocated right after the table. Had this pointer kept its old value, it
  // would lie about the hole's size, 0x8000, above the moved table.
  EXPECT_LT(uint32_t(t.rotations), uint32_t(S(moved).node_table) + 0x8000);
  MeshSetRelease(moved);
}

// The three values are all below 8192. The collector must neither follow nor rewrite them, so each
// has to read back unchanged.
TEST_F(MeshSetTest, PlainNumbersInPointerFieldsAreLeftAlone) {
  const uint32_t set = MeshSetCreate(1, 1);
  S(set).node_table = 8191;
  S(set).levels.data = 100;
  P(set, 0).elements = 8000;
  SetRoots([&] { GcMarkMeshSet(set); });
  core::GcCollect();
  EXPECT_EQ(uint32_t(S(set).node_table), 8191u);
  EXPECT_EQ(uint32_t(S(set).levels.data), 100u);
  EXPECT_EQ(uint32_t(P(set, 0).elements), 8000u);
  // Zeroed before the release, so that it is not handed made-up numbers as blocks to free.
  S(set).node_table = 0;
  S(set).levels.data = 0;
  P(set, 0).elements = 0;
  S(set).ref_count = 1;
  MeshSetRelease(set);
}

// Damages a good stream in 300 ways and accepts either outcome, a refusal or a usable set, as long
// as nothing stays allocated. The generator has a fixed seed, so a failing round comes back on
// each run.
TEST_F(MeshSetTest, DamagedStoredSetsAreRefusedWithoutLeavingAnything) {
  MeshSetDesc desc;
  desc.count = 2;
  desc.levels = {{10, 1}, {20, 2}};
  desc.parts = {StoredPart(1, 0, {5, 6}), StoredPart(2, 0, {}), StoredPart(3, 0, {7}), StoredPart(4, 1, {})};
  desc.node_table_id = 9;
  const tools::MaterialStream valid = tools::WriteMeshSet(desc);
  std::mt19937 random(75);
  const uint32_t before = UsedBytes();
  uint32_t loaded = 0;
  for (int round = 0; round < 300; ++round) {
    tools::MaterialStream s = valid;
    // The + 1 lets the new length be anything from 0 to the full size, so an empty stream and an
    // uncut one are both possible. Every third round cuts the bytes, and rounds 1, 6, 11 and so on
    // cut the words.
    if (round % 3 == 0) s.bytes.resize(random() % (s.bytes.size() + 1));
    if (round % 5 == 1) s.words.resize(random() % (s.words.size() + 1));
    for (int flips = int(random() % 4); flips > 0 && !s.bytes.empty(); --flips) s.bytes[random() % s.bytes.size()] = uint8_t(random());
    SetStream(s);
    const uint32_t set = MeshSetReadStream(0);
    if (set == 0) continue;
    ++loaded;
    // A damaged stream may still load with a different count or number of levels, but the product
    // has to fit the 8-bit record count.
    EXPECT_LE(uint32_t(S(set).count) * MeshSetLevelCount(set), 255u);
    S(set).ref_count = 1;
    MeshSetRelease(set);
  }
  // Without this the test would also pass if the reader refused everything, the undamaged streams
  // included.
  EXPECT_GT(loaded, 0u);
  // The stream takes heap space too, and the mark was taken before the first one was set, so it
  // has to go before the comparison.
  FreeStream();
  EXPECT_EQ(UsedBytes(), before);
}

// The stored form is held to a stricter rule than MeshSetCreate: 10 x 30 = 300 records are refused
// here instead of being wrapped to 44.
TEST_F(MeshSetTest, AStoredSetOfMoreThan255RecordsIsRefused) {
  MeshSetDesc desc;
  desc.count = 10;
  for (int i = 0; i < 30; ++i) desc.levels.push_back({float(i), 0});
  desc.parts.resize(300);
  SetStream(tools::WriteMeshSet(desc));
  orvix::test::LogCapture log;
  // Taken after the stream is in place, so the comparison covers just what the refused read
  // allocated.
  const uint32_t before = UsedBytes();
  EXPECT_EQ(MeshSetReadStream(0), 0u);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_GE(log.Count("more than 255 records"), 1u);
  // One part by 300 stored levels: the level count would wrap to 44 in a byte.
  MeshSetDesc levels;
  // Cut to a byte, 300 levels would read as 44, and 1 x 44 would pass the limit. The reader must
  // judge the full count.
  levels.count = 1;
  for (int i = 0; i < 300; ++i) levels.levels.push_back({float(i), 0});
  levels.parts.resize(300);
  SetStream(tools::WriteMeshSet(levels));
  const uint32_t with_stream = UsedBytes();
  EXPECT_EQ(MeshSetReadStream(0), 0u);
  EXPECT_EQ(UsedBytes(), with_stream);
}

TEST_F(MeshSetTest, NodeTablesReadComputeRotationsAndFindNodes) {
  NodeTableDesc desc;
  desc.frames = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  // The sine and cosine of 45 degrees are both sqrt(0.5), so a quaternion with s on one axis and s
  // in w is a 90 degree turn.
  const float s = std::sqrt(0.5f);
  MeshNodeDesc identity;
  identity.id = 0x10;
  identity.bytes = {1, 2, 3, 4};
  // Stored as plain integers and read back as the bits of rest_translation, so the test compares
  // bit patterns and not float values.
  identity.words = {5, 6, 7};
  MeshNodeDesc turned;
  turned.id = 0x20;
  turned.quats[2] = {0, 0, s, s};  // a quarter turn about z
  MeshNodeDesc composed;
  composed.id = 0x10;  // the same id as the first: the first wins
  // Here A turns about x, B about y and C does nothing. The order of the product shows in z: A
  // times B gives +0.5, and B times A would give -0.5.
  composed.quats = {{{s, 0, 0, s}, {0, s, 0, s}, {0, 0, 0, 1}}};
  desc.nodes = {identity, turned, composed};
  desc.items = {{0x99, {1, 2, 3, 4, 5, 6}}};
  SetStream(tools::WriteNodeTable(desc));
  const uint32_t table = NodeTableReadStream(0);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(BytesLeft(), 0u) << "every stored byte read";
  const NodeTable& t = At<NodeTable>(table);
  EXPECT_EQ(t.node_count, 3);
  EXPECT_EQ(t.frame_count, 1);
  // A frame is four vectors of three floats, so the twelfth stored value is the z of vector 3.
  EXPECT_FLOAT_EQ(t.frames[0].v[3].z, 12.0f);
  EXPECT_EQ(At<NodeItem>(t.items).id, 0x99u);
  EXPECT_FLOAT_EQ(At<NodeItem>(t.items).b.z, 6.0f);
  const NodeRecord& n0 = At<NodeRecord>(NodeRecordAddress(table, 0));
  EXPECT_EQ(n0.node_bytes[3], 4);
  EXPECT_EQ(std::bit_cast<uint32_t>(float(n0.rest_translation.z)), 7u) << "the stored bits";
  // Nodes 0 and 2 share this id, and the search returns the lower index.
  EXPECT_EQ(FindRecord208(table, 0x10), 0);
  EXPECT_EQ(FindRecord208(table, 0x20), 1);
  EXPECT_EQ(FindRecord208(table, 0x30), kNoNode);
  const auto rotation = [&](uint32_t i) { return At<math::Quat>(t.rotations + 16 * i); };
  const auto matrix = [&](uint32_t i) { return At<math::Matrix44>(t.matrices + 64 * i); };
  EXPECT_FLOAT_EQ(rotation(0).w, 1.0f);
  EXPECT_FLOAT_EQ(rotation(1).z, s) << "with A = B = identity the rotation is C";
  EXPECT_FLOAT_EQ(rotation(1).w, s);
  // (x-turn) ⊗ (y-turn) = (0.5, 0.5, 0.5, 0.5).
  for (float c : {float(rotation(2).x), float(rotation(2).y), float(rotation(2).z), float(rotation(2).w)}) {
    EXPECT_NEAR(c, 0.5f, 1e-6f);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Starting from the identity gives the fourth row and column known values whatever
    // QuatToMatrix writes there. The loop below compares all 16 elements.
    math::Matrix44 expected{};
    for (int d = 0; d < 4; ++d) expected.m[d][d] = 1.0f;
    const math::Quat q = rotation(i);
    math::QuatToMatrix(&q, &expected, 0);
    const math::Matrix44 m = matrix(i);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.m[r][c], expected.m[r][c]);
    }
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(m.m[0][3], 0.0f);
  }
  EXPECT_FLOAT_EQ(matrix(0).m[0][0], 1.0f);
  NodeTableRelease(table);
}

TEST_F(MeshSetTest, EmptyAndDamagedNodeTables) {
  const uint32_t before = UsedBytes();
  NodeTableDesc empty;
  SetStream(tools::WriteNodeTable(empty));
  const uint32_t table = NodeTableReadStream(0);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(uint32_t(At<NodeTable>(table).items), 0u);
  // Even with no nodes the table has a rotations block, while items stays null, so a null items
  // pointer is a valid state for a loaded table.
  EXPECT_NE(uint32_t(At<NodeTable>(table).rotations), 0u);
  EXPECT_EQ(FindRecord208(table, 0), kNoNode);
  // Unlike the mesh sets above, the table is released as the reader returned it, with no count
  // written first, and heap use still returns to the mark.
  NodeTableRelease(table);
  FreeStream();
  EXPECT_EQ(UsedBytes(), before);

  orvix::test::LogCapture log;
  NodeTableDesc frames;
  frames.frames.resize(9);
  SetStream(tools::WriteNodeTable(frames));
  EXPECT_EQ(NodeTableReadStream(0), 0u) << "nine frames do not fit the header";
  EXPECT_GE(log.Count("9 frames"), 1u);
  NodeTableDesc cut;
  cut.nodes.resize(2);
  tools::MaterialStream s = tools::WriteNodeTable(cut);
  // One byte short is enough: the two nodes can no longer be read in full, and the reader must
  // give up what it had already allocated.
  s.bytes.resize(s.bytes.size() - 1);
  SetStream(s);
  EXPECT_EQ(NodeTableReadStream(0), 0u);
  NodeTableDesc counted;
  // The header claims 200 nodes and the stream holds none, so the count cannot be taken at its
  // word.
  counted.node_count = 200;
  SetStream(tools::WriteNodeTable(counted));
  EXPECT_EQ(NodeTableReadStream(0), 0u);
  FreeStream();
  EXPECT_EQ(UsedBytes(), before);
}

// Loads sets the way the game's registry does: records are written to an archive, and the handler
// registered for each type builds the object. A set names its table, resources and elements by id,
// so all four handlers must be in place before a load.
class MeshSetArchiveTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    DeviceLockStaticInit();
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kMeshSetType, TARN_GUEST_ADDRESS(MeshSetRead)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kNodeTableType, TARN_GUEST_ADDRESS(NodeTableRead)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kMaterialSetType, TARN_GUEST_ADDRESS(MaterialSetLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestMeshResourceType, TARN_GUEST_ADDRESS(TestMeshResourceLoad)));
  }
  // Writes the record that TestMeshResourceLoad reads, with no sub-meshes. The field order here
  // and there must change together.
  void AddResource(tools::DataArchiveWriter& w, uint32_t id, uint32_t flags, uint32_t data) {
    tools::MaterialStream s;
    s.U8(0).U32(flags).U32(data);
    w.Add(id, kTestMeshResourceType, std::span<const uint32_t>(s.words), s.bytes);
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::MaterialStream& s) {
    w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
  }
  // Acquires a record by id and returns the object left in the slot, or 0 if the request or the
  // build failed. Pending work has to run before the slot is read; the refresh that fills the
  // parts' cached fields is part of it.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  MeshSet& S(uint32_t set) { return At<MeshSet>(set); }
  MeshPart& P(uint32_t set, uint32_t i) { return At<MeshPart>(MeshPartAddress(set, i)); }
};

TEST_F(MeshSetArchiveTest, StoredSetsLoadWithTheirTableResourcesAndElements) {
  tools::DataArchiveWriter w;
  MeshSetDesc desc;
  desc.count = 2;
  desc.levels = {{10, 0xA}, {20, 0xB}};
  desc.parts = {StoredPart(0x500, 3, {0x600, 0x601}), StoredPart(0x501, 0, {}),  // level 0
                StoredPart(0x599, 0, {0x600}), StoredPart(0x502, 0, {})};          // level 1: 0x599 is missing
  desc.node_table_id = 0x700;
  NodeTableDesc table;
  table.nodes.resize(2);
  table.nodes[1].id = 0x44;
  // Gives each resource its own values: 0x500 has flags 0x10 and data 100, 0x501 has 0x20 and 101,
  // 0x502 has 0x30 and 102. The checks below use them to tell which resource a record received.
  for (uint32_t r = 0; r < 3; ++r) AddResource(w, 0x500 + r, 0x10 * (r + 1), 100 + r);
  Add(w, 0x600, kMaterialSetType, tools::WriteMaterialSet({}));
  Add(w, 0x700, kNodeTableType, tools::WriteNodeTable(table));
  Add(w, 0x800, kMeshSetType, tools::WriteMeshSet(desc));
  ASSERT_TRUE(Open(w));
  const uint32_t set = Load(0x800);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(S(set).count, 2);
  EXPECT_EQ(S(set).part_count, 4);
  EXPECT_EQ(S(set).ref_count, 1u);
  EXPECT_EQ(MeshSetLevelCount(set), 2u);
  EXPECT_EQ(uint32_t(At<MeshLevelEntry>(S(set).levels.data + 8).word), 0xBu);
  ASSERT_NE(uint32_t(S(set).node_table), 0u);
  EXPECT_EQ(At<NodeTable>(S(set).node_table).ref_count, 1u);
  EXPECT_EQ(FindRecord208(S(set).node_table, 0x44), 1);
  EXPECT_NE(uint32_t(P(set, 0).resource), 0u);
  EXPECT_EQ(P(set, 0).part_flags, 3);
  EXPECT_EQ(P(set, 0).element_count, 2);
  EXPECT_NE(uint32_t(At<orvix::be<uint32_t>>(P(set, 0).elements)), 0u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(P(set, 0).elements + 4)), 0u) << "an element id not stored";
  ASSERT_NE(uint32_t(P(set, 2).resource), 0u);
  EXPECT_EQ(At<scene::MeshResource>(P(set, 2).resource).extra_word, 102u) << "level 1's second part took its first slot";
  EXPECT_EQ(uint32_t(P(set, 3).resource), 0u) << "the level's last record stays empty";
  EXPECT_EQ(P(set, 3).element_count, 0);
  EXPECT_EQ(uint32_t(P(set, 0).cached_data), 100u) << "the deferred refresh ran";
  EXPECT_EQ(uint32_t(P(set, 1).cached_flags), 0x20u);
  const uint32_t element = At<orvix::be<uint32_t>>(P(set, 0).elements);
  // Two stored parts name element 0x600, but the one with the missing resource was dropped, so it
  // must not leave a reference behind.
  EXPECT_EQ(At<MaterialSet>(element).count, 1u);
  MeshSetRelease(set);
  EXPECT_EQ(core::DirectoryFindObject(dir(), set), -1) << "the set's entry went with it";
}

// A part's ids name records of the kinds it reads, else it takes none (logged, nothing built for
// it): a material set named as its mesh resource leaves no part, a mesh resource named as an
// element gives the element the fallback. Before, each was taken as the other.
TEST_F(MeshSetArchiveTest, PartIdsOfAnotherKindTakeNone) {
  tools::DataArchiveWriter w;
  MeshSetDesc desc;
  desc.count = 2;
  desc.levels = {{10, 0xA}};
  desc.parts = {StoredPart(0x600, 0, {}), StoredPart(0x500, 0, {0x500, 0x601})};
  AddResource(w, 0x500, 0x10, 100);
  Add(w, 0x600, kMaterialSetType, tools::WriteMaterialSet({}));
  Add(w, 0x601, kMaterialSetType, tools::WriteMaterialSet({}));
  Add(w, 0x800, kMeshSetType, tools::WriteMeshSet(desc));
  ASSERT_TRUE(Open(w));
  orvix::test::LogCapture log;
  const uint32_t set = Load(0x800);
  ASSERT_NE(set, 0u);
  // The first part, without its resource, is passed over: the second takes its place.
  ASSERT_NE(uint32_t(P(set, 0).resource), 0u);
  EXPECT_EQ(uint32_t(P(set, 0).resource), uint32_t(entry(uint32_t(core::DirectoryFindId(dir(), 0x500))).object));
  EXPECT_EQ(uint32_t(P(set, 1).resource), 0u) << "a material set is no mesh resource";
  ASSERT_EQ(P(set, 0).element_count, 2);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(P(set, 0).elements)), uint32_t(*scene::g_fallback_mesh_object))
      << "a mesh resource is no engine object";
  EXPECT_NE(uint32_t(At<orvix::be<uint32_t>>(P(set, 0).elements + 4)), 0u);
  // One message for each id of the wrong kind: 0x600 as a resource and 0x500 as an element.
  // Element 0x601 is of the right kind and adds none.
  EXPECT_EQ(log.Count("not acquired"), 2u);
  EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), 0x600))).object, 0u) << "not built for the part";
  MeshSetRelease(set);
}

TEST_F(MeshSetArchiveTest, ShortAndOversizedStoredSetsAreRefused) {
  tools::DataArchiveWriter w;
  MeshSetDesc big;
  big.count = 10;
  for (int i = 0; i < 30; ++i) big.levels.push_back({float(i), 0});
  big.parts.resize(300);
  MeshSetDesc many;
  // With no stored levels the set counts as one level, so 1 x 1 records pass the size check and
  // the false element count is what gets the set refused.
  many.count = 1;
  many.parts = {StoredPart(0x500, 0, {})};
  many.parts[0].element_count = 9;  // no ids for them
  Add(w, 0x800, kMeshSetType, tools::WriteMeshSet(big));
  Add(w, 0x801, kMeshSetType, tools::WriteMeshSet(many));
  // A record with neither words nor bytes, so the reader runs out at its very first read.
  w.Add(0x802, kMeshSetType, {}, std::vector<uint8_t>{});
  ASSERT_TRUE(Open(w));
  orvix::test::LogCapture log;
  for (uint32_t id : {0x800u, 0x801u, 0x802u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Load(id), 0u);
  }
  EXPECT_GE(log.Count("MeshSetRead"), 3u);
}

}  // namespace
}  // namespace tarn::render
