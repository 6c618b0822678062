// Shape descriptions (0xEE69) and mesh descriptions (0xEC0D) written by the level-record writer
// and built through the registry from the start-up's table of creation routines; the volume of
// shape descriptions against a double-precision reference.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "game/characters/mesh_desc.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/creation_routines.h"
#include "game/objects/creation/mesh_desc_load.h"
#include "game/objects/creation/shape_desc_load.h"
#include "game/objects/creation/shape_volume.h"
#include "game/physics/list16.h"
#include "game/physics/shape_entry.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/level_records/shape_mesh_records.h"

namespace tarn::objects {
namespace {

using characters::MeshDesc;
using physics::ShapeEntry;

// Turns hand-built records into archive blocks, loads them through the registry and checks the
// resulting guest objects field by field. A load test fills a record, lets the writer turn it into
// a stream, opens an archive holding it and acquires the id; the helpers return the object's guest
// address, or 0 when the load was refused. The volume and list tests use the same fixture but make
// their objects directly on the heap, with no archive involved. Every load through LoadShape or
// LoadMesh rebuilds the fixture first, so an address from one load must not be used after the
// next.
constexpr uint32_t kShapeId = 0x300;
constexpr uint32_t kMeshId = 0x310;

// Comparing bit patterns instead of floats tells 0.0 from -0.0 and leaves no tolerance; 1.0f is
// 0x3F800000.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float Float(uint32_t w) { return std::bit_cast<float>(w); }

// Loads one archive at a time and reads the objects back through their guest addresses. Tests that
// need other contents in the same body go through Reopen instead of opening a second archive
// beside the first.
class ShapeMeshDescLoadTest : public test::DataArchiveTest {
 protected:
  // Runs the fixture's teardown and setup by hand so that one test body can load several archives.
  // The framework has already run SetUp once before the body, so the calls stay paired: its last
  // TearDown matches the last SetUp made here.
  void Reopen() {
    TearDown();
    SetUp();
  }
  // Opens an archive of the given streams and registers the start-up's table.
  void Open(const std::vector<std::tuple<uint32_t, uint16_t, tools::MaterialStream>>& blocks) {
    tools::DataArchiveWriter w;
    for (const auto& [id, type, s] : blocks) w.Add(id, type, s.words, s.bytes);
    // The call is qualified because this helper's own name hides the base class's Open. A failed
    // assertion returns from this helper only; the caller goes on to acquire, and the test is
    // still marked as failed.
    ASSERT_TRUE(DataArchiveTest::Open(w));
    ASSERT_TRUE(CreationRoutinesRegister());
  }
  // Returns what the registry left in a fresh slot. A result of 0 covers both a request that was
  // turned down at once and a load that was started and then refused, so the refusal tests need
  // only one check.
  uint32_t Acquire(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, 2, 0, slot) != 1) return 0;
    // Several passes are run instead of one, so that work queued during a pass still has later
    // passes to finish in before the slot is read.
    for (int i = 0; i < 8; ++i) core::RegistryRunPending(registry());
    return Slot(slot);
  }
  uint32_t LoadShape(const tools::ShapeDescRecord& d) {
    Reopen();
    Open({{kShapeId, tools::kShapeDescTypeCode, tools::WriteShapeDesc(d)}});
    return Acquire(kShapeId);
  }
  // The mesh, with a shape of kShapeId to bind when bind_target is set.
  uint32_t LoadMesh(const tools::MeshDescRecord& d, bool bind_target = true) {
    Reopen();
    std::vector<std::tuple<uint32_t, uint16_t, tools::MaterialStream>> blocks{
        {kMeshId, tools::kMeshDescTypeCode, tools::WriteMeshDesc(d)}};
    // A default record is enough as the target: the mesh test recognises it by its kind, kNone.
    // With bind_target false the archive holds the mesh block alone.
    if (bind_target) blocks.push_back({kShapeId, tools::kShapeDescTypeCode, tools::WriteShapeDesc({})});
    Open(blocks);
    // Only the mesh is asked for by id. The shape is reached through the mesh's object_id, which
    // is what the binding checks rely on.
    return Acquire(kMeshId);
  }
  ShapeEntry& S(uint32_t a) { return At<ShapeEntry>(a); }
  MeshDesc& M(uint32_t a) { return At<MeshDesc>(a); }
};

// Gives 1, 2, 3 up to n. Starting at 1 makes a word that was never stored (0) stand out, and the
// distinct values expose swapped words.
std::vector<float> Counting(uint32_t n) {
  std::vector<float> w;
  for (uint32_t i = 0; i < n; ++i) w.push_back(float(i + 1));
  return w;
}

// Checks where each kind's data words land and that the two copies in the geometry array agree.
// Kind 4 is the one whose data order differs from its layout: its first data word (1) goes to
// stored word 3, and its last three (17, 18, 19) go to stored words 0, 1 and 2.
TEST_F(ShapeMeshDescLoadTest, EachKindStoresItsWordsWhereItsLayoutPutsThemAndCopiesAllNineteen) {
  // Stored word index (0 = +108) of each data word, by kind.
  const struct {
    uint8_t kind;
    std::vector<uint32_t> places;
  } cases[] = {
      {0, {0, 1, 2}},
      {1, {0, 1, 2, 3, 4, 5}},
      {2, {0, 1, 2, 3}},
      {3, {0, 1, 2, 3, 4, 5}},
      {4, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 1, 2}},
      {5, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    tools::ShapeDescRecord d;
    d.kind = c.kind;
    d.words = Counting(tools::ShapeDescKindWords(c.kind));
    // The loop below pairs each data word with a place by index, so a table row of the wrong
    // length has to stop the test here.
    ASSERT_EQ(d.words.size(), c.places.size());
    d.node = 0x21;
    d.ids[7] = 0x1234;
    const uint32_t shape = LoadShape(d);
    ASSERT_NE(shape, 0u);
    // Words that a kind does not carry are expected to be 0. Kind 2 has four places, so everything
    // from word 4 on must still be clear.
    std::vector<uint32_t> expected(physics::kShapeVolumeWords, 0);
    for (size_t i = 0; i < c.places.size(); ++i) expected[c.places[i]] = Bits(d.words[i]);
    for (uint32_t i = 0; i < physics::kShapeVolumeWords; ++i) {
      // The geometry array holds the working words first and the stored words kShapeVolumeWords
      // further on; the load has to fill both halves alike.
      EXPECT_EQ(uint32_t(S(shape).geometry[physics::kShapeVolumeWords + i]), expected[i]) << "stored word " << i;
      EXPECT_EQ(uint32_t(S(shape).geometry[i]), expected[i]) << "working word " << i;
    }
    EXPECT_EQ(S(shape).kind, c.kind);
    EXPECT_EQ(S(shape).node, 0x21) << "the byte after the words is read at the right place";
    EXPECT_EQ(uint16_t(S(shape).ids[7]), 0x1234);
  }
}

// Loads the same record with and without the swept flag. Everything but flags and the second node
// must come out equal.
TEST_F(ShapeMeshDescLoadTest, AShapeKeepsTheSmallFieldsAndTheSweptFlagDecidesTheSecondNode) {
  for (const bool swept : {false, true}) {
    SCOPED_TRACE(swept);
    tools::ShapeDescRecord d;
    // The extra bit 0x0100 is set in both runs, so the flags comparison has something to find even
    // when the swept bit is clear.
    d.flags = swept ? tools::kShapeDescSweptFlag | 0x0100 : 0x0100;
    d.kind = 2;
    d.variant = 3;
    d.words = {1, 2, 3, 0.5f};
    d.node = 4;
    d.node2 = 5;
    d.mass = 0x3C00;
    d.density = 0x4000;
    d.ids = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t shape = LoadShape(d);
    ASSERT_NE(shape, 0u);
    EXPECT_EQ(uint16_t(S(shape).flags), d.flags);
    EXPECT_EQ(S(shape).variant, 3);
    EXPECT_EQ(S(shape).node, 4);
    // The record gives node2 as 5 in both runs; without the flag the shape must hold 0xFF instead.
    EXPECT_EQ(S(shape).node2, swept ? 5 : 0xFF);
    EXPECT_EQ(uint16_t(S(shape).mass), 0x3C00);
    EXPECT_EQ(uint16_t(S(shape).density), 0x4000);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(uint16_t(S(shape).ids[i]), i + 1);
    EXPECT_EQ(uint32_t(S(shape).word), 0u);
  }
}

TEST_F(ShapeMeshDescLoadTest, AKindAboveFiveReadsNoWordsAndKeepsTheCreatedOnes) {
  tools::ShapeDescRecord d;
  d.kind = 9;
  // With no words between them, the node follows the earlier fields directly. Had the load
  // consumed words for the unknown kind, 7 would not arrive here.
  d.node = 7;
  const uint32_t shape = LoadShape(d);
  ASSERT_NE(shape, 0u);
  EXPECT_EQ(S(shape).kind, 9);
  EXPECT_EQ(S(shape).node, 7);
  // This covers the whole geometry array, working and stored halves alike.
  for (uint32_t i = 0; i < physics::kShapeEntryGeometryWords; ++i) EXPECT_EQ(uint32_t(S(shape).geometry[i]), 0u);
  EXPECT_EQ(ShapeVolume(shape), kShapeVolumeZero);
}

// Two ways of running short: too few geometry words, and a byte stream missing its very last byte.
TEST_F(ShapeMeshDescLoadTest, AShapeBlockShorterThanItsKindIsRefused) {
  tools::ShapeDescRecord d;
  d.kind = 4;
  d.words = Counting(10);  // nineteen wanted
  EXPECT_EQ(LoadShape(d), 0u);
  tools::MaterialStream cut = tools::WriteShapeDesc({});
  // One missing byte is enough, since it leaves the final 16-bit id incomplete.
  cut.bytes.pop_back();
  Reopen();
  Open({{kShapeId, tools::kShapeDescTypeCode, cut}});
  EXPECT_EQ(Acquire(kShapeId), 0u) << "the last id is not there";
}

// A small mesh that uses every optional part: two vertices, one face with its vector, a skipped
// block, two records and an object to bind. The values differ from one another so that a field
// read from the wrong place shows up. The refusal test starts from this same record and damages
// one thing at a time.
tools::MeshDescRecord SampleMesh() {
  tools::MeshDescRecord d;
  d.vertices = {{1, 2, 3}, {4, 5, 6}};
  d.faces = {{10, 11, 12, 13}};
  d.face_vectors = {{0.5f, 0.25f, 0.125f}};
  // This bit comes back as flag_a 1 with flag_b 0; the empty mesh uses 0x08, which sets flag_b.
  d.flags = 0x04;
  d.byte2 = 0x42;
  d.skipped = tools::MeshDescSkippedBlock{2, 3};
  d.byte3 = 0x17;
  d.records = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
  d.value_a = 1;
  d.value_b = 0x0102030405060708ull;
  d.object_id = kShapeId;
  return d;
}

// Reads back the last element or last word of the arrays where it can, since a wrong stride or
// count shows there first. Faces are rotated by one on the way in: the data's 10, 11, 12, 13 put
// 11 in values[0], 13 in values[2] and 10 in values[3].
TEST_F(ShapeMeshDescLoadTest, AMeshStoresItsArraysFacesInTheirOrderItsRecordsAndValuesAndBindsItsObject) {
  const uint32_t mesh = LoadMesh(SampleMesh());
  ASSERT_NE(mesh, 0u);
  const MeshDesc& m = M(mesh);
  ASSERT_EQ(m.vertex_count, 2);
  ASSERT_EQ(m.face_count, 1);
  const auto* v = &At<characters::MeshVertex>(m.vertices);
  EXPECT_EQ(Float(v[1].words[2]), 6.0f);
  const characters::MeshFace& f = At<characters::MeshFace>(m.faces);
  EXPECT_EQ(f.values[3], 10) << "the data's first value is the last in memory";
  EXPECT_EQ(f.values[0], 11);
  EXPECT_EQ(f.values[2], 13);
  EXPECT_EQ(Float(At<characters::MeshVertex>(m.face_vectors).words[2]), 0.125f);
  EXPECT_EQ(m.byte2, 0x42);
  EXPECT_EQ(m.byte3, 0x17);
  EXPECT_EQ(m.flag_a, 1);
  EXPECT_EQ(m.flag_b, 0);
  const physics::List16& l = At<physics::List16>(m.list);
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(l.capacity, 2);
  // Records are 16 bytes each, so 16 + 14 is the eighth halfword of the second one, which the
  // sample sets to 16.
  EXPECT_EQ(uint16_t(At<orvix::be<uint16_t>>(l.data + 16 + 14)), 16);
  EXPECT_EQ(uint64_t(m.value_a), 1u) << "little-endian in the data";
  EXPECT_EQ(uint64_t(m.value_b), 0x0102030405060708ull);
  ASSERT_NE(m.object, 0u);
  // The bound object is the default shape that LoadMesh added to the archive.
  EXPECT_EQ(S(m.object).kind, physics::ShapeEntryKind::kNone);
}

TEST_F(ShapeMeshDescLoadTest, AnEmptyMeshKeepsTheResetValuesAndAnUnknownObjectLeavesItUnbound) {
  tools::MeshDescRecord d;
  d.flags = 0x08;
  d.object_id = 0x999;
  // No shape goes into the archive, so 0x999 names nothing. The binding fails after the mesh
  // itself has been built, and that must not undo the mesh.
  const uint32_t mesh = LoadMesh(d, false);
  ASSERT_NE(mesh, 0u) << "a failed binding keeps the description";
  const MeshDesc& m = M(mesh);
  EXPECT_EQ(m.vertex_count, 0);
  EXPECT_EQ(m.face_count, 0);
  EXPECT_EQ(m.byte3, characters::kMeshNoByte3);
  EXPECT_EQ(m.flag_b, 1);
  EXPECT_EQ(m.object, 0u);
  // The list object exists even without records; only its storage is absent.
  ASSERT_NE(m.list, 0u);
  EXPECT_EQ(At<physics::List16>(m.list).data, 0u) << "no records leave the list as the reset made it";
  EXPECT_EQ(At<physics::List16>(m.list).capacity, 0);
}

// Three kinds of damage: counts that promise more than the block holds, a skipped length far past
// its end, and blocks cut off early. Each must yield no mesh at all.
TEST_F(ShapeMeshDescLoadTest, MeshCountsTheBlockCannotHoldAreRefused) {
  const struct {
    const char* name;
    void (*damage)(tools::MeshDescRecord&);
  } cases[] = {
      {"vertices", [](tools::MeshDescRecord& d) { d.vertex_count = 0xFFFF; }},
      {"faces", [](tools::MeshDescRecord& d) { d.face_count = 9; }},
      {"records", [](tools::MeshDescRecord& d) { d.record_count = 3; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools::MeshDescRecord d = SampleMesh();
    c.damage(d);
    EXPECT_EQ(LoadMesh(d), 0u);
    // The count covers the whole directory, so nothing may stay keyed after the refusal, neither
    // the mesh nor the shape beside it.
    EXPECT_EQ(uint32_t(directory().keyed_count), 0u) << "the refused description's key is gone";
  }
  // A skipped block longer than the block: its k patched in after writing.
  {
    tools::MeshDescRecord d = SampleMesh();
    d.skipped = tools::MeshDescSkippedBlock{0, 0};
    tools::MaterialStream s = tools::WriteMeshDesc(d);
    // The sum is 52: the vertex count (2), two vertices of 12, the face count (2), one face of 8,
    // its vector of 12, and 4 more bytes before k. Writing 0x40 at offset 55 sets the top byte of
    // the little-endian k, making it 0x40000000.
    constexpr size_t kAtK = 2 + 2 * 12 + 2 + 8 + 12 + 4;
    s.bytes[kAtK + 3] = 0x40;
    Reopen();
    Open({{kMeshId, tools::kMeshDescTypeCode, s}, {kShapeId, tools::kShapeDescTypeCode, tools::WriteShapeDesc({})}});
    EXPECT_EQ(Acquire(kMeshId), 0u) << "skipped block";
  }
  // A block cut anywhere before its last byte.
  const tools::MaterialStream whole = tools::WriteMeshDesc(SampleMesh());
  // A step of 7 lets the cuts fall inside fields as well as between them, starting from an empty
  // block. The loop stops short of the full size, so a whole block is never among the cases.
  for (size_t cut = 0; cut < whole.bytes.size(); cut += 7) {
    SCOPED_TRACE(cut);
    tools::MaterialStream s = whole;
    s.bytes.resize(cut);
    Reopen();
    Open({{kMeshId, tools::kMeshDescTypeCode, s}, {kShapeId, tools::kShapeDescTypeCode, tools::WriteShapeDesc({})}});
    EXPECT_EQ(Acquire(kMeshId), 0u);
  }
}

// Pushes five elements onto an empty list and records the capacity after each, then fakes a list
// at its maximum to reach the refusal without filling it.
TEST_F(ShapeMeshDescLoadTest, ListPushGrowsFromNothingThenDoublesAndStopsAtTheMaximum) {
  const uint32_t list = core::NewLockedZeroed(sizeof(physics::List16));
  const uint32_t element = core::NewLockedZeroed(physics::kList16ElementSize);
  std::vector<uint16_t> capacities;
  for (int i = 0; i < 5; ++i) {
    At<orvix::be<uint32_t>>(element) = uint32_t(i);
    ASSERT_TRUE(physics::List16Push(list, element));
    capacities.push_back(At<physics::List16>(list).capacity);
  }
  // The fourth push fits the capacity of 4 that the third one made, hence the repeated value; the
  // fifth doubles it to 8.
  EXPECT_EQ(capacities, (std::vector<uint16_t>{1, 2, 4, 4, 8}));
  // Element 4 lies at byte 64 and must still hold its own number after the storage has grown.
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(At<physics::List16>(list).data + 4 * 16)), 4u);
  physics::List16& full = At<physics::List16>(list);
  // Only the two fields claim the maximum; the storage is still that of eight elements. The push
  // therefore has to refuse on the fields alone, before it touches the storage.
  full.capacity = physics::kList16MaxCapacity;
  full.count = physics::kList16MaxCapacity;
  EXPECT_FALSE(physics::List16Push(list, element)) << "a full list at the maximum does not wrap";
  EXPECT_EQ(At<physics::List16>(list).count, physics::kList16MaxCapacity);
}

// A shape of the kind with the given working words.
uint32_t NewShape(uint8_t kind, const std::vector<float>& words) {
  const uint32_t shape = physics::ShapeEntryCreateDefault();
  ShapeEntry& e = core::GuestRef<ShapeEntry>(shape);
  e.kind = kind;
  // Only the working half of the geometry is filled. The volume results below thus depend on those
  // words and not on the stored copy.
  for (size_t i = 0; i < words.size(); ++i) e.geometry[i] = Bits(words[i]);
  return shape;
}

TEST_F(ShapeMeshDescLoadTest, ShapeVolumeMatchesTheGeometricVolumeToOneFloatRoundingPerStep) {
  constexpr double kPi = 3.14159265358979323846;
  // Each rounded step (and each constant) adds at most one float rounding to the relative error.
  const struct {
    const char* name;
    uint8_t kind;
    std::vector<float> words;
    double (*reference)(const std::vector<double>&);
    int roundings;
  } cases[] = {
      {"sphere", 2, {9, 9, 9, 1.7f}, [](const std::vector<double>& g) { return 4.0 / 3.0 * kPi * g[3] * g[3] * g[3]; }, 4},
      {"box by corners", 3, {-1.5f, 0.25f, 2, 3.1f, 4.7f, 2.3f},
       [](const std::vector<double>& g) { return (g[3] - g[0]) * (g[4] - g[1]) * (g[5] - g[2]); }, 5},
      {"box below its first corner in one axis", 3, {0, 0, 0, 2, -3, 0.7f},
       [](const std::vector<double>& g) { return (g[3] - g[0]) * (g[4] - g[1]) * (g[5] - g[2]); }, 5},
      {"box by sizes", 4, {1.3f, 2.9f, 0.37f}, [](const std::vector<double>& g) { return g[0] * g[1] * g[2]; }, 2},
      {"capsule", 5, {0.1f, 0.2f, 0.3f, 1.9f, -2.2f, 4.4f, 0.65f},
       [](const std::vector<double>& g) {
         const double l = std::sqrt((g[0] - g[3]) * (g[0] - g[3]) + (g[1] - g[4]) * (g[1] - g[4]) + (g[2] - g[5]) * (g[2] - g[5]));
         // A cylinder between the two end points plus the two half spheres that close it. With
         // coincident ends the length is 0 and only the sphere term is left, as the next case
         // expects.
         return kPi * g[6] * g[6] * l + 4.0 / 3.0 * kPi * g[6] * g[6] * g[6];
       },
       12},
      {"capsule with coincident ends", 5, {1, 1, 1, 1, 1, 1, 0.8f},
       [](const std::vector<double>& g) { return 4.0 / 3.0 * kPi * g[6] * g[6] * g[6]; }, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference starts from the float inputs widened to double, so the rounding of a literal
    // such as 1.7f is not counted as an error of the routine.
    const std::vector<double> g(c.words.begin(), c.words.end());
    const double reference = c.reference(g);
    const float v = ShapeVolume(NewShape(c.kind, c.words));
    // The absolute value is needed because the reference may be negative, and a negative tolerance
    // could never be met.
    EXPECT_NEAR(double(v), reference, std::abs(reference) * c.roundings * 0x1p-24);
  }
}

TEST_F(ShapeMeshDescLoadTest, ShapeVolumeOfOtherKindsIsZeroAndNanFieldsGiveNan) {
  for (const uint8_t kind : {0, 1, 6, 255}) {
    EXPECT_EQ(Bits(ShapeVolume(NewShape(kind, {1, 2, 3, 4, 5, 6, 7}))), Bits(kShapeVolumeZero)) << int(kind);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    uint8_t kind;
    // For each kind that has a volume, one field it uses is NaN. Kind 5 appears twice: once
    // through its radius, and once through an end point, where the NaN has to come through the
    // length calculation.
    std::vector<float> words;
  } nans[] = {{2, {0, 0, 0, nan}}, {3, {0, nan, 0, 1, 1, 1}}, {4, {1, 1, nan}}, {5, {0, 0, 0, 0, 0, 1, nan}},
              {5, {nan, 0, 0, 0, 0, 1, 1}}};
  for (const auto& c : nans) EXPECT_TRUE(std::isnan(ShapeVolume(NewShape(c.kind, c.words)))) << int(c.kind);
}

}  // namespace
}  // namespace tarn::objects
