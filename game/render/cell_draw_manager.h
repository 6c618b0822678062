// The cell draw manager: every frame the objects that carry a cell grid register with it, and it
// draws the built cells near the viewer. Nine cell slots hold the geometry of at most nine cells;
// a visible cell without geometry is queued, and at most one queued cell a frame gets a slot and is
// built. This header holds the records and the slot scheduling; cell_grid_draw.h the frame's draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A cell's and a slot's build state.
struct CellState {
  static constexpr uint8_t kFree = 0;  // a cell: not built
  static constexpr uint8_t kBuilding = 1;
  static constexpr uint8_t kReady = 2;
};

// What the card builder leaves in a grid cell for the item drawing; all zero while the cell has
// no slot. Cleared as a whole when the cell loses its slot.
struct CellDrawItem {
  orvix::be<uint32_t> render_object;  // the engine object last drawn with this cell
  orvix::be<uint32_t> material;       // the record whose byte +2 is the item's pass count
  orvix::be<uint32_t> buffer_a;       // the vertex buffer: non-zero once built
  orvix::be<uint32_t> slot_word;      // the index buffer, or the slot's third word
  orvix::be<uint32_t> buffer_b;       // the second vertex stream, or 0
  orvix::be<float> centre[3];         // with radius: the item's four vertex constants
  orvix::be<float> radius;
  orvix::be<uint16_t> vertex_count;
  orvix::be<uint16_t> primitive_count;
  uint8_t slot_index;   // the slot holding the geometry
  uint8_t build_state;  // CellState
  uint8_t parameter;    // render state 100 in the first pass
  uint8_t unused;
};
static_assert(offsetof(CellDrawItem, buffer_a) == 8 && offsetof(CellDrawItem, slot_word) == 12);
static_assert(offsetof(CellDrawItem, buffer_b) == 16 && offsetof(CellDrawItem, centre) == 20);
static_assert(offsetof(CellDrawItem, vertex_count) == 36 && offsetof(CellDrawItem, slot_index) == 40);
static_assert(offsetof(CellDrawItem, build_state) == 41 && offsetof(CellDrawItem, parameter) == 42);
static_assert(sizeof(CellDrawItem) == 44);

struct CellSlot {
  orvix::be<uint32_t> buffer_a;    // GpuBufferRecord holder, counted; never 0
  orvix::be<uint32_t> buffer_b;    // GpuBufferRecord or 0
  orvix::be<uint32_t> third_word;  // GpuBufferRecord or 0
  orvix::be<uint32_t> source;      // the grid source record (InstanceLayer) of the cell it holds
  orvix::be<uint16_t> cell_index;  // in that source's grid
  uint8_t state;                   // CellState
  uint8_t age;                     // kCellSlotDrawnAge when drawn, counted down once a frame
  orvix::be<uint16_t> distance;    // of its cell at its last first-pass draw
  uint8_t reserved[2];
};
static_assert(offsetof(CellSlot, source) == 12 && offsetof(CellSlot, cell_index) == 16);
static_assert(offsetof(CellSlot, state) == 18 && offsetof(CellSlot, age) == 19);
static_assert(offsetof(CellSlot, distance) == 20 && sizeof(CellSlot) == 24);

struct CellSourceEntry {
  orvix::be<uint32_t> object;  // RenderObject
  orvix::be<uint32_t> source;  // InstanceLayer
};
static_assert(sizeof(CellSourceEntry) == 8);

struct CellVisibleEntry {
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> source;
  orvix::be<float> distance_squared;
  orvix::be<uint16_t> cell_index;  // row × columns + column
  uint8_t reserved[2];
};
static_assert(offsetof(CellVisibleEntry, distance_squared) == 8 && offsetof(CellVisibleEntry, cell_index) == 12);
static_assert(sizeof(CellVisibleEntry) == 16);

// A queued cell; also the build block's layout.
struct CellPendingEntry {
  orvix::be<uint32_t> source;
  orvix::be<uint16_t> cell_index;
  orvix::be<uint16_t> distance;  // the low 16 bits of the truncated squared distance
  uint8_t slot_index;            // kNoCellSlot until a slot is chosen
  uint8_t reserved[3];
};
static_assert(offsetof(CellPendingEntry, distance) == 6 && offsetof(CellPendingEntry, slot_index) == 8);
static_assert(sizeof(CellPendingEntry) == 12);

struct CellDrawManager {
  core::ShortArray sources;  // CellSourceEntry: objects register once a frame
  core::ShortArray visible;  // CellVisibleEntry
  core::ShortArray pending;  // CellPendingEntry
  CellPendingEntry build;    // the cell being built; source 0 when none
  core::ShortArray slots;    // CellSlot, always kCellSlotCount
};
static_assert(offsetof(CellDrawManager, visible) == 8 && offsetof(CellDrawManager, pending) == 16);
static_assert(offsetof(CellDrawManager, build) == 24 && offsetof(CellDrawManager, slots) == 36);
static_assert(sizeof(CellDrawManager) == 44);

inline constexpr uint32_t kCellSlotCount = 9;
inline constexpr uint8_t kNoCellSlot = 0xFF;
inline constexpr uint8_t kCellSlotDrawnAge = 255;
// The bytes of a slot's first buffer: the most card vertices a cell's item can count (16 bits),
// in the 24-byte layout that needs most room.
inline constexpr uint32_t kCellSlotCardBytes = 0xFFFF / 4 * 4 * 24;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_cell_draw_manager;  // CellDrawManager, or 0

// The draw item of cell index of the source's grid, 0 (logged) when the source has no grid or the
// grid no such cell.
uint32_t CellDrawItemOf(uint32_t source, uint16_t index);
// The slot of index, 0 (logged) for an index past the nine or a manager without its slot array.
uint32_t CellSlotAt(uint32_t manager, uint32_t index);

// The slot to give the first queued cell: a free slot, else the ready slot of least age, else the
// ready slot farthest away when the nearest queued cell is nearer; -1 when none may be given.
// Sorts the queue by distance (not when it finds no candidate).
int32_t CellSlotChoose(uint32_t manager);
// Commits the build of the last frame, starts the one chosen for the first queued cell, empties
// the queue and ages the slots. Works on g_cell_draw_manager; nothing when there is none.
void CellSlotUpdate();
// The manager with nine slots, each with a counted first buffer of kCellSlotCardBytes (a slot whose
// buffer the device has no room for keeps an empty holder, logged); stored in g_cell_draw_manager.
// 0 when the heap has no room (nothing kept).
uint32_t CellDrawManagerCreate();
// Drops the slots' buffers and frees the four lists; the manager record itself stays.
void CellDrawManagerFree(uint32_t manager);

// Collector steps: the manager's lists and slots, one slot, and a word holding a class-definition
// object (a grid source; a game object's class factory, from GcMarkChildren).
void GcRelocateCellDrawManager(uint32_t manager);
void GcRelocateCellSlot(uint32_t slot);
void GcRelocateDefinitionRef(uint32_t address);

}  // namespace tarn::render
