// The render-target cache's embedded kernels: the EDRAM dump kernels (host render targets into the
// EDRAM buffer in the guest's packed formats), the EDRAM load shader (the reverse, drawn into a host
// colour target), the resolve kernels (EDRAM into a guest texture) and the host-depth-store kernels
// (host depth into the EDRAM buffer). Each text is carried for the device to compile; on this
// machine the C++ implementation registered under the same entry name runs instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/pipeline/render_target/cache.h"
#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/util/draw_resolve.h"
#include "orvix/metal/spirv_library.h"

namespace orvix::graphics::metal {

// --- EDRAM dumps

using EdramDumpConstants = MetalRenderTargetCache::EdramDumpConstants;
using EdramLoadConstants = MetalRenderTargetCache::EdramLoadConstants;
using EdramDumpKind = MetalRenderTargetCache::EdramDumpKind;

// Codes of EdramDumpConstants::format.
enum EdramDumpFormat : uint32_t {
  kEdramDumpRgba8 = 0,
  kEdramDumpRgb10A2Unorm = 1,
  kEdramDumpRgb10A2Float = 2,
  kEdramDumpRg16Snorm = 3,
  kEdramDumpRg16Float = 4,
  kEdramDumpR32Float = 5,
  kEdramDumpRgba16Snorm = 6,
  kEdramDumpRgba16Float = 7,
  kEdramDumpRgba16Unorm = 8,
  kEdramDumpRg32Float = 9,
  kEdramDumpDepthD24S8 = 16,  // 16 + the depth format
  kEdramDumpDepthD24FS8 = 17,
};

inline constexpr uint32_t kEdramDumpFlagHasStencil = 1u << 0;
inline constexpr uint32_t kEdramDumpFlagRoundFloatDepth = 1u << 1;
inline constexpr uint32_t kEdramDumpFlagGamma = 1u << 2;  // linear colour to be gamma-encoded

inline constexpr uint32_t kEdramDumpEdramBuffer = 0;
inline constexpr uint32_t kEdramDumpConstantsBuffer = 1;
inline constexpr uint32_t kEdramDumpSourceTexture = 0;
inline constexpr uint32_t kEdramDumpStencilTexture = 1;
// Threads per threadgroup: one per EDRAM sample.
inline constexpr uint32_t kEdramDumpGroupWidth = 40;
inline constexpr uint32_t kEdramDumpGroupHeight = 16;

// "edram_dump_<color_32bpp|color_64bpp|depth_32bpp>_<1|2|4>xmsaa"; the kernel has the same name.
std::string GetEdramDumpKernelName(EdramDumpKind kind, xenos::MsaaSamples msaa);
const std::string& GetEdramDumpKernelSource(EdramDumpKind kind, xenos::MsaaSamples msaa);
// The dumps as device compute modules (edram_dump.comp): the EDRAM and the constants at set 0,
// bindings 0 and 1, the source texture, its samples as layers, at binding 2, and for depth the
// stencil texture's samples as layers at binding 3.
const orvix::metal::SpirvSource* GetEdramDumpKernelSpirv(EdramDumpKind kind, xenos::MsaaSamples msaa);

// Packs the constants of a dispatch at first_tile; the fast-division inverses follow the sizes.
EdramDumpConstants MakeEdramDumpConstants(uint32_t first_tile, RenderTargetCache::RenderTargetKey key,
                                          uint32_t dest_pitch_tiles, uint32_t scale_x, uint32_t scale_y,
                                          uint32_t format, uint32_t flags);

// --- EDRAM load

// EdramLoadConstants at this fragment buffer; its pitch_tiles counts 32-bit tiles, as a
// render-target key does.
inline constexpr uint32_t kEdramLoadConstantsBuffer = 0;
inline constexpr uint32_t kEdramLoadEdramBuffer = 1;
inline constexpr char kEdramLoadVertexFunction[] = "edram_load_vs";
inline constexpr char kEdramLoadFragmentFunction[] = "edram_load_ps";

// The load source with its MSAA switch line in front: with MSAA each draw fills one sample.
std::string GetEdramLoadSource(bool msaa);

// --- Resolves and host depth stores

inline constexpr char kEdramKernelEntryName[] = "entry_vn";
inline constexpr uint32_t kResolveConstantsBuffer = 0;
inline constexpr uint32_t kResolveDestBuffer = 1;
inline constexpr uint32_t kResolveEdramBuffer = 2;
inline constexpr uint32_t kResolveDestWindowBuffer = 3;
// The scaled kernels take the constants without the destination base.
inline constexpr size_t kResolveConstantsBytes = 20;
inline constexpr size_t kResolveScaledConstantsBytes = 16;

// The bytes of the destination binding that a resolve may write, [start, start + length): the
// copy's destination extent, so that no guest-chosen layout writes memory it did not announce.
struct ResolveDestWindow {
  uint32_t start;
  uint32_t length;
};
static_assert(sizeof(ResolveDestWindow) == 8);
static_assert(offsetof(ResolveDestWindow, length) == 4);

// "resolve_full_8bpp", ..., "resolve_fast_64bpp_4xmsaa", with "_scaled" for the scaled variant;
// empty for kUnknown. The first line of the source names it: every resolve kernel is entry_vn.
std::string GetResolveKernelName(draw_util::ResolveCopyShaderIndex shader, bool scaled);
const std::string& GetResolveKernelSource(draw_util::ResolveCopyShaderIndex shader, bool scaled);
// The same kernel as a device compute module (resolve.comp): its four buffers at set 0, bindings 0
// to 3, are the kernel's buffer indices 0 to 3. Null for kUnknown.
const orvix::metal::SpirvSource* GetResolveKernelSpirv(draw_util::ResolveCopyShaderIndex shader, bool scaled);
// Pixels of one row that one thread of the kernel covers.
uint32_t GetResolveKernelPixelsPerThread(draw_util::ResolveCopyShaderIndex shader);

union HostDepthStoreRenderTargetConstant {
  uint32_t constant;
  BitField<0, 10> pitch_tiles;
  BitField<10, 3> resolution_scale_x;
  BitField<13, 3> resolution_scale_y;
  BitField<16, 1, bool> msaa_2x_supported;
};
static_assert(sizeof(HostDepthStoreRenderTargetConstant) == 4);

struct HostDepthStoreConstants {
  RenderTargetCache::HostDepthStoreRectangleConstant rectangle;
  HostDepthStoreRenderTargetConstant render_target;
};
static_assert(sizeof(HostDepthStoreConstants) == 8);

inline constexpr uint32_t kHostDepthStoreConstantsBuffer = 0;
inline constexpr uint32_t kHostDepthStoreEdramBuffer = 1;
inline constexpr uint32_t kHostDepthStoreDepthTexture = 0;
inline constexpr uint32_t kHostDepthStoreSamplesPerThread = 8;

// "host_depth_store_<1|2|4>xmsaa"; entry_vn.
std::string GetHostDepthStoreKernelName(xenos::MsaaSamples msaa);
const std::string& GetHostDepthStoreKernelSource(xenos::MsaaSamples msaa);

// Registers the C++ implementation of every kernel above once for the process; called before any
// of them is built (a static library would drop a unit that only registered itself).
void RegisterEdramHostFunctions();

}  // namespace orvix::graphics::metal
