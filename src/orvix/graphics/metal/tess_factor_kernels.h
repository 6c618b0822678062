// The tessellation-factor kernels: one thread per patch writes the patch's factor record in the
// half-precision layout the tessellator reads, either from two uniform values or from the guest's
// per-edge factors in memory. The kernels' text is carried for the device to compile; on this
// machine the C++ implementation registered under each kernel's name runs instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvix::graphics::metal {

// The uniform kernels' constants at kTessFactorUniformParamsBuffer.
struct TessFactorParams {
  float edge_factor;
  float inside_factor;
  uint32_t patch_count;
};
static_assert(sizeof(TessFactorParams) == 12);
static_assert(offsetof(TessFactorParams, patch_count) == 8);

// The adaptive kernels' constants at kTessFactorAdaptiveParamsBuffer.
struct AdaptiveTessParams {
  uint32_t factor_base_dwords;  // into the shared-memory buffer
  uint32_t patch_count;
  float factor_min;  // the clamping range, the guest's +1 included
  float factor_max;
  uint32_t vertex_index_endian;  // xenos::Endian
};
static_assert(sizeof(AdaptiveTessParams) == 20);
static_assert(offsetof(AdaptiveTessParams, factor_min) == 8);
static_assert(offsetof(AdaptiveTessParams, vertex_index_endian) == 16);

// The order of the processor's tess_factor_pipelines_.
enum class TessFactorKernel : uint32_t {
  kTriangle = 0,
  kQuad = 1,
  kAdaptiveTriangle = 2,
  kAdaptiveQuad = 3,
};
inline constexpr uint32_t kTessFactorKernelCount = 4;

// Buffer indices of the uniform kernels.
inline constexpr uint32_t kTessFactorUniformRecordsBuffer = 0;
inline constexpr uint32_t kTessFactorUniformParamsBuffer = 1;
// Buffer indices of the adaptive kernels.
inline constexpr uint32_t kTessFactorSharedMemoryBuffer = 0;
inline constexpr uint32_t kTessFactorAdaptiveRecordsBuffer = 1;
inline constexpr uint32_t kTessFactorAdaptiveParamsBuffer = 2;

// Bytes of one patch's record: three edge halves and an inside half, or four and two.
inline constexpr uint32_t kTriangleTessFactorRecordBytes = 8;
inline constexpr uint32_t kQuadTessFactorRecordBytes = 12;
// Guest factor words per patch.
inline constexpr uint32_t kTriangleGuestFactorWords = 3;
inline constexpr uint32_t kQuadGuestFactorWords = 4;

// Threads per threadgroup of a factor dispatch, at most.
inline constexpr uint32_t kTessFactorGroupWidth = 64;

// "tess_factor_triangle", "tess_factor_quad", "tess_factor_adaptive_triangle",
// "tess_factor_adaptive_quad": each kernel's function name.
const char* GetTessFactorKernelName(TessFactorKernel kernel);
// The text that holds all four kernels.
const std::string& GetTessFactorKernelSource();

// Makes the stand-in device run the kernels' C++ implementations; once is enough.
void RegisterTessFactorHostFunctions();

}  // namespace orvix::graphics::metal
