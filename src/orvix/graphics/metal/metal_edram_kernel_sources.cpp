/*
 * Fills constant tables with the name, the Metal source text and, for resolve and dump kernels,
 * the SPIR-V module of each kernel. The builder functions run once during static initialization
 * and place each entry at the index its users compute. Entries are plain pointers: Keep holds the
 * names, and the texts sit in static storage behind the getters that return them.
 */
#include "orvix/graphics/metal/metal_edram_kernel_sources.h"

#include <memory>
#include <string>
#include <vector>

#include "orvix/graphics/metal/metal_edram_kernels.h"

namespace orvix::graphics::metal::edram_kernels {

namespace {

using Index = draw_util::ResolveCopyShaderIndex;
using Cache = MetalRenderTargetCache;

// MetalRenderTargetCache::ResolvePipeline order.
constexpr std::array<Index, 9> kResolveOrder = {Index::kFull8bpp,          Index::kFull16bpp,
                                                Index::kFull32bpp,         Index::kFull64bpp,
                                                Index::kFull128bpp,        Index::kFast32bpp1x2xMSAA,
                                                Index::kFast32bpp4xMSAA,   Index::kFast64bpp1x2xMSAA,
                                                Index::kFast64bpp4xMSAA};

// The names live as long as the process, beside the texts.
const char* Keep(std::string name) {
  // Each string has its own allocation, so growth of the vector moves only the pointers. Strings
  // stored directly would move too, and a short one keeps its characters inside itself, which
  // would leave earlier c_str() results dangling.
  static std::vector<std::unique_ptr<std::string>> names;
  names.push_back(std::make_unique<std::string>(std::move(name)));
  return names.back()->c_str();
}

std::array<KernelSource, 9> ResolveSources(bool scaled) {
  std::array<KernelSource, 9> sources{};
  for (size_t i = 0; i < kResolveOrder.size(); ++i) {
    sources[i] = {Keep(GetResolveKernelName(kResolveOrder[i], scaled)),
                  GetResolveKernelSource(kResolveOrder[i], scaled).c_str(),
                  GetResolveKernelSpirv(kResolveOrder[i], scaled)};
  }
  return sources;
}

std::array<KernelSource, 3> HostDepthStoreSources() {
  std::array<KernelSource, 3> sources{};
  for (uint32_t m = 0; m < 3; ++m) {
    const auto msaa = xenos::MsaaSamples(m);
    // No module is given here, so spirv keeps its null default.
    sources[m] = {Keep(GetHostDepthStoreKernelName(msaa)), GetHostDepthStoreKernelSource(msaa).c_str()};
  }
  return sources;
}

std::array<KernelSource, 9> EdramDumpSources() {
  std::array<KernelSource, 9> sources{};
  for (uint32_t kind = 0; kind < Cache::kEdramDumpKindCount; ++kind) {
    for (uint32_t m = 0; m < Cache::kMsaaModeCount; ++m) {
      const auto dump_kind = Cache::EdramDumpKind(kind);
      const auto msaa = xenos::MsaaSamples(m);
      // Kinds are the rows and MSAA modes the columns: with three modes, kind 2 at mode 1 lands at
      // 2 * 3 + 1 = 7.
      sources[kind * Cache::kMsaaModeCount + m] = {Keep(GetEdramDumpKernelName(dump_kind, msaa)),
                                                   GetEdramDumpKernelSource(dump_kind, msaa).c_str(),
                                                   GetEdramDumpKernelSpirv(dump_kind, msaa)};
    }
  }
  return sources;
}

}  // namespace

// Filled at run time before main, so static initializers in other source files cannot count on
// finding entries here.
const std::array<KernelSource, 9> kResolveSources = ResolveSources(false);
const std::array<KernelSource, 9> kResolveScaledSources = ResolveSources(true);
const std::array<KernelSource, 3> kHostDepthStoreSources = HostDepthStoreSources();
const std::array<KernelSource, 9> kEdramDumpSources = EdramDumpSources();

}  // namespace orvix::graphics::metal::edram_kernels
