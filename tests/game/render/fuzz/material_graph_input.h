// Any bytes as a material graph's load stream: the first byte is the reader flags (also the draw
// state's flag byte and, shifted, the second state word of the generation), the rest the stream,
// read by every class's own member (class 2 its five values). Reading the graph, walking its usage
// from the root, generating its shader set and releasing it must stay inside the stream and the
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
#include "game/render/shadergen/shader_source.h"
#include "game/render/shadergen/variant_builders.h"
#include "game/types/class_call.h"

namespace tarn::test {

inline constexpr size_t kMaterialGraphInputLimit = size_t(4) << 20;

inline uint32_t HeapUsedBytes(uint32_t summary) {
  core::HeapSummary(summary);
  return core::GuestRef<core::HeapSummaryRecord>(summary).used_bytes;
}

// The graph's shader set for a draw state and second state word taken from flags; what
// MaterialShaderSetGenerate answered, 0 without room.
inline uint8_t GenerateShaderSet(uint32_t graph, uint8_t flags) {
  uint8_t result = 0;
  const uint32_t set = core::NewLocked(sizeof(render::ShaderSourceSet));
  const uint32_t state = core::NewLockedZeroed(sizeof(render::DrawStateRecord));
  const uint32_t second = core::NewLockedZeroed(4);
  const uint32_t streams = core::NewLockedZeroed(3 * 4);
  if (set != 0 && state != 0 && second != 0 && streams != 0) {
    render::DrawStateRecord& s = core::GuestRef<render::DrawStateRecord>(state);
    s.flag_word = uint32_t(flags) << 3;
    s.flag_byte = uint8_t(flags & 0xE0);
    core::GuestRef<orvix::be<uint32_t>>(second) = uint32_t(flags);
    core::GuestRef<orvix::be<uint32_t>>(streams) = 2u;
    core::GuestRef<orvix::be<uint32_t>>(streams + 4) = render::kStreamKindNormal;
    core::GuestRef<orvix::be<uint32_t>>(streams + 8) = render::kStreamKindColour;
    result = render::MaterialShaderSetGenerate(graph, set, streams, state, second);
  }
  for (const uint32_t b : {set, state, second, streams}) {
    if (b != 0) core::HeapFreeLocked(b);
  }
  return result;
}

// False when the run broke one of the rules above.
inline bool MaterialGraphInputRun(const uint8_t* data, size_t size) {
  // Room for a chain of 100,000 nodes, far past the reader's depth bound.
  if (size < 1 || size > kMaterialGraphInputLimit) return true;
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
        GenerateShaderSet(graph, data[0]);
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
