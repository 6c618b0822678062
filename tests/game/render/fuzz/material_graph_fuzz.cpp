// Any bytes as a material graph's load stream: the first byte is the reader flags, the rest the
// stream. Every class reads one word of its own data, inside the stream. Reading the graph, walking
// its usage from the root, clearing the marks and releasing it must stay inside the stream and the
// heap's blocks, and end; the heap is as before afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/materials/material_graph.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/image_data.h"
#include "tests/support/definition_environment.h"

namespace tarn::render {

uint32_t g_fuzz_stream_size = 0;

// A node's own data: one little-endian word, refused when it is 0 or lies past the stream.
uint32_t FuzzNodeReadData(uint32_t, uint32_t data, uint32_t cursor, uint32_t) {
  auto& at = core::GuestRef<orvix::be<uint32_t>>(cursor);
  if (at > g_fuzz_stream_size || g_fuzz_stream_size - at < 4) return 0;
  const uint32_t word = core::GuestLe32(data + at);
  at = at + 4;
  return word != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(FuzzNodeReadData);

}  // namespace tarn::render

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  static test::DefinitionEnvironment environment;
  static const bool patched = [] {
    for (uint32_t id = 0; id < types::kClassCount; ++id) {
      types::g_class_tables->classes[id].slots[types::kSlotReadData] = TARN_GUEST_ADDRESS(FuzzNodeReadData);
    }
    return true;
  }();
  (void)patched;
  if (size < 1 || size > (1u << 16)) return 0;
  const uint32_t summary = core::NewLocked(sizeof(core::HeapSummaryRecord));
  if (summary == 0) return 0;
  core::HeapSummary(summary);
  const uint32_t before = core::GuestRef<core::HeapSummaryRecord>(summary).used_bytes;

  const uint32_t n = uint32_t(size - 1);
  const uint32_t block = core::NewLocked(n + 1);
  const uint32_t cursor = core::NewLockedZeroed(4);
  const uint32_t resource = render::RegisteredResourceCreate(0, 0);
  const uint32_t context = core::NewLockedZeroed(sizeof(render::ShaderGenContext));
  if (block != 0 && cursor != 0 && resource != 0 && context != 0) {
    std::memcpy(&core::GuestRef<uint8_t>(block), data + 1, n);
    render::g_fuzz_stream_size = n;
    const uint32_t graph = render::MaterialGraphAddress(resource, 0);
    if (render::MaterialGraphRead(graph, block, n, cursor, data[0]) != 0) {
      if (core::GuestRef<orvix::be<uint32_t>>(cursor) > n) std::abort();
      if (const uint32_t root = core::GuestRef<render::MaterialGraph>(graph).root; root != 0) {
        types::CallSlot(root, types::kSlotClearPending);
        render::MaterialGraphMarkUsage(graph, context, root);
        types::CallSlot(root, types::kSlotClearPending);
        types::CallSlot(root, types::kSlotPropagateComponentUse, context, 0x0Fu);
      }
    }
    core::GuestRef<render::RegisteredResource>(resource).ref_count = 1;
    render::RegisteredResourceRelease(resource);
  } else if (resource != 0) {
    core::GuestRef<render::RegisteredResource>(resource).ref_count = 1;
    render::RegisteredResourceRelease(resource);
  }
  for (const uint32_t b : {block, cursor, context}) {
    if (b != 0) core::HeapFreeLocked(b);
  }
  core::HeapSummary(summary);
  const uint32_t after = core::GuestRef<core::HeapSummaryRecord>(summary).used_bytes;
  core::HeapFreeLocked(summary);
  if (after != before) std::abort();
  return 0;
}
