// The collector marks of the grid and entry resources inside real collections: every reference
// word follows its moved block, the words that are not references keep their values (even when
// they hold a moved block's old address), small numbers are never looked up, and a record already
// marked is not scanned again.
#include "game/types/resource_marks.h"

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "game/core/heap_block.h"
#include "game/render/render_object.h"
#include "game/types/cell_grid.h"
#include "game/render/query_boxes.h"
#include "game/types/scene_record_marks.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {

using namespace types;
using orvix::be;

// The three blocks are allocated in a fixed order: still_, then hole_, then target_. Freeing the
// hole lets the collection slide the later blocks down, so an address saved before it goes stale,
// while still_ keeps its place. The tests store target_ both in reference words, which must
// change, and in plain words, which must not.
class ResourceMarksTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    still_ = NewObject(9, 32);  // allocated before the hole: never moves
    hole_ = core::NewLocked(0x1000);
    target_ = NewObject(2, 64);
    // target_ keeps the old address for the whole test; this root is updated by the collection,
    // and Moved reads the new address from it.
    target_root_ = AddRoot(target_, FieldKind::kWord);
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // Runs a collection whose roots are the root array and then marks.
  void Collect(std::function<void()> marks) {
    // The hole is freed last. Freed any earlier, a block the test allocates could land in it and
    // target_ might not move.
    core::HeapFreeLocked(hole_);
    // The root array is handled before the marks, so a mark that calls Root gets the address its
    // record has after the move.
    SetRoots([&] {
      MarkRootArray();
      marks();
    });
    core::GcCollect();
    // If nothing moved, old and new addresses would be equal and the checks on relocated words
    // would prove nothing.
    ASSERT_NE(Moved(), target_) << "the blocks after the hole moved";
  }
  uint32_t Moved() { return Root(target_root_); }
  be<uint32_t>& W(uint32_t at) { return At<be<uint32_t>>(at); }
  // Whether the collector has visited the block of this payload in the running collection.
  bool Marked(uint32_t payload) { return core::Block(core::BlockOfPayload(payload)).header.get().marked(); }

  uint32_t still_ = 0, hole_ = 0, target_ = 0;
  size_t target_root_ = 0;
};

TEST_F(ResourceMarksTest, AGridResourceFollowsItsObjectGridCellsItemsAndPartsOnce) {
  const uint32_t object = NewObject(1, 64);
  const uint32_t grid = Zeroed(sizeof(InstanceGrid));
  // The box is six floats, lowest corner first; the corner at 0 comes from the zeroing, and the
  // words at 12 and 16 set the highest x and y.
  const uint32_t box = Zeroed(24);
  W(box + 12) = std::bit_cast<uint32_t>(2 * kCellEdge);  // two cells in one row
  W(box + 16) = std::bit_cast<uint32_t>(kCellEdge);
  InstanceGridBuild(grid, box);
  InstanceGrid& g = At<InstanceGrid>(grid);
  ASSERT_EQ(g.cells.count, 2u);
  // The items go to the second cell, so a walk that stopped after the first would leave their
  // address stale.
  const uint32_t items_array = g.cells.data + sizeof(GridCell) + offsetof(GridCell, items);
  ASSERT_TRUE(ShortArrayEnsure128(items_array, 2));
  const uint32_t items = At<core::ShortArray>(items_array).data;
  g.reference = target_;
  // word40 gets the same address as reference: one must follow the block and the other must keep
  // the old value.
  g.word40 = target_;
  g.owner = object;
  const uint32_t parts = Zeroed(3 * sizeof(core::ShortArray));
  const uint32_t part_refs[] = {target_, still_, 0x1000};
  // The second word of each list header, normally capacity and count, also holds target_, to show
  // that the mark changes the data address alone.
  for (uint32_t i = 0; i < 3; ++i) {
    W(parts + 8 * i) = part_refs[i];
    W(parts + 8 * i + 4) = target_;
  }
  const uint32_t record = Zeroed(sizeof(InstanceLayer));
  // The value and parameter words are not references, whatever they hold.
  const uint32_t words[] = {target_, object, target_, grid, parts, 0x00030003, target_};
  // In order these are the value, the template object, the parameter bytes, the grid, the part
  // lists' data address, their capacity and count of 3 packed as 0x00030003, and the owner.
  for (uint32_t i = 0; i < 7; ++i) W(record + 4 * i) = words[i];
  // Each block gets a root of its own, so the expected new address comes from the collector's root
  // handling and not from the record under test.
  const size_t roots[] = {AddRoot(record, FieldKind::kWord), AddRoot(object, FieldKind::kWord),
                          AddRoot(grid, FieldKind::kWord), AddRoot(g.cells.data, FieldKind::kWord),
                          AddRoot(items, FieldKind::kWord), AddRoot(parts, FieldKind::kWord)};
  uint32_t reference_after_first = 0;
  bool object_marked = false;
  Collect([&] {
    const uint32_t r = Root(roots[0]);
    GcMarkGridResource(r);
    reference_after_first = At<InstanceLayer>(r).owner;
    object_marked = Marked(At<InstanceLayer>(r).template_object);
    // Scanned again, the old address put back would be relocated once more.
    At<InstanceLayer>(r).owner = target_;
    GcMarkGridResource(r);
  });
  const InstanceLayer& r = At<InstanceLayer>(Root(roots[0]));
  EXPECT_EQ(reference_after_first, Moved());
  EXPECT_EQ(r.owner, target_) << "a marked record is not scanned twice";
  EXPECT_EQ(W(Root(roots[0])), target_);
  EXPECT_EQ(W(Root(roots[0]) + 8), target_);
  EXPECT_EQ(r.template_object, Root(roots[1]));
  EXPECT_TRUE(object_marked) << "the template object was marked as a game object";
  EXPECT_EQ(r.grid, Root(roots[2]));
  const InstanceGrid& moved = At<InstanceGrid>(r.grid);
  EXPECT_EQ(moved.cells.data, Root(roots[3]));
  EXPECT_EQ(At<GridCell>(moved.cells.data + sizeof(GridCell)).items.data, Root(roots[4]));
  EXPECT_EQ(moved.reference, Moved());
  EXPECT_EQ(moved.owner, Root(roots[1]));
  EXPECT_EQ(moved.word40, target_);
  EXPECT_EQ(r.part_lists.data, Root(roots[5]));
  const uint32_t expected_refs[] = {Moved(), still_, 0x1000};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(W(r.part_lists.data + 8 * i), expected_refs[i]) << "part " << i;
    EXPECT_EQ(W(r.part_lists.data + 8 * i + 4), target_) << "part " << i;
  }
}

TEST_F(ResourceMarksTest, SmallNumbersAreNeitherLookedUpNorMarked) {
  const uint32_t record = Zeroed(sizeof(InstanceLayer));
  At<InstanceLayer>(record).template_object = 0x1FFF;
  At<InstanceLayer>(record).grid = 0x1FFF;
  At<InstanceLayer>(record).owner = 0x1000;
  const size_t root = AddRoot(record, FieldKind::kWord);
  Collect([&] { GcMarkGridResource(Root(root)); });
  const InstanceLayer& r = At<InstanceLayer>(Root(root));
  EXPECT_EQ(r.template_object, 0x1FFFu);
  EXPECT_EQ(r.grid, 0x1FFFu);
  EXPECT_EQ(r.owner, 0x1000u);
}

TEST_F(ResourceMarksTest, AnEntryResourceFollowsItsWordsEntriesAndTheirArrays) {
  const uint32_t words = Zeroed(8);
  W(words) = target_;
  W(words + 4) = 0x1000;
  const uint32_t unused_words = Zeroed(4);
  W(unused_words) = target_;  // past its array's count of 0
  const uint32_t entries = Zeroed(2 * sizeof(ResourceTableEntry));
  for (uint32_t e = 0; e < 2; ++e) {
    ResourceTableEntry& t = At<ResourceTableEntry>(entries + 48 * e);
    // References and plain words alternate from offset 16 on, with the array header at 8. Apart
    // from reference40 these words hold target_, so an offset that is wrong by 4 shows up as a
    // changed plain word or a stale reference. The array of the second entry has capacity 2 and
    // count 0.
    t = {target_, target_, {e == 0 ? words : unused_words, 2, uint16_t(e == 0 ? 2 : 0)},
         target_, target_, target_, target_, target_, target_, still_, target_};
  }
  const uint32_t record = Zeroed(sizeof(EntryResourceRecord));
  // The record follows the same pattern: the words at 0, 8, 20 and 24 are references, 12 starts
  // the entry array, and the one at 4 is plain.
  At<EntryResourceRecord>(record) = {target_, target_, target_, {entries, 2, 2}, target_, still_};
  const size_t roots[] = {AddRoot(record, FieldKind::kWord), AddRoot(entries, FieldKind::kWord),
                          AddRoot(words, FieldKind::kWord), AddRoot(unused_words, FieldKind::kWord)};
  Collect([&] {
    GcMarkEntryResource(Root(roots[0]));
    GcMarkEntryResource(Root(roots[0]));  // marked: nothing twice
  });
  const EntryResourceRecord& r = At<EntryResourceRecord>(Root(roots[0]));
  EXPECT_EQ(r.reference0, Moved());
  EXPECT_EQ(r.word4, target_);
  EXPECT_EQ(r.reference8, Moved());
  EXPECT_EQ(r.reference20, Moved());
  EXPECT_EQ(r.reference24, still_);
  ASSERT_EQ(r.entries.data, Root(roots[1]));
  for (uint32_t e = 0; e < 2; ++e) {
    SCOPED_TRACE("entry " + std::to_string(e));
    const ResourceTableEntry& t = At<ResourceTableEntry>(r.entries.data + 48 * e);
    EXPECT_EQ(t.reference0, Moved());
    // Both arrays' storage addresses are updated, even for the count of 0; the count limits which
    // words inside are treated as references.
    EXPECT_EQ(t.words.data, Root(roots[e == 0 ? 2 : 3]));
    for (const be<uint32_t>* reference : {&t.reference16, &t.reference24, &t.reference32}) {
      EXPECT_EQ(*reference, Moved());
    }
    EXPECT_EQ(t.reference40, still_);
    for (const be<uint32_t>* word : {&t.word4, &t.word20, &t.word28, &t.word36, &t.word44}) EXPECT_EQ(*word, target_);
  }
  EXPECT_EQ(W(Root(roots[2])), Moved());
  EXPECT_EQ(W(Root(roots[2]) + 4), 0x1000u);
  EXPECT_EQ(W(Root(roots[3])), target_) << "a word past the array's count is no reference";
}

TEST_F(ResourceMarksTest, ACellsDrawRecordWordsFollowTheirBlocksAndItsObjectsAreMarked) {
  const uint32_t grid = Zeroed(sizeof(InstanceGrid));
  const uint32_t box = Zeroed(24);
  W(box + 12) = std::bit_cast<uint32_t>(kCellEdge);
  W(box + 16) = std::bit_cast<uint32_t>(kCellEdge);
  InstanceGridBuild(grid, box);
  const uint32_t cells = At<InstanceGrid>(grid).cells.data;
  const uint32_t render_object = Zeroed(sizeof(render::RenderObject));
  const uint32_t words[] = {render_object, Zeroed(16), Zeroed(16), Zeroed(16), Zeroed(16)};
  render::CellDrawItem& d = At<GridCell>(cells).draw;
  be<uint32_t>* fields[] = {&d.render_object, &d.material, &d.buffer_a, &d.slot_word, &d.buffer_b};
  for (uint32_t i = 0; i < 5; ++i) *fields[i] = words[i];
  d.vertex_count = 0x1234;
  // GcRelocateInstanceGrid takes the address of a word that holds the grid's address, so the test
  // gives it such a word in a block of its own.
  const uint32_t slot = Zeroed(4);
  W(slot) = grid;
  std::vector<size_t> roots;
  // Root order matters below: 0 is the slot, 1 the grid, 2 the cells, 3 the render object, and 4
  // to 7 the material, buffer_a, slot_word and buffer_b.
  for (uint32_t block : {slot, grid, cells}) roots.push_back(AddRoot(block, FieldKind::kWord));
  for (uint32_t w : words) roots.push_back(AddRoot(w, FieldKind::kWord));
  std::vector<bool> marked;
  Collect([&] {
    GcRelocateInstanceGrid(Root(roots[0]));
    for (size_t i = 4; i < 8; ++i) marked.push_back(Marked(Root(roots[i])));
  });
  EXPECT_EQ(marked, (std::vector<bool>{true, true, true, true})) << "the material and the three buffer words";
  ASSERT_EQ(W(Root(roots[0])), Root(roots[1]));
  ASSERT_EQ(At<InstanceGrid>(Root(roots[1])).cells.data, Root(roots[2]));
  const render::CellDrawItem& moved = At<GridCell>(Root(roots[2])).draw;
  const uint32_t got[] = {moved.render_object, moved.material, moved.buffer_a, moved.slot_word, moved.buffer_b};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(got[i], Root(roots[3 + i])) << "word " << i;
  EXPECT_EQ(moved.vertex_count, 0x1234u);
}

TEST_F(ResourceMarksTest, ACellWithoutADrawRecordOnlyHasItsItemsRelocated) {
  const uint32_t cell = Zeroed(sizeof(GridCell));
  const uint32_t items = Zeroed(32);
  // The 32 bytes are room for two 16-byte items, with one in use. The draw record stays zeroed, so
  // the relocation has to accept null words there.
  At<GridCell>(cell).items = {items, 2, 1};
  const size_t roots[] = {AddRoot(cell, FieldKind::kWord), AddRoot(items, FieldKind::kWord)};
  Collect([&] { GcRelocateGridCell(Root(roots[0])); });
  EXPECT_EQ(At<GridCell>(Root(roots[0])).items.data, Root(roots[1]));
}

TEST_F(ResourceMarksTest, AQuerySetMarksItsBuffersRelocatesItsPoolsAndIsScannedOnce) {
  using render::QueryBoxSet;
  const uint32_t record = Zeroed(sizeof(QueryBoxSet));
  QueryBoxSet& r = At<QueryBoxSet>(record);
  const uint32_t a = Zeroed(16), b = Zeroed(16);
  r.vertex_buffer = a;
  r.index_buffer = b;
  r.queries[0].data = target_;
  r.queries[1].data = 0x1FFF;
  const size_t roots[] = {AddRoot(record, FieldKind::kWord), AddRoot(a, FieldKind::kWord), AddRoot(b, FieldKind::kWord)};
  uint32_t pool_after_first = 0;
  // Each flag starts with the value that fails its check, so marks that never ran could not pass.
  bool buffers_marked = false, pool_marked = true;
  Collect([&] {
    const uint32_t moved = Root(roots[0]);
    GcMarkSceneRecord(moved);
    pool_after_first = At<QueryBoxSet>(moved).queries[0].data;
    // With the old address back in place, a second scan would relocate it again; the record being
    // marked already is what keeps it.
    At<QueryBoxSet>(moved).queries[0].data = target_;
    GcMarkSceneRecord(moved);
    buffers_marked = Marked(Root(roots[1])) && Marked(Root(roots[2]));
    pool_marked = Marked(pool_after_first);
  });
  EXPECT_TRUE(buffers_marked);
  EXPECT_FALSE(pool_marked) << "a pool's storage is relocated, not marked";
  const QueryBoxSet& m = At<QueryBoxSet>(Root(roots[0]));
  EXPECT_EQ(pool_after_first, Moved());
  EXPECT_EQ(m.queries[0].data, target_) << "a marked set is left as it is";
  EXPECT_EQ(m.vertex_buffer, Root(roots[1]));
  EXPECT_EQ(m.index_buffer, Root(roots[2]));
  EXPECT_EQ(m.queries[1].data, 0x1FFFu) << "a small number is not looked up";
}

TEST_F(ResourceMarksTest, AnArrayOfEntriesHasItsStorageAndEachFirstWordRelocated) {
  const uint32_t array = Zeroed(sizeof(core::ShortArray));
  const uint32_t data = Zeroed(3 * sizeof(SceneEntry24));
  const uint32_t firsts[] = {target_, 0x1000, still_};
  // Entries lie 24 bytes apart. The second word repeats target_ as a plain value, and the three
  // first words are one that moves, one too small and one that stays.
  for (uint32_t i = 0; i < 3; ++i) {
    W(data + 24 * i) = firsts[i];
    W(data + 24 * i + 4) = target_;
  }
  At<core::ShortArray>(array) = {data, 3, 3};
  const size_t roots[] = {AddRoot(array, FieldKind::kWord), AddRoot(data, FieldKind::kWord)};
  // The function is given the header's address, so it can update the data word as well as the
  // entries.
  Collect([&] { GcRelocateEntries24(Root(roots[0])); });
  const uint32_t moved = At<core::ShortArray>(Root(roots[0])).data;
  EXPECT_EQ(moved, Root(roots[1]));
  const uint32_t want[] = {Moved(), 0x1000, still_};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(W(moved + 24 * i), want[i]) << "entry " << i;
    EXPECT_EQ(W(moved + 24 * i + 4), target_) << "only the first word is a value";
  }
}

}  // namespace
}  // namespace tarn::test
