// Any bytes as a material graph's load stream: the first byte is the reader flags, the rest the
// stream, read by every class's own member (class 2 its five values). Reading the graph, walking
// its usage from the root, clearing the marks and releasing it must stay inside the stream and the
// heap's blocks, and end; the heap is as before afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/materials/material_graph.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"

namespace tarn::test {

inline uint32_t HeapUsedBytes(uint32_t summary) {
  core::HeapSummary(summary);
  return core::GuestRef<core::HeapSummaryRecord>(summary).used_bytes;
}

// False when the run broke one of the rules above.
inline bool MaterialGraphInputRun(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return true;
  const uint32_t summary = core::NewLocked(sizeof(core::HeapSummaryRecord));
  if (summary == 0) return true;
  const uint32_t before = HeapUsedBytes(summary);
  bool ok = true;
  const uint32_t n = uint32_t(size - 1);
  const uint32_t block = core::NewLocked(n + 1);
  const uint32_t cursor = core::NewLockedZeroed(4);
  const uint32_t resource = render::RegisteredResourceCreate(0, 0);
  const uint32_t context = core::NewLockedZeroed(sizeof(render::ShaderGenContext));
  if (block != 0 && cursor != 0 && resource != 0 && context != 0) {
    std::memcpy(&core::GuestRef<uint8_t>(block), data + 1, n);
    const uint32_t graph = render::MaterialGraphAddress(resource, 0);
    if (render::MaterialGraphRead(graph, block, n, cursor, data[0]) != 0) {
      if (core::GuestRef<orvix::be<uint32_t>>(cursor) > n) ok = false;
      if (const uint32_t root = core::GuestRef<render::MaterialGraph>(graph).root; root != 0) {
        types::CallSlot(root, types::kSlotClearPending);
        render::MaterialGraphMarkUsage(graph, context, root);
        types::CallSlot(root, types::kSlotClearPending);
        types::CallSlot(root, types::kSlotPropagateComponentUse, context, 0x0Fu);
      }
    }
  }
  if (resource != 0) {
    core::GuestRef<render::RegisteredResource>(resource).ref_count = 1;
    render::RegisteredResourceRelease(resource);
  }
  for (const uint32_t b : {block, cursor, context}) {
    if (b != 0) core::HeapFreeLocked(b);
  }
  if (HeapUsedBytes(summary) != before) ok = false;
  core::HeapFreeLocked(summary);
  return ok;
}

}  // namespace tarn::test
