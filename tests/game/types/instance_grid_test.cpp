// Instance grids from the load stream: the cells and items read, the bytes consumed, streams cut
// at every byte or announcing more items than they hold, boxes that are NaN, huge or flat; the
// growth of item arrays; the cell range of a rectangle, also on grids whose cells are missing,
// and the frame's gather over a layer whose grid box passes the cell limit.
#include "game/types/cell_grid.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "game/core/load_stream.h"
#include "game/math/aabb.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/cell_grid_draw.h"
#include "game/render/render_object.h"
#include "game/types/instance_layer.h"
#include "tests/game/types/instance_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using tools::InstanceGridStream;
using tools::InstanceRecord;

class InstanceGridTest : public InstanceTest {
 protected:
  InstanceGrid& G(uint32_t grid) { return At<InstanceGrid>(grid); }
  GridCell& Cell(uint32_t grid, uint32_t i) { return At<GridCell>(G(grid).cells.data + i * sizeof(GridCell)); }
  void FreeGrid(uint32_t grid) {
    CellGridReleaseItems(grid);
    if (G(grid).cells.data != 0u) Free(G(grid).cells.data);
    Free(grid);
  }
  static InstanceRecord Item(int16_t k) {
    return {{k, int16_t(-k), int16_t(2 * k)}, uint16_t(100 + k), 0x12345678u + uint32_t(k), uint16_t(7 * k), uint16_t(k)};
  }
  // A 3 × 2 grid from the origin whose cells hold 0, 1, 2, 0, 3 and 0 items.
  static InstanceGridStream ThreeByTwo() {
    InstanceGridStream s{{0, 0, -4, 2.5f * kCellEdge, 2 * kCellEdge, 9}, {}};
    int16_t k = 1;
    for (uint32_t n : {0u, 1u, 2u, 0u, 3u, 0u}) {
      std::vector<InstanceRecord> cell;
      for (uint32_t i = 0; i < n; ++i) cell.push_back(Item(k++));
      s.cells.push_back(cell);
    }
    return s;
  }
  CellRange Range(uint32_t grid, float xs, float xe, float ys, float ye) {
    const uint32_t out = Zeroed(sizeof(CellRange));
    InstanceGridCellRange(grid, xs, xe, ys, ye, out);
    const CellRange r = At<CellRange>(out);
    Free(out);
    return r;
  }
  // A range that a walk from first to last crosses no cell of.
  static void ExpectEmpty(const CellRange& r) {
    EXPECT_GT(r.first_column, r.last_column);
    EXPECT_GT(r.first_row, r.last_row);
  }
};

TEST_F(InstanceGridTest, ACreatedGridIsClearedAndKnowsItsOwner) {
  const uint32_t grid = InstanceGridCreate(0x12345678);
  ASSERT_NE(grid, 0u);
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(At<orvix::be<uint32_t>>(grid + 4 * i), 0u) << "word " << i;
  EXPECT_EQ(G(grid).owner, 0x12345678u);
  Free(grid);
}

TEST_F(InstanceGridTest, ReadingGivesEveryCellItsItemsInFieldOrderAndConsumesTheWholeStream) {
  const InstanceGridStream s = ThreeByTwo();
  const std::vector<uint8_t> bytes = tools::WriteInstanceGrid(s);
  ASSERT_EQ(bytes.size(), 24u + 6 * 2 + 6 * 16);
  SetStream(bytes);
  const uint32_t before = UsedBytes();
  const uint32_t grid = InstanceGridCreate(0x40);
  ASSERT_TRUE(InstanceGridRead(grid));
  EXPECT_EQ(Consumed(), bytes.size());
  EXPECT_EQ(float(G(grid).min_z), -4.0f);
  EXPECT_EQ(float(G(grid).max_z), 9.0f);
  ASSERT_EQ(G(grid).columns, 3u);
  ASSERT_EQ(G(grid).rows, 2u);
  ASSERT_EQ(G(grid).cells.count, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    const core::ShortArray& items = Cell(grid, i).items;
    ASSERT_EQ(items.count, s.cells[i].size());
    EXPECT_EQ(items.capacity, s.cells[i].size());
    if (s.cells[i].empty()) {
      EXPECT_EQ(items.data, 0u) << "a cell without items has no array";
      continue;
    }
    for (uint32_t k = 0; k < items.count; ++k) {
      const CellInstance& got = At<CellInstance>(items.data + k * sizeof(CellInstance));
      const InstanceRecord& want = s.cells[i][k];
      for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(int16_t(got.position[c]), want.position[c]);
      EXPECT_EQ(got.position_scale, want.scale);
      EXPECT_EQ(got.packed_normal, want.normal);
      EXPECT_EQ(got.height_factor, want.height);
      EXPECT_EQ(got.spare, want.spare);
    }
  }
  FreeGrid(grid);
  EXPECT_EQ(UsedBytes(), before);
}

// Every cut of the stream fails cleanly: the cursor stops at the block's end, the cells read so
// far keep their items, and freeing the grid gives every byte back.
TEST_F(InstanceGridTest, AStreamCutAtAnyByteIsRefusedWithoutReadingPastIt) {
  const std::vector<uint8_t> bytes = tools::WriteInstanceGrid(ThreeByTwo());
  orvix::test::LogCapture log;
  for (uint32_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    SetStream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    const uint32_t before = UsedBytes();
    const uint32_t grid = InstanceGridCreate(0);
    EXPECT_FALSE(InstanceGridRead(grid));
    EXPECT_EQ(Consumed(), cut);
    for (uint32_t i = 0; i < G(grid).cells.count; ++i) {
      const core::ShortArray& items = Cell(grid, i).items;
      EXPECT_LE(items.count, items.capacity);
    }
    FreeGrid(grid);
    EXPECT_EQ(UsedBytes(), before);
    FreeStreams();
  }
}

TEST_F(InstanceGridTest, ACountLargerThanTheRestOfTheStreamIsRefusedBeforeAnythingIsAllocated) {
  tools::LittleEndianBytes s;
  for (float f : {0.0f, 0.0f, 0.0f, kCellEdge, kCellEdge, 0.0f}) s.F32(f);
  s.U16(0xFFFF);
  for (int i = 0; i < 40; ++i) s.U8(0xAB);
  SetStream(s.bytes());
  orvix::test::LogCapture log;
  const uint32_t grid = InstanceGridCreate(0);
  const uint32_t before = UsedBytes();
  EXPECT_FALSE(InstanceGridRead(grid));
  ASSERT_EQ(G(grid).cells.count, 1u);
  EXPECT_EQ(Cell(grid, 0).items.data, 0u);
  EXPECT_EQ(Cell(grid, 0).items.count, 0u);
  EXPECT_EQ(UsedBytes(), before + core::HeapBlockSizeFor(sizeof(GridCell))) << "only the cell array was allocated";
  FreeGrid(grid);
}

struct BoxCase {
  const char* name;
  float box[6];
  uint16_t columns, rows, cells;
};

TEST_F(InstanceGridTest, BoxesThatAreNotANumberHugeOrFlatGiveGridsWithinTheCellLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = std::numeric_limits<float>::max();
  const BoxCase cases[] = {
      {"NaN extent", {0, 0, 0, nan, kCellEdge, 0}, 0, 1, 0},
      {"huge x, one row", {0, 0, 0, huge, kCellEdge, 0}, 0xFFFF, 1, 0xFFFF},
      {"huge both", {-huge, -huge, 0, huge, huge, 0}, 0, 0, 0},
      {"negative extent", {10, 10, 0, 0, 0, 0}, 0, 0, 0},
      {"zero depth", {0, 0, 0, 3 * kCellEdge, 0, 0}, 3, 0, 0},
      {"256 by 256", {0, 0, 0, 256 * kCellEdge, 256 * kCellEdge, 0}, 0, 0, 0},
      {"255 by 257", {0, 0, 0, 255 * kCellEdge, 257 * kCellEdge, 0}, 255, 257, 65535},
  };
  orvix::test::LogCapture log;
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceGridStream s;
    std::copy(std::begin(c.box), std::end(c.box), s.box);
    s.cells.resize(c.cells);
    SetStream(tools::WriteInstanceGrid(s));
    const uint32_t grid = InstanceGridCreate(0);
    EXPECT_TRUE(InstanceGridRead(grid));
    EXPECT_EQ(G(grid).columns, c.columns);
    EXPECT_EQ(G(grid).rows, c.rows);
    EXPECT_EQ(G(grid).cells.count, c.cells);
    EXPECT_EQ(Consumed(), 24u + 2u * c.cells);
    const CellRange r = Range(grid, -1, 1e30f, -1, 1e30f);
    if (c.cells == 0) {
      ExpectEmpty(r);
    } else {
      EXPECT_EQ(r.last_column, uint16_t(c.columns - 1));
      EXPECT_EQ(r.last_row, uint16_t(c.rows - 1));
    }
    FreeGrid(grid);
    FreeStreams();
  }
}

struct GrowthCase {
  uint16_t capacity;
  uint32_t n;
  uint16_t grown;
  bool ok;
};

TEST_F(InstanceGridTest, ItemArraysGrowByDoublingWithinSixteenBitsAndRefuseMoreThanTheyHold) {
  const GrowthCase cases[] = {
      {0, 5, 5, true},           {4, 5, 8, true},          {8, 8, 8, true},
      {3, 100, 192, true},       {0x6000, 0xF000, 0xFFFF, true}, {0x8000, 0x8001, 0xFFFF, true},
      {0, 0xFFFF, 0xFFFF, true}, {16, 0x10000, 16, false},
  };
  orvix::test::LogCapture log;
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + " for " + std::to_string(c.n));
    const uint32_t array = Zeroed(sizeof(core::ShortArray));
    if (c.capacity != 0) {
      ASSERT_TRUE(ShortArrayEnsure128(array, c.capacity));
    }
    At<core::ShortArray>(array).count = std::min<uint16_t>(3, c.capacity);
    EXPECT_EQ(ShortArrayEnsure128(array, c.n), c.ok);
    EXPECT_EQ(At<core::ShortArray>(array).capacity, c.grown);
    EXPECT_EQ(At<core::ShortArray>(array).count, std::min<uint16_t>(3, c.capacity)) << "the count stays";
    if (At<core::ShortArray>(array).data != 0u) Free(At<core::ShortArray>(array).data);
    Free(array);
  }
}

struct RangeCase {
  const char* name;
  float xs, xe, ys, ye;
  uint16_t first_column, last_column, first_row, last_row;
};

TEST_F(InstanceGridTest, TheCellRangeOfARectangleIsFoundOnTheFirstRowAndColumn) {
  SetStream(tools::WriteInstanceGrid(ThreeByTwo()));
  const uint32_t grid = InstanceGridCreate(0);
  ASSERT_TRUE(InstanceGridRead(grid));
  const float e = kCellEdge;
  const RangeCase cases[] = {
      {"covers the grid and more", -5, 100 * e, -5, 100 * e, 0, 2, 0, 1},
      {"inside the middle column", 1.25f * e, 1.75f * e, 0.25f * e, 0.5f * e, 1, 1, 0, 0},
      {"ends on a column's edge", 0.5f * e, 2 * e, 0.5f * e, e, 0, 1, 0, 0},
      {"starts on a column's edge", e, 1.5f * e, e, 1.5f * e, 1, 1, 0, 1},  // row 1 does not begin past the start
      {"starts in the last column", 2.5f * e, 2.75f * e, 1.5f * e, 1.75f * e, 0, 2, 0, 1},
      {"before the grid", -10 * e, -5 * e, -10 * e, -5 * e, 0, 0, 0, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CellRange r = Range(grid, c.xs, c.xe, c.ys, c.ye);
    EXPECT_EQ(r.first_column, c.first_column);
    EXPECT_EQ(r.last_column, c.last_column);
    EXPECT_EQ(r.first_row, c.first_row);
    EXPECT_EQ(r.last_row, c.last_row);
  }
  FreeGrid(grid);
}

// A grid whose columns and rows promise more cells than its array holds (a cell array the heap
// could not give, or a flat box with many columns): the scan reads only cells that exist, and the
// range ends at the last row that has one.
TEST_F(InstanceGridTest, TheCellRangeNeverExaminesCellsPastTheCount) {
  const uint32_t grid = Zeroed(sizeof(InstanceGrid));
  const uint32_t cells = Zeroed(2 * sizeof(GridCell));
  G(grid).columns = 0xFFFF;
  G(grid).rows = 0xFFFF;
  G(grid).cells = {cells, 2, 2};
  At<GridCell>(cells + sizeof(GridCell)).min_x = 100.0f;
  const CellRange r = Range(grid, 50, 200, 0, 1);
  EXPECT_EQ(r.first_column, 0u) << "cell 1 lies beyond the start";
  EXPECT_EQ(r.last_column, 0xFFFEu) << "no examined cell reaches the end";
  EXPECT_EQ(r.first_row, 0u);
  EXPECT_EQ(r.last_row, 0u) << "only row 0 has cells";

  struct Shape {
    const char* name;
    uint16_t columns, rows, count;
  };
  const Shape shapes[] = {{"no columns", 0, 3, 2}, {"no rows", 3, 0, 2}, {"no cells", 0xFFFF, 0xFFFF, 0}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    G(grid).columns = shape.columns;
    G(grid).rows = shape.rows;
    G(grid).cells = {cells, 2, shape.count};
    ExpectEmpty(Range(grid, -1e30f, 1e30f, -1e30f, 1e30f));
  }
  Free(cells);
  Free(grid);
}

// A layer whose grid box needs 300 × 300 cells, more than a grid holds, comes from the layer
// stream without cells; the frame's gather over it tests no cell. Without its empty range the
// gather walks 65,536 columns of 65,536 rows, so it runs in a child with a bound.
TEST_F(InstanceGridTest, AGatherOverALayerWhoseBoxPassesTheCellLimitTestsNoCell) {
  tools::InstanceLayerStream s;
  s.version = 2;
  s.value = 1e6f;  // a view radius that reaches every cell
  s.grid.box[3] = s.grid.box[4] = 300 * kCellEdge;
  SetStream(tools::WriteInstanceLayer(s), tools::InstanceLayerIds(s));
  const uint32_t layer = Zeroed(sizeof(InstanceLayer));
  orvix::test::LogCapture log;
  ASSERT_TRUE(InstanceLayerReadV2(layer));
  EXPECT_EQ(log.Count("more than a grid holds"), 1u);
  const uint32_t grid = At<InstanceLayer>(layer).grid;
  ASSERT_NE(grid, 0u);
  EXPECT_EQ(G(grid).cells.count, 0u);
  ExpectEmpty(Range(grid, -1e6f, 1e6f, -1e6f, 1e6f));

  // The viewer stands in the middle of the layer's object, whose box holds the grid's.
  const uint32_t object = Zeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(object).flags = render::RenderObjectFlags::kPositionOnly;
  At<render::RenderObject>(object).transform = Zeroed(12);
  const uint32_t bounds = Zeroed(sizeof(math::Aabb));
  At<math::Aabb>(bounds).max = {300 * kCellEdge, 300 * kCellEdge, 1};
  At<render::RenderObject>(object).bounds = bounds;
  const uint32_t manager = Zeroed(sizeof(render::CellDrawManager));
  const uint32_t sources = Zeroed(sizeof(render::CellSourceEntry));
  At<render::CellSourceEntry>(sources) = {object, layer};
  At<render::CellDrawManager>(manager).sources = {sources, 1, 1};
  const uint32_t position = Zeroed(12);
  At<math::Vec3>(position) = {150 * kCellEdge, 150 * kCellEdge, 0};
  const uint32_t direction = Zeroed(12);
  At<math::Vec3>(direction) = {0, 1, 0};
  EXPECT_EXIT(
      {
        alarm(5);
        render::CellGridGather(manager, position, direction);
        std::_Exit(At<render::CellDrawManager>(manager).visible.count == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ManagerListRemoveObject(layer);
}

}  // namespace
}  // namespace tarn::test
