// Instance layers: built from a model, copied (with the template's count and the lists' words),
// read in both versions from written streams (cut at every byte too), and released with the
// slots that show their cells; the heap's bytes in use come back after every release.
#include "game/types/instance_layer.h"

#include <string>
#include <vector>

#include "game/render/cell_draw_manager.h"
#include "game/types/cell_grid.h"
#include "tests/game/types/instance_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using orvix::be;

class InstanceLayerTest : public InstanceTest {
 protected:
  // The slot test points this global at a manager of its own. Left in place, that address would
  // outlive the test, and a later layer release would walk slots that no longer belong to it.
  void TearDown() override {
    *render::g_cell_draw_manager = 0;
    InstanceTest::TearDown();
  }
  InstanceLayer& L(uint32_t layer) { return At<InstanceLayer>(layer); }
  InstanceGrid& G(uint32_t layer) { return At<InstanceGrid>(L(layer).grid); }
  GridCell& Cell(uint32_t layer, uint32_t i) { return At<GridCell>(G(layer).cells.data + i * sizeof(GridCell)); }
  core::ShortArray& List(uint32_t layer, uint32_t k) { return At<core::ShortArray>(L(layer).part_lists.data + 8 * k); }
  uint16_t Count(uint32_t object) { return At<objects::GameObject>(object).count; }
  // Gives list k a fresh block that is exactly full, four bytes a word. The list must hold no
  // storage beforehand, because the old data address is overwritten without being released.
  void SetWords(uint32_t layer, uint32_t k, const std::vector<uint32_t>& words) {
    core::ShortArray& list = List(layer, k);
    list.data = core::HeapReallocLocked(0, uint32_t(4 * words.size()));
    list.capacity = uint16_t(words.size());
    list.count = uint16_t(words.size());
    for (uint32_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(List(layer, k).data + 4 * i) = words[i];
  }
  // An item is 16 bytes, so n items are written as 4n words whose values tell their cell and
  // position: three items in cell 1 hold 100 to 111. A failed ASSERT here leaves this helper, not
  // the calling test.
  void GiveItems(uint32_t layer, uint32_t cell, uint16_t n) {
    const uint32_t items = G(layer).cells.data + cell * sizeof(GridCell) + offsetof(GridCell, items);
    ASSERT_TRUE(ShortArrayEnsure128(items, n));
    At<core::ShortArray>(items).count = n;
    for (uint32_t i = 0; i < n * 4u; ++i) At<be<uint32_t>>(At<core::ShortArray>(items).data + 4 * i) = cell * 100 + i;
  }
  // A layer built over a model of two parts that together cover 2 × 1 cells.
  uint32_t BuiltLayer(uint32_t object) {
    const uint32_t layer = InstanceLayerCreate(object);
    EXPECT_NE(layer, 0u);
    return layer;
  }
  // The first box spans x 0 to one edge and y 0 to one edge, the second x one to two edges and y
  // minus half an edge to 0. Their union is 2 edges by 1.5, which takes 2 columns and 2 rows, so
  // the grid has four cells.
  uint32_t TwoPartObject() {
    return NewObject({{{0, 0, 0, kCellEdge, kCellEdge, 2}}, {{kCellEdge, -kCellEdge / 2, -1, 2 * kCellEdge, 0, 1}}});
  }
  tools::InstanceLayerStream LayerStream(uint32_t version) {
    tools::InstanceLayerStream s;
    s.version = version;
    s.value = 2.5f;
    s.parameters[0] = 11, s.parameters[1] = 12, s.parameters[2] = 13, s.parameters[3] = 14;
    s.grid = {{0, 0, 0, 2 * kCellEdge, kCellEdge, 4}, {{{{1, 2, 3}, 4, 5, 6, 7}}, {}}};
    s.part_lists = {{1, 2}, {}, {3, 4, 5, 6, 7}};
    return s;
  }
};

TEST_F(InstanceLayerTest, ALayerIsBuiltOverTheBoundsOfItsModelsPartsWithOneEmptyListPerPart) {
  const uint32_t object = TwoPartObject();
  const uint32_t layer = BuiltLayer(object);
  EXPECT_EQ(L(layer).built, 1u);
  EXPECT_EQ(float(L(layer).value), kLayerDefaultValue);
  EXPECT_EQ(L(layer).template_object, 0u);
  EXPECT_EQ(L(layer).parameter[0], kLayerDefaultParameter);
  EXPECT_EQ(L(layer).owner, object);
  ASSERT_NE(L(layer).grid, 0u);
  EXPECT_EQ(G(layer).owner, object);
  EXPECT_EQ(float(G(layer).min_y), -kCellEdge / 2);
  EXPECT_EQ(float(G(layer).max_z), 2.0f);
  EXPECT_EQ(G(layer).columns, 2u);
  EXPECT_EQ(G(layer).rows, 2u);
  EXPECT_EQ(L(layer).part_lists.count, 2u);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(List(layer, k).data, 0u);
    EXPECT_EQ(List(layer, k).count, 0u);
  }
}

TEST_F(InstanceLayerTest, AModelWithoutPartsGivesTheDefaultsAndNoGrid) {
  const uint32_t object = NewObject({{{0, 0, 0, 1, 1, 1}}});
  // The object keeps its model, but the mesh set now lists no parts. Here the defaults are still
  // written; for the bare object below, which has no model, the words stay 0.
  At<scene::MeshSet>(At<render::RenderObject>(At<objects::GameObject>(object).render).mesh_set).count = 0;
  const uint32_t layer = BuiltLayer(object);
  EXPECT_EQ(float(L(layer).value), kLayerDefaultValue);
  EXPECT_EQ(L(layer).parameter[0], kLayerDefaultParameter);
  EXPECT_EQ(L(layer).grid, 0u);
  EXPECT_EQ(L(layer).built, 0u);
  const uint32_t bare = BuiltLayer(NewObject({}));
  EXPECT_EQ(L(bare).value, 0.0f) << "an object without a model is not built at all";
  EXPECT_EQ(L(bare).parameter[0], 0u);
}

TEST_F(InstanceLayerTest, ACopyHoldsTheTemplateAndItsOwnCopiesOfItemsAndWordsAndReleasesGiveEverythingBack) {
  const uint32_t owner = TwoPartObject();
  const uint32_t other = NewObject({});
  const uint32_t templ = NewObject({}, 5);
  const uint32_t before = UsedBytes();
  const uint32_t source = BuiltLayer(owner);
  // The template is stored directly, without raising its count, so the source holds a reference
  // that the count of 5 does not include.
  L(source).template_object = templ;
  L(source).value = 3.25f;
  L(source).parameter[0] = 9;
  L(source).parameter[1] = 10;
  GiveItems(source, 1, 3);
  SetWords(source, 0, {7, 8, 9});
  const uint32_t destination = InstanceLayerCreate(other);
  L(destination).parameter[1] = 0x55;
  InstanceLayerCopy(destination, source);
  EXPECT_EQ(L(destination).built, 1u);
  EXPECT_EQ(float(L(destination).value), 3.25f);
  EXPECT_EQ(L(destination).template_object, templ);
  EXPECT_EQ(Count(templ), 6u);
  EXPECT_EQ(L(destination).parameter[0], 9u);
  EXPECT_EQ(L(destination).parameter[1], 0x55u) << "only the first parameter byte is copied";
  EXPECT_EQ(G(destination).owner, other);
  ASSERT_EQ(G(destination).cells.count, 4u);
  const core::ShortArray& items = Cell(destination, 1).items;
  ASSERT_EQ(items.count, 3u);
  EXPECT_NE(items.data, Cell(source, 1).items.data);
  // Word 11 is the last word of the third item, 1 * 100 + 11, so the copy reached the end of the
  // storage.
  EXPECT_EQ(At<be<uint32_t>>(items.data + 4 * 11), 111u);
  ASSERT_EQ(L(destination).part_lists.count, 2u);
  ASSERT_EQ(List(destination, 0).count, 3u);
  EXPECT_NE(List(destination, 0).data, List(source, 0).data);
  EXPECT_EQ(At<be<uint32_t>>(List(destination, 0).data + 8), 9u);
  EXPECT_EQ(List(destination, 1).data, 0u) << "a list of no words stays without storage";

  // Copying again releases what the destination held first.
  InstanceLayerCopy(destination, source);
  // Releasing the old contents takes the count from 6 to 5 and the new copy puts it back to 6; a
  // copy that skipped the release would give 7.
  EXPECT_EQ(Count(templ), 6u);
  ManagerListRemoveObject(destination);
  ManagerListRemoveObject(source);
  // Each release lowers the count by one, 6 to 4. It ends one below the initial 5 because the
  // source's reference was never counted.
  EXPECT_EQ(Count(templ), 4u);
  for (uint32_t layer : {source, destination}) {
    EXPECT_EQ(L(layer).built, 0u);
    EXPECT_EQ(L(layer).grid, 0u);
    EXPECT_EQ(L(layer).template_object, 0u);
    EXPECT_EQ(L(layer).part_lists.data, 0u);
  }
  // A release empties the layer but leaves its record allocated, so both records are freed here
  // before the bytes are compared.
  Free(source);
  Free(destination);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(InstanceLayerTest, CopyingALayerThatIsNotBuiltLeavesTheDestinationReleased) {
  const uint32_t destination = BuiltLayer(TwoPartObject());
  // This object has no model, so the source keeps built at 0 and has nothing to hand over. The
  // copy must still drop the grid and lists that the destination already owns.
  const uint32_t source = InstanceLayerCreate(NewObject({}));
  InstanceLayerCopy(destination, source);
  EXPECT_EQ(L(destination).built, 0u);
  EXPECT_EQ(L(destination).grid, 0u);
  EXPECT_EQ(L(destination).part_lists.data, 0u);
}

TEST_F(InstanceLayerTest, BothVersionsReadTheirFieldsAndPassOverThePartLists) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const tools::InstanceLayerStream s = LayerStream(version);
    const std::vector<uint8_t> bytes = tools::WriteInstanceLayer(s);
    SetStream(bytes, tools::InstanceLayerIds(s));
    const uint32_t layer = InstanceLayerCreate(NewObject({}));
    // The fill shows which parameter bytes a reader writes: a byte still 0xAA was left alone.
    for (uint8_t& b : L(layer).parameter) b = 0xAA;
    const bool ok = version == 1 ? InstanceLayerReadV1(layer) : InstanceLayerReadV2(layer);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Consumed(), bytes.size());
    // The terms are the value, the parameter bytes of version 2, the grid's bounds, two item
    // counts, one 16-byte item, the number of lists, and for each list a 2-byte count with 4 bytes
    // a word. That makes 84 bytes for version 1 and 88 for version 2.
    EXPECT_EQ(bytes.size(), 4u + (version == 2 ? 4u : 0u) + 24 + 2 * (2 + 0) + 16 + 2 + (2 + 8) + 2 + (2 + 20));
    EXPECT_EQ(float(L(layer).value), 2.5f);
    EXPECT_EQ(L(layer).template_object, 0u) << "the null id leaves the template alone";
    // Version 1 carries no parameters, so its reader sets the first byte to 70 and leaves the
    // rest; version 2 takes all four from the stream.
    const uint8_t want[2][4] = {{70, 0xAA, 0xAA, 0xAA}, {11, 12, 13, 14}};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(L(layer).parameter[i], want[version - 1][i]) << "byte " << i;
    ASSERT_NE(L(layer).grid, 0u);
    ASSERT_EQ(G(layer).cells.count, 2u);
    EXPECT_EQ(Cell(layer, 0).items.count, 1u);
    EXPECT_EQ(L(layer).part_lists.data, 0u) << "the lists are not restored";
    EXPECT_EQ(L(layer).built, 0u) << "the caller sets the flag";
    ManagerListRemoveObject(layer);
    FreeStreams();
  }
}

TEST_F(InstanceLayerTest, ALayerStreamCutAtAnyByteFailsAndItsReleaseGivesEveryByteBack) {
  const std::vector<uint8_t> bytes = tools::WriteInstanceLayer(LayerStream(2));
  const uint32_t layer = InstanceLayerCreate(NewObject({}));
  orvix::test::LogCapture log;
  for (uint32_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    SetStream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), {tools::kNoTemplate});
    const uint32_t before = UsedBytes();
    EXPECT_FALSE(InstanceLayerReadV2(layer));
    // A reader that meets the end uses up what is left, even inside a field: a cut at 2 falls
    // within the 4-byte value and still counts 2.
    EXPECT_EQ(Consumed(), cut);
    // The same layer is used for each cut, so the release must also bring it back to a state fit
    // for the next read. It has to work while built is still 0, as the readers do not set that
    // flag.
    ManagerListRemoveObject(layer);
    EXPECT_EQ(UsedBytes(), before);
    FreeStreams();
  }
}

// Slots: {kind, layer, cell}. Only kind 2 of this layer is retired; a cell index past the grid's
// cells retires the slot but clears nothing.
TEST_F(InstanceLayerTest, ReleasingRetiresOnlyTheSlotsThatShowItsBuiltCells) {
  const uint32_t layer = BuiltLayer(TwoPartObject());
  const uint32_t other = BuiltLayer(TwoPartObject());
  for (uint32_t l : {layer, other}) {
    for (uint32_t i = 0; i < 4; ++i) Cell(l, i).draw.buffer_a = 0x1000 + i;
  }
  struct SlotCase {
    uint8_t kind;
    uint32_t layer;
    uint16_t cell;
    uint8_t kind_after;
  };
  // Just the first and fourth slots change, from 2 to 0. The fourth names cell 999 of a grid with
  // four cells, so using its index without a check would write far outside the cell array.
  const SlotCase slots[] = {{2, layer, 1, 0}, {2, other, 2, 2}, {1, layer, 2, 1}, {2, layer, 999, 0}, {0, layer, 3, 0}};
  const uint32_t manager = Zeroed(sizeof(render::CellDrawManager));
  const uint32_t entries = Zeroed(uint32_t(sizeof(slots) / sizeof(slots[0]) * sizeof(render::CellSlot)));
  At<render::CellDrawManager>(manager).slots = {entries, 5, 5};
  for (uint32_t k = 0; k < 5; ++k) {
    render::CellSlot& s = At<render::CellSlot>(entries + k * sizeof(render::CellSlot));
    s.state = slots[k].kind;
    s.source = slots[k].layer;
    s.cell_index = slots[k].cell;
  }
  *render::g_cell_draw_manager = manager;
  ManagerListRemoveObject(layer);
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(At<render::CellSlot>(entries + k * sizeof(render::CellSlot)).state, slots[k].kind_after) << "slot " << k;
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Cell(other, i).draw.buffer_a, 0x1000 + i) << "the other layer's cells";
  ManagerListRemoveObject(layer);
  EXPECT_EQ(L(layer).built, 0u) << "a second release finds nothing to do";
}

}  // namespace
}  // namespace tarn::test
