/*
 * Produces per-patch tessellation factor records in two parallel forms: kernel text for a Metal
 * compiler, and C++ functions registered under the same kernel names. A registered function reads
 * its constants and buffers from the invocation's bindings, walks the patches in order, computes
 * the factors as floats, narrows them to halves and stores one packed record per patch. The two
 * forms share no code, so a change to the clamping, edge order or record layout in one has to be
 * made in the other as well.
 */
#include "orvix/graphics/metal/tess_factor_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "orvix/graphics/metal/shader_numbers.h"
#include "orvix/metal/host_functions.h"

namespace orvix::graphics::metal {

namespace {

// Indexed by the value of TessFactorKernel, so the order must follow the enum, and each string
// must equal a kernel function's name in kSource.
constexpr const char* kKernelNames[kTessFactorKernelCount] = {
    "tess_factor_triangle",
    "tess_factor_quad",
    "tess_factor_adaptive_triangle",
    "tess_factor_adaptive_quad",
};

// The clamp takes the low end last, so that a range whose low end is above its high end gives the
// low end.
constexpr const char kSource[] = R"MSL(#include <metal_stdlib>
using namespace metal;

struct TessFactorParams {
  float edge_factor;
  float inside_factor;
  uint patch_count;
};

struct AdaptiveTessParams {
  uint factor_base_dwords;
  uint patch_count;
  float factor_min;
  float factor_max;
  uint vertex_index_endian;
};

struct TriangleFactors {
  half edge[3];
  half inside;
};

struct QuadFactors {
  half edge[4];
  half inside[2];
};

static uint vn_swap_8in16(uint v) { return ((v & 0x00FF00FFu) << 8) | ((v & 0xFF00FF00u) >> 8); }
static uint vn_swap_16in32(uint v) { return (v << 16) | (v >> 16); }

static float vn_guest_factor(device const uint* shared_memory, constant AdaptiveTessParams& params, uint word) {
  uint v = shared_memory[params.factor_base_dwords + word];
  switch (params.vertex_index_endian) {
    case 1u: v = vn_swap_8in16(v); break;
    case 2u: v = vn_swap_16in32(vn_swap_8in16(v)); break;
    case 3u: v = vn_swap_16in32(v); break;
    default: break;
  }
  return fmax(fmin(as_type<float>(v) + 1.0f, params.factor_max), params.factor_min);
}

kernel void tess_factor_triangle(device TriangleFactors* factors [[buffer(0)]],
                                 constant TessFactorParams& params [[buffer(1)]],
                                 uint patch [[thread_position_in_grid]]) {
  if (patch >= params.patch_count) return;
  const half edge = half(params.edge_factor);
  factors[patch].edge[0] = edge;
  factors[patch].edge[1] = edge;
  factors[patch].edge[2] = edge;
  factors[patch].inside = half(params.inside_factor);
}

kernel void tess_factor_quad(device QuadFactors* factors [[buffer(0)]],
                             constant TessFactorParams& params [[buffer(1)]],
                             uint patch [[thread_position_in_grid]]) {
  if (patch >= params.patch_count) return;
  const half edge = half(params.edge_factor);
  const half inside = half(params.inside_factor);
  for (uint i = 0; i < 4; ++i) factors[patch].edge[i] = edge;
  factors[patch].inside[0] = inside;
  factors[patch].inside[1] = inside;
}

kernel void tess_factor_adaptive_triangle(device const uint* shared_memory [[buffer(0)]],
                                          device TriangleFactors* factors [[buffer(1)]],
                                          constant AdaptiveTessParams& params [[buffer(2)]],
                                          uint patch [[thread_position_in_grid]]) {
  if (patch >= params.patch_count) return;
  // g0: vertex 0 to 1, g1: 1 to 2, g2: 2 to 0.
  const float g0 = vn_guest_factor(shared_memory, params, 3u * patch);
  const float g1 = vn_guest_factor(shared_memory, params, 3u * patch + 1u);
  const float g2 = vn_guest_factor(shared_memory, params, 3u * patch + 2u);
  factors[patch].edge[0] = half(g1);
  factors[patch].edge[1] = half(g2);
  factors[patch].edge[2] = half(g0);
  factors[patch].inside = half(min(g0, min(g1, g2)));
}

kernel void tess_factor_adaptive_quad(device const uint* shared_memory [[buffer(0)]],
                                      device QuadFactors* factors [[buffer(1)]],
                                      constant AdaptiveTessParams& params [[buffer(2)]],
                                      uint patch [[thread_position_in_grid]]) {
  if (patch >= params.patch_count) return;
  // Round the perimeter from U0V0: g0 to U1V0, g1 to U1V1, g2 to U0V1, g3 back to U0V0.
  float g[4];
  for (uint i = 0; i < 4; ++i) g[i] = vn_guest_factor(shared_memory, params, 4u * patch + i);
  for (uint i = 0; i < 4; ++i) factors[patch].edge[i] = half(g[(i + 3u) & 3u]);
  factors[patch].inside[0] = half(min(g[0], g[2]));
  factors[patch].inside[1] = half(min(g[3], g[1]));
}
)MSL";

using orvix::metal::ComputeFunction;
using orvix::metal::ComputeInvocation;
using orvix::metal::HostFunction;
using orvix::metal::HostFunctionRegistration;
using numbers::HalfBits;

template <size_t kCount>
using Halves = std::array<uint16_t, kCount>;

// One patch's record into the bound records buffer; nothing past its end is written.
template <size_t kEdges, size_t kInsides>
void StoreRecord(std::span<std::byte> records, uint64_t patch, const Halves<kEdges>& edges,
                 const Halves<kInsides>& insides) {
  // Halves pack without padding: 3 + 1 give 8 bytes and 4 + 2 give 12, the record sizes the header
  // declares.
  constexpr size_t kBytes = (kEdges + kInsides) * sizeof(uint16_t);
  // The size test comes first because the subtraction is unsigned and would wrap for a short
  // buffer. Dividing, rather than multiplying patch, keeps a huge patch number from overflowing.
  // With 20 bytes and 8-byte records, (20 - 8) / 8 = 1, so patches 0 and 1 are stored and patch 2,
  // which would end at byte 24, is dropped.
  if (records.size() < kBytes || patch > (records.size() - kBytes) / kBytes) return;
  std::byte* record = records.data() + patch * kBytes;
  std::memcpy(record, edges.data(), kEdges * sizeof(uint16_t));
  std::memcpy(record + kEdges * sizeof(uint16_t), insides.data(), kInsides * sizeof(uint16_t));
}

// Swaps the bytes within each 16-bit half: 0x11223344 becomes 0x22114433.
uint32_t Swap8In16(uint32_t v) { return ((v & 0x00FF00FFu) << 8) | ((v & 0xFF00FF00u) >> 8); }
// Exchanges the two halves. After Swap8In16 this completes a full byte reversal: 0x22114433
// becomes 0x44332211.
uint32_t Swap16In32(uint32_t v) { return (v << 16) | (v >> 16); }

// A word outside the bound buffer reads as 0, as a robust device's read would.
float GuestFactor(std::span<const std::byte> shared_memory, const AdaptiveTessParams& params, uint64_t word) {
  uint32_t v = 0;
  // Widened before the addition, so a large base plus a large word index cannot wrap round to an
  // address inside the buffer.
  const uint64_t offset = (uint64_t(params.factor_base_dwords) + word) * sizeof(uint32_t);
  if (shared_memory.size() >= sizeof(v) && offset <= shared_memory.size() - sizeof(v)) {
    std::memcpy(&v, shared_memory.data() + offset, sizeof(v));
  }
  // The swap works on the raw bits and so has to precede the cast to float. A value other than 1,
  // 2 or 3 leaves the word as read.
  switch (params.vertex_index_endian) {
    case 1: v = Swap8In16(v); break;
    case 2: v = Swap16In32(Swap8In16(v)); break;
    case 3: v = Swap16In32(v); break;
    default: break;
  }
  // A guest 2.5 with a range of 1 to 64 gives 3.5, and a word read as 0 gives 1 before clamping.
  // fmin and fmax return the other operand when one is NaN, so a NaN word ends at factor_max,
  // provided that is not below factor_min.
  return std::fmax(std::fmin(std::bit_cast<float>(v) + 1.0f, params.factor_max), params.factor_min);
}

// Threads of the grid that are patches.
uint64_t PatchThreads(const ComputeInvocation& run, uint32_t patch_count) {
  // The kernels return at once for a thread at or past patch_count; here such threads are left out
  // of the loop. Only the grid's width counts, as a patch number is a one-dimensional thread
  // position.
  return std::min<uint64_t>(run.threads_per_grid.width, patch_count);
}

// Both factors are the same for the whole dispatch, so they are converted once, before the loop.
// HalfBits rounds to nearest even, and a factor too large for a half becomes infinity; 3.0 becomes
// 0x4200.
void RunUniform(bool quad, const ComputeInvocation& run) {
  const auto params = run.bindings.Read<TessFactorParams>(kTessFactorUniformParamsBuffer);
  const std::span<std::byte> records = run.bindings.MutableBytes(kTessFactorUniformRecordsBuffer);
  const uint16_t edge = HalfBits(params.edge_factor);
  const uint16_t inside = HalfBits(params.inside_factor);
  for (uint64_t patch = 0; patch < PatchThreads(run, params.patch_count); ++patch) {
    if (quad) {
      StoreRecord<4, 2>(records, patch, {edge, edge, edge, edge}, {inside, inside});
    } else {
      StoreRecord<3, 1>(records, patch, {edge, edge, edge}, {inside});
    }
  }
}

// Each patch owns a run of consecutive guest words, 3 for a triangle and 4 for a quad, so patch 2
// of a quad draw starts at word 8 past the base. Reads and writes are bounds-checked in
// GuestFactor and StoreRecord, not here.
void RunAdaptive(bool quad, const ComputeInvocation& run) {
  const auto params = run.bindings.Read<AdaptiveTessParams>(kTessFactorAdaptiveParamsBuffer);
  const std::span<const std::byte> shared_memory = run.bindings.Bytes(kTessFactorSharedMemoryBuffer);
  const std::span<std::byte> records = run.bindings.MutableBytes(kTessFactorAdaptiveRecordsBuffer);
  const uint32_t words = quad ? kQuadGuestFactorWords : kTriangleGuestFactorWords;
  for (uint64_t patch = 0; patch < PatchThreads(run, params.patch_count); ++patch) {
    // Sized for the quad; a triangle fills three entries and does not use the fourth.
    std::array<float, kQuadGuestFactorWords> g{};
    for (uint32_t i = 0; i < words; ++i) g[i] = GuestFactor(shared_memory, params, words * patch + i);
    if (quad) {
      // Edge i takes guest factor (i + 3) & 3, a rotation by one. Guest factors 2, 3, 4, 5 give
      // edges 5, 2, 3, 4 and insides min(2, 4) = 2 and min(5, 3) = 3, each inside being the
      // smaller of two opposite edges.
      StoreRecord<4, 2>(records, patch, {HalfBits(g[3]), HalfBits(g[0]), HalfBits(g[1]), HalfBits(g[2])},
                        {HalfBits(std::min(g[0], g[2])), HalfBits(std::min(g[3], g[1]))});
    } else {
      // Edge i lies opposite vertex i, so edge 0 takes g[1], the factor between vertices 1 and 2.
      // Guest factors 2, 3, 4 give edges 3, 4, 2 and inside 2, the smallest.
      StoreRecord<3, 1>(records, patch, {HalfBits(g[1]), HalfBits(g[2]), HalfBits(g[0])},
                        {HalfBits(std::min(g[0], std::min(g[1], g[2])))});
    }
  }
}

// Owns the registration objects, which stay alive as long as this struct does.
struct Registrations {
  std::vector<std::unique_ptr<HostFunctionRegistration>> entries;

  void Add(TessFactorKernel kernel, ComputeFunction run) {
    entries.push_back(std::make_unique<HostFunctionRegistration>(
        HostFunction{GetTessFactorKernelName(kernel), "", std::move(run)}));
  }

  // The flag passed by each lambda selects the record shape, so it must agree with the enum value
  // beside it: true for the quads, false for the triangles.
  Registrations() {
    Add(TessFactorKernel::kTriangle, [](const ComputeInvocation& run) { RunUniform(false, run); });
    Add(TessFactorKernel::kQuad, [](const ComputeInvocation& run) { RunUniform(true, run); });
    Add(TessFactorKernel::kAdaptiveTriangle, [](const ComputeInvocation& run) { RunAdaptive(false, run); });
    Add(TessFactorKernel::kAdaptiveQuad, [](const ComputeInvocation& run) { RunAdaptive(true, run); });
  }
};

}  // namespace

// A value outside the enum gives an empty string rather than a read past the table.
const char* GetTessFactorKernelName(TessFactorKernel kernel) {
  const uint32_t index = uint32_t(kernel);
  return index < kTessFactorKernelCount ? kKernelNames[index] : "";
}

// The string is built on the first call and the same object is returned afterwards, so callers may
// keep the reference while the program runs.
const std::string& GetTessFactorKernelSource() {
  static const std::string source(kSource);
  return source;
}

// The function-local static is constructed on the first call, even if threads race to it; later
// calls do nothing. It lives until the program's static destruction.
void RegisterTessFactorHostFunctions() { static const Registrations registrations; }

}  // namespace orvix::graphics::metal
