/*
 * Turns the draw that the guest describes in its registers into one the host can issue, picking a
 * host primitive type, a vertex shader variant and an index buffer. InitializeCommon must run
 * first, as it settles which types are converted and fills the built-in index buffer. Process
 * reads the registers and hands indexed draws to ProcessIndexed, where one of two converters
 * rewrites the indices if the host can't take them as they are. Converters work inside a
 * CacheTransaction, which looks a result up on construction and stores a new one on destruction.
 * Cached entries are dropped by guest memory writes or by ClearPerFrameCache, all under
 * cache_mutex_.
 */
#include "orvix/graphics/primitive_processor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "index_kernels.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/orvix_assert.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/shared_memory.h"
#include "orvix/log.h"
#include "orvix/memory/physical_watches.h"

namespace orvix::graphics::cvars {

// The three force flags are read in InitializeCommon, so a change made later has no effect until
// that runs again. The minimum index count below is read anew for each cache transaction.
ORVIX_FLAG(bool, force_convert_line_loops_to_strips, false, "GPU", "Force convert line loops to strips");
ORVIX_FLAG(bool, force_convert_quad_lists_to_triangle_lists, false, "GPU", "Force convert quad lists to triangle lists");
ORVIX_FLAG(bool, force_convert_triangle_fans_to_lists, false, "GPU", "Force convert triangle fans to lists");
ORVIX_FLAG(int32_t, primitive_processor_cache_min_indices, 0, "GPU", "Minimum indices for primitive processor cache",
           cvar::kLifecycleLive, {cvar::range(0, 1000000)});

}  // namespace orvix::graphics::cvars

namespace orvix::graphics {
namespace {

using xenos::Endian;
using xenos::IndexFormat;
using xenos::PrimitiveType;
using HostVertexShaderType = Shader::HostVertexShaderType;

constexpr uint32_t kPhysicalSize = memory::kPhysicalSize;
// The guest's reset index has 24 bits.
constexpr uint32_t kResetIndexMask = 0x00FFFFFF;
// Primitive types that a reset index splits: line and triangle strips, fans, line loops and the
// two types 14 and 15 (bit t for type t).
constexpr uint32_t kResetIndexTypes = 0xD068;
// The largest index counts a draw has: 16 bits.
constexpr uint32_t kMaxIndexCount = 0xFFFF;
// Points and rectangles expanded to strips: one primitive per 4 built-in indices and a restart.
constexpr uint32_t kExpansionStripsAllPrimitives = 65535;
constexpr uint32_t kExpansionStripsRectangleListPrimitives = 21845;  // 65535 / 3
// A fan of n vertices gives n - 2 triangles, so the largest draw of 65535 vertices gives 65533.
// The highest index stored for them is 65534, which fits 16 bits and stays below 0xFFFF.
constexpr uint32_t kFanListTriangles = 65533;
// 65535 / 4 rounded down. The last quad starts at vertex 4 * 16382 = 65528 and ends at 65531, so
// 16-bit indices are enough.
constexpr uint32_t kQuadListQuads = 16383;

constexpr bool IsTessellatedVertexShader(HostVertexShaderType type) {
  return type == HostVertexShaderType::kTessTriangleCpIndexed || type == HostVertexShaderType::kTessTrianglePatchIndexed ||
         type == HostVertexShaderType::kTessQuadCpIndexed || type == HostVertexShaderType::kTessQuadPatchIndexed;
}

// The tessellation mode that reads per-edge factors from the index buffer.
constexpr uint32_t kTessellationModeAdaptive = 2;

uint32_t IndexSize(IndexFormat format) { return format == IndexFormat::kInt32 ? 4 : 2; }

// The To24 transform of an endian mode, over all of [src, src + n).
void WriteTo24(uint32_t* dst, const uint32_t* src, uint32_t n, Endian endian) {
  // The kernel table is indexed by the numeric value of the endian mode, so the table and the enum
  // must keep the same order.
  ActiveIndexKernels().to_24[uint32_t(endian)](dst, src, n);
}

// T is the index width of both buffers, so source and destination must have the same format. The
// transform is a type parameter, which lets the choice of byte swap be made once per draw and not
// once per index.
template <typename T, typename Transform>
void ConvertRanges(void* dst, const void* src, PrimitiveType type, Transform transform,
                   const std::deque<SinglePrimitiveRange>& ranges) {
  ConvertSinglePrimitiveRanges(static_cast<T*>(dst), static_cast<const T*>(src), type, transform, ranges.begin(),
                               ranges.end());
}

}  // namespace

bool PrimitiveProcessor::ProcessingResult::IsTessellated() const { return IsTessellatedVertexShader(vs_type); }

PrimitiveProcessor::PrimitiveProcessor(const RegisterFile& register_file, memory::Memory& memory,
                                       SharedMemory& shared_memory)
    : register_file_(register_file), memory_(memory), physical_(memory), shared_memory_(shared_memory) {}

PrimitiveProcessor::~PrimitiveProcessor() { ShutdownCommon(); }

// Each argument tells what the host can draw by itself, and its negation, or a force flag, turns a
// conversion on. The built-in buffer gets room just for the conversions that are on, and is sized
// for the largest 16-bit draw so that auto-indexed draws can share it without generating indices
// per draw.
bool PrimitiveProcessor::InitializeCommon(bool full_32bit_vertex_indices_supported, bool triangle_fans_supported,
                                          bool line_loops_supported, bool quad_lists_supported,
                                          bool point_sprites_supported_without_vs_expansion,
                                          bool rectangle_lists_supported_without_vs_expansion) {
  full_32bit_vertex_indices_used_ = full_32bit_vertex_indices_supported;
  convert_triangle_fans_to_lists_ = !triangle_fans_supported || cvars::force_convert_triangle_fans_to_lists.get();
  convert_line_loops_to_strips_ = !line_loops_supported || cvars::force_convert_line_loops_to_strips.get();
  convert_quad_lists_to_triangle_lists_ =
      !quad_lists_supported || cvars::force_convert_quad_lists_to_triangle_lists.get();
  expand_point_sprites_in_vs_ = !point_sprites_supported_without_vs_expansion;
  expand_rectangle_lists_in_vs_ = !rectangle_lists_supported_without_vs_expansion;

  size_t size = 0;
  uint32_t expansion_primitives = 0;
  if (expand_point_sprites_in_vs_ || expand_rectangle_lists_in_vs_) {
    // Points and rectangles use the same strip pattern, so one part serves both. Points need the
    // larger size because each vertex is a primitive, while a rectangle takes three vertices.
    expansion_primitives =
        expand_point_sprites_in_vs_ ? kExpansionStripsAllPrimitives : kExpansionStripsRectangleListPrimitives;
    builtin_ib_offset_expansion_strips_ = size;
    // Four indices and a restart per primitive, less the restart that the first one doesn't need:
    // 65535 * 20 - 4 = 1310696 bytes. This 32-bit part comes first, so it starts at offset 0, and
    // its size is a multiple of 4, which keeps the 16-bit parts after it aligned.
    size += size_t(expansion_primitives) * 5 * sizeof(uint32_t) - sizeof(uint32_t);
  }
  if (convert_triangle_fans_to_lists_) {
    builtin_ib_offset_fan_list_ = size;
    size += size_t(kFanListTriangles) * 3 * sizeof(uint16_t);
  }
  if (convert_quad_lists_to_triangle_lists_) {
    builtin_ib_offset_quad_list_ = size;
    size += size_t(kQuadListQuads) * 6 * sizeof(uint16_t);
  }
  // With no conversion turned on there is nothing to put in a built-in buffer, so none is created.
  if (size == 0) return true;
  const bool created = InitializeBuiltinIndexBuffer(size, [&](void* contents) {
    auto* bytes = static_cast<uint8_t*>(contents);
    // An offset other than kNone marks a part to fill. Masking the offsets for alignment doesn't
    // change them, since the sizes added above already keep each part aligned for its index width.
    if (builtin_ib_offset_expansion_strips_ != kNone) {
      auto* out = reinterpret_cast<uint32_t*>(bytes + (builtin_ib_offset_expansion_strips_ & ~size_t(3)));
      for (uint32_t p = 0; p < expansion_primitives; ++p) {
        // The restart goes before each primitive but the first, giving 0 1 2 3, 0xFFFFFFFF, 4 5 6
        // 7 and so on. That matches the 5 * n - 1 indices that Process asks for.
        if (p) *out++ = 0xFFFFFFFF;
        for (uint32_t v = 0; v < 4; ++v) *out++ = 4 * p + v;
      }
    }
    if (builtin_ib_offset_fan_list_ != kNone) {
      auto* out = reinterpret_cast<uint16_t*>(bytes + (builtin_ib_offset_fan_list_ & ~size_t(1)));
      // Vertex 0 is the fan's centre and is written last in each triangle: a fan of 5 vertices
      // uses (1, 2, 0), (2, 3, 0), (3, 4, 0). A shorter fan is a prefix of this list, so a draw
      // needs nothing but a smaller count.
      for (uint32_t k = 0; k < kFanListTriangles; ++k) {
        *out++ = uint16_t(k + 1);
        *out++ = uint16_t(k + 2);
        *out++ = 0;
      }
    }
    if (builtin_ib_offset_quad_list_ != kNone) {
      auto* out = reinterpret_cast<uint16_t*>(bytes + (builtin_ib_offset_quad_list_ & ~size_t(1)));
      for (uint32_t q = 0; q < kQuadListQuads; ++q) {
        const uint16_t b = uint16_t(4 * q);
        // The quad is cut along the diagonal from its first to its third vertex. The quad with b =
        // 4 becomes (4, 5, 6) and (4, 6, 7).
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(out, quad, sizeof(quad));
        out += 6;
      }
    }
  });
  if (!created) {
    ShutdownCommon();
    return false;
  }
  return true;
}

void PrimitiveProcessor::ShutdownCommon() {
  // The callback is registered by the first transaction that misses the cache, before anything can
  // be stored. A null handle therefore means that there are no entries to drop, and a second call
  // does nothing.
  if (!memory_invalidation_callback_handle_) return;
  {
    // The map and both bitmap levels are emptied before unregistering, and the pool is cleared
    // after it. An invalidation that still comes in between finds no bucket marked and so doesn't
    // touch the pool. The free list must be reset too, as its indices would point into a pool that
    // is about to be emptied.
    std::lock_guard lock(cache_mutex_);
    cache_map_.clear();
    cache_entry_free_first_ = kNone;
    std::fill(std::begin(cache_bucket_non_empty_l1_), std::end(cache_bucket_non_empty_l1_), 0);
    cache_bucket_non_empty_l2_ = 0;
  }
  memory_.physical_watches().UnregisterPhysicalMemoryInvalidationCallback(memory_invalidation_callback_handle_);
  cache_entry_pool_.clear();
  memory_invalidation_callback_handle_ = nullptr;
}

// Cached results hold handles got from RequestHostConvertedIndexBufferForCurrentFrame, so they
// must not be reused in a later frame. The pool keeps its size, the entries go to the free list,
// and the callback stays registered.
void PrimitiveProcessor::ClearPerFrameCache() {
  if (!memory_invalidation_callback_handle_) return;
  std::lock_guard lock(cache_mutex_);
  for (const auto& [key, entry_index] : cache_map_) {
    // A free entry is in no bucket list, so its first previous link serves as the link of the free
    // list.
    cache_entry_pool_[entry_index].buckets_previous[0] = cache_entry_free_first_;
    cache_entry_free_first_ = entry_index;
  }
  cache_map_.clear();
  // Clearing the bits is enough to empty the buckets. The list heads keep stale values, which are
  // not read while the bucket's bit is clear.
  std::fill(std::begin(cache_bucket_non_empty_l1_), std::end(cache_bucket_non_empty_l1_), 0);
  cache_bucket_non_empty_l2_ = 0;
}

// Brings a value from a register into the byte order of the raw indices in guest memory, so that
// whole buffers can be compared with it without swapping each index. With 8-in-32, the mask
// 0x00FFFFFF becomes 0xFFFFFF00.
uint32_t PrimitiveProcessor::GuestByteOrder(uint32_t value, Endian endian) { return xenos::GpuSwap(value, endian); }

// Returns false for draws that can't be translated and for failed memory or buffer requests. The
// result is built in a local and copied out at the very end, so a failed call leaves result_out
// untouched.
bool PrimitiveProcessor::Process(ProcessingResult& result_out) {
  const auto draw_initiator = register_file_.Get<reg::VGT_DRAW_INITIATOR>();
  PrimitiveType guest_type = draw_initiator.prim_type;
  const uint32_t guest_type_code = uint32_t(guest_type);
  const xenos::SourceSelect source = draw_initiator.source_select;
  const IndexFormat format = draw_initiator.index_size;
  uint32_t count = draw_initiator.num_indices;
  const uint32_t tess_mode = register_file_.Get<reg::VGT_HOS_CNTL>().tess_mode;

  // The host type and vertex shader variant.
  PrimitiveType host_type;
  HostVertexShaderType vs_type = HostVertexShaderType::kPlainVertex;
  // Tessellation needs both an output path of 1 and either a nonzero major mode or a primitive
  // type beyond the last one with an implicit major mode. The same triangle or quad list is
  // otherwise an ordinary draw.
  const bool tessellation_path =
      (uint32_t(draw_initiator.major_mode.value()) != 0 || guest_type_code > xenos::kLastImplicitMajorModePrimitive) &&
      register_file_.Get<reg::VGT_OUTPUT_PATH_CNTL>().path_select == 1;
  if (tessellation_path) {
    // Triangle and quad lists are accepted here as control point indices for modes 0 and 1 alone.
    // The patch types are accepted in any mode, which makes them the one way to reach the adaptive
    // checks further down.
    const bool continuous_or_discrete = tess_mode < kTessellationModeAdaptive;
    if (guest_type == PrimitiveType::kTriangleList && continuous_or_discrete) {
      host_type = PrimitiveType::kTriangleList;
      vs_type = HostVertexShaderType::kTessTriangleCpIndexed;
    } else if (guest_type == PrimitiveType::kQuadList && continuous_or_discrete) {
      host_type = PrimitiveType::kQuadList;
      vs_type = HostVertexShaderType::kTessQuadCpIndexed;
    } else if (guest_type == PrimitiveType::kTrianglePatch) {
      host_type = PrimitiveType::kTrianglePatch;
      vs_type = HostVertexShaderType::kTessTrianglePatchIndexed;
    } else if (guest_type == PrimitiveType::kQuadPatch) {
      host_type = PrimitiveType::kQuadPatch;
      vs_type = HostVertexShaderType::kTessQuadPatchIndexed;
    } else {
      ORVIX_LOG_ERROR(log::gpu(),
                      "Primitive processor: Unsupported tessellation mode {} for primitive type {}. Report the game to "
                      "Vantri developers!",
                      tess_mode, guest_type_code);
      return false;
    }
  } else {
    // The host type differs from the guest type just where a conversion was turned on at
    // initialization. Points and rectangles also change the shader variant, because their corners
    // are made in the vertex shader. Fans, loops and quads keep the plain shader, as reordered
    // indices are enough for them.
    switch (guest_type) {
      case PrimitiveType::kPointList:
        host_type = expand_point_sprites_in_vs_ ? PrimitiveType::kTriangleStrip : guest_type;
        if (expand_point_sprites_in_vs_) vs_type = HostVertexShaderType::kPointSprite;
        break;
      case PrimitiveType::kLineList:
      case PrimitiveType::kLineStrip:
      case PrimitiveType::kTriangleList:
      case PrimitiveType::kTriangleStrip:
        host_type = guest_type;
        break;
      case PrimitiveType::kTriangleFan:
        host_type = convert_triangle_fans_to_lists_ ? PrimitiveType::kTriangleList : guest_type;
        break;
      case PrimitiveType::kRectangleList:
        host_type = expand_rectangle_lists_in_vs_ ? PrimitiveType::kTriangleStrip : guest_type;
        if (expand_rectangle_lists_in_vs_) vs_type = HostVertexShaderType::kRectangleList;
        break;
      case PrimitiveType::kLineLoop:
        host_type = convert_line_loops_to_strips_ ? PrimitiveType::kLineStrip : guest_type;
        break;
      case PrimitiveType::kQuadList:
        host_type = convert_quad_lists_to_triangle_lists_ ? PrimitiveType::kTriangleList : guest_type;
        break;
      default:
        ORVIX_LOG_ERROR(log::gpu(),
                        "Primitive processor: Unsupported primitive type {}. Report the game to Vantri developers!",
                        guest_type_code);
        return false;
    }
  }

  ProcessingResult result;
  result.guest_type = guest_type;
  result.host_type = host_type;
  result.vs_type = vs_type;
  result.tess_mode = tess_mode;
  result.line_loop_closing_index = 0;
  // These defaults describe a draw without an index buffer. An auto-indexed draw that keeps its
  // primitive type goes out with them unchanged.
  result.index_buffer_kind = IndexBufferKind::kNone;
  result.guest_index_base = 0;
  result.host_index_format = IndexFormat::kInt16;
  result.host_index_endian = Endian::kNone;
  result.host_primitive_restart = false;
  result.host_index_buffer_handle = kNone;

  Endian endian = Endian::kNone;
  uint32_t base = 0;
  uint32_t size_bytes = 0;
  if (source == xenos::SourceSelect::kDMA) {
    const auto dma_size = register_file_.Get<reg::VGT_DMA_SIZE>();
    const uint32_t buffer_count = dma_size.num_words;
    if (buffer_count < count) {
      ORVIX_LOG_WARN(log::gpu(),
                     "Primitive processor: {} vertices attempted to be drawn with an index buffer only containing {}. "
                     "Should be fetching zero indices instead of overflowing ones, but this is a rare situation, so "
                     "not handled yet. Report the game to Vantri developers!",
                     count, buffer_count);
      count = buffer_count;
    }
    endian = dma_size.swap_mode;
    if (format == IndexFormat::kInt16 && (endian == Endian::k8in32 || endian == Endian::k16in32)) {
      ORVIX_LOG_WARN(log::gpu(),
                     "Primitive processor: 32-bit endian swap mode {} is used for 16-bit indices. This shouldn't "
                     "normally be happening, but report the game to Vantri developers for investigation of the "
                     "intended behavior (ignore or actually swap across adjacent indices)! Currently disabling the "
                     "swap for 16-and-32 and replacing 8-in-32 with 8-in-16.",
                     uint32_t(endian));
      endian = endian == Endian::k8in32 ? Endian::k8in16 : Endian::kNone;
    }
    // The address is rounded down to a whole index: 0x1003 becomes 0x1002 for 16-bit indices and
    // 0x1000 for 32-bit ones. The size below must use the count as already limited by the buffer.
    base = register_file_.Read(reg::VGT_DMA_BASE) & ~(IndexSize(format) - 1);
    size_bytes = count * IndexSize(format);
  }
  result.guest_vertex_count = count;
  result.host_vertex_count = count;

  // The guest range, in physical memory and readable there.
  const uint8_t* guest_indices = nullptr;
  // Besides answering, this sets guest_indices, which ProcessIndexed reads. It has to be called
  // before that pointer is used, and it is called for DMA draws only, as base and size_bytes stay
  // 0 for other sources.
  auto guest_range_usable = [&] {
    guest_indices = physical_.Readable(base, size_bytes, "Primitive processor: index buffer");
    return guest_indices != nullptr;
  };

  if (vs_type == HostVertexShaderType::kPointSprite || vs_type == HostVertexShaderType::kRectangleList) {
    // Leftover vertices of an incomplete rectangle are dropped: 7 vertices give 2 rectangles and 5
    // * 2 - 1 = 9 host indices. Zero primitives are handled apart, since 5 * 0 - 1 would wrap
    // around to a huge count.
    const uint32_t primitives = vs_type == HostVertexShaderType::kRectangleList ? count / 3 : count;
    result.host_vertex_count = primitives ? 5 * primitives - 1 : 0;
    // The built-in indices go up to 4 * 65534 + 3 = 262139, too large for 16 bits, and restart has
    // to be on for the strips to be separate primitives.
    result.host_index_format = IndexFormat::kInt32;
    result.host_primitive_restart = true;
    result.host_index_buffer_handle = builtin_ib_offset_expansion_strips_;
    if (source == xenos::SourceSelect::kDMA) {
      if (!guest_range_usable()) return false;
      // The host index buffer is the built-in one here, so the endian mode and base describe the
      // guest's indices and not the buffer being drawn with. The guest range is thus still needed
      // and is requested in shared memory below.
      result.index_buffer_kind = IndexBufferKind::kBuiltinGuestIndices;
      result.host_index_endian = endian;
      result.guest_index_base = base;
    } else if (source == xenos::SourceSelect::kAutoIndex) {
      result.index_buffer_kind = IndexBufferKind::kBuiltinAuto;
    } else {
      ORVIX_LOG_ERROR(log::gpu(),
                      "Primitive processor: Unsupported vertex index source {}. Report the game to Vantri developers!",
                      uint32_t(source));
      return false;
    }
  } else if (source == xenos::SourceSelect::kDMA) {
    // In this mode the buffer holds 32-bit floating-point edge factors in place of vertex indices,
    // so 16-bit data can't be meant.
    const bool adaptive = result.IsTessellated() && tess_mode == kTessellationModeAdaptive;
    if (adaptive && format == IndexFormat::kInt16) {
      ORVIX_LOG_ERROR(log::gpu(),
                      "Primitive processor: Adaptive tessellation requires 32-bit floating-point edge tessellation "
                      "factors in the index buffer, but 16-bit index buffer is provided by the guest.");
      return false;
    }
    if (!guest_range_usable()) return false;
    result.guest_index_base = base;
    if (!ProcessIndexed(result, guest_type, format, endian, count, base, guest_indices, tess_mode)) return false;
  } else if (source == xenos::SourceSelect::kAutoIndex) {
    if (result.IsTessellated() && tess_mode == kTessellationModeAdaptive) {
      ORVIX_LOG_ERROR(log::gpu(),
                      "Primitive processor: Adaptive tessellation requires 32-bit floating-point edge tessellation "
                      "factors in the index buffer, but no index buffer is provided by the guest.");
      return false;
    }
    // Without guest indices, quads and fans can take the ready-made lists, as their vertex numbers
    // are simply 0, 1, 2 and so on. The draw just uses as much of the list as its count needs.
    if (host_type != guest_type) {
      if (guest_type == PrimitiveType::kQuadList) {
        result.host_vertex_count = GetQuadListTriangleListIndexCount(count);
        result.index_buffer_kind = IndexBufferKind::kBuiltinAuto;
        result.host_index_buffer_handle = builtin_ib_offset_quad_list_;
      } else if (guest_type == PrimitiveType::kLineLoop) {
        result.host_vertex_count = GetLineLoopStripIndexCount(count);
        // A loop is drawn as a strip without an index buffer, so the closing vertex has to be told
        // by its number. For 5 vertices, 0 to 4 are real and 5 marks the return to vertex 0. Below
        // 2 vertices there is nothing to close and the value stays 0.
        result.line_loop_closing_index = count >= 2 ? count : 0;
      } else if (guest_type == PrimitiveType::kTriangleFan) {
        result.host_vertex_count = GetTriangleFanListIndexCount(count);
        result.index_buffer_kind = IndexBufferKind::kBuiltinAuto;
        result.host_index_buffer_handle = builtin_ib_offset_fan_list_;
      }
    }
  } else {
    ORVIX_LOG_ERROR(log::gpu(),
                    "Primitive processor: Unsupported vertex index source {}. Report the game to Vantri developers!",
                    uint32_t(source));
    return false;
  }

  // These two kinds have the guest's indices read from shared memory, so the range must be there
  // before the draw. Converted indices have already been copied into a host buffer, and
  // auto-indexed draws have no range.
  if (result.index_buffer_kind == IndexBufferKind::kGuest ||
      result.index_buffer_kind == IndexBufferKind::kBuiltinGuestIndices) {
    if (!shared_memory_.RequestRange(base, size_bytes)) {
      ORVIX_LOG_ERROR(log::gpu(),
                      "PrimitiveProcessor: Failed to request index buffer 0x{:08X}, 0x{:X} bytes needed, in the "
                      "shared memory",
                      base, size_bytes);
      return false;
    }
  }
  result_out = result;
  return true;
}

// Decides whether the reset index counts for this draw, has the indices converted if needed, and
// copies the outcome into the result. The caller must have set host_type and vs_type, and guest
// must be readable for count indices.
bool PrimitiveProcessor::ProcessIndexed(ProcessingResult& result, PrimitiveType guest_type, IndexFormat format,
                                        Endian endian, uint32_t count, uint32_t base, const void* guest,
                                        uint32_t tess_mode) {
  const bool tessellated = result.IsTessellated();
  const uint32_t reset_index =
      GuestByteOrder(register_file_.Get<reg::VGT_MULTI_PRIM_IB_RESET_INDX>().reset_indx & kResetIndexMask, endian);
  const uint32_t guest_type_code = uint32_t(guest_type);
  bool reset = false;
  // Adaptive edge factors are floats, and a factor whose bits happen to equal the reset index must
  // not be taken for one.
  if (!(tessellated && tess_mode == kTessellationModeAdaptive)) {
    // The type is tested against 16 before the shift, as the mask has bits for types 0 to 15 only.
    // A reset index that doesn't fit 16 bits can't match a 16-bit index: with 0xFFFFFF and 16-bit
    // indices, reset is off.
    reset = register_file_.Get<reg::PA_SU_SC_MODE_CNTL>().multi_prim_ib_ena && guest_type_code < 16 &&
            ((kResetIndexTypes >> guest_type_code) & 1) &&
            (format == IndexFormat::kInt32 || reset_index < 0x10000);
  }
  // Starts out as the guest's buffer used as it is. The converters overwrite the fields they
  // change, so a draw that needs no conversion passes through with these values.
  CachedResult converted;
  converted.host_vertex_count = count;
  converted.index_buffer_kind = IndexBufferKind::kGuest;
  converted.host_index_format = format;
  converted.host_index_endian = endian;
  converted.host_primitive_restart = reset;
  converted.host_index_buffer_handle = kNone;
  const bool converted_ok =
      result.host_type == guest_type
          ? ConvertUnchangedType(converted, format, endian, count, base, guest, reset, reset_index, tessellated)
          : ConvertPrimitiveType(converted, guest_type, format, endian, count, base, guest, reset, reset_index);
  if (!converted_ok) return false;
  result.host_vertex_count = converted.host_vertex_count;
  result.index_buffer_kind = converted.index_buffer_kind;
  result.host_index_format = converted.host_index_format;
  result.host_index_endian = converted.host_index_endian;
  result.host_primitive_restart = converted.host_primitive_restart;
  result.host_index_buffer_handle = converted.host_index_buffer_handle;
  return true;
}

PrimitiveProcessor::CacheKey PrimitiveProcessor::MakeCacheKey(IndexFormat format, Endian endian, uint32_t count,
                                                            uint32_t base, bool reset) {
  CacheKey key;
  // The whole key is compared as one number, so all bits must be set, including those of the
  // conversion type and 24-bit flag, which stay 0 unless a caller fills them in.
  key.value = 0;
  key.base = base;
  key.count = count;
  key.is_32bit = format == IndexFormat::kInt32;
  key.endian = endian;
  key.reset = reset;
  return key;
}

// Handles draws whose primitive type the host takes directly, where the count and order of the
// indices stay the same. Work is needed only for reset indices that differ from the host's, or for
// indices wider than the host can use.
bool PrimitiveProcessor::ConvertUnchangedType(CachedResult& result, IndexFormat format, Endian endian, uint32_t count,
                                              uint32_t base, const void* guest, bool reset, uint32_t reset_index,
                                              bool tessellated) {
  CacheKey key = MakeCacheKey(format, endian, count, base, reset);

  // 0xFFFF is already the 16-bit restart value of the host, and it reads the same in either byte
  // order, so such a buffer needs no rewriting.
  if (format == IndexFormat::kInt16 && reset && reset_index != 0xFFFF) {
    CacheTransaction transaction(*this, key);
    if (const CachedResult* found = transaction.found()) {
      result = *found;
      return true;
    }
    const auto* src = static_cast<const uint16_t*>(guest);
    bool reset_used, ffff_used;
    Get16BitResetIndexUsage(src, count, uint16_t(reset_index), reset_used, ffff_used);
    if (reset_used) {
      // A real index 0xFFFF would restart: then the indices grow to 32 bits.
      result.index_buffer_kind = IndexBufferKind::kConverted;
      result.host_index_format = ffff_used ? IndexFormat::kInt32 : IndexFormat::kInt16;
      void* dst = RequestHostConvertedIndexBufferForCurrentFrame(result.host_index_format, count, true, base,
                                                                 result.host_index_buffer_handle);
      if (!dst) return false;
      // Neither function is given the endian mode. The indices keep the guest's byte order, and
      // host_index_endian keeps the guest's mode to match.
      if (ffff_used) {
        ReplaceResetIndex16To24(static_cast<uint32_t*>(dst), src, count, uint16_t(reset_index));
      } else {
        ReplaceResetIndex16To16(static_cast<uint16_t*>(dst), src, count, uint16_t(reset_index));
      }
    }
    // This just hands the result over, and the insertion happens when the transaction goes out of
    // scope. Returning early after a failed buffer request therefore leaves nothing in the cache.
    transaction.SetNewResult(result);
  } else if (format == IndexFormat::kInt32 && reset) {
    CacheTransaction transaction(*this, key);
    const auto* src = static_cast<const uint32_t*>(guest);
    // The guest compares 24 bits, so the top byte of an index must be ignored. The mask is swapped
    // along with the reset index because both are applied to unswapped indices.
    const uint32_t low_bits_mask = GuestByteOrder(kResetIndexMask, endian);
    // Unlike the 16-bit case, a hit doesn't return: the step after this block still has to look at
    // the buffer kind that was found.
    if (const CachedResult* found = transaction.found()) {
      result = *found;
    } else {
      if (IsResetUsed(src, count, reset_index, low_bits_mask)) {
        result.index_buffer_kind = IndexBufferKind::kConverted;
        void* dst = RequestHostConvertedIndexBufferForCurrentFrame(IndexFormat::kInt32, count, true, base,
                                                                   result.host_index_buffer_handle);
        if (!dst) return false;
        // The vertex shader swaps full 32-bit indices itself; otherwise they are swapped here.
        const Endian swap = full_32bit_vertex_indices_used_ ? Endian::kNone : endian;
        auto* out = static_cast<uint32_t*>(dst);
        // The switch turns the mode into a template argument, so the loop over the indices has no
        // mode to test.
        switch (swap) {
          case Endian::kNone:
            ReplaceResetIndex32To24<Endian::kNone>(out, src, count, reset_index, low_bits_mask);
            break;
          case Endian::k8in16:
            ReplaceResetIndex32To24<Endian::k8in16>(out, src, count, reset_index, low_bits_mask);
            break;
          case Endian::k8in32:
            ReplaceResetIndex32To24<Endian::k8in32>(out, src, count, reset_index, low_bits_mask);
            break;
          case Endian::k16in32:
            ReplaceResetIndex32To24<Endian::k16in32>(out, src, count, reset_index, low_bits_mask);
            break;
        }
        // Must agree with the swap chosen above. Were the guest's mode kept after swapping here,
        // the indices would be swapped a second time.
        result.host_index_endian = full_32bit_vertex_indices_used_ ? endian : Endian::kNone;
      }
      transaction.SetNewResult(result);
    }
  }

  // Tessellation on a host that takes only 24 bits of an index: the guest's own 24 bits.
  if (format == IndexFormat::kInt32 && result.index_buffer_kind == IndexBufferKind::kGuest && tessellated &&
      !full_32bit_vertex_indices_used_) {
    // The same guest range may already be cached under the key without this bit, with a result
    // that points to the guest's buffer. The bit keeps the two results apart, and the first
    // transaction has closed by now.
    key.truncate_to_24_bits = true;
    CacheTransaction transaction(*this, key);
    if (const CachedResult* found = transaction.found()) {
      result = *found;
      return true;
    }
    void* dst = RequestHostConvertedIndexBufferForCurrentFrame(IndexFormat::kInt32, count, true, base,
                                                               result.host_index_buffer_handle);
    if (!dst) return false;
    WriteTo24(static_cast<uint32_t*>(dst), static_cast<const uint32_t*>(guest), count, endian);
    result.index_buffer_kind = IndexBufferKind::kConverted;
    result.host_index_endian = Endian::kNone;
    transaction.SetNewResult(result);
  }
  return true;
}

// Rewrites the indices for a host type other than the guest's. Points and rectangles that need
// expansion never get here, as Process deals with them itself, which leaves fans, line loops and
// quad lists.
bool PrimitiveProcessor::ConvertPrimitiveType(CachedResult& result, PrimitiveType guest_type, IndexFormat format,
                                              Endian endian, uint32_t count, uint32_t base, const void* guest,
                                              bool reset, uint32_t reset_index) {
  CacheKey key = MakeCacheKey(format, endian, count, base, reset);
  key.conversion_guest_type = uint32_t(guest_type);
  CacheTransaction transaction(*this, key);
  if (const CachedResult* found = transaction.found()) {
    result = *found;
    return true;
  }
  result.index_buffer_kind = IndexBufferKind::kConverted;
  result.host_primitive_restart = false;
  // Gives the host index count for one guest primitive run. It is passed on as a function because
  // a buffer with reset indices needs the count for each run separately.
  uint32_t (*host_count)(uint32_t);
  switch (guest_type) {
    case PrimitiveType::kTriangleFan:
      host_count = &GetTriangleFanListIndexCount;
      break;
    case PrimitiveType::kLineLoop:
      host_count = &GetLineLoopStripIndexCount;
      break;
    default:
      host_count = &GetQuadListTriangleListIndexCount;
      break;
  }
  const uint32_t low_bits_mask = GuestByteOrder(kResetIndexMask, endian);
  // The list is a member reused between draws, so ranges left from the previous conversion must go
  // first.
  single_primitive_ranges_.clear();
  // Having reset enabled isn't enough: the buffer is scanned first, and without an actual reset
  // index it is treated as a single run. The cast to 16 bits loses nothing, because ProcessIndexed
  // turns reset off for a larger value.
  const bool split = reset && (format == IndexFormat::kInt32
                                   ? IsResetUsed(static_cast<const uint32_t*>(guest), count, reset_index, low_bits_mask)
                                   : IsResetUsed(static_cast<const uint16_t*>(guest), count, uint16_t(reset_index)));
  if (split) {
    result.host_vertex_count =
        format == IndexFormat::kInt32
            ? GetMultiPrimitiveHostIndexCountAndRanges(host_count, static_cast<const uint32_t*>(guest), count,
                                                       reset_index, low_bits_mask, single_primitive_ranges_)
            : GetMultiPrimitiveHostIndexCountAndRanges(host_count, static_cast<const uint16_t*>(guest), count,
                                                       uint16_t(reset_index), single_primitive_ranges_);
  } else {
    result.host_vertex_count = host_count(count);
    single_primitive_ranges_.push_back({0, count, result.host_vertex_count});
  }
  // The buffer can be requested only now, as its size depends on how the reset indices cut up the
  // guest's data.
  void* dst = RequestHostConvertedIndexBufferForCurrentFrame(format, result.host_vertex_count, false, base,
                                                             result.host_index_buffer_handle);
  if (!dst) return false;
  // Here and in the next case the indices are moved without swapping, so host_index_endian stays
  // at the guest's mode. In the last case they are swapped and cut to 24 bits while being copied,
  // and the mode is cleared.
  if (format == IndexFormat::kInt16) {
    ConvertRanges<uint16_t>(dst, guest, guest_type, PassthroughIndexTransform(), single_primitive_ranges_);
  } else if (full_32bit_vertex_indices_used_) {
    ConvertRanges<uint32_t>(dst, guest, guest_type, PassthroughIndexTransform(), single_primitive_ranges_);
  } else {
    switch (endian) {
      case Endian::kNone:
        ConvertRanges<uint32_t>(dst, guest, guest_type, To24NonSwappingIndexTransform(), single_primitive_ranges_);
        break;
      case Endian::k8in16:
        ConvertRanges<uint32_t>(dst, guest, guest_type, To24Swapping8In16IndexTransform(), single_primitive_ranges_);
        break;
      case Endian::k8in32:
        ConvertRanges<uint32_t>(dst, guest, guest_type, To24Swapping8In32IndexTransform(), single_primitive_ranges_);
        break;
      case Endian::k16in32:
        ConvertRanges<uint32_t>(dst, guest, guest_type, To24Swapping16In32IndexTransform(), single_primitive_ranges_);
        break;
    }
    result.host_index_endian = Endian::kNone;
  }
  transaction.SetNewResult(result);
  return true;
}

// Looks up the key and, on a miss, starts watching the guest range so that later writes to it
// reach the invalidation callback. The converters open the transaction before they read any index.
PrimitiveProcessor::CacheTransaction::CacheTransaction(PrimitiveProcessor& processor, CacheKey key)
    : processor_(processor), key_(key) {
  const int32_t min_indices = cvars::primitive_processor_cache_min_indices.get();
  // A negative minimum turns the cache off altogether. Zeroing the key marks the transaction as
  // uncached, since its count then reads 0 and the destructor returns at once. An empty range is
  // left out as well, because it has no last byte from which to find a bucket.
  if (min_indices < 0 || key_.count < uint32_t(min_indices) || key_.count == 0) {
    key_.value = 0;
    return;
  }
  {
    std::lock_guard lock(processor_.cache_mutex_);
    auto it = processor_.cache_map_.find(key_.value);
    if (it != processor_.cache_map_.end()) {
      // Copied while the lock is held. Once it is released, an invalidation may free the entry and
      // a later store may fill it with something else.
      result_ = processor_.cache_entry_pool_[it->second].result;
      found_ = true;
    }
  }
  if (found_) return;
  memory::PhysicalWatches& watches = processor_.memory_.physical_watches();
  if (!processor_.memory_invalidation_callback_handle_) {
    processor_.memory_invalidation_callback_handle_ =
        watches.RegisterPhysicalMemoryInvalidationCallback(&MemoryInvalidationCallbackThunk, &processor_);
  }
  watches.EnablePhysicalMemoryAccessCallbacks(key_.base, key_.GetSizeBytes(), true, false);
}

void PrimitiveProcessor::CacheTransaction::SetNewResult(const CachedResult& result) {
  result_ = result;
  has_new_result_ = true;
}

// Stores the new result, if there is one, and links the entry at the head of the list of each
// bucket its range touches. Hits, failed conversions and uncached transactions store nothing.
PrimitiveProcessor::CacheTransaction::~CacheTransaction() {
  if (key_.count == 0 || found_ || !has_new_result_) return;
  PrimitiveProcessor& p = processor_;
  std::lock_guard lock(p.cache_mutex_);
  size_t entry_index;
  if (p.cache_entry_free_first_ != kNone) {
    entry_index = p.cache_entry_free_first_;
    p.cache_entry_free_first_ = p.cache_entry_pool_[entry_index].buckets_previous[0];
  } else {
    entry_index = p.cache_entry_pool_.size();
    p.cache_entry_pool_.emplace_back();
  }
  CacheEntry& entry = p.cache_entry_pool_[entry_index];
  entry.key = key_;
  entry.result = result_;
  const uint32_t bucket_first = key_.base >> kCacheBucketSizeLog2;
  // The - 1 makes this the bucket of the last byte, so a range that ends right at a bucket
  // boundary doesn't count as touching the next one. Two links per entry suffice as long as a
  // bucket isn't smaller than the largest range, 65535 * 4 = 262140 bytes.
  const uint32_t bucket_last = (key_.base + key_.GetSizeBytes() - 1) >> kCacheBucketSizeLog2;
  if (bucket_last - bucket_first > 1) {
    orvix_assert_fail(__FILE__, __LINE__, "count <= 2", "Cache entries only store list links within two buckets");
  }
  // A reused entry still has the free list's link in its first previous field, which would
  // otherwise be taken for a neighbour.
  for (uint32_t link = 0; link < 2; ++link) {
    entry.buckets_previous[link] = kNone;
    entry.buckets_next[link] = kNone;
  }
  for (uint32_t bucket = bucket_first; bucket <= bucket_last; ++bucket) {
    const uint32_t link = bucket - bucket_first;
    uint64_t& word = p.cache_bucket_non_empty_l1_[bucket >> 6];
    const uint64_t bit = uint64_t(1) << (bucket & 63);
    // The bit, not the head's value, tells whether the bucket has a list. Bucket 130, for example,
    // has bit 2 of word 2, and bit 2 of the second level says that this word isn't zero.
    if (word & bit) {
      const size_t head = p.cache_bucket_heads_[bucket];
      CacheEntry& head_entry = p.cache_entry_pool_[head];
      // An entry's link number counts from its own first bucket, so two neighbours may use
      // different ones. If the old head covers buckets 7 and 8 and the new entry 8 and 9, then in
      // bucket 8 the old head uses link 1 and the new entry link 0.
      head_entry.buckets_previous[bucket - (head_entry.key.base >> kCacheBucketSizeLog2)] = entry_index;
      entry.buckets_next[link] = head;
    } else {
      word |= bit;
      p.cache_bucket_non_empty_l2_ |= uint32_t(1) << (bucket >> 6);
    }
    p.cache_bucket_heads_[bucket] = entry_index;
  }
  p.cache_map_.emplace(key_.value, entry_index);
}

// Takes the entry out of the map and out of every bucket list it is in, then puts it on the free
// list. It doesn't lock, so the caller must hold cache_mutex_.
void PrimitiveProcessor::RemoveCacheEntry(size_t entry_index) {
  CacheEntry& entry = cache_entry_pool_[entry_index];
  cache_map_.erase(entry.key.value);
  const uint32_t bucket_first = entry.key.base >> kCacheBucketSizeLog2;
  const uint32_t bucket_last = (entry.key.base + entry.key.GetSizeBytes() - 1) >> kCacheBucketSizeLog2;
  if (bucket_last - bucket_first > 1) {
    orvix_assert_fail(__FILE__, __LINE__, "entry_link_index_last <= 1",
                      "Cache entries only store list links within two buckets");
  }
  for (uint32_t bucket = bucket_first; bucket <= bucket_last; ++bucket) {
    const uint32_t link = bucket - bucket_first;
    const size_t previous = entry.buckets_previous[link];
    const size_t next = entry.buckets_next[link];
    // The entry was alone in this bucket. Clearing its bit is what empties the list, and the
    // second-level bit may go only when the whole word has become zero.
    if (previous == kNone && next == kNone) {
      uint64_t& word = cache_bucket_non_empty_l1_[bucket >> 6];
      word &= ~(uint64_t(1) << (bucket & 63));
      if (!word) cache_bucket_non_empty_l2_ &= ~(uint32_t(1) << (bucket >> 6));
    } else if (previous == kNone) {
      cache_bucket_heads_[bucket] = next;
    } else {
      CacheEntry& previous_entry = cache_entry_pool_[previous];
      previous_entry.buckets_next[bucket - (previous_entry.key.base >> kCacheBucketSizeLog2)] = next;
    }
    if (next != kNone) {
      CacheEntry& next_entry = cache_entry_pool_[next];
      next_entry.buckets_previous[bucket - (next_entry.key.base >> kCacheBucketSizeLog2)] = previous;
    }
  }
  // Must come after the unlinking above, because it overwrites the previous link for the entry's
  // first bucket.
  entry.buckets_previous[0] = cache_entry_free_first_;
  cache_entry_free_first_ = entry_index;
}

// Drops the cached results whose guest indices overlap the written range, and returns the start
// and length treated as invalidated, or kNothingInvalidated if no entry was hit.
std::pair<uint32_t, uint32_t> PrimitiveProcessor::MemoryInvalidationCallback(uint32_t physical_address_start,
                                                                            uint32_t length, bool exact_range) {
  if (physical_address_start >= kPhysicalSize || length == 0) return memory::kNothingInvalidated;
  uint32_t start = physical_address_start;
  // Limiting the length to what is left of physical memory also keeps the sum from overflowing.
  uint32_t end = start + std::min(length, kPhysicalSize - start);
  // When the caller allows a wider range, the start is rounded down and the end up to whole
  // buckets. An end already on a boundary stays put. The widened range is then what is tested
  // against the entries and returned.
  if (!exact_range) {
    const uint32_t bucket_mask = (1u << kCacheBucketSizeLog2) - 1;
    start &= ~bucket_mask & (kPhysicalSize - 1);
    end = (end + bucket_mask) & ~bucket_mask;
  }
  bool any_removed = false;
  std::lock_guard lock(cache_mutex_);
  const uint32_t bucket_first = start >> kCacheBucketSizeLog2;
  const uint32_t bucket_last = (end - 1) >> kCacheBucketSizeLog2;
  // Skips the words before the first bucket's. For bucket 130 that is word 2, so bits 0 and 1 are
  // cleared.
  uint32_t words = cache_bucket_non_empty_l2_ & ~((uint32_t(1) << (bucket_first >> 6)) - 1);
  while (words) {
    const uint32_t word_index = uint32_t(std::countr_zero(words));
    words &= words - 1;
    // The lowest set bit is taken each time, so words come in ascending order and the first one
    // past the range ends the search.
    if (word_index > bucket_last >> 6) break;
    // A copy, since removals change the stored word while the loop is still going through its
    // bits.
    uint64_t buckets = cache_bucket_non_empty_l1_[word_index];
    while (buckets) {
      const uint32_t bucket = (word_index << 6) + uint32_t(std::countr_zero(buckets));
      buckets &= buckets - 1;
      if (bucket < bucket_first) continue;
      if (bucket > bucket_last) break;
      // A removal may have emptied a later bucket of this word, whose head then means nothing.
      if (!((cache_bucket_non_empty_l1_[word_index] >> (bucket & 63)) & 1)) continue;
      size_t entry_index = cache_bucket_heads_[bucket];
      while (entry_index != kNone) {
        CacheEntry& entry = cache_entry_pool_[entry_index];
        const uint32_t entry_bucket_first = entry.key.base >> kCacheBucketSizeLog2;
        if (bucket - entry_bucket_first > 1) {
          orvix_assert_fail(__FILE__, __LINE__, "(bucket_index - entry_bucket_index_first) <= 1",
                            "Cache entries only store list links within two buckets");
        }
        // Fetched before the entry can be removed and handed to the free list. Removal takes out
        // that entry alone, so the next one is still linked in this bucket.
        const size_t next = entry.buckets_next[bucket - entry_bucket_first];
        const uint64_t entry_start = entry.key.base;
        const uint64_t entry_end = entry_start + entry.key.GetSizeBytes();
        // Both ranges exclude their end: an entry covering 0x1000 to 0x1100 isn't touched by an
        // exact write starting at 0x1100. An entry in two buckets is unlinked from both at once,
        // so it isn't met again in the second.
        if (entry_start < end && start < entry_end) {
          RemoveCacheEntry(entry_index);
          any_removed = true;
        }
        entry_index = next;
      }
    }
  }
  if (!any_removed) return memory::kNothingInvalidated;
  return {start, end - start};
}

// A static function for the registration, with the processor passed as the context. The processor
// must therefore stay at the same address until ShutdownCommon unregisters the callback, which the
// destructor sees to.
std::pair<uint32_t, uint32_t> PrimitiveProcessor::MemoryInvalidationCallbackThunk(void* context,
                                                                                 uint32_t physical_address_start,
                                                                                 uint32_t length, bool exact_range) {
  return static_cast<PrimitiveProcessor*>(context)->MemoryInvalidationCallback(physical_address_start, length,
                                                                              exact_range);
}

}  // namespace orvix::graphics
