// The registry of records the game makes and scripts name by address (game objects, material
// sets), kept with the heap's index of handed-out blocks (heap_block_index.cpp): a block is marked
// with its record's kind when the record is made; the mark goes with the block when the collector
// moves it and ends when the block is given back, so that a freed record, or a block a script
// filled to look like one, is never taken for a live record of the kind. Marking a payload whose
// block the index does not hold does nothing.
#pragma once

#include <cstdint>

namespace tarn::core {

enum class HeapRecordKind : uint32_t { kGameObject, kMaterialSet };
inline constexpr uint32_t kHeapRecordMarkKinds = 2;

void HeapRecordMark(uint32_t payload, HeapRecordKind kind);
// Whether payload starts a handed-out block marked with kind.
bool HeapRecordMarked(uint32_t payload, HeapRecordKind kind);

}  // namespace tarn::core
