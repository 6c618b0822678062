#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_library.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kStreams = 16;

uint32_t DeclarationBytes(uint32_t count) {
  return uint32_t(offsetof(GpuVertexDeclaration, elements)) + count * uint32_t(sizeof(GpuVertexElement));
}

// The number of elements before the end marker, or -1 for a list that is not one.
int64_t CountElements(const memory::Memory& memory, uint32_t elements) {
  for (uint32_t i = 0; i <= kGpuMaxDeclarationElements; ++i) {
    const uint64_t at = uint64_t(elements) + i * sizeof(GpuVertexElement);
    if (elements == 0 || at + sizeof(GpuVertexElement) > 0x100000000ull ||
        !memory.IsAccessible(uint32_t(at), sizeof(GpuVertexElement))) {
      return -1;
    }
    const uint16_t stream = memory.At<GpuVertexElement>(uint32_t(at))->stream;
    if (stream == kGpuDeclarationEnd) return i;
    if (stream >= kStreams) return -1;
  }
  return -1;
}

}  // namespace

GpuVertexDeclaration* LiveDeclaration(ConsoleState* state, uint32_t declaration) {
  if (!state || state->runtime_heap().BlockSize(declaration) < DeclarationBytes(0)) return nullptr;
  GpuVertexDeclaration* d = state->memory().At<GpuVertexDeclaration>(declaration);
  if (d->type != kGpuVertexDeclarationType || d->ref_count == 0u) return nullptr;
  return d;
}

uint32_t GpuCreateVertexDeclaration(uint32_t elements) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  const int64_t count = CountElements(state->memory(), elements);
  if (count < 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateVertexDeclaration: no element list at {:#010x}", elements);
    return 0;
  }
  const uint32_t declaration = state->runtime_heap().Allocate(DeclarationBytes(uint32_t(count)));
  if (declaration == 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateVertexDeclaration: no room for {} elements", count);
    return 0;
  }
  GpuVertexDeclaration& d = *state->memory().At<GpuVertexDeclaration>(declaration);
  d.ref_count = 1;
  d.type = kGpuVertexDeclarationType;
  d.element_count = uint32_t(count);
  std::memcpy(d.elements, state->memory().TranslateVirtual(elements), size_t(count) * sizeof(GpuVertexElement));
  return declaration;
}

uint32_t GpuVertexDeclarationRelease(uint32_t declaration) {
  ConsoleState* state = ConsoleState::Get();
  GpuVertexDeclaration* d = LiveDeclaration(state, declaration);
  if (!d) {
    ORVIX_LOG_WARN(LogCategory(), "GpuVertexDeclarationRelease: {:#010x} is not a declaration", declaration);
    return 0;
  }
  const uint32_t left = d->ref_count - 1;
  d->ref_count = left;
  if (left != 0) return left;
  d->type = 0;
  state->runtime_heap().Free(declaration);
  return 0;
}

}  // namespace orvix::console
