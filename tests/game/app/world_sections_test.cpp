/*
 * Checks how sections are joined to a world and how the world's batch mesh list is rebuilt from
 * its placed objects. Attaching a section enters it in the world's table, takes a reference and
 * copies its live list entries over; reattaching empties and refills that table and hands sections
 * without a reference to a callback for destruction. The rebuild works from the placed list and
 * saved_view, so the tests that expect groups fill both first. Results are read back from the
 * guest records, and heap use is compared to show what a rebuild keeps.
 */
#include "game/app/world_sections.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/step_order_log.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "tests/game/app/world_list_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/mesh_group_objects.h"
#include "tools/mesh_stream/sample_scenery.h"

namespace tarn::app {
namespace {

using core::StepOrderEntry;
using test::Bits;

// Adds section and heap helpers to the world list fixture, and sends the step log to calls_ for
// the length of a test.
class WorldSectionsTest : public test::WorldListTest {
 protected:
  void SetUp() override {
    WorldListTest::SetUp();
    previous_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The installed log points into this fixture, so the earlier one goes back before calls_ is
    // destroyed.
    core::StepOrderLogInstall(previous_);
    WorldListTest::TearDown();
  }

  // A section: a world record of its own with growable lists and one reference.
  uint32_t NewSection() {
    const uint32_t section = NewZeroed(sizeof(WorldRecord));
    WorldRecord& s = At<WorldRecord>(section);
    WorldListMakeEmpty(s.placed_list);
    WorldListMakeEmpty(s.area_list);
    // This reference stands for a holder outside the world's table. In the attach tests a
    // successful attach therefore shows as 2 and a refused one as 1.
    s.ref_count = 1;
    return section;
  }
  uint32_t PlacedOf(uint32_t world) { return world + uint32_t(offsetof(WorldRecord, placed_list)); }
  uint32_t AreasOf(uint32_t world) { return world + uint32_t(offsetof(WorldRecord, area_list)); }
  // Reads the 16-bit word at the start of the record. For a section that is ref_count, so the
  // helper depends on it staying the first member of WorldRecord.
  uint16_t Count(uint32_t record) { return At<orvix::be<uint16_t>>(record); }
  // The {object, type word} entries of a two-word list.
  std::vector<std::pair<uint32_t, uint32_t>> Pairs(uint32_t list) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    const WorldListRecord& l = Record(list);
    // Goes over all count entries, tagged and null ones included, so an entry that should not have
    // been copied shows up in the comparison.
    for (uint32_t i = 0; i < l.count; ++i) {
      const WorldListPair& p = At<WorldListPair>(l.data + i * kPairEntry);
      pairs.emplace_back(uint32_t(p.object), uint32_t(p.type_word));
    }
    return pairs;
  }
  uint32_t UsedBytes() {
    // Allocated at the first call, before the heap is summed up, and then kept. The record is thus
    // part of each reading and cancels out when two are subtracted.
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
  uint32_t summary_ = 0;
};

TEST_F(WorldSectionsTest, AttachCopiesTheLiveEntriesWithAReferenceEachAndTagsTheNullOnes) {
  const uint32_t section = NewSection();
  const uint32_t a = NewObject(Bits::kPlaced), b = NewObject(Bits::kPlaced), c = NewObject(Bits::kPlaced);
  PushPair(PlacedOf(section), a, 5);
  PushTagged(PlacedOf(section), b, 6);
  PushPair(PlacedOf(section), 0, 0);  // index 2, below the sweep's write index
  PushPair(PlacedOf(section), c, 7);
  PushPair(PlacedOf(section), 0, 0);  // index 4, above it
  // Puts the sweep's write index between the two null entries, 2 below it and 4 above, so that
  // tagged_below_write has to tell them apart.
  Record(PlacedOf(section)).sweep_write = 3;
  const uint32_t x = NewObject(0), y = NewObject(0), z = NewObject(0);
  for (const uint32_t word : {x, y | kWorldListTag, 0u, z}) PushWord(AreasOf(section), word);
  PushPair(Placed(), a, 5);  // the world's own entry stays first

  WorldSectionAttach(world_, section, 0xDEADBEEF);

  EXPECT_EQ(W().section_count, 1u);
  EXPECT_EQ(W().sections[0], section);
  EXPECT_EQ(Count(section), 2);
  EXPECT_EQ(Pairs(Placed()), (std::vector<std::pair<uint32_t, uint32_t>>{{a, 5}, {a, 5}, {c, 7}}));
  EXPECT_EQ(Entries(List(offsetof(WorldRecord, area_list)), kWordEntry), (test::Words{x, z}));
  // The world lists a twice but its count is 1: the entry pushed by the test took no reference,
  // the copy did.
  for (const uint32_t o : {a, c, x, z}) EXPECT_EQ(Obj(o).count, 1) << "one reference per copy";
  for (const uint32_t o : {b, y}) EXPECT_EQ(Obj(o).count, 0) << "tagged entries are no objects";

  const WorldListRecord& s = Record(PlacedOf(section));
  // A null word with the tag bit set reads 1, hence the 1s at index 2 and 4. These two make up
  // tagged_count, and index 2 alone makes up tagged_below_write; b, tagged before the attach, adds
  // to neither.
  EXPECT_EQ(Entries(PlacedOf(section), kPairEntry), (test::Words{a, b | 1, 1, c, 1}));
  EXPECT_EQ(s.tagged_count, 2u);
  EXPECT_EQ(s.tagged_below_write, 1u);
  EXPECT_EQ(s.count, 5u) << "tagging keeps the entries";
}

// The refusal has to come before any change: no reference is taken, no entry is copied and the
// count stays. The slots are not filled here, since the count alone makes the table full.
TEST_F(WorldSectionsTest, ASixtyFifthSectionIsRefused) {
  const uint32_t section = NewSection();
  const uint32_t a = NewObject(Bits::kPlaced);
  PushPair(PlacedOf(section), a, 1);
  W().section_count = kWorldSectionCount;
  orvix::test::LogCapture log;

  WorldSectionAttach(world_, section, 0);

  EXPECT_EQ(W().section_count, kWorldSectionCount);
  EXPECT_EQ(Count(section), 1);
  EXPECT_EQ(Obj(a).count, 0);
  EXPECT_EQ(Record(Placed()).count, 0u);
  EXPECT_EQ(log.Count("is not attached"), 1u);
}

// Slot 1 is a gap that reattaching closes, so second moves from slot 2 to slot 1 and the count
// falls from 3 to 2. Both sections end with the one reference they had; one more or less per pass
// would leak them or destroy them while in use.
TEST_F(WorldSectionsTest, ReattachingKeepsTheOrderAndTheSectionsCounts) {
  const uint32_t first = NewSection(), second = NewSection();
  const uint32_t a = NewObject(Bits::kPlaced), b = NewObject(Bits::kPlaced);
  PushPair(PlacedOf(first), a, 1);
  PushPair(PlacedOf(second), b, 2);
  W().sections[0] = first;
  W().sections[1] = 0;
  W().sections[2] = second;
  W().section_count = 3;
  std::vector<uint32_t> destroyed;

  WorldSectionsReattach(world_, [&](uint32_t s) { destroyed.push_back(s); });

  EXPECT_EQ(W().section_count, 2u);
  EXPECT_EQ(W().sections[0], first);
  EXPECT_EQ(W().sections[1], second);
  EXPECT_EQ(Count(first), 1);
  EXPECT_EQ(Count(second), 1);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(Pairs(Placed()), (std::vector<std::pair<uint32_t, uint32_t>>{{a, 1}, {b, 2}}));
}

// The dropped section fills slots 0 and 2 but may reach the callback only once, since a second
// call would get a record that is already gone. The kept one moves up to slot 0.
TEST_F(WorldSectionsTest, ASectionWhoseLastReferenceGoesIsDestroyedOnceAndLeavesTheTable) {
  const uint32_t kept = NewSection(), dropped = NewSection();
  At<WorldRecord>(dropped).ref_count = 0;  // its holder let it go since the last frame
  W().sections[0] = dropped;
  W().sections[1] = kept;
  W().sections[2] = dropped;
  W().section_count = 3;
  std::vector<uint32_t> destroyed;

  WorldSectionsReattach(world_, [&](uint32_t s) {
    destroyed.push_back(s);
    EXPECT_EQ(W().section_count, 0u) << "the table no longer holds it when it goes";
  });

  EXPECT_EQ(destroyed, std::vector<uint32_t>{dropped});
  EXPECT_EQ(W().section_count, 1u);
  EXPECT_EQ(W().sections[0], kept);
}

// The one section sits in slot 63, the last there is. The count of 1000 has to be cut to exactly
// 64: any lower would miss the section, any higher would read past the table.
TEST_F(WorldSectionsTest, ATableCountPastTheTableIsReadAsAFullTable) {
  for (uint32_t i = 0; i < kWorldSectionCount; ++i) W().sections[i] = 0;
  const uint32_t last = NewSection();
  W().sections[kWorldSectionCount - 1] = last;
  W().section_count = 1000;
  orvix::test::LogCapture log;

  WorldSectionsReattach(world_, [](uint32_t) { ADD_FAILURE(); });

  EXPECT_EQ(W().section_count, 1u);
  EXPECT_EQ(W().sections[0], last);
  EXPECT_EQ(log.Count("only 64 fit"), 1u);
}

// All four objects share one mesh set, so place and tag decide. The tagged object overlaps a and
// would join its group if its entry were offered, while the far one at 900 has no partner in its
// cell.
TEST_F(WorldSectionsTest, TheRebuildGroupsTheLiveStaticObjectsOfACellAndFreesItsBuilder) {
  const float bounds[2][3] = {{0.0f, 0.0f, 0.0f}, {1000.0f, 1000.0f, 10.0f}};
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t k = 0; k < 3; ++k) W().saved_view[c][k] = bounds[c][k];
  }
  const uint32_t shared = tarn::test::NewGroupableMeshSet(0, 24, {NewZeroed(16)});
  const uint32_t a = tarn::test::NewGroupableObject(shared, 10, 10, 12, 12);
  const uint32_t tagged = tarn::test::NewGroupableObject(shared, 11, 11, 13, 13);
  const uint32_t c = tarn::test::NewGroupableObject(shared, 14, 10, 16, 12);
  const uint32_t far = tarn::test::NewGroupableObject(shared, 900, 900, 902, 902);
  PushPair(Placed(), a, 1);
  PushTagged(Placed(), tagged, 2);
  PushPair(Placed(), c, 3);
  PushPair(Placed(), far, 4);
  // Taken once the objects and their list entries exist, so the difference below holds just what
  // the rebuild allocates and keeps. A builder left behind would show up in it.
  const uint32_t before = UsedBytes();

  WorldBatchMeshRebuild(world_, 0);

  const uint32_t list = W().batch_mesh;
  ASSERT_NE(list, 0u);
  const scene::MeshGroupList& l = At<scene::MeshGroupList>(list);
  // The count still includes the group whose slot the merge cleared, so code that walks the array
  // has to expect zero words below the count.
  EXPECT_EQ(l.groups.count, 1u) << "a and c share a cell; the tagged entry is not offered, the far one stands alone";
  // These meshes have no vertices to merge: the merge gives the group up and clears its slot.
  ASSERT_NE(l.groups.data, 0u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(l.groups.data), 0u);
  EXPECT_EQ(UsedBytes() - before,
            core::HeapBlockSizeFor(sizeof(scene::MeshGroupList)) + core::HeapBlockSizeFor(4 * l.groups.capacity))
      << "only the list and its group array stay";
  for (const uint32_t object : {a, tagged, c, far}) {
    EXPECT_EQ(At<render::RenderObject>(At<objects::GameObject>(object).render).pointer_array, 0u);
  }
}

TEST_F(WorldSectionsTest, TheSampleTitlesSceneryFormsOneGroupPerSharedMesh) {
  for (uint32_t c = 0; c < 2; ++c) {
    // The bounds are one flat array in which corner c, axis k is element 3 * c + k; the upper
    // corner's last axis is element 5.
    for (uint32_t k = 0; k < 3; ++k) W().saved_view[c][k] = tools::kSceneryWorldBounds[3 * c + k];
  }
  std::vector<uint32_t> sets;
  for (const tools::MeshResourceDesc& mesh : tools::SampleSceneryMeshes()) {
    // Pushed in mesh order, because a placement names its mesh by its index in this vector.
    sets.push_back(tarn::test::NewGroupableMeshSet(mesh.flags, uint16_t(mesh.vertices.size()), {NewZeroed(16)}));
  }
  ASSERT_EQ(sets.size(), 2u) << "a float and a quantised mesh";
  for (const tools::SceneryPlacement& p : tools::SampleSceneryPlacements()) {
    PushPair(Placed(), tarn::test::NewGroupableObject(sets[p.mesh], p.x, p.y, p.x + tools::kSceneryObjectSize, p.y + tools::kSceneryObjectSize), 0);
  }

  WorldBatchMeshRebuild(world_, 0);

  ASSERT_NE(W().batch_mesh, 0u);
  EXPECT_EQ(At<scene::MeshGroupList>(W().batch_mesh).groups.count, tools::kSceneryGroups);
}

// With nothing to group the world still gets a list record, with no array behind it. The next
// rebuild has to reuse that block: the same address and the same used bytes rule out both a
// replacement and a leak.
TEST_F(WorldSectionsTest, AnEmptyWorldGetsAnEmptyListThatTheNextRebuildClearsAndKeeps) {
  WorldBatchMeshRebuild(world_, 0);
  const uint32_t list = W().batch_mesh;
  ASSERT_NE(list, 0u);
  const scene::MeshGroupList& l = At<scene::MeshGroupList>(list);
  EXPECT_EQ(l.groups.data, 0u);
  EXPECT_EQ(l.groups.count, 0);
  EXPECT_EQ(l.deferred.data, 0u);
  EXPECT_EQ(l.step, 0u);
  const uint32_t used = UsedBytes();

  WorldBatchMeshRebuild(world_, 0);

  EXPECT_EQ(W().batch_mesh, list);
  EXPECT_EQ(UsedBytes(), used);
}

}  // namespace
}  // namespace tarn::app
