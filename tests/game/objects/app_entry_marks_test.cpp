// The collector's marks of the world controller's alias entries (32 bytes) and keyed entries (16
// bytes): what each relocates, which objects it marks, and that no walk reads past the arrays it
// is given.
#include "game/objects/app_entry_marks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "game/app/world_controller.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/objects/app_sub_entry.h"
#include "game/render/mesh_set.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::objects {
namespace {

using app::ControllerAliasEntry;
using app::ControllerKeyedEntry;

class AppEntryMarksTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // In front of every block of the test: the collection moves them all.
    hole_ = core::NewLocked(4096);
  }

  // Runs a collection whose roots relocate the root array and then run mark.
  void Collect(std::function<void()> mark) {
    core::HeapFreeLocked(hole_);
    SetRoots([&] {
      MarkRootArray();
      mark();
    });
    core::GcCollect();
  }

  // A zeroed array of n words holding words, its whole heap block zeroed too.
  uint32_t NewWords(std::vector<uint32_t> words, uint32_t n = 0) {
    const uint32_t array = NewZeroed(4 * std::max<uint32_t>(n, uint32_t(words.size())));
    orvix::console::GuestMemset(array, 0, core::HeapPayloadBytes(array));
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(array + 4 * uint32_t(i)) = words[i];
    return array;
  }
  uint32_t Word(uint32_t address) { return At<be<uint32_t>>(address); }

  uint32_t hole_ = 0;
};

TEST_F(AppEntryMarksTest, AliasEntriesWalkTheirCountOfSubEntriesAndMarkOnlyTheTarget) {
  struct Case {
    const char* name;
    uint8_t count;
    uint32_t array_room;  // sub-entries the array's storage is asked for; 0: no array
    uint32_t walked;      // sub-entries of the array marked
  } cases[] = {
      {"the embedded one only", 1, 3, 0},
      {"no count walks none", 0, 3, 0},
      {"count less the embedded one", 3, 2, 2},
      {"no array", 4, 0, 0},
      {"never past the array's block", 9, 2, 2},  // a 32-byte request holds two
  };
  constexpr size_t kCases = std::size(cases);
  const uint32_t table = NewZeroed(uint32_t(sizeof(ControllerAliasEntry) * kCases));
  std::vector<size_t> key_roots;
  for (size_t i = 0; i < kCases; ++i) {
    ControllerAliasEntry& e = At<ControllerAliasEntry>(table + uint32_t(sizeof(ControllerAliasEntry) * i));
    e.sub_entry_count = cases[i].count;
    e.alias_key = NewObject(0);
    key_roots.push_back(AddRoot(e.alias_key, test::FieldKind::kWord));
    e.target_key = NewProbedObject();
    if (cases[i].array_room != 0) e.sub_entries = NewZeroed(kAppSubEntryBytes * cases[i].array_room);
  }
  const size_t table_root = AddRoot(table, test::FieldKind::kWord);
  std::vector<uint32_t> old_targets, old_arrays;
  for (size_t i = 0; i < kCases; ++i) {
    const ControllerAliasEntry& e = At<ControllerAliasEntry>(table + uint32_t(sizeof(ControllerAliasEntry) * i));
    old_targets.push_back(e.target_key);
    old_arrays.push_back(e.sub_entries);
  }
  Collect([&] {
    for (size_t i = 0; i < kCases; ++i) GcMarkAppEntry32(Root(table_root) + uint32_t(sizeof(ControllerAliasEntry) * i));
  });

  const uint32_t moved = Root(table_root);
  ASSERT_NE(moved, table);
  for (size_t i = 0; i < kCases; ++i) {
    const ControllerAliasEntry& e = At<ControllerAliasEntry>(moved + uint32_t(sizeof(ControllerAliasEntry) * i));
    EXPECT_EQ(e.alias_key, Root(key_roots[i])) << cases[i].name << ": the alias key follows its object";
    EXPECT_NE(e.target_key, old_targets[i]) << cases[i].name;
    if (old_arrays[i] != 0) {
      EXPECT_NE(e.sub_entries, old_arrays[i]) << cases[i].name;
    }
    EXPECT_TRUE(Marked(e.target_key)) << cases[i].name << ": the target was marked";
  }
  EXPECT_TRUE(test::CheckHeapInvariants()) << "no walk wrote past an array";
}

TEST_F(AppEntryMarksTest, AnAliasEntrysPlainNumbersAreNeitherChangedNorFollowed) {
  const uint32_t entry = NewZeroed(sizeof(ControllerAliasEntry));
  ControllerAliasEntry& e = At<ControllerAliasEntry>(entry);
  e.sub_entry_count = 3;
  e.alias_key = 8191;
  e.target_key = 8191;
  e.sub_entries = 64;  // a number: no array to walk
  const size_t root = AddRoot(entry, test::FieldKind::kWord);
  Collect([&] { GcMarkAppEntry32(Root(root)); });
  const ControllerAliasEntry& after = At<ControllerAliasEntry>(Root(root));
  EXPECT_EQ(after.alias_key, 8191u);
  EXPECT_EQ(after.target_key, 8191u);
  EXPECT_EQ(after.sub_entries, 64u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// Entry 0: a key, two mesh sets and a number among them, a link record and a null slot. Entry 1:
// a number for a key and no mesh-set array: its link array is walked with the same count. Entry
// 2: a number for its mesh-set array and a count past its link array's block, which lies in front
// of a block of link records that the walk must not reach.
TEST_F(AppEntryMarksTest, KeyedEntriesMarkTheKeyThenMeshSetsThenLinkRecords) {
  const uint32_t table = NewZeroed(uint32_t(sizeof(ControllerKeyedEntry) * 3));
  auto entry = [&](uint32_t base, int i) -> ControllerKeyedEntry& {
    return At<ControllerKeyedEntry>(base + uint32_t(sizeof(ControllerKeyedEntry)) * i);
  };
  const uint32_t set_a = NewZeroed(render::kMeshSetHeaderSize), set_b = NewZeroed(render::kMeshSetHeaderSize);
  const uint32_t levels_a = NewZeroed(16);
  At<render::MeshSet>(set_a).levels.data = levels_a;
  const uint32_t link_a = NewZeroed(16), link_b = NewZeroed(16), link_c = NewZeroed(16), link_d = NewZeroed(16);
  entry(table, 0).key = NewProbedObject();
  entry(table, 0).count = 4;
  entry(table, 0).mesh_sets = NewWords({set_a, 7, set_b, 0});
  entry(table, 0).shared_records = NewWords({link_a, 0, 8000, 0});
  entry(table, 1).key = 50;
  entry(table, 1).count = 2;
  entry(table, 1).shared_records = NewWords({link_b, link_c});
  entry(table, 2).count = 0x83;
  entry(table, 2).mesh_sets = 5;
  entry(table, 2).shared_records = NewWords({link_d}, 2);
  const uint32_t beyond = NewWords({link_a, link_b, link_c, link_d, link_a, link_b, link_c, link_d}, 64);
  const size_t table_root = AddRoot(table, test::FieldKind::kWord);
  const size_t beyond_root = AddRoot(beyond, test::FieldKind::kWord);
  const std::vector<uint32_t> old_words = {entry(table, 0).key, entry(table, 0).mesh_sets, set_a, set_b, levels_a};
  Collect([&] {
    for (int i = 0; i < 3; ++i) GcMarkAppEntry16(Root(table_root) + uint32_t(sizeof(ControllerKeyedEntry)) * i);
  });

  const uint32_t moved = Root(table_root);
  ASSERT_NE(moved, table);
  const ControllerKeyedEntry& e0 = entry(moved, 0);
  const uint32_t sets = e0.mesh_sets;
  EXPECT_NE(uint32_t(e0.key), old_words[0]);
  EXPECT_NE(sets, old_words[1]);
  EXPECT_NE(Word(sets), set_a);
  EXPECT_EQ(Word(sets + 4), 7u) << "a number among the mesh sets";
  EXPECT_NE(Word(sets + 8), set_b);
  EXPECT_NE(uint32_t(At<render::MeshSet>(Word(sets)).levels.data), levels_a) << "the mesh set was marked";
  EXPECT_EQ(Word(e0.shared_records + 8), 8000u);
  EXPECT_EQ(uint32_t(entry(moved, 1).key), 50u);
  EXPECT_EQ(uint32_t(entry(moved, 1).mesh_sets), 0u);
  EXPECT_EQ(uint32_t(entry(moved, 2).mesh_sets), 5u);
  EXPECT_TRUE(Marked(e0.key)) << "the key was marked";
  EXPECT_TRUE(test::CheckHeapInvariants()) << "the link records the entries name were kept";
  EXPECT_EQ(Word(Root(beyond_root) + 12), link_d) << "the block behind was not walked";
}

}  // namespace
}  // namespace tarn::objects
