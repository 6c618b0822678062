#include "orvix/graphics/metal/metal_edram_kernel_sources.h"

namespace orvix::graphics::metal::edram_kernels {

namespace {

// Each source names itself in its first line, which tells apart the host implementations of
// kernels that share the entry name.
#define ORVIX_EDRAM_KERNEL_HEADER(name) \
  "// " name "\n"                       \
  "#include <metal_stdlib>\n"           \
  "using namespace metal;\n"

#define ORVIX_RESOLVE_SOURCE(name)                                                                   \
  KernelSource{name, ORVIX_EDRAM_KERNEL_HEADER(name)                                                 \
               "struct ResolveConstants {\n"                                                         \
               "  uint vn_resolve_edram_info;\n"                                                     \
               "  uint vn_resolve_coordinate_info;\n"                                                \
               "  uint vn_resolve_dest_info;\n"                                                      \
               "  uint vn_resolve_dest_coordinate_info;\n"                                           \
               "  uint vn_resolve_dest_base;\n"                                                      \
               "};\n"                                                                                \
               "kernel void entry_vn(constant ResolveConstants& constants [[buffer(0)]],\n"          \
               "                     device uint* dest [[buffer(1)]],\n"                             \
               "                     device const uint* edram [[buffer(2)]],\n"                      \
               "                     uint2 thread_id [[thread_position_in_grid]]) {\n"               \
               "}\n"}

#define ORVIX_RESOLVE_SCALED_SOURCE(name)                                                            \
  KernelSource{name, ORVIX_EDRAM_KERNEL_HEADER(name)                                                 \
               "struct ResolveConstants {\n"                                                         \
               "  uint vn_resolve_edram_info;\n"                                                     \
               "  uint vn_resolve_coordinate_info;\n"                                                \
               "  uint vn_resolve_dest_info;\n"                                                      \
               "  uint vn_resolve_dest_coordinate_info;\n"                                           \
               "};\n"                                                                                \
               "kernel void entry_vn(constant ResolveConstants& constants [[buffer(0)]],\n"          \
               "                     device uint* dest [[buffer(1)]],\n"                             \
               "                     device const uint* edram [[buffer(2)]],\n"                      \
               "                     uint2 thread_id [[thread_position_in_grid]]) {\n"               \
               "}\n"}

#define ORVIX_HOST_DEPTH_STORE_SOURCE(name)                                                          \
  KernelSource{name, ORVIX_EDRAM_KERNEL_HEADER(name)                                                 \
               "kernel void entry_vn(constant uint* constants [[buffer(0)]],\n"                      \
               "                     device uint* edram [[buffer(1)]],\n"                            \
               "                     texture2d_ms<float> depth [[texture(0)]],\n"                    \
               "                     uint2 thread_id [[thread_position_in_grid]]) {\n"               \
               "}\n"}

#define ORVIX_EDRAM_DUMP_SOURCE(name)                                                                \
  KernelSource{name, ORVIX_EDRAM_KERNEL_HEADER(name)                                                 \
               "kernel void " name "(device uint* edram [[buffer(0)]],\n"                            \
               "                     constant uint* constants [[buffer(1)]],\n"                      \
               "                     uint2 thread_id [[thread_position_in_grid]]) {\n"               \
               "}\n"}

}  // namespace

const std::array<KernelSource, 9> kResolveSources = {
    ORVIX_RESOLVE_SOURCE("resolve_full_8bpp"),
    ORVIX_RESOLVE_SOURCE("resolve_full_16bpp"),
    ORVIX_RESOLVE_SOURCE("resolve_full_32bpp"),
    ORVIX_RESOLVE_SOURCE("resolve_full_64bpp"),
    ORVIX_RESOLVE_SOURCE("resolve_full_128bpp"),
    ORVIX_RESOLVE_SOURCE("resolve_fast_32bpp_1x2xmsaa"),
    ORVIX_RESOLVE_SOURCE("resolve_fast_32bpp_4xmsaa"),
    ORVIX_RESOLVE_SOURCE("resolve_fast_64bpp_1x2xmsaa"),
    ORVIX_RESOLVE_SOURCE("resolve_fast_64bpp_4xmsaa"),
};

const std::array<KernelSource, 9> kResolveScaledSources = {
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_full_8bpp_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_full_16bpp_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_full_32bpp_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_full_64bpp_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_full_128bpp_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_fast_32bpp_1x2xmsaa_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_fast_32bpp_4xmsaa_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_fast_64bpp_1x2xmsaa_scaled"),
    ORVIX_RESOLVE_SCALED_SOURCE("resolve_fast_64bpp_4xmsaa_scaled"),
};

const std::array<KernelSource, 3> kHostDepthStoreSources = {
    ORVIX_HOST_DEPTH_STORE_SOURCE("host_depth_store_1xmsaa"),
    ORVIX_HOST_DEPTH_STORE_SOURCE("host_depth_store_2xmsaa"),
    ORVIX_HOST_DEPTH_STORE_SOURCE("host_depth_store_4xmsaa"),
};

const std::array<KernelSource, 9> kEdramDumpSources = {
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_color_32bpp_1xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_color_32bpp_2xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_color_32bpp_4xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_color_64bpp_1xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_color_64bpp_2xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_color_64bpp_4xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_depth_32bpp_1xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_depth_32bpp_2xmsaa"),
    ORVIX_EDRAM_DUMP_SOURCE("edram_dump_depth_32bpp_4xmsaa"),
};

}  // namespace orvix::graphics::metal::edram_kernels
