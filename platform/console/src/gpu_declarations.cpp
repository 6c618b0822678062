/*
 * Builds and reference-counts vertex declarations, guest heap records that list a vertex's
 * elements. One route copies a list the caller has in guest memory; the other derives the list
 * from a flexible vertex format and binds the result to a device at once. Both start the count at
 * one and write the type tag that LiveDeclaration checks before a handle is used. Release goes
 * through that check too and frees the block when the count reaches zero.
 */
#include <cstring>
#include <vector>

#include "console_log.h"
#include "console_state.h"
#include "gpu_library.h"
#include "orvix/console/graphics.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kStreams = 16;

// Sized from the offset of the elements plus those really present, so a block is only as long as
// its own list; a count of 0 gives the bare header.
uint32_t DeclarationBytes(uint32_t count) {
  return uint32_t(offsetof(GpuVertexDeclaration, elements)) + count * uint32_t(sizeof(GpuVertexElement));
}

// The number of elements before the end marker, or -1 for a list that is not one.
int64_t CountElements(const memory::Memory& memory, uint32_t elements) {
  // The bound is inclusive: a list of the full kGpuMaxDeclarationElements still needs one more
  // pass to find its end marker.
  for (uint32_t i = 0; i <= kGpuMaxDeclarationElements; ++i) {
    const uint64_t at = uint64_t(elements) + i * sizeof(GpuVertexElement);
    // The address is kept in 64 bits, so a list running past the 4 GiB guest space is refused here
    // instead of wrapping to low addresses.
    if (elements == 0 || at + sizeof(GpuVertexElement) > 0x100000000ull ||
        !GuestRangeOk(memory, uint32_t(at), sizeof(GpuVertexElement))) {
      return -1;
    }
    const uint16_t stream = memory.At<GpuVertexElement>(uint32_t(at))->stream;
    // Tested before the stream limit, so the marker ends the list whatever its value. A marker in
    // first place gives 0, a valid empty list.
    if (stream == kGpuDeclarationEnd) return i;
    if (stream >= kStreams) return -1;
  }
  return -1;
}

// Flexible vertex format bits and the element types they stand for.
constexpr uint32_t kFvfPosition = 0x002;       // float3
constexpr uint32_t kFvfPositionW = 0x004;      // float4, transformed
constexpr uint32_t kFvfPositionMask = 0x00E;
constexpr uint32_t kFvfNormal = 0x010;         // float3
constexpr uint32_t kFvfDiffuse = 0x040;        // colour
constexpr uint32_t kFvfSpecular = 0x080;       // colour
constexpr uint32_t kFvfTexCountShift = 8;      // float2 coordinate sets, 0 to 8
constexpr uint32_t kFvfTexCountMask = 0xF00;
constexpr uint32_t kFvfMaxTexSets = 8;
constexpr uint32_t kFvfKnown = kFvfPositionMask | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTexCountMask;
constexpr uint32_t kTypeFloat2 = 0x002C23A5, kTypeFloat3 = 0x002A23B9, kTypeFloat4 = 0x001A23A6;
constexpr uint32_t kTypeColour = 0x00182886;
constexpr uint8_t kUsagePosition = 0, kUsageNormal = 3, kUsageTexCoord = 5, kUsageColour = 10;

// One element before its offset is known; bytes serves only to advance the running offset in
// GpuSetFvf.
struct FvfElement {
  uint32_t type;
  uint8_t usage, index;
  uint16_t bytes;
};

// The elements of fvf in their stream order; empty for a format this library does not take.
std::vector<FvfElement> FvfElements(uint32_t fvf) {
  const uint32_t position = fvf & kFvfPositionMask;
  const uint32_t sets = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  // Exactly one of the two position forms must be present. The set count is a four-bit field, so 9
  // to 15 can be encoded and must be refused.
  if ((fvf & ~kFvfKnown) != 0 || (position != kFvfPosition && position != kFvfPositionW) || sets > kFvfMaxTexSets) {
    return {};
  }
  std::vector<FvfElement> out;
  out.push_back(position == kFvfPosition ? FvfElement{kTypeFloat3, kUsagePosition, 0, 12}
                                         : FvfElement{kTypeFloat4, kUsagePosition, 0, 16});
  if ((fvf & kFvfNormal) != 0) out.push_back({kTypeFloat3, kUsageNormal, 0, 12});
  if ((fvf & kFvfDiffuse) != 0) out.push_back({kTypeColour, kUsageColour, 0, 4});
  // Shares its usage with the diffuse colour; index 1 tells them apart.
  if ((fvf & kFvfSpecular) != 0) out.push_back({kTypeColour, kUsageColour, 1, 4});
  for (uint32_t i = 0; i < sets; ++i) out.push_back({kTypeFloat2, kUsageTexCoord, uint8_t(i), 8});
  return out;
}

}  // namespace

GpuVertexDeclaration* LiveDeclaration(ConsoleState* state, uint32_t declaration) {
  // The block must hold at least a header before its type and count are read.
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

uint32_t GpuSetFvf(uint32_t device, uint32_t fvf) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  const std::vector<FvfElement> elements = FvfElements(fvf);
  // An accepted format has at least its position, so an empty list can only mean refusal.
  if (elements.empty()) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetFvf: format {:#x} is not one of the library's", fvf);
    return kGpuInvalidCall;
  }
  const uint32_t declaration = state->runtime_heap().Allocate(DeclarationBytes(uint32_t(elements.size())));
  if (declaration == 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetFvf: no room for the declaration of {:#x}", fvf);
    return kGpuInvalidCall;
  }
  GpuVertexDeclaration& d = *state->memory().At<GpuVertexDeclaration>(declaration);
  d.ref_count = 1;
  d.type = kGpuVertexDeclarationType;
  d.element_count = uint32_t(elements.size());
  uint16_t offset = 0;
  // Offsets are the running sum of the sizes: 0x142 (float3 position, diffuse, one coordinate set)
  // gives 0, 12 and 16.
  for (size_t i = 0; i < elements.size(); ++i) {
    GpuVertexElement& e = d.elements[i];
    e = {};
    e.stream = 0;
    e.offset = offset;
    e.type = elements[i].type;
    e.usage = elements[i].usage;
    e.usage_index = elements[i].index;
    offset = uint16_t(offset + elements[i].bytes);
  }
  // Bound, the device holds the only reference: the next bind frees it.
  const uint32_t bound = GpuBindStateObject(device, declaration);
  // Binding raised the count from 1 to 2, and this drops the creator's share. If the bind was
  // refused, the count goes from 1 to 0 and the block is freed here.
  GpuVertexDeclarationRelease(declaration);
  return bound;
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
  // Cleared before the block goes back, so the freed header no longer carries the tag of a live
  // declaration.
  d->type = 0;
  state->runtime_heap().Free(declaration);
  return 0;
}

}  // namespace orvix::console
