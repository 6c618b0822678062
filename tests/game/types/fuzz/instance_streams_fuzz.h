// One input of the instance stream readers' fuzz target, also run by the tests: the first byte
// chooses the reader (a grid, a layer of version 1 or 2, a vertex stream set), the rest is the load
// stream, after one id (none). Reads, releases what was read, and reports false when the game heap
// did not get every byte back, the cursor left the block, or the cell range of a grid read over
// everything names a cell the grid does not have. Needs guest memory with the heap, the object
// directory and the device lock set up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/gpu_buffer.h"
#include "game/types/cell_grid.h"
#include "game/types/instance_layer.h"
#include "game/types/vertex_stream_set.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

enum class InstanceStreamReader : uint8_t { kGrid, kLayerV1, kLayerV2, kStreamSet, kCount };

inline bool ReadInstanceStream(const uint8_t* data, size_t size) {
  using core::GuestRef;
  constexpr uint32_t kNoId = 0xFFFFFFFF;
  const auto used = [](uint32_t summary) {
    core::HeapSummary(summary);
    return uint32_t(GuestRef<core::HeapSummaryRecord>(summary).used_bytes);
  };
  const auto free_locked = [](uint32_t block) {
    core::HeapLockScope lock;
    core::HeapFree(block);
  };
  if (size < 1) return true;
  const auto reader = InstanceStreamReader(data[0] % uint8_t(InstanceStreamReader::kCount));
  const uint32_t bytes = uint32_t(size - 1);
  const uint32_t block = core::NewLocked(4 + bytes + 1);
  const uint32_t summary = core::NewLocked(sizeof(core::HeapSummaryRecord));
  const uint32_t range = core::NewLocked(sizeof(types::CellRange));
  if (block == 0 || summary == 0 || range == 0) return true;
  // A range is empty (each first past its last) or ends at a cell of the grid.
  bool ranges_inside = true;
  const auto check_range = [&](uint32_t grid) {
    if (grid == 0) return;
    types::InstanceGridCellRange(grid, -1e30f, 1e30f, -1e30f, 1e30f, range);
    const types::CellRange& r = GuestRef<types::CellRange>(range);
    const types::InstanceGrid& g = GuestRef<types::InstanceGrid>(grid);
    if (r.first_column > r.last_column || r.first_row > r.last_row) return;
    ranges_inside = ranges_inside && r.last_column < g.columns &&
                    uint32_t(r.last_row) * g.columns + r.last_column < g.cells.count;
  };
  GuestRef<orvix::be<uint32_t>>(block) = kNoId;
  for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(block + 4 + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  tarn::test::DirectoryBlockOpen(d, block, block + 4, bytes);

  const uint32_t before = used(summary);
  switch (reader) {
    case InstanceStreamReader::kGrid: {
      const uint32_t grid = types::InstanceGridCreate(0);
      if (grid == 0) break;
      types::InstanceGridRead(grid);
      check_range(grid);
      types::CellGridReleaseItems(grid);
      const uint32_t cells = GuestRef<types::InstanceGrid>(grid).cells.data;
      if (cells != 0) free_locked(cells);
      free_locked(grid);
      break;
    }
    case InstanceStreamReader::kLayerV1:
    case InstanceStreamReader::kLayerV2: {
      const uint32_t layer = core::NewLocked(sizeof(types::InstanceLayer));
      if (layer == 0) break;
      orvix::console::GuestMemset(layer, 0, sizeof(types::InstanceLayer));
      if (reader == InstanceStreamReader::kLayerV1) {
        types::InstanceLayerReadV1(layer);
      } else {
        types::InstanceLayerReadV2(layer);
      }
      check_range(GuestRef<types::InstanceLayer>(layer).grid);
      types::ManagerListRemoveObject(layer);
      free_locked(layer);
      break;
    }
    case InstanceStreamReader::kStreamSet: {
      const uint32_t set = types::VertexStreamSetRead();
      if (set == 0) break;
      const uint32_t record = GuestRef<types::VertexStreamSet>(set).buffer;
      if (record != 0) {
        render::GpuBufferRelease(record);
        free_locked(record);
      }
      free_locked(set);
      break;
    }
    case InstanceStreamReader::kCount:
      break;
  }
  const bool balanced = used(summary) == before;
  const core::IdRegistry& after = GuestRef<core::IdRegistry>(*core::g_object_directory);
  const bool inside = after.block_cursor >= after.payload_start && after.block_cursor <= after.payload_start + bytes;
  free_locked(range);
  free_locked(summary);
  free_locked(block);
  return balanced && inside && ranges_inside;
}

}  // namespace tarn::test
