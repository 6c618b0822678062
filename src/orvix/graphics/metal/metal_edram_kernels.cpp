/*
 * Composes the Metal source text of the EDRAM kernels and registers a host function for each of
 * them and for the load fragment function. The kernel texts for all variants are composed on the
 * first request and kept in function-local statics, so the returned references stay valid. The
 * same name functions feed both the texts and the registrations, which keeps the two matched when
 * a name changes.
 */
#include "orvix/graphics/metal/metal_edram_kernels.h"

#include <array>
#include <memory>
#include <vector>

#include "orvix/graphics/metal/edram_kernels/edram_kernels_host.h"
#include "orvix/graphics/metal/edram_kernels/edram_kernels_msl.h"

namespace orvix::graphics::metal {
namespace {

using Index = draw_util::ResolveCopyShaderIndex;

// The values also serve as array indices in the source getters, so they have to stay within 0 to
// 2.
constexpr std::array<xenos::MsaaSamples, 3> kMsaaModes = {xenos::MsaaSamples::k1X, xenos::MsaaSamples::k2X,
                                                         xenos::MsaaSamples::k4X};
constexpr std::array<EdramDumpKind, 3> kDumpKinds = {MetalRenderTargetCache::kEdramDumpColor32bpp, MetalRenderTargetCache::kEdramDumpColor64bpp,
                                                    MetalRenderTargetCache::kEdramDumpDepth32bpp};
// Takes kUnknown as the number of kernels, which holds as long as it directly follows the last
// real one in the enumeration.
constexpr uint32_t kResolveKernelCount = uint32_t(Index::kUnknown);

const char* MsaaSuffix(xenos::MsaaSamples msaa) {
  switch (msaa) {
    case xenos::MsaaSamples::k2X: return "2xmsaa";
    case xenos::MsaaSamples::k4X: return "4xmsaa";
    default: return "1xmsaa";
  }
}

const char* ResolveBaseName(Index shader) {
  switch (shader) {
    case Index::kFast32bpp1x2xMSAA: return "resolve_fast_32bpp_1x2xmsaa";
    case Index::kFast32bpp4xMSAA: return "resolve_fast_32bpp_4xmsaa";
    case Index::kFast64bpp1x2xMSAA: return "resolve_fast_64bpp_1x2xmsaa";
    case Index::kFast64bpp4xMSAA: return "resolve_fast_64bpp_4xmsaa";
    case Index::kFull8bpp: return "resolve_full_8bpp";
    case Index::kFull16bpp: return "resolve_full_16bpp";
    case Index::kFull32bpp: return "resolve_full_32bpp";
    case Index::kFull64bpp: return "resolve_full_64bpp";
    case Index::kFull128bpp: return "resolve_full_128bpp";
    default: return nullptr;
  }
}

// Base-2 logarithm of the bytes per destination pixel: 32bpp is 4 bytes and gives 2, 128bpp is 16
// bytes and gives 4. The 64bpp kernels, fast and full, take the default of 3 for 8 bytes.
uint32_t ResolveDestBytesLog2(Index shader) {
  switch (shader) {
    case Index::kFull8bpp: return 0;
    case Index::kFull16bpp: return 1;
    case Index::kFast32bpp1x2xMSAA:
    case Index::kFast32bpp4xMSAA:
    case Index::kFull32bpp: return 2;
    case Index::kFull128bpp: return 4;
    default: return 3;
  }
}

// Relies on the enumeration listing the fast kernels first and ending them with kFast64bpp4xMSAA;
// a fast kernel added after that one would be treated as full.
bool IsFastResolve(Index shader) { return uint32_t(shader) <= uint32_t(Index::kFast64bpp4xMSAA); }

}  // namespace

// Depth at 4x gives "edram_dump_depth_32bpp_4xmsaa". The name is also the kernel's entry point, so
// the text and the host registration must both take it from here.
std::string GetEdramDumpKernelName(EdramDumpKind kind, xenos::MsaaSamples msaa) {
  const char* kind_name = kind == MetalRenderTargetCache::kEdramDumpDepth32bpp        ? "depth_32bpp"
                          : kind == MetalRenderTargetCache::kEdramDumpColor64bpp ? "color_64bpp"
                                                               : "color_32bpp";
  return std::string("edram_dump_") + kind_name + "_" + MsaaSuffix(msaa);
}

const std::string& GetEdramDumpKernelSource(EdramDumpKind kind, xenos::MsaaSamples msaa) {
  // The lambda runs once, on the first call, and C++ makes concurrent first callers wait for it.
  // Later calls only index the finished table.
  static const auto sources = [] {
    std::array<std::array<std::string, 3>, 3> texts;
    for (EdramDumpKind k : kDumpKinds) {
      for (xenos::MsaaSamples m : kMsaaModes) {
        texts[uint32_t(k)][uint32_t(m)] = ComposeEdramDumpMsl(GetEdramDumpKernelName(k, m), k, m);
      }
    }
    return texts;
  }();
  static const std::string kNone;
  // Values outside the table get a reference to an empty static string, so the caller never holds
  // a reference to a temporary.
  if (uint32_t(kind) >= 3 || uint32_t(msaa) >= 3) return kNone;
  return sources[uint32_t(kind)][uint32_t(msaa)];
}

EdramDumpConstants MakeEdramDumpConstants(uint32_t first_tile, RenderTargetCache::RenderTargetKey key,
                                          uint32_t dest_pitch_tiles, uint32_t scale_x, uint32_t scale_y,
                                          uint32_t format, uint32_t flags) {
  // A zero size or pitch gives 0 instead of a division by zero.
  auto inverse = [](uint32_t v) { return v ? 1.0f / float(v) : 0.0f; };
  EdramDumpConstants c{};
  c.dispatch_first_tile = first_tile;
  c.source_base_tiles = key.base_tiles;
  c.dest_pitch_tiles = dest_pitch_tiles;
  c.source_pitch_tiles = key.GetPitchTiles();
  c.resolution_scale[0] = scale_x;
  c.resolution_scale[1] = scale_y;
  // Tile sizes include the resolution scale, and the inverses below are taken from the scaled
  // sizes: doubling scale_x doubles tile_size_x and halves its inverse.
  c.tile_size_x = (key.Is64bpp() ? edram::kTileWidthSamples64bpp : edram::kTileWidthSamples32bpp) * scale_x;
  c.tile_size_y = edram::kTileHeightSamples * scale_y;
  c.tile_size_inv_x = inverse(c.tile_size_x);
  c.tile_size_inv_y = inverse(c.tile_size_y);
  c.source_pitch_tiles_inv = inverse(c.source_pitch_tiles);
  c.format = format;
  c.flags = flags;
  return c;
}

// Only the shared body is cached; the switch is put in front on each call. It has to be the first
// line and match the registration below character for character, because that line tells the two
// variants apart.
std::string GetEdramLoadSource(bool msaa) {
  static const std::string source = ComposeEdramLoadMsl();
  return std::string("#define VN_EDRAM_LOAD_MSAA ") + (msaa ? "1" : "0") + "\n" + source;
}

// The full 32bpp kernel gives "resolve_full_32bpp", or "resolve_full_32bpp_scaled" when scaled. An
// index without a base name gives an empty string.
std::string GetResolveKernelName(draw_util::ResolveCopyShaderIndex shader, bool scaled) {
  const char* base = ResolveBaseName(shader);
  if (!base) return {};
  return std::string(base) + (scaled ? "_scaled" : "");
}

const std::string& GetResolveKernelSource(draw_util::ResolveCopyShaderIndex shader, bool scaled) {
  static const auto sources = [] {
    std::array<std::array<std::string, 2>, kResolveKernelCount> texts;
    for (uint32_t i = 0; i < kResolveKernelCount; ++i) {
      for (bool s : {false, true}) {
        const Index index = Index(i);
        // The flag doubles as the second index, with false at 0 for the unscaled text and true at
        // 1 for the scaled one.
        texts[i][s] = ComposeResolveMsl(GetResolveKernelName(index, s), ResolveDestBytesLog2(index),
                                        GetResolveKernelPixelsPerThread(index), IsFastResolve(index), s);
      }
    }
    return texts;
  }();
  static const std::string kNone;
  if (uint32_t(shader) >= kResolveKernelCount) return kNone;
  return sources[uint32_t(shader)][scaled];
}

std::string GetHostDepthStoreKernelName(xenos::MsaaSamples msaa) {
  return std::string("host_depth_store_") + MsaaSuffix(msaa);
}

const std::string& GetHostDepthStoreKernelSource(xenos::MsaaSamples msaa) {
  static const auto sources = [] {
    std::array<std::string, 3> texts;
    for (xenos::MsaaSamples m : kMsaaModes) texts[uint32_t(m)] = ComposeHostDepthStoreMsl(GetHostDepthStoreKernelName(m), m);
    return texts;
  }();
  static const std::string kNone;
  if (uint32_t(msaa) >= 3) return kNone;
  return sources[uint32_t(msaa)];
}

namespace {

using orvix::metal::ComputeFunction;
using orvix::metal::ComputeInvocation;
using orvix::metal::DrawFunction;
using orvix::metal::DrawInvocation;
using orvix::metal::HostFunction;
using orvix::metal::HostFunctionRegistration;

// The resolve and host-depth-store kernels all are entry_vn: the first line of the text tells
// them apart. The dump kernels carry their own names, and the load variants differ by their switch.
struct Registrations {
  // Held through pointers so that a registration keeps its address while the vector grows.
  std::vector<std::unique_ptr<HostFunctionRegistration>> entries;

  void Add(HostFunction function) { entries.push_back(std::make_unique<HostFunctionRegistration>(std::move(function))); }

  Registrations() {
    for (EdramDumpKind kind : kDumpKinds) {
      for (xenos::MsaaSamples msaa : kMsaaModes) {
        Add({GetEdramDumpKernelName(kind, msaa), "",
             ComputeFunction([kind, msaa](const ComputeInvocation& run) { RunEdramDumpKernel(kind, msaa, run); })});
      }
    }
    for (bool msaa : {false, true}) {
      Add({kEdramLoadFragmentFunction, std::string("#define VN_EDRAM_LOAD_MSAA ") + (msaa ? "1" : "0") + "\n",
           DrawFunction([msaa](const DrawInvocation& draw) { DrawEdramLoad(msaa, draw); })});
    }
    for (uint32_t i = 0; i < kResolveKernelCount; ++i) {
      for (bool scaled : {false, true}) {
        const Index index = Index(i);
        // The line break closes the name: without it, the text for "resolve_full_32bpp" would also
        // be the beginning of the one for "resolve_full_32bpp_scaled".
        Add({kEdramKernelEntryName, "// " + GetResolveKernelName(index, scaled) + "\n",
             ComputeFunction(
                 [index, scaled](const ComputeInvocation& run) { RunResolveKernel(index, scaled, run); })});
      }
    }
    for (xenos::MsaaSamples msaa : kMsaaModes) {
      Add({kEdramKernelEntryName, "// " + GetHostDepthStoreKernelName(msaa) + "\n",
           ComputeFunction([msaa](const ComputeInvocation& run) { RunHostDepthStoreKernel(msaa, run); })});
    }
  }
};

}  // namespace

// The static object registers everything on the first call and is kept until the process exits;
// further calls do nothing.
void RegisterEdramHostFunctions() { static const Registrations registrations; }

}  // namespace orvix::graphics::metal
