/*
 * Divides a box in the plane into square cells kept row by row in guest memory, fills their item
 * arrays from a load stream or another grid, and finds the cells that a rectangle or a plane
 * selects. InstanceGridBuild sets the box, the column and row counts and the cells; the reader and
 * the copy run it first and then fill items cell by cell. The stored cell count, not columns times
 * rows, says which cells exist, since columns and rows stay set when the heap gives no array.
 * ExtentTileCounts stands apart and works on quad vertices.
 */
#include "game/types/cell_grid.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/float_util.h"
#include "game/types/definition_object.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<GridOffsetScale> g_grid_offset_scale{"types.grid_offset_scale"};

namespace {

constexpr uint32_t kItemSize = sizeof(CellInstance);
constexpr uint32_t kCellSize = sizeof(GridCell);
constexpr uint32_t kBoxFloats = 6;

// Cells along one axis: the extent in cells, rounded up, in the low 16 bits.
uint16_t CellsAlong(float low, float high) {
  // A part of a cell counts as a whole one: a box 40 units wide gives 40 / 16 = 2.5, so 3 columns.
  // A flat box gives 0 and ends as a grid without cells.
  const double cells = orvix::console::GuestCeil((high - low) * kCellInverse);
  return uint16_t(math::TruncateToInt64Saturated(float(cells)));
}

uint32_t CellAddress(const InstanceGrid& grid, uint32_t index) { return grid.cells.data + index * kCellSize; }

}  // namespace

void InstanceGridBuild(uint32_t grid, uint32_t box) {
  float corners[kBoxFloats];
  // All six floats are read before any is written, so box may overlap the grid; InstanceGridRead
  // and CellGridCopy pass the grid itself.
  for (uint32_t i = 0; i < kBoxFloats; ++i) corners[i] = GuestRef<be<float>>(box + 4 * i);
  InstanceGrid& g = GuestRef<InstanceGrid>(grid);
  be<float>* const out[kBoxFloats] = {&g.min_x, &g.min_y, &g.min_z, &g.max_x, &g.max_y, &g.max_z};
  for (uint32_t i = 0; i < kBoxFloats; ++i) *out[i] = corners[i];

  uint16_t columns = CellsAlong(g.min_x, g.max_x);
  uint16_t rows = CellsAlong(g.min_y, g.max_y);
  const uint32_t cells = uint32_t(columns) * rows;
  // The product of two 16-bit factors cannot overflow 32 bits. 255 by 257 cells make 65535 and
  // still fit; 256 by 256 make 65536, which would become 0 in the 16-bit count.
  if (cells > kCellGridCellLimit) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceGridBuild: {} by {} cells for grid {:#010x} are more than a grid holds; "
                    "it stays empty", columns, rows, grid);
    columns = rows = 0;
  }
  g.columns = columns;
  g.rows = rows;
  // The array address is overwritten, not freed, so a caller must not pass a grid that still owns
  // cells. Doing it before the early returns leaves both of them with an empty array.
  g.cells = {0, 0, 0};
  const uint16_t count = uint16_t(uint32_t(columns) * rows);
  if (count == 0) return;
  const uint32_t data = core::HeapReallocLocked(0, count * kCellSize);
  if (data == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceGridBuild: no room for the {} cells of grid {:#010x}", count, grid);
    return;
  }
  // The block has room for every cell, but the count starts at 0 and each CellAppend below raises
  // it by one.
  g.cells = {data, count, 0};

  const float left = g.min_x;
  float x0 = left, y0 = g.min_y;
  float x1 = x0 + kCellEdge, y1 = y0 + kCellEdge;
  const uint32_t cells_array = grid + uint32_t(offsetof(InstanceGrid, cells));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = CellAppend(cells_array);
    if (at == 0) return;
    // CellAppend hands out raw memory; the zeroes give the cell an empty item array and a blank
    // draw record.
    orvix::console::GuestMemset(at, 0, kCellSize);
    GridCell& cell = GuestRef<GridCell>(at);
    cell.min_x = x0;
    cell.min_y = y0;
    cell.min_z = kCellHeight;
    cell.max_x = x1;
    cell.max_y = y1;
    cell.max_z = kCellHeight;
    // The last cell of a row sends x back to the left edge and moves y up by one edge. With 3
    // columns that happens after i = 2, so cell 3 starts row 1.
    if ((i + 1) % columns == 0) {
      x0 = left;
      x1 = x0 + kCellEdge;
      y0 += kCellEdge;
      y1 += kCellEdge;
    } else {
      x0 += kCellEdge;
      x1 += kCellEdge;
    }
  }
}

bool ShortArrayEnsure128(uint32_t items, uint32_t n) {
  // Checked before the narrowing below, where 65536 would turn into a request for 0 items.
  if (n > core::kShortArrayCapacityLimit) {
    ORVIX_LOG_ERROR(TypesLog(), "ShortArrayEnsure128: {} items for array {:#010x} are more than it holds", n, items);
    return false;
  }
  return core::ShortArrayGrow(items, uint16_t(n), kItemSize);
}

uint32_t InstanceGridCreate(uint32_t owner) {
  uint32_t grid;
  {
    core::HeapLockScope lock;
    grid = core::HeapNew(sizeof(InstanceGrid));
  }
  if (grid == 0) return 0;
  orvix::console::GuestMemset(grid, 0, sizeof(InstanceGrid));
  GuestRef<InstanceGrid>(grid).owner = owner;
  return grid;
}

namespace {

// Reads a cell's count and items into its (empty) item array.
void CellItemsRead(core::LoadStream& stream, uint32_t grid, uint32_t index) {
  const uint16_t n = stream.U16();
  const uint32_t items = CellAddress(GuestRef<InstanceGrid>(grid), index) + uint32_t(offsetof(GridCell, items));
  core::ShortArray& a = GuestRef<core::ShortArray>(items);
  a = {0, 0, 0};
  // Holds is asked before the heap, so a count larger than the rest of the stream allocates
  // nothing and leaves the cell empty.
  if (n == 0 || !stream.Holds(n, kItemSize, "cell items")) return;
  const uint32_t data = core::HeapReallocLocked(0, n * kItemSize);
  if (data == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceGridRead: no room for the {} items of cell {} of grid {:#010x}", n, index,
                    grid);
    // The items must still be passed over, or the next cell would take item bytes for its count: 3
    // items are 48 bytes.
    stream.Skip(n * kItemSize);
    return;
  }
  a = {data, n, 0};
  for (uint32_t k = 0; k < n; ++k) {
    if (!ShortArrayEnsure128(items, uint32_t(GuestRef<core::ShortArray>(items).count) + 1)) return;
    // Taken again after the call above, because growing may move the item block.
    core::ShortArray& grown = GuestRef<core::ShortArray>(items);
    CellInstance& item = GuestRef<CellInstance>(grown.data + grown.count * kItemSize);
    grown.count = uint16_t(grown.count + 1);
    for (auto& p : item.position) p = int16_t(stream.U16());
    item.position_scale = stream.U16();
    item.packed_normal = stream.U32();
    item.height_factor = stream.U16();
    item.spare = stream.U16();
  }
}

}  // namespace

bool InstanceGridRead(core::LoadStream& stream, uint32_t grid) {
  InstanceGrid& g = GuestRef<InstanceGrid>(grid);
  be<float>* const box[kBoxFloats] = {&g.min_x, &g.min_y, &g.min_z, &g.max_x, &g.max_y, &g.max_z};
  for (be<float>* f : box) *f = stream.F32();
  // A box cut short must not be laid out as cells.
  if (!stream.ok()) return false;
  // The box lies at the start of InstanceGrid, so the grid's address also serves as the box's
  // address.
  InstanceGridBuild(grid, grid);
  const uint32_t cells = GuestRef<InstanceGrid>(grid).cells.count;
  for (uint32_t i = 0; i < cells && stream.ok(); ++i) CellItemsRead(stream, grid, i);
  return stream.ok();
}

bool InstanceGridRead(uint32_t grid) {
  core::LoadStream stream = core::LoadStream::Open();
  const bool ok = InstanceGridRead(stream, grid);
  stream.Commit();
  return ok;
}

void InstanceGridCellRange(uint32_t grid, float x_start, float x_end, float y_start, float y_end, uint32_t out) {
  const InstanceGrid& g = GuestRef<InstanceGrid>(grid);
  const uint16_t columns = g.columns, rows = g.rows;
  const uint32_t cells = g.cells.count;
  // A grid without cells (a box past the cell limit, flat, or one whose array the heap could not
  // supply) covers nothing: its edge would otherwise be column and row 0xFFFF.
  if (columns == 0 || rows == 0 || cells == 0) {
    GuestRef<CellRange>(out) = CellRange{1, 0, 1, 0};
    return;
  }
  // Rows past the last cell that exists hold nothing to test.
  const uint16_t last_row = uint16_t(std::min<uint32_t>(rows - 1u, (cells - 1u) / columns));
  CellRange range{0, uint16_t(columns - 1), 0, last_row};
  // One axis: the cells at step, 2 × step, ... along it (those that exist) bound the range.
  const auto scan = [&](uint16_t along, uint32_t step, float start, float end, be<uint16_t>& first,
                        be<uint16_t>& last, bool use_x) {
    bool first_open = true, last_open = true;
    // Example with columns starting at 0, 16 and 32 and a rectangle from 20 to 40: the low edge 32
    // is the first one past 20, so first becomes 1; no low edge reaches 40, so last keeps its
    // starting value 2.
    for (uint32_t i = 1; i < along && (first_open || last_open); ++i) {
      const uint32_t index = i * step;
      if (index >= cells) break;
      const GridCell& cell = GuestRef<GridCell>(CellAddress(g, index));
      const float low = use_x ? float(cell.min_x) : float(cell.min_y);
      if (first_open && low > start) {
        first = uint16_t(i - 1);
        first_open = false;
      }
      // The end test accepts equality and the start test does not: a rectangle ending at 16 stops
      // in column 0, while one starting at 16 begins in column 1.
      if (last_open && low >= end) {
        last = uint16_t(i - 1);
        last_open = false;
      }
    }
  };
  scan(columns, 1, x_start, x_end, range.first_column, range.last_column, true);
  scan(rows, columns, y_start, y_end, range.first_row, range.last_row, false);
  GuestRef<CellRange>(out) = range;
}

uint32_t CellAppend(uint32_t cells) {
  const uint16_t count = GuestRef<core::ShortArray>(cells).count;
  if (count == core::kShortArrayCapacityLimit) {
    ORVIX_LOG_ERROR(TypesLog(), "CellAppend: cell array {:#010x} is full", cells);
    return 0;
  }
  if (!core::ShortArrayGrow(cells, uint16_t(count + 1), kCellSize)) {
    ORVIX_LOG_ERROR(TypesLog(), "CellAppend: cell array {:#010x} cannot grow past {} cells", cells, count);
    return 0;
  }
  core::ShortArray& a = GuestRef<core::ShortArray>(cells);
  a.count = uint16_t(count + 1);
  return a.data + count * kCellSize;
}

void CellGridCopy(uint32_t dst, uint32_t src) {
  // Copied as 32-bit words, so the bit patterns of the floats arrive unchanged. Owner, reference
  // and the cells' draw records are not copied.
  for (uint32_t i = 0; i < kBoxFloats; ++i) GuestRef<be<uint32_t>>(dst + 4 * i) = GuestRef<be<uint32_t>>(src + 4 * i);
  InstanceGridBuild(dst, dst);
  // A source without cells of its own (its array could not be had) has no items to give.
  const uint32_t cells = std::min<uint32_t>(GuestRef<InstanceGrid>(dst).cells.count, GuestRef<InstanceGrid>(src).cells.count);
  for (uint32_t i = 0; i < cells; ++i) {
    const core::ShortArray& from = GuestRef<GridCell>(CellAddress(GuestRef<InstanceGrid>(src), i)).items;
    const uint32_t items = CellAddress(GuestRef<InstanceGrid>(dst), i) + uint32_t(offsetof(GridCell, items));
    core::ShortArray& to = GuestRef<core::ShortArray>(items);
    to = {0, 0, 0};
    const uint16_t n = from.data != 0u ? uint16_t(from.count) : uint16_t(0);
    if (n == 0) continue;
    const uint32_t data = core::HeapReallocLocked(0, n * kItemSize);
    if (data == 0) {
      ORVIX_LOG_ERROR(TypesLog(), "CellGridCopy: no room for the {} items of cell {} of grid {:#010x}", n, i, dst);
      continue;
    }
    to.data = data;
    // The count is raised only after the capacity is set and ShortArrayEnsure128 has run; the copy
    // then reads the data address afresh.
    to.capacity = n;
    ShortArrayEnsure128(items, n);
    to.count = n;
    orvix::console::GuestMemcpy(to.data, from.data, n * kItemSize);
  }
}

void CellGridReleaseItems(uint32_t grid) {
  const InstanceGrid& g = GuestRef<InstanceGrid>(grid);
  const uint32_t count = g.cells.count;
  for (uint32_t i = 0; i < count; ++i) {
    core::ShortArray& items = GuestRef<GridCell>(CellAddress(g, i)).items;
    if (items.data == 0u) continue;
    {
      core::HeapLockScope lock;
      core::HeapFree(items.data);
    }
    // Cleared after the free, so a second release skips this cell and does not free the block
    // twice.
    items = {0, 0, 0};
  }
  orvix::console::GuestSrand(1);
}

uint32_t CellGridTestCell(uint32_t grid, uint16_t column, uint16_t row, uint32_t point, uint32_t plane,
                          uint32_t cell_index, uint32_t distance_squared) {
  const InstanceGrid& g = GuestRef<InstanceGrid>(grid);
  const uint16_t columns = g.columns;
  // Without the column test, column 3 of a 3-column grid would yield index 3, which is column 0 of
  // the next row.
  if (column >= columns || row >= g.rows) return 0;
  const uint16_t index = uint16_t(column + row * columns);
  // A grid whose cells could not be had keeps its columns and rows: only the count says which exist.
  if (index >= g.cells.count) return 0;
  // Stored before the plane test, so the caller gets the index even when the result is 0.
  GuestRef<be<uint16_t>>(cell_index) = index;

  const GridCell& cell = GuestRef<GridCell>(CellAddress(g, index));
  const GridOffsetScale& globals = *g_grid_offset_scale;
  const float cx = cell.min_x + globals.offset[0];
  const float cy = cell.min_y + globals.offset[1];
  const float cz = cell.min_z + globals.offset[2];
  const be<float>* const p = &GuestRef<be<float>>(plane);
  const float a = p[0], b = p[1], c = p[2], d = p[3];
  const float s = globals.scale;
  // The height term is multiplied by zero, so the push along the plane's normal is horizontal
  // only.
  const float qx = cx + s * a, qy = cy + s * b, qz = cz + s * kCellHeight;
  // With plane (1, 0, 0, 10), centre x 8 and scale 4, the point moves to 12 and passes by 2; with
  // scale 1 it reaches 9 and fails. The negated comparison also rejects a NaN.
  if (!(a * qx + b * qy + c * qz - d > kCellHeight)) return 0;

  const be<float>* const at = &GuestRef<be<float>>(point);
  const float dx = cx - at[0], dy = cy - at[1], dz = cz - at[2];
  GuestRef<be<float>>(distance_squared) = dx * dx + dy * dy + dz * dz;
  return 1;
}

void ExtentTileCounts(uint32_t, uint32_t records, uint32_t count, uint32_t tiles_x, uint32_t tiles_y) {
  const uint64_t bytes = uint64_t(count) * sizeof(QuadVertex);
  // Done in 64 bits so neither side wraps: records at 0xFFFFFFF0 have 16 bytes left, too few for
  // one 20-byte vertex. Both outputs then stay unwritten.
  if (bytes > (uint64_t{1} << 32) - records) {
    ORVIX_LOG_ERROR(TypesLog(), "ExtentTileCounts: {} records from {:#010x} leave guest memory", count, records);
    return;
  }
  int32_t x = 0, y = 0;
  ExtentTileCounts(count != 0 ? &GuestRef<QuadVertex>(records) : nullptr, count, &x, &y);
  GuestRef<be<int32_t>>(tiles_x) = x;
  GuestRef<be<int32_t>>(tiles_y) = y;
}

void ExtentTileCounts(const QuadVertex* records, uint32_t count, int32_t* tiles_x, int32_t* tiles_y) {
  // The extents start inverted, so coordinates between 0 and 1 pull them in: u from 0.25 to 0.75
  // gives 1 / 0.5 = 2 tiles. With no records the extent is 0 - 1 and both counts are -1.
  float min_u = kTileUnit, min_v = kTileUnit, max_u = kCellHeight, max_v = kCellHeight;
  for (uint32_t i = 0; i < count; ++i) {
    const float u = records[i].u, v = records[i].v;
    if (u < min_u) min_u = u;
    if (u > max_u) max_u = u;
    if (v < min_v) min_v = v;
    if (v > max_v) max_v = v;
  }
  *tiles_x = math::TruncateToInt32Saturated(kTileUnit / (max_u - min_u));
  *tiles_y = math::TruncateToInt32Saturated(kTileUnit / (max_v - min_v));
}

}  // namespace tarn::types
