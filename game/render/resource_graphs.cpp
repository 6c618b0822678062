#include "game/render/resource_graphs.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/resources/registered_resource.h"

namespace tarn::render {
namespace {

ResourceLayer& Layer(uint32_t layer) { return core::GuestRef<ResourceLayer>(layer); }

}  // namespace

// The view renderer's graphs are built with its passes; until then the layers stay empty.
void ResourceGraphBuildA(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildA", layer); }
void ResourceGraphBuildB(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildB", layer); }
void ResourceGraphBuildC(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildC", layer); }
void ResourceGraphBuildD(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildD", layer); }

void ResourceLayerRelease(uint32_t layer) {
  core::LeastFormCallRecord("ResourceLayerRelease", layer);
  ResourceLayer& l = Layer(layer);
  // The objects themselves belong to the graph's own teardown, which comes with the view renderer.
  if (const uint32_t objects = l.objects; objects != 0) core::HeapFreeLocked(objects);
  Layer(layer).objects = 0u;
  Layer(layer).object_count = 0u;
  if (const uint32_t block = Layer(layer).block; block != 0) core::HeapFreeLocked(block);
  Layer(layer).block = 0u;
}

void GcMarkResourceSubRecord(uint32_t layer) {
  core::GcRelocateField(Layer(layer).owner);
  const uint32_t objects = core::GcRelocateField(Layer(layer).objects);
  if (objects >= core::kGcPlainNumberLimit && core::GcVisitObject(objects)) {
    const uint32_t count = Layer(layer).object_count;
    const uint32_t capacity =
        (core::GuestRef<core::HeapBlock>(core::BlockOfPayload(objects)).size() - core::kHeapPayloadOffset) / 4;
    for (uint32_t i = 0; i < count && i < capacity; ++i) {
      const uint32_t object = core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(objects + 4 * i));
      if (object >= core::kGcPlainNumberLimit) core::GcVisitObject(object);
    }
  }
  const uint32_t block = core::GcRelocateField(Layer(layer).block);
  if (block >= core::kGcPlainNumberLimit) core::GcVisitObject(block);
}

}  // namespace tarn::render
