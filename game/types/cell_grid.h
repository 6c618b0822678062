// Cell grids: a box in the plane divided into square cells, row by row, each cell with its own box,
// a draw record and an array of 16-byte items. The grid is built over a box, copied, emptied and
// tested here; the layer that owns it (its reading, filling and drawing) builds on these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/load_stream.h"
#include "game/core/short_array.h"
#include "game/render/cell_draw_manager.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

// One item of a cell: an instance placed in it.
struct CellInstance {
  orvix::be<int16_t> position[3];  // quantised x, y, z
  orvix::be<uint16_t> position_scale;
  orvix::be<uint32_t> packed_normal;
  orvix::be<uint16_t> height_factor;
  orvix::be<uint16_t> spare;
};
static_assert(offsetof(CellInstance, packed_normal) == 8 && offsetof(CellInstance, height_factor) == 12);
static_assert(sizeof(CellInstance) == 16);

struct GridCell {
  orvix::be<float> min_x, min_y, min_z;  // both heights are kCellHeight
  orvix::be<float> max_x, max_y, max_z;
  render::CellDrawItem draw;  // filled by the card builder once the cell has a slot
  core::ShortArray items;  // CellInstance
};
static_assert(offsetof(GridCell, draw) == 24 && offsetof(GridCell, items) == 68);
static_assert(sizeof(GridCell) == 76);

struct InstanceGrid {
  orvix::be<float> min_x, min_y, min_z;
  orvix::be<float> max_x, max_y, max_z;
  orvix::be<uint16_t> columns;
  orvix::be<uint16_t> rows;
  core::ShortArray cells;  // GridCell, index = column + row · columns
  orvix::be<uint32_t> reference;  // relocated by the collector
  orvix::be<uint32_t> word40;
  orvix::be<uint32_t> owner;  // the game object; not a counted reference
};
static_assert(offsetof(InstanceGrid, columns) == 24 && offsetof(InstanceGrid, rows) == 26);
static_assert(offsetof(InstanceGrid, cells) == 28 && offsetof(InstanceGrid, reference) == 36);
static_assert(offsetof(InstanceGrid, owner) == 44 && sizeof(InstanceGrid) == 48);

// The image's constants of the grids: a cell's edge and its reciprocal, the height of every cell's
// box (also the zero of the cell test's plane and of the tile counts' extents), and the unit of the
// tile counts.
inline constexpr float kCellEdge = 16.0f;
inline constexpr float kCellInverse = 1.0f / kCellEdge;
inline constexpr float kCellHeight = 0.0f;
inline constexpr float kTileUnit = 1.0f;
// The most cells a grid holds: its cell count is 16 bits.
inline constexpr uint32_t kCellGridCellLimit = 0xFFFF;

// The program's globals that the cell test reads: the vector from a cell's low corner to the
// point it tests, and how far that point is pushed along the plane. Set by the grids' owner.
struct GridOffsetScale {
  orvix::be<float> offset[3];
  orvix::be<float> scale;
};
static_assert(sizeof(GridOffsetScale) == 16);
extern bridge::PlacedGuestGlobal<GridOffsetScale> g_grid_offset_scale;  // GridOffsetScale

// Copies the box (six floats at box, which may be the grid itself) into the grid and lays out its
// cells over it, each with its box and no items. A grid of more cells than kCellGridCellLimit,
// and one whose cell array the heap cannot supply, is left with no cells (logged); the first also
// with no columns and rows.
void InstanceGridBuild(uint32_t grid, uint32_t box);

// Makes room for n items in a cell's item array by the growth rule; the count stays. False when
// the heap cannot supply it (the array is kept) and, refused and logged, for n above 0xFFFF.
bool ShortArrayEnsure128(uint32_t items, uint32_t n);

// A cleared grid of the owner (a game object, not counted) from the game heap; 0 when the heap
// has no room.
uint32_t InstanceGridCreate(uint32_t owner);

// Reads the grid's box from the stream, builds its cells over it and reads each cell's items:
// a 16-bit count, then that many 16-byte items. False when the stream ran out or held a count
// that the rest of it cannot (the cells read so far keep their items). A cell whose items the
// heap cannot supply is skipped in the stream and stays without items (logged).
bool InstanceGridRead(core::LoadStream& stream, uint32_t grid);
// The same from the object directory's load stream, whose cursors it moves past what it read.
bool InstanceGridRead(uint32_t grid);

// The range of cells that the rectangle [x_start, x_end] × [y_start, y_end] touches, as four u16
// at out: first and last column, first and last row. Columns are found on row 0 and rows on
// column 0, among the cells that exist; a bound that is not found stays at the grid's edge
// (0 and columns − 1, 0 and the last row that has a cell). A grid without cells gives the empty
// range {1, 0, 1, 0}: each first lies past its last.
struct CellRange {
  orvix::be<uint16_t> first_column, last_column;
  orvix::be<uint16_t> first_row, last_row;
};
static_assert(sizeof(CellRange) == 8);
void InstanceGridCellRange(uint32_t grid, float x_start, float x_end, float y_start, float y_end, uint32_t out);

// Appends a cell to a grid's cell array, growing it by the growth rule, and returns its address
// (not initialised); 0 when the array is full or cannot grow (logged).
uint32_t CellAppend(uint32_t cells);

// Builds dst (a fresh grid) over src's box and gives each of its cells a copy of the items of the
// same cell of src. A cell whose block the heap cannot supply stays without items (logged).
void CellGridCopy(uint32_t dst, uint32_t src);

// Frees every cell's items, keeping the cells and the box, then reseeds the random generator with 1.
void CellGridReleaseItems(uint32_t grid);

// 1 when the cell (column, row) exists and the point pushed from its centre along the plane lies
// in front of the plane; then the squared distance from the cell's centre to point is stored at
// distance_squared. The cell's index is stored at cell_index for every cell that exists. point is
// three floats, plane four (a, b, c, d).
uint32_t CellGridTestCell(uint32_t grid, uint16_t column, uint16_t row, uint32_t point, uint32_t plane,
                          uint32_t cell_index, uint32_t distance_squared);

// The tile counts of count records of five floats from their fourth and fifth floats' extents:
// kTileUnit over each extent, toward zero, saturating (an extent of 0 gives the largest count).
// The first argument is not used.
void ExtentTileCounts(uint32_t any, uint32_t records, uint32_t count, uint32_t tiles_x, uint32_t tiles_y);

// A vertex of a card's template quad: position, then texture coordinates; the records that the
// tile counts read.
struct QuadVertex {
  orvix::be<float> position[3];
  orvix::be<float> u, v;
};
static_assert(offsetof(QuadVertex, u) == 12 && sizeof(QuadVertex) == 20);
// The tile counts of count records the caller holds.
void ExtentTileCounts(const QuadVertex* records, uint32_t count, int32_t* tiles_x, int32_t* tiles_y);

}  // namespace tarn::types
