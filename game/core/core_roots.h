// The collector's walk over the roots and records of the core services, and the relocation
// routines of the shared containers that the world code and the render core call. Every routine
// runs only inside the root walk of a collection and follows the visit rule of heap_collector.h;
// a root below 8192 skips its whole step.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

// The world lists: {data, capacity, word, count, growth factor}. An element word with bit 0 set
// is a tagged value, never a pointer.
struct GrowVector {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> word;
  orvix::be<uint32_t> count;
  orvix::be<float> growth;
};
static_assert(sizeof(GrowVector) == 20);

inline constexpr uint32_t kGrowVectorTagBit = 1;

// The two core root routines: HeapRelocateRootsHook calls the first before, and the second after,
// its own world-controller root. The object directory is relocated before the input manager: a
// last release inside the collection (a vibration effect's resource) asks the directory to forget
// its object.
void GcRelocateRegistryRoots();
void GcRelocateServiceRoots();

void GcRelocateResourceRegistry();
void GcRelocateAcquireRequests(uint32_t registry);
void GcRelocateDeferredCalls(uint32_t registry);
void GcRelocateBulkList(uint32_t registry);
void GcMarkObjectRegistry(uint32_t directory);
void GcRelocateIdHashIndex(uint32_t index, uint8_t clear);
void GcMarkLocationTable();
void GcMarkLocale();
void GcMarkKeyTableRoot();
void GcRelocateObstacleNodes(uint32_t nodes);

void GcRelocateGrowVector8(uint32_t vector);
void GcRelocateGrowVector4(uint32_t vector);
// The chain of MovieCommands from command, each visited once; the caller relocated the head.
void GcMarkLockedList(uint32_t command);
// The shape manager (ShapeManager) once: its containers' data, the draw entries' textures
// (marked as render blocks), the nodes' objects (visited as render objects) and the items' first
// words; the caller relocated the manager's root.
void GcMarkChainManager(uint32_t manager);

}  // namespace tarn::core
