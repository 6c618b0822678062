// Cell grids: the layout of their cells, the cell test, copies (also when the heap runs dry), the
// release of their items, appends to a full array and the tile counts of an extent.
#include "game/types/cell_grid.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/core/heap.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using orvix::be;

class CellGridTest : public DefinitionTest {
 protected:
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // A fresh grid built over the box.
  uint32_t Grid(float x0, float y0, float z0, float x1, float y1, float z1) {
    const uint32_t grid = Zeroed(sizeof(InstanceGrid));
    const uint32_t box = Floats({x0, y0, z0, x1, y1, z1});
    InstanceGridBuild(grid, box);
    return grid;
  }
  uint32_t Floats(std::initializer_list<float> values) {
    const uint32_t at = Zeroed(uint32_t(values.size()) * 4);
    uint32_t i = 0;
    for (float v : values) At<be<float>>(at + 4 * i++) = v;
    return at;
  }
  InstanceGrid& G(uint32_t grid) { return At<InstanceGrid>(grid); }
  GridCell& Cell(uint32_t grid, uint32_t i) { return At<GridCell>(G(grid).cells.data + i * sizeof(GridCell)); }
  // Gives cell i of the grid n items whose words are i * 1000 + item * 4 + word.
  void FillItems(uint32_t grid, uint32_t i, uint16_t n) {
    const uint32_t items = G(grid).cells.data + i * sizeof(GridCell) + offsetof(GridCell, items);
    ASSERT_TRUE(ShortArrayEnsure128(items, n));
    core::ShortArray& a = At<core::ShortArray>(items);
    a.count = n;
    for (uint32_t k = 0; k < n * 4u; ++k) At<be<uint32_t>>(a.data + 4 * k) = i * 1000 + k;
  }
  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  uint32_t summary_ = 0;
};

TEST_F(CellGridTest, CellsAreLaidOutRowByRowOverTheBoxWithTheirHeightsAtTheConstant) {
  const uint32_t grid = Grid(100, 200, -50, 100 + 2.5f * kCellEdge, 200 + 2 * kCellEdge, 70);
  ASSERT_EQ(G(grid).columns, 3u);
  ASSERT_EQ(G(grid).rows, 2u);
  ASSERT_EQ(G(grid).cells.count, 6u);
  EXPECT_EQ(G(grid).cells.capacity, 6u);
  EXPECT_EQ(float(G(grid).min_z), -50.0f) << "the grid keeps the box's heights";
  EXPECT_EQ(float(G(grid).max_z), 70.0f);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    const GridCell& c = Cell(grid, i);
    const float x = 100 + float(i % 3) * kCellEdge, y = 200 + float(i / 3) * kCellEdge;
    EXPECT_EQ(float(c.min_x), x);
    EXPECT_EQ(float(c.min_y), y);
    EXPECT_EQ(float(c.max_x), x + kCellEdge);
    EXPECT_EQ(float(c.max_y), y + kCellEdge);
    EXPECT_EQ(float(c.min_z), kCellHeight);
    EXPECT_EQ(float(c.max_z), kCellHeight);
    EXPECT_EQ(c.items.data, 0u);
    EXPECT_EQ(c.items.capacity, 0u);
    EXPECT_EQ(c.items.count, 0u);
    EXPECT_EQ(c.draw.render_object, 0u);
  }
}

TEST_F(CellGridTest, GridsWithoutAreaOrWithTooManyCellsHaveNoCells) {
  struct Case {
    const char* name;
    float width, depth;
    uint16_t columns, rows, cells;
    bool logged;
  } cases[] = {
      {"no width", 0, 3 * kCellEdge, 0, 3, 0, false},
      {"no depth", 2 * kCellEdge, 0, 2, 0, 0, false},
      {"65,535 cells fill a grid", 65535 * kCellEdge, kCellEdge, 65535, 1, 65535, false},
      {"256 by 256 cells", 256 * kCellEdge, 256 * kCellEdge, 0, 0, 0, true},
      {"65,535 by 2 cells", 65535 * kCellEdge, 2 * kCellEdge, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::test::LogCapture log;
    const uint32_t grid = Grid(0, 0, 0, c.width, c.depth, 0);
    EXPECT_EQ(G(grid).columns, c.columns);
    EXPECT_EQ(G(grid).rows, c.rows);
    EXPECT_EQ(G(grid).cells.count, c.cells);
    EXPECT_EQ(G(grid).cells.data != 0u, c.cells != 0);
    EXPECT_EQ(log.Count("more than a grid holds"), c.logged ? 1u : 0u);
    if (c.cells != 0) {
      EXPECT_EQ(float(Cell(grid, c.cells - 1).min_x), float(c.columns - 1) * kCellEdge);
      core::HeapFreeLocked(G(grid).cells.data);
    }
  }
}

TEST_F(CellGridTest, TheCellTestAnswersForCellsThatExistAndWritesOnlyWhatItFound) {
  *g_grid_offset_scale = {{kCellEdge / 2, kCellEdge / 2, 1}, 2};
  const uint32_t grid = Grid(0, 0, 0, 3 * kCellEdge, 2 * kCellEdge, 0);
  // The point pushed from cell 4's centre (24, 24, 1) along (1, 0) by 2 lies at x = 26.
  const uint32_t plane = Floats({1, 0, 0, 25});
  const uint32_t point = Floats({0, 0, 0});
  const uint32_t index = Zeroed(4), distance = Zeroed(4);
  struct Case {
    const char* name;
    uint16_t column, row;
    float d;
    uint32_t result;
    uint16_t index;
    float distance;
  } cases[] = {
      {"column at the column count", 3, 0, 0, 0, 0xAAAA, -7},
      {"row at the row count", 0, 2, 0, 0, 0xAAAA, -7},
      {"in front of the plane", 1, 1, 25, 1, 4, 24 * 24 + 24 * 24 + 1},
      {"on the plane counts as behind", 1, 1, 26, 0, 4, -7},
      {"behind the plane", 0, 1, 25, 0, 3, -7},
      {"a far cell, point at the origin", 2, 1, -100, 1, 5, 40 * 40 + 24 * 24 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<be<float>>(plane + 12) = c.d;
    At<be<uint16_t>>(index) = 0xAAAA;
    At<be<float>>(distance) = -7;
    EXPECT_EQ(CellGridTestCell(grid, c.column, c.row, point, plane, index, distance), c.result);
    EXPECT_EQ(At<be<uint16_t>>(index), c.index);
    EXPECT_EQ(float(At<be<float>>(distance)), c.distance);
  }
}

TEST_F(CellGridTest, AGridWhoseCellsCouldNotBeHadHasNoCellToTest) {
  const uint32_t grid = Zeroed(sizeof(InstanceGrid));
  const uint32_t box = Floats({0, 0, 0, 4 * kCellEdge, 4 * kCellEdge, 0});
  ExhaustHeap();
  orvix::test::LogCapture log;
  InstanceGridBuild(grid, box);
  ReleaseHeap();
  EXPECT_EQ(log.Count("no room for the 16 cells"), 1u);
  EXPECT_EQ(G(grid).columns, 4u);
  EXPECT_EQ(G(grid).cells.data, 0u);
  EXPECT_EQ(G(grid).cells.count, 0u);
  const uint32_t plane = Floats({0, 0, 0, -1}), point = Floats({0, 0, 0});
  const uint32_t index = Zeroed(4), distance = Zeroed(4);
  At<be<uint16_t>>(index) = 0xAAAA;
  EXPECT_EQ(CellGridTestCell(grid, 1, 1, point, plane, index, distance), 0u);
  EXPECT_EQ(At<be<uint16_t>>(index), 0xAAAAu);
}

TEST_F(CellGridTest, ACopyHasTheSourcesItemsInBlocksOfItsOwnAndEmptyCellsStayEmpty) {
  const uint32_t src = Grid(-10, -10, 0, -10 + 3 * kCellEdge, -10 + 2 * kCellEdge, 5);
  FillItems(src, 0, 3);
  FillItems(src, 4, 1);
  const uint32_t dst = Zeroed(sizeof(InstanceGrid));
  CellGridCopy(dst, src);
  ASSERT_EQ(G(dst).cells.count, 6u);
  EXPECT_EQ(float(G(dst).max_z), 5.0f);
  EXPECT_NE(G(dst).cells.data, G(src).cells.data);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    const core::ShortArray& from = Cell(src, i).items;
    const core::ShortArray& to = Cell(dst, i).items;
    EXPECT_EQ(float(Cell(dst, i).min_x), float(Cell(src, i).min_x));
    EXPECT_EQ(to.count, from.count);
    EXPECT_EQ(to.capacity, from.count) << "exactly the items' room";
    if (from.count == 0) {
      EXPECT_EQ(to.data, 0u);
      continue;
    }
    EXPECT_NE(to.data, from.data);
    for (uint32_t k = 0; k < from.count * 4u; ++k) EXPECT_EQ(At<be<uint32_t>>(to.data + 4 * k), i * 1000 + k);
  }
}

TEST_F(CellGridTest, ACopyWhoseItemsFindNoRoomKeepsThoseCellsEmpty) {
  const uint32_t src = Grid(0, 0, 0, 3 * kCellEdge, 2 * kCellEdge, 0);
  FillItems(src, 1, 64);
  FillItems(src, 5, 64);
  const uint32_t dst = Zeroed(sizeof(InstanceGrid));
  // Room for the six cells and nothing more.
  const uint32_t cells_room = core::NewLocked(6 * sizeof(GridCell));
  ExhaustHeap();
  core::HeapFreeLocked(cells_room);
  orvix::test::LogCapture log;
  CellGridCopy(dst, src);
  ReleaseHeap();
  ASSERT_EQ(G(dst).cells.count, 6u);
  EXPECT_EQ(log.Count("no room for the 64 items"), 2u);
  for (uint32_t i = 0; i < 6; ++i) {
    const core::ShortArray& to = Cell(dst, i).items;
    EXPECT_EQ(to.data, 0u) << i;
    EXPECT_EQ(to.capacity, 0u) << i;
    EXPECT_EQ(to.count, 0u) << i;
  }
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(CellGridTest, ReleasingTheItemsFreesEachBlockOnceAndReseedsEveryTime) {
  const uint32_t grid = Grid(0, 0, 0, 2 * kCellEdge, 2 * kCellEdge, 0);
  const uint32_t before = UsedBytes();
  FillItems(grid, 0, 5);
  FillItems(grid, 3, 2);
  orvix::console::GuestSrand(1);
  const int32_t first = orvix::console::GuestRand();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass + 1));
    orvix::console::GuestSrand(77);
    orvix::console::GuestRand();
    CellGridReleaseItems(grid);
    EXPECT_EQ(orvix::console::GuestRand(), first);
    EXPECT_EQ(UsedBytes(), before);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Cell(grid, i).items.data, 0u);
      EXPECT_EQ(Cell(grid, i).items.count, 0u);
    }
    EXPECT_EQ(G(grid).cells.count, 4u) << "the cells stay";
  }
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(CellGridTest, AppendsGrowTheCellArrayUntilItIsFull) {
  const uint32_t cells = Zeroed(sizeof(core::ShortArray));
  core::ShortArray& a = At<core::ShortArray>(cells);
  const uint16_t capacities[] = {1, 2, 4, 4, 8};
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t cell = CellAppend(cells);
    EXPECT_EQ(cell, a.data + i * sizeof(GridCell));
    EXPECT_EQ(a.count, i + 1);
    EXPECT_EQ(a.capacity, capacities[i]);
  }
  core::HeapFreeLocked(a.data);
  a = {0x10000, 0xFFFF, 0xFFFF};
  orvix::test::LogCapture log;
  EXPECT_EQ(CellAppend(cells), 0u);
  EXPECT_EQ(a.count, 0xFFFFu);
  EXPECT_EQ(log.Count("is full"), 1u);
}

TEST_F(CellGridTest, TileCountsAreTheUnitOverEachExtentSaturatingWhereTheExtentIsZero) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> uv;
    int32_t x, y;
  } cases[] = {
      {"no records: the unit over the constants' difference", {}, -1, -1},
      {"halves and quarters", {{0.25f, 0.5f}, {0.75f, 0.0f}}, 2, 2},
      {"one record: no extent", {{0.5f, 0.5f}}, kMax, kMax},
      {"past the start extent", {{4.0f, -1.0f}}, 0, 1},
      {"a zero extent", {{0.5f, 0.5f}, {0.5f, 0.25f}}, kMax, 4},
      {"not a number changes nothing", {{nan, nan}, {0.25f, 0.75f}, {0.75f, 0.25f}}, 2, 2},
  };
  const uint32_t out = Zeroed(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t records = Zeroed(uint32_t(c.uv.size()) * 20 + 4);
    for (uint32_t i = 0; i < c.uv.size(); ++i) {
      for (uint32_t k = 0; k < 3; ++k) At<be<float>>(records + 20 * i + 4 * k) = 1000;  // not measured
      At<be<float>>(records + 20 * i + 12) = c.uv[i].first;
      At<be<float>>(records + 20 * i + 16) = c.uv[i].second;
    }
    ExtentTileCounts(0, records, uint32_t(c.uv.size()), out, out + 4);
    EXPECT_EQ(At<be<int32_t>>(out), c.x);
    EXPECT_EQ(At<be<int32_t>>(out + 4), c.y);
  }
}

}  // namespace
}  // namespace tarn::test
