// MSL draw encoding: one prepared guest draw onto the current render encoder - the translations of
// its shaders, the guest memory it reads, its pipeline and fixed-function state, its slot of the
// uniforms buffer, its bindings, the draw call and the memory it exports.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_shared_memory.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/profile.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/shared_memory.h"
#include "orvix/graphics/util/draw.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

using Clock = std::chrono::steady_clock;
using HostVertexShaderType = Shader::HostVertexShaderType;
using IndexBufferKind = PrimitiveProcessor::IndexBufferKind;

// SHADER_CONSTANT_000_X and SHADER_CONSTANT_256_X: the two stages' float constants, four words each.
constexpr uint32_t kRegVertexFloatConstants = reg::kAluConstantsBase;
constexpr uint32_t kRegPixelFloatConstants = reg::kAluConstantsBase + 256 * 4;
// Texture and vertex fetch constants share one register block, both indexed from
// kFetchConstantsBase. A texture constant takes six words and a vertex constant two, so texture
// constant 1 covers the same registers as vertex constants 3 to 5, and the 96 vertex constants
// span 192 words, as much as 32 texture constants.
constexpr uint32_t kTextureFetchConstantWords = 6;
constexpr uint32_t kVertexFetchConstantWords = 2;
constexpr uint32_t kVertexFetchConstantCount = 96;
// The shared memory mirrors guest physical memory below this.
constexpr uint32_t kGuestPhysicalLimit = 0x20000000;
constexpr uint32_t kGuestPageBytes = 4096;

// One second in nanoseconds, the unit NowNs returns.
constexpr int64_t kPendingLogIntervalNs = 1'000'000'000;
constexpr uint64_t kAbsoluteDepthBiasLogEvery = 300;
constexpr uint64_t kVisibilityLogEvery = 120;

// The bit of forensic::memory_order_mode that waits for memory export to reach guest memory.
constexpr uint32_t kMemoryOrderWaitForMemExport = 1;
// Fragment buffer that gets the processor's null buffer.
constexpr NS::UInteger kNullBufferFragmentIndex = 30;
constexpr NS::UInteger kSharedMemoryBufferIndex = 0;

// Process-wide: the pending lines must not flood the log whatever the number of processors.
std::atomic<int64_t> last_shader_pending_log{std::numeric_limits<int64_t>::min()};
// The lowest int64 value means that no line has been logged yet; RateLimitedLogDue tests for it
// before it does any arithmetic.
std::atomic<int64_t> last_pipeline_pending_log{std::numeric_limits<int64_t>::min()};
std::atomic<uint64_t> memexport_completion_waits{0};
std::atomic<bool> expansion_fallback_logged{false};

// The steady clock never steps backwards, so an interval between two readings cannot turn negative
// when the system time is changed.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Claims the once-per-second line; one thread wins a tie.
bool RateLimitedLogDue(std::atomic<int64_t>& last) {
  const int64_t now = NowNs();
  int64_t previous = last.load(std::memory_order_relaxed);
  // The "never logged" value is tested first, because subtracting the lowest int64 from a time
  // would overflow. With a last line at 5.0 s, a call at 5.4 s is refused and one at 6.0 s may
  // claim the line.
  if (previous != std::numeric_limits<int64_t>::min() && now - previous < kPendingLogIntervalNs) return false;
  return last.compare_exchange_strong(previous, now, std::memory_order_relaxed);
}

// Works as a range test, so the tessellated enumerators must stay contiguous between these two. A
// type inserted among them takes the patch path of EncodeDrawCall, and one added outside the range
// does not.
bool IsTessellated(HostVertexShaderType type) {
  return type >= HostVertexShaderType::kTessLineCpIndexed && type <= HostVertexShaderType::kTessQuadPatchIndexed;
}

// Vertices that make up one patch. The default answers 4 for whatever is neither a line nor a
// triangle type, including untessellated types, so callers check IsTessellated first. The patch
// count is the vertex count divided by this, rounded down: 14 vertices of a quad type give 3
// patches and the last 2 vertices are not drawn.
uint32_t ControlPointsPerPatch(HostVertexShaderType type) {
  switch (type) {
    case HostVertexShaderType::kTessLineCpIndexed:
    case HostVertexShaderType::kTessLinePatchIndexed:
      return 2;
    case HostVertexShaderType::kTessTriangleCpIndexed:
    case HostVertexShaderType::kTessTrianglePatchIndexed:
      return 3;
    default:
      return 4;
  }
}

// Returns false and leaves the output untouched for a type without a direct Metal counterpart
// here. Rectangle lists map to plain triangles; when the vertex shader expands the primitives from
// a built-in index buffer, EncodeDrawCall replaces the type chosen here.
bool HostPrimitiveType(xenos::PrimitiveType type, MTL::PrimitiveType* out) {
  switch (type) {
    case xenos::PrimitiveType::kPointList:
      *out = MTL::PrimitiveTypePoint;
      return true;
    case xenos::PrimitiveType::kLineList:
      *out = MTL::PrimitiveTypeLine;
      return true;
    case xenos::PrimitiveType::kLineStrip:
      *out = MTL::PrimitiveTypeLineStrip;
      return true;
    case xenos::PrimitiveType::kTriangleList:
    case xenos::PrimitiveType::kRectangleList:
      *out = MTL::PrimitiveTypeTriangle;
      return true;
    case xenos::PrimitiveType::kTriangleStrip:
      *out = MTL::PrimitiveTypeTriangleStrip;
      return true;
    default:
      return false;
  }
}

// Half-open ranges [a, a + a_length) and [b, b + b_length), without wrapping.
bool RangesOverlap(uint64_t a, uint64_t a_length, uint64_t b, uint64_t b_length) {
  // An empty range overlaps nothing, and ranges that merely touch do not overlap: [0, 16) and [16,
  // 32) give false, [0, 17) and [16, 32) give true. The 64-bit operands keep the sums of guest
  // addresses and sizes from wrapping.
  return a_length && b_length && a < b + b_length && b < a + a_length;
}

xenos::vn_gpu_texture_fetch_t ReadTextureFetchConstant(const RegisterFile& regs, uint32_t index) {
  uint32_t words[kTextureFetchConstantWords];
  for (uint32_t i = 0; i < kTextureFetchConstantWords; ++i) {
    words[i] = regs.Read(reg::kFetchConstantsBase + index * kTextureFetchConstantWords + i);
  }
  // The words are copied in with memcpy rather than read through a cast pointer, which would break
  // the aliasing rules. The size check stops the build if the structure and the six register words
  // ever differ in length.
  xenos::vn_gpu_texture_fetch_t fetch;
  static_assert(sizeof(fetch) == sizeof(words));
  std::memcpy(&fetch, words, sizeof(fetch));
  return fetch;
}

// The depth range shift that stands for a constant polygon offset when the target's depth is
// exact enough for it (see the conditions); 0 when any of them fails.
double AbsoluteDepthBias(const RegisterFile& regs, const Shader* pixel_shader, HostVertexShaderType vs_type,
                         reg::RB_DEPTHCONTROL depth_control, bool primitive_polygonal, bool memexport_used) {
  // The shift is applied through the viewport, so it is tried only for polygons from a plain
  // vertex shader whose pixel shader leaves the depth alone. A pixel shader that writes depth
  // supplies its own value, which would not be the interpolated one that this offset is meant for.
  if (memexport_used || !primitive_polygonal || !pixel_shader || pixel_shader->writes_depth() ||
      vs_type != HostVertexShaderType::kPlainVertex) {
    return 0.0;
  }
  // Depth test on, stencil off.
  if ((depth_control.value & 0x3) != 0x2) return 0.0;
  if (!(regs.Read(reg::RB_DEPTH_INFO::kRegisterIndex) & (1u << 16))) return 0.0;
  if (regs.Get<reg::RB_SURFACE_INFO>().msaa_samples != xenos::MsaaSamples(1)) return 0.0;
  const auto color_control = regs.Get<reg::RB_COLORCONTROL>();
  if (color_control.alpha_to_mask_enable) return 0.0;
  // An alpha test that always passes discards no pixels, so it does not rule the shift out; any
  // other comparison does.
  if (color_control.alpha_test_enable && color_control.alpha_func != xenos::RenderCompareFunction::kAlways) {
    return 0.0;
  }
  const auto mode = regs.Get<reg::PA_SU_SC_MODE_CNTL>();
  // A side whose offset is disabled counts as offset zero, so that it can be compared with the
  // other side below.
  const float front_offset = mode.poly_offset_front_enable ? regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET) : 0.0f;
  const float back_offset = mode.poly_offset_back_enable ? regs.ReadFloat(reg::PA_SU_POLY_OFFSET_BACK_OFFSET) : 0.0f;
  // A slope-scaled offset cannot be a constant shift.
  if (mode.poly_offset_front_enable && !mode.cull_front && regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_SCALE) != 0.0f) {
    return 0.0;
  }
  if (mode.poly_offset_back_enable && !mode.cull_back && regs.ReadFloat(reg::PA_SU_POLY_OFFSET_BACK_SCALE) != 0.0f) {
    return 0.0;
  }
  // One viewport serves both faces, so a single offset has to fit every face that is drawn. With
  // front faces culled the back offset counts, otherwise the front one. If neither side is culled
  // the two must be equal: front 0.002 with back 0 gives no shift.
  const float offset = mode.cull_front ? back_offset : front_offset;
  if (!mode.cull_front && !mode.cull_back && front_offset != back_offset) return 0.0;
  // Only a positive, finite offset becomes a shift; zero, negative, infinite and NaN values leave
  // the draw to the ordinary bias set by ApplyRasterizerState.
  if (!std::isfinite(offset) || !(offset > 0.0f)) return 0.0;
  // IssueDrawMsl adds the result to both ends of the depth range, so an offset of 0.002 moves the
  // near and the far end by 0.001 each and leaves the length of the range as it was.
  return double(offset) * 0.5;
}

}  // namespace

// --- Shader keys.

bool MetalCommandProcessor::ShaderTexturesAllUnsigned(const Shader& shader) const {
  // The answer depends on the fetch constants in the registers at the time of the call as well as
  // on the shader, so it can change from draw to draw. A shader that uses no textures gives false,
  // not true.
  const uint32_t used_texture_mask = shader.GetUsedTextureMask();
  if (!used_texture_mask) return false;
  const RegisterFile& regs = *register_file();
  // Clearing the lowest set bit on each pass visits just the textures in use: mask 0b1010 yields
  // index 1, then index 3.
  for (uint32_t mask = used_texture_mask; mask != 0; mask &= mask - 1) {
    const xenos::vn_gpu_texture_fetch_t fetch = ReadTextureFetchConstant(regs, uint32_t(std::countr_zero(mask)));
    if (texture_util::SignsAnySigned(texture_util::SwizzleSigns(fetch))) return false;
  }
  return true;
}

// --- Translations and their readiness.

MetalCommandProcessor::MslTranslationReadiness MetalCommandProcessor::TestMslTranslationReadiness(
    MslShader::MslTranslation* translation) {
  if (!translation) return MslTranslationReadiness::kFailed;
  {
    // The lock covers only the look at the two sets and the function pointer. It is released
    // before a compile on this thread, so a long compile does not keep other users of the mutex
    // waiting.
    std::lock_guard lock(compile_mutex_);
    // Failures are remembered, so a translation that failed once is reported as failed on later
    // draws without being compiled again.
    if (failed_shader_compiles_.contains(translation)) return MslTranslationReadiness::kFailed;
    if (pending_shader_compiles_.contains(translation)) return MslTranslationReadiness::kPending;
    if (translation->function) return MslTranslationReadiness::kReady;
  }
  // The translation is queued first. When the queue does not take it, it is compiled right here
  // and the draw waits; the result is then ready or failed but never pending.
  if (EnqueueMslShaderCompilation(translation, false, kShaderCompilePriority)) return MslTranslationReadiness::kPending;
  if (translation->CompileToMsl(device_, false)) return MslTranslationReadiness::kReady;
  std::lock_guard lock(compile_mutex_);
  failed_shader_compiles_.insert(translation);
  return MslTranslationReadiness::kFailed;
}

MetalCommandProcessor::MslTranslationReadiness MetalCommandProcessor::PrepareStageTranslation(
    Shader& shader, uint64_t modification, bool vertex_stage, MslShader::MslTranslation** translation_out) {
  const char* stage = vertex_stage ? "vertex" : "pixel";
  // Translations are kept per modification, so the same microcode can have several, one for each
  // combination of state that changes the generated code.
  auto* translation = static_cast<MslShader::MslTranslation*>(shader.GetOrCreateTranslation(modification));
  *translation_out = translation;
  // SPIR-V is generated here on the calling thread, and only if this translation has none yet;
  // just the later MSL step can be left pending. A null translation skips this and comes back as
  // failed from TestMslTranslationReadiness.
  if (translation && !translation->is_translated() &&
      (!shader_translator_ || !shader_translator_->TranslateAnalyzedShader(*translation))) {
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to translate {} shader to SPIR-V", stage);
    return MslTranslationReadiness::kFailed;
  }
  const MslTranslationReadiness readiness = TestMslTranslationReadiness(translation);
  // Failures are logged on every draw that meets them, while pending compiles share one line per
  // second between both stages.
  if (readiness == MslTranslationReadiness::kFailed) {
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to prepare {} shader MSL/library/function", stage);
  } else if (readiness == MslTranslationReadiness::kPending && RateLimitedLogDue(last_shader_pending_log)) {
    ORVIX_LOG_INFO(log::core(), "SPIRV-Cross: Skipping draw - {} shader compile pending (shader={:016X}, mod={:016X})",
                   stage, shader.ucode_data_hash(), modification);
  }
  return readiness;
}

// --- Guest memory the draw reads.

bool MetalCommandProcessor::SplitCommandBufferForResolvedTextures(const RegisterFile& regs,
                                                                  uint32_t used_texture_mask) {
  // True means that the draw may go on, whether or not a split was needed. The textures are
  // examined only while a resolve sits in a command buffer whose submission was put off; otherwise
  // there is nothing to separate.
  if (!resolve_submit_deferred_ || resolved_ranges_.empty()) return true;
  bool overlaps = false;
  for (uint32_t mask = used_texture_mask; mask && !overlaps; mask &= mask - 1) {
    const uint32_t index = uint32_t(std::countr_zero(mask));
    const xenos::vn_gpu_texture_fetch_t fetch = ReadTextureFetchConstant(regs, index);
    uint32_t width_minus_1 = 0, height_minus_1 = 0, depth_minus_1 = 0, base_page = 0, mip_page = 0;
    uint32_t mip_min_level = 0, mip_max_level = 0;
    texture_util::GetSubresourcesFromFetchConstant(fetch, &width_minus_1, &height_minus_1, &depth_minus_1, &base_page,
                                                   &mip_page, &mip_min_level, &mip_max_level);
    // A texture with neither a base page nor a mip page has no guest memory that a resolve could
    // have written.
    if (!base_page && !mip_page) continue;
    const texture_util::GuestTextureLayout layout = texture_util::GetGuestTextureLayout(
        xenos::DataDimension(uint32_t(fetch.dword_5.dimension)), fetch.dword_0.pitch, width_minus_1 + 1,
        height_minus_1 + 1, depth_minus_1 + 1, fetch.dword_0.tiled, fetch.dword_1.format, fetch.dword_5.packed_mips,
        base_page != 0, mip_max_level);
    // Addresses in the fetch constant are page numbers: page 0x1234 starts at byte 0x1234000. The
    // base level and the mips are tested separately because they can lie far apart, and a resolve
    // into the gap between them must not force a split.
    const uint64_t base_start = uint64_t(base_page) * kGuestPageBytes;
    const uint64_t mips_start = uint64_t(mip_page) * kGuestPageBytes;
    for (const ResolvedRange& resolved : resolved_ranges_) {
      if ((base_page && RangesOverlap(base_start, layout.base_level_bytes, resolved.base, resolved.length)) ||
          (mip_page && RangesOverlap(mips_start, layout.mips_total_bytes, resolved.base, resolved.length))) {
        overlaps = true;
        break;
      }
    }
  }
  if (!overlaps) return true;
  // The resolve must have reached memory before the draw samples what it wrote.
  EndCommandBuffer();
  // Ending the command buffer also ends its encoder, so both have to exist again before the draw
  // can go on. When either is missing the caller drops the draw but still reports success.
  BeginCommandBuffer();
  if (!command_buffer_ || !render_encoder_) {
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: failed to re-begin command buffer for copy->draw sync split");
    return false;
  }
  return true;
}

// Makes the memory behind each vertex fetch constant that the shader reads current in shared
// memory. It stops at the first bad constant and the draw then fails; ranges requested before that
// stay requested.
bool MetalCommandProcessor::RequestVertexBuffers(const Shader& vertex_shader, const RegisterFile& regs) {
  const auto& bitmap = vertex_shader.constant_register_map().vertex_fetch_bitmap;
  for (uint32_t word = 0; word < 3; ++word) {
    for (uint32_t mask = bitmap[word]; mask; mask &= mask - 1) {
      // Three 32-bit words cover the 96 constants: bit 5 of word 2 is constant 69, whose two words
      // lie 138 registers after the base.
      const uint32_t index = word * 32 + uint32_t(std::countr_zero(mask));
      if (index >= kVertexFetchConstantCount) continue;
      xenos::vn_gpu_vertex_fetch_t fetch;
      fetch.dword_0.value = regs.Read(reg::kFetchConstantsBase + index * kVertexFetchConstantWords);
      fetch.dword_1.value = regs.Read(reg::kFetchConstantsBase + index * kVertexFetchConstantWords + 1);
      const uint32_t type = fetch.dword_0.type;
      if (type != xenos::kFetchConstantTypeVertex) {
        // Type 1 stops the draw unless the flag allows it. With the flag set, the constant's
        // address and size are used just as for a proper vertex constant, range check included.
        // Other wrong types fail whatever the flag says.
        if (type == 1) {
          if (!graphics::cvars::gpu_allow_invalid_fetch_constants.get()) {
            ORVIX_LOG_WARN(log::core(),
                           "SPIRV-Cross: Vertex fetch constant {} ({:08X} {:08X}) has \"invalid\" type. Use "
                           "--gpu_allow_invalid_fetch_constants to bypass.",
                           index, fetch.dword_0.value, fetch.dword_1.value);
            return false;
          }
        } else {
          ORVIX_LOG_WARN(log::core(), "SPIRV-Cross: Vertex fetch constant {} ({:08X} {:08X}) is invalid.", index,
                         fetch.dword_0.value, fetch.dword_1.value);
          return false;
        }
      }
      // The low two bits of the first word do not belong to the byte address and are masked off.
      // The size field counts four-byte words, so 256 stands for 1024 bytes.
      const uint32_t address = fetch.dword_0.value & ~uint32_t(3);
      const uint32_t size = uint32_t(fetch.dword_1.size) * 4;
      // Comparing the size with the room left, instead of adding it to the address, avoids 32-bit
      // overflow. At address 0x1FFFFFF0 there are 16 bytes left, so size 16 passes and size 20
      // fails. An address equal to the limit passes only with size zero.
      if (address > kGuestPhysicalLimit || size > kGuestPhysicalLimit - address) {
        ORVIX_LOG_WARN(log::core(), "SPIRV-Cross: Vertex fetch constant {} out of range (offset=0x{:08X} size={})",
                       index, address, size);
        return false;
      }
      if (!shared_memory_->RequestRange(address, size)) {
        ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to request vertex buffer at 0x{:08X} (size {}) in shared memory",
                        address, size);
        return false;
      }
    }
  }
  return true;
}

bool MetalCommandProcessor::RequestMemExportRanges() {
  for (const draw_util::MemExportRange& range : memexport_ranges_) {
    // Export ranges are based in four-byte words, so base 0x1000 becomes byte address 0x4000,
    // while the size is in bytes already.
    const uint32_t address = range.base_address_dwords << 2;
    if (!shared_memory_->RequestRange(address, range.size_bytes)) {
      ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to request memexport stream at 0x{:08X} (size {}) in shared memory",
                      address, range.size_bytes);
      return false;
    }
  }
  return true;
}

// --- Fixed-function state.

void MetalCommandProcessor::SetDrawScissor(const RegisterFile& regs) {
  draw_util::Scissor scissor;
  draw_util::GetScissor(regs, scissor, true);
  const uint32_t scale_x = texture_cache_ ? texture_cache_->draw_resolution_scale_x() : 1;
  const uint32_t scale_y = texture_cache_ ? texture_cache_->draw_resolution_scale_y() : 1;
  uint64_t target_width = default_width_;
  uint64_t target_height = default_height_;
  // The size to clamp against comes from the first colour target, then the depth target, then the
  // dummy target; with none of them the default size stands. This order has to yield the size of
  // what the encoder really draws to.
  if (render_target_cache_) {
    MTL::Texture* target = render_target_cache_->GetColorTarget(0);
    if (!target) target = render_target_cache_->GetDepthTarget();
    if (!target) target = render_target_cache_->GetDummyColorTarget();
    if (target) {
      target_width = target->width();
      target_height = target->height();
    }
  }
  target_width = std::max<uint64_t>(target_width, 1);
  target_height = std::max<uint64_t>(target_height, 1);
  // Metal requires the scissor to lie inside the render target, so the offset is clamped first and
  // the extent then to the room left. At scale 2 on a target 2560 wide, offset 640 becomes 1280,
  // and extent 1024 becomes 2048 and is cut to 1280. The products are 64-bit, so scaling cannot
  // wrap.
  const uint64_t x = std::min<uint64_t>(uint64_t(scissor.offset[0]) * scale_x, target_width);
  const uint64_t y = std::min<uint64_t>(uint64_t(scissor.offset[1]) * scale_y, target_height);
  const MTL::ScissorRect rect{x, y, std::min<uint64_t>(uint64_t(scissor.extent[0]) * scale_x, target_width - x),
                              std::min<uint64_t>(uint64_t(scissor.extent[1]) * scale_y, target_height - y)};
  // The cached rectangle describes the current encoder only. A new Metal encoder starts from
  // default state, so the valid flag must be cleared whenever the encoder changes, or this
  // shortcut would leave the new one without its scissor.
  if (encoder_scissor_valid_ && encoder_scissor_.x == rect.x && encoder_scissor_.y == rect.y &&
      encoder_scissor_.width == rect.width && encoder_scissor_.height == rect.height) {
    return;
  }
  render_encoder_->setScissorRect(rect);
  encoder_scissor_ = rect;
  encoder_scissor_valid_ = true;
}

void MetalCommandProcessor::SetDrawBlendConstant(const RegisterFile& regs) {
  std::array<float, 4> color;
  for (uint32_t i = 0; i < 4; ++i) color[i] = regs.ReadFloat(reg::RB_BLEND_RED + i);
  // Bitwise, so that a NaN constant is not set again on every draw.
  if (encoder_blend_color_valid_ && std::memcmp(color.data(), encoder_blend_color_.data(), sizeof(color)) == 0) {
    return;
  }
  render_encoder_->setBlendColor(color[0], color[1], color[2], color[3]);
  encoder_blend_color_ = color;
  encoder_blend_color_valid_ = true;
}

// --- Constants into the uniforms slot.

void MetalCommandProcessor::PackFloatConstants(const Shader* shader, const RegisterFile& regs, uint32_t register_base,
                                               uint8_t* out) {
  // Unused entries read as zero, and without a shader the whole block is zero. The constants in
  // use are packed tightly in ascending order, which is the order the translated shader has to
  // expect.
  std::memset(out, 0, kPackedFloatConstantBytes);
  if (!shader) return;
  const auto& bitmap = shader->constant_register_map().float_bitmap;
  uint32_t packed = 0;
  for (uint32_t word = 0; word < 4; ++word) {
    for (uint64_t mask = bitmap[word]; mask && packed < kMaxPackedFloatConstants; mask &= mask - 1) {
      // A shader that reads constants 3 and 70 gets them as entries 0 and 1: bit 6 of word 1 is 64
      // + 6 = 70, read from 280 registers past the base and stored at byte 16. Constants past
      // kMaxPackedFloatConstants are left out.
      const uint32_t constant = word * 64 + uint32_t(std::countr_zero(mask));
      uint32_t values[4];
      for (uint32_t i = 0; i < 4; ++i) values[i] = regs.Read(register_base + constant * 4 + i);
      std::memcpy(out + size_t(packed) * sizeof(values), values, sizeof(values));
      ++packed;
    }
  }
}

void MetalCommandProcessor::RefreshStampsForUniformsBuffer() {
  // Stamps tell what a particular buffer holds, so with another uniforms buffer they all go back
  // to zero and each block is copied afresh. This relies on the generation counters never being
  // zero, since zero has to mean "not written".
  if (slot_stamps_buffer_ != uniforms_buffer_) {
    for (std::vector<uint64_t>& stamps : slot_stamps_) std::fill(stamps.begin(), stamps.end(), 0);
    slot_stamps_buffer_ = uniforms_buffer_;
  }
  // Growing keeps the stamps already there and adds zeros for the new slots. There is at least one
  // entry because slot 0 is used even when the ring has no pages.
  for (std::vector<uint64_t>& stamps : slot_stamps_) stamps.resize(std::max<uint64_t>(uniforms_ring_pages_, 1), 0);
}

void MetalCommandProcessor::CopyStampedBlock(size_t stamp, uint64_t slot, uint64_t generation, uint8_t* destination,
                                             const void* source, size_t size) {
  // Each slot has its own stamp for each block because slots are reused in turn. If slot 0 was
  // written at generation 5 and the data moves to 6 while slot 1 is in use, the next visit to slot
  // 0 finds 5 and copies again. Whoever changes the source data must raise its generation, or
  // slots keep the old contents.
  uint64_t& slot_stamp = slot_stamps_[stamp][slot];
  if (slot_stamp == generation) return;
  std::memcpy(destination, source, size);
  slot_stamp = generation;
}

void MetalCommandProcessor::WriteUniformsSlot(const Shader& vertex_shader, const Shader* pixel_shader,
                                              const RegisterFile& regs, uint64_t slot) {
  // Writes go straight to the buffer's CPU-visible memory. The caller must have checked that the
  // slot lies inside the buffer and must have updated the system constants for this draw already,
  // as their current values are copied here.
  uint8_t* base = static_cast<uint8_t*>(uniforms_buffer_->contents()) + slot * kUniformsSlotBytes;
  uint8_t* vertex = base + UniformsSlot::kVertexHalf;
  uint8_t* pixel = base + UniformsSlot::kPixelHalf;
  RefreshStampsForUniformsBuffer();

  CopyStampedBlock(kSlotStampVertexSystemConstants, slot, system_constants_generation_,
                   vertex + UniformsSlot::kSystemConstants, &spirv_system_constants_, sizeof(spirv_system_constants_));
  CopyStampedBlock(kSlotStampPixelSystemConstants, slot, system_constants_generation_,
                   pixel + UniformsSlot::kSystemConstants, &spirv_system_constants_, sizeof(spirv_system_constants_));

  // A shader that reads other constants packs them into other places.
  const auto& vertex_map = vertex_shader.constant_register_map().float_bitmap;
  if (!std::equal(std::begin(vertex_map), std::end(vertex_map), float_constant_map_vs_.begin())) {
    std::copy(std::begin(vertex_map), std::end(vertex_map), float_constant_map_vs_.begin());
    float_constants_dirty_vs_ = true;
  }
  // No pixel shader counts as a map without constants. Going from a shader that reads some to none
  // therefore marks the block dirty, and it is repacked as zeros instead of keeping the last
  // shader's values.
  std::array<uint64_t, 4> pixel_map{};
  if (pixel_shader) {
    const auto& map = pixel_shader->constant_register_map().float_bitmap;
    std::copy(std::begin(map), std::end(map), pixel_map.begin());
  }
  if (pixel_map != float_constant_map_ps_) {
    float_constant_map_ps_ = pixel_map;
    float_constants_dirty_ps_ = true;
  }
  uint8_t* staging = constant_staging_.data();
  // Registers are read only when a constant was written or the map changed. The flag is cleared
  // after packing, so later draws take the staging copy until one of the two happens again.
  if (float_constants_dirty_vs_) {
    PackFloatConstants(&vertex_shader, regs, kRegVertexFloatConstants, staging + kStagingVertexFloatConstants);
    float_constants_dirty_vs_ = false;
  }
  if (float_constants_dirty_ps_) {
    PackFloatConstants(pixel_shader, regs, kRegPixelFloatConstants, staging + kStagingPixelFloatConstants);
    float_constants_dirty_ps_ = false;
  }
  // The float constants carry no stamp, so they are copied into the slot on every draw even if the
  // staging copy did not change: the slot may still hold those of an earlier draw.
  std::memcpy(vertex + UniformsSlot::kVertexFloatConstants, staging + kStagingVertexFloatConstants,
              kPackedFloatConstantBytes);
  std::memcpy(pixel + UniformsSlot::kPixelFloatConstants, staging + kStagingPixelFloatConstants,
              kPackedFloatConstantBytes);

  // Bool/loop and fetch constants: the staging copy follows the registers when they were written,
  // and both halves of every slot get it.
  auto copy_register_block = [&](bool& dirty, uint32_t first_register, size_t staging_offset, size_t slot_offset,
                                 size_t bytes) {
    // The dirty flag is about the staging copy, not about the slot. It can be cleared after one
    // refresh because the copies below run on every draw and bring each slot up to date.
    if (dirty) {
      for (uint32_t i = 0; i < bytes / 4; ++i) {
        const uint32_t value = regs.Read(first_register + i);
        std::memcpy(staging + staging_offset + i * 4, &value, 4);
      }
      dirty = false;
    }
    std::memcpy(vertex + slot_offset, staging + staging_offset, bytes);
    std::memcpy(pixel + slot_offset, staging + staging_offset, bytes);
  };
  copy_register_block(bool_loop_constants_dirty_, reg::kBoolConstantsBase, kStagingBoolLoopConstants,
                      UniformsSlot::kBoolLoopConstants, UniformsSlot::kBoolLoopConstantsBytes);
  copy_register_block(fetch_constants_dirty_, reg::kFetchConstantsBase, kStagingFetchConstants,
                      UniformsSlot::kFetchConstants, UniformsSlot::kFetchConstantsBytes);

  // Clip planes go to the vertex half only, while the tessellation constants go to both halves
  // under separate stamps.
  CopyStampedBlock(kSlotStampClipPlanes, slot, clip_planes_generation_, vertex + UniformsSlot::kClipPlanes,
                   &spirv_clip_planes_, sizeof(spirv_clip_planes_));
  CopyStampedBlock(kSlotStampVertexTessellationConstants, slot, tessellation_constants_generation_,
                   vertex + UniformsSlot::kTessellationConstants, &spirv_tessellation_constants_,
                   sizeof(spirv_tessellation_constants_));
  CopyStampedBlock(kSlotStampPixelTessellationConstants, slot, tessellation_constants_generation_,
                   pixel + UniformsSlot::kTessellationConstants, &spirv_tessellation_constants_,
                   sizeof(spirv_tessellation_constants_));
}

// --- Bindings.

void MetalCommandProcessor::BindDrawBuffers(bool memexport_used, uint64_t slot) {
  if (shared_memory_buffer_) {
    // Rebinding is skipped while the encoder already has this buffer. The cached pointers have to
    // be reset with each new encoder, which starts with nothing bound.
    if (encoder_vertex_buffer_0_ != shared_memory_buffer_) {
      render_encoder_->setVertexBuffer(shared_memory_buffer_, 0, kSharedMemoryBufferIndex);
      encoder_vertex_buffer_0_ = shared_memory_buffer_;
    }
    if (encoder_fragment_buffer_0_ != shared_memory_buffer_) {
      render_encoder_->setFragmentBuffer(shared_memory_buffer_, 0, kSharedMemoryBufferIndex);
      encoder_fragment_buffer_0_ = shared_memory_buffer_;
    }
    // The usage is declared on each draw, even when the binding stays, because the same buffer can
    // be read-only for one draw and written by memory export in the next.
    UseRenderEncoderResource(shared_memory_buffer_, memexport_used ? MTL::ResourceUsageRead | MTL::ResourceUsageWrite
                                                                   : MTL::ResourceUsageRead);
  }
  if (null_buffer_ && encoder_fragment_buffer_30_ != null_buffer_) {
    render_encoder_->setFragmentBuffer(null_buffer_, 0, kNullBufferFragmentIndex);
    encoder_fragment_buffer_30_ = null_buffer_;
  }
  const uint64_t vertex_offset = slot * kUniformsSlotBytes + UniformsSlot::kVertexHalf;
  const uint64_t pixel_offset = slot * kUniformsSlotBytes + UniformsSlot::kPixelHalf;
  // One check covers all uniform bindings of both stages, since they are fixed offsets into the
  // two halves of one slot. Moving to another slot or another uniforms buffer rebinds the whole
  // set.
  if (!encoder_uniforms_valid_ || encoder_uniforms_buffer_ != uniforms_buffer_ ||
      encoder_uniforms_vertex_offset_ != vertex_offset || encoder_uniforms_pixel_offset_ != pixel_offset) {
    for (const UniformsSlot::Binding& binding : UniformsSlot::kVertexBindings) {
      render_encoder_->setVertexBuffer(uniforms_buffer_, vertex_offset + binding.offset, binding.index);
    }
    for (const UniformsSlot::Binding& binding : UniformsSlot::kPixelBindings) {
      render_encoder_->setFragmentBuffer(uniforms_buffer_, pixel_offset + binding.offset, binding.index);
    }
    encoder_uniforms_buffer_ = uniforms_buffer_;
    encoder_uniforms_vertex_offset_ = vertex_offset;
    encoder_uniforms_pixel_offset_ = pixel_offset;
    encoder_uniforms_valid_ = true;
  }
  UseRenderEncoderResource(uniforms_buffer_, MTL::ResourceUsageRead);
}

// --- The draw call.

bool MetalCommandProcessor::EncodeDrawCall(const Shader& vertex_shader, const Shader* pixel_shader,
                                           const PrimitiveProcessor::ProcessingResult& result, const RegisterFile& regs,
                                           reg::RB_DEPTHCONTROL depth_control, MTL::Buffer* tess_factor_buffer,
                                           uint64_t tess_factor_offset, uint32_t patch_count, FsiReplayDraw& replay) {
  // Patches are drawn without an index buffer, as one instance starting at patch 0, with the
  // factors that were encoded before the render encoder was opened. This path returns before the
  // forensic and replay calls further down.
  if (IsTessellated(result.vs_type)) {
    UseRenderEncoderResource(tess_factor_buffer, MTL::ResourceUsageRead);
    render_encoder_->setTessellationFactorBuffer(tess_factor_buffer, tess_factor_offset, 0);
    render_encoder_->drawPatches(ControlPointsPerPatch(result.vs_type), 0, patch_count, nullptr, 0, 1, 0);
    return true;
  }
  MTL::PrimitiveType type;
  if (!HostPrimitiveType(result.host_type, &type)) {
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Unsupported host primitive type {}", uint32_t(result.host_type));
    return false;
  }
  // A working copy, because the triangle-list fallback below changes it. The forensic calls keep
  // getting the count from the primitive processor.
  uint32_t count = result.host_vertex_count;
  const uint64_t vertex_hash = vertex_shader.ucode_data_hash();
  const uint64_t pixel_hash = pixel_shader ? pixel_shader->ucode_data_hash() : 0;
  // Draws without indices end here, so the replay record is filled in and the probe run for
  // indexed draws only.
  if (result.index_buffer_kind == IndexBufferKind::kNone) {
    forensic::Draw(render_encoder_, regs, vertex_hash, pixel_hash, depth_control.value, result.host_vertex_count);
    render_encoder_->drawPrimitives(type, 0, count);
    return true;
  }

  MTL::IndexType index_type =
      result.host_index_format == xenos::IndexFormat::kInt32 ? MTL::IndexTypeUInt32 : MTL::IndexTypeUInt16;
  MTL::Buffer* index_buffer = nullptr;
  uint64_t index_offset = 0;
  const bool expanded = result.vs_type == HostVertexShaderType::kPointSprite ||
                        result.vs_type == HostVertexShaderType::kRectangleList;
  switch (result.index_buffer_kind) {
    case IndexBufferKind::kGuest: {
      // Computed in 64 bits so that a large count cannot wrap before the range check: 0x40000000
      // indices of four bytes would come out as zero in 32 bits.
      const uint64_t bytes = uint64_t(count) * (index_type == MTL::IndexTypeUInt32 ? 4 : 2);
      if (!shared_memory_ || result.guest_index_base > kGuestPhysicalLimit ||
          bytes > kGuestPhysicalLimit - result.guest_index_base ||
          !shared_memory_->RequestRange(result.guest_index_base, uint32_t(bytes))) {
        ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to validate guest index buffer range");
        return false;
      }
      index_buffer = shared_memory_buffer_;
      // Shared memory mirrors guest memory from address zero, so the guest address of the indices
      // is also their byte offset in the buffer.
      index_offset = result.guest_index_base;
      break;
    }
    case IndexBufferKind::kConverted:
      if (primitive_processor_) {
        index_buffer = primitive_processor_->GetConvertedIndexBuffer(result.host_index_buffer_handle, index_offset);
      }
      break;
    case IndexBufferKind::kBuiltinAuto:
    case IndexBufferKind::kBuiltinGuestIndices:
      if (primitive_processor_) {
        if (expanded) {
          // Strips with restarts in the built-in buffer: the same rectangles as whole triangles.
          index_buffer = primitive_processor_->expansion_triangle_list_index_buffer();
          index_offset = 0;
          index_type = MTL::IndexTypeUInt32;
          type = MTL::PrimitiveTypeTriangle;
          // A strip holds four vertices per primitive with a restart index between primitives, so
          // n primitives take 5n - 1 indices, while two triangles each take 6n. A count of 14
          // gives (14 + 1) / 5 = 3 primitives and 18 indices.
          count = (count + 1) / 5 * 6;
          // The exchange returns the old value, so the line appears once per process even if
          // several threads get here together.
          if (!expansion_fallback_logged.exchange(true)) {
            ORVIX_LOG_WARN(log::core(),
                           "SPIRV-Cross: Using triangle-list fallback for VS primitive expansion draws to avoid "
                           "strip-restart dependency");
          }
        } else {
          index_buffer = primitive_processor_->builtin_index_buffer();
          // For the built-in index buffer the handle is itself the byte offset of the run of
          // indices to use.
          index_offset = result.host_index_buffer_handle;
        }
      }
      break;
    default:
      ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Unsupported index buffer type {}", uint32_t(result.index_buffer_kind));
      return false;
  }
  // Reached with null when there is no primitive processor or when it has no buffer for this draw;
  // the draw fails before anything is encoded.
  if (!index_buffer) {
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Index buffer is null");
    return false;
  }
  UseRenderEncoderResource(index_buffer, MTL::ResourceUsageRead);
  forensic::Draw(render_encoder_, regs, vertex_hash, pixel_hash, depth_control.value, result.host_vertex_count);
  render_encoder_->drawIndexedPrimitives(type, count, index_type, index_buffer, index_offset);
  // The record takes the type, count and buffer as finally drawn, after any triangle-list
  // fallback, so that a replay matches the draw just encoded.
  replay.primitive_type = type;
  replay.index_count = count;
  replay.index_type = index_type;
  replay.index_buffer = index_buffer;
  replay.index_buffer_offset = index_offset;
  RunFsiReplayProbe(replay);
  return true;
}

// --- Memory export.

bool MetalCommandProcessor::FinishMemExport() {
  // The environment variable switches the wait on by merely being set, whatever its value.
  const bool visibility_test = (forensic::memory_order_mode & kMemoryOrderWaitForMemExport) || std::getenv("QDXN_METAL_CPU_VISIBILITY_TEST");
  if (!visibility_test) {
    for (const draw_util::MemExportRange& range : memexport_ranges_) {
      // Without the wait the ranges are only marked as written by the GPU. The command buffer
      // stays open and nothing is copied back to guest memory here.
      shared_memory_->RangeWrittenByGpu(range.base_address_dwords << 2, range.size_bytes);
    }
    return true;
  }
  // The guest may read what the draw exported as soon as the draw is done: wait for it and bring
  // the exported ranges back into guest memory.
  EndRenderEncoder();
  if (!command_buffer_) return false;
  // The argument slices of this command buffer go back to their pages when it completes.
  ResetMslCrossEncoderReuseCaches();
  MTL::CommandBuffer* command_buffer = command_buffer_;
  // Both releases are tied to this command buffer before it is committed, because Metal takes no
  // further completion handlers after the commit.
  ScheduleSpirvUniformBufferRelease(command_buffer);
  ScheduleSpirvArgumentBufferRelease(command_buffer);
  const Clock::time_point wait_start = Clock::now();
  CommitAndWait(command_buffer);
  if (forensic::active) forensic::Finish("one command buffer submitted");
  const bool completed = command_buffer->status() == MTL::CommandBufferStatusCompleted;
  bool read_back = completed;
  if (completed) {
    // Reading back needs the Metal implementation of shared memory; with another one the cast
    // gives null and the readback counts as failed. A failed range does not end the loop, so the
    // remaining ranges are still brought back.
    auto* metal_shared_memory = dynamic_cast<MetalSharedMemory*>(shared_memory_.get());
    for (const draw_util::MemExportRange& range : memexport_ranges_) {
      if (!metal_shared_memory ||
          !metal_shared_memory->ReadbackCompletedRange(range.base_address_dwords << 2, range.size_bytes)) {
        read_back = false;
      }
    }
    if (!read_back) ORVIX_LOG_ERROR(log::core(), "MetalVisibility memexport readback failed");
  }
  // The time covers the wait for the GPU and the readback of the ranges together.
  const double waited_ms = std::chrono::duration<double, std::milli>(Clock::now() - wait_start).count();
  profile::Event("memexport_completion_wait", waited_ms);
  const uint64_t count_before = memexport_completion_waits.fetch_add(1, std::memory_order_relaxed);
  // The counter gives its value before the increment, so waits 1, 121, 241 and so on are logged,
  // as is each one that did not complete.
  if (!completed || count_before % kVisibilityLogEvery == 0) {
    ORVIX_LOG_WARN(log::core(), "MetalVisibility memexport completed={} ranges={} count={}", completed ? 1 : 0,
                   memexport_ranges_.size(), count_before + 1);
  }
  command_buffer->release();
  // With the command buffer gone, the next draw has to begin a new one and starts again at slot 0.
  // The null pointer also tells IssueDrawMsl not to count this draw in the new submission.
  command_buffer_ = nullptr;
  draws_in_submission_ = 0;
  resolve_submit_deferred_ = false;
  DrainCommandBufferAutoreleasePool();
  // The state above is reset even when the readback failed, so the processor can go on with a new
  // command buffer. The ranges are then not marked as written and the draw reports failure.
  if (!read_back) return false;
  for (const draw_util::MemExportRange& range : memexport_ranges_) {
    shared_memory_->RangeWrittenByGpu(range.base_address_dwords << 2, range.size_bytes);
  }
  return true;
}

// --- The draw.

bool MetalCommandProcessor::IssueDrawMsl(Shader* vertex_shader, Shader* pixel_shader,
                                         const PrimitiveProcessor::ProcessingResult& result, bool primitive_polygonal,
                                         bool, bool memexport_used, uint32_t normalized_color_mask,
                                         const RegisterFile& regs, MTL::Buffer* probe_buffer_1,
                                         MTL::Buffer* probe_buffer_2, MTL::Buffer* probe_buffer_3, bool probe_snapshot,
                                         float depth_bias_multiplier, bool absolute_depth_bias) {
  // True does not mean that something was drawn: draws skipped for a pending compile, a lost
  // command buffer or a lack of whole patches also return true so that the guest goes on. False
  // reports an error.
  if (!vertex_shader) return false;
  // 1. Inputs.
  uint32_t param_gen_interpolator = UINT32_MAX;
  // Only interpolators that the vertex shader writes and the pixel shader reads are kept. Both
  // modifications are built from this one mask, so the outputs of one stage match the inputs of
  // the other. Without a pixel shader it stays zero.
  uint32_t interpolator_mask = 0;
  if (pixel_shader) {
    interpolator_mask = pixel_shader->GetInterpolatorInputMask(regs.Get<reg::SQ_PROGRAM_CNTL>(),
                                                               regs.Get<reg::SQ_CONTEXT_MISC>(), param_gen_interpolator) &
                        vertex_shader->writes_interpolators();
  }
  const reg::RB_DEPTHCONTROL depth_control = draw_util::GetNormalizedDepthControl(regs);

  // 2. Modifications.
  const uint64_t vertex_modification =
      GetCurrentSpirvVertexShaderModification(*vertex_shader, result.vs_type, interpolator_mask);
  const uint64_t pixel_modification =
      pixel_shader ? GetCurrentSpirvPixelShaderModification(*pixel_shader, interpolator_mask, param_gen_interpolator,
                                                            depth_control, normalized_color_mask)
                   : 0;

  // 3. Absolute depth bias.
  double depth_bias = absolute_depth_bias ? AbsoluteDepthBias(regs, pixel_shader, result.vs_type, depth_control,
                                                              primitive_polygonal, memexport_used)
                                          : 0.0;

  // 4 to 6. Translations.
  MslShader::MslTranslation* vertex_translation = nullptr;
  MslTranslationReadiness readiness =
      PrepareStageTranslation(*vertex_shader, vertex_modification, true, &vertex_translation);
  // A pending compile skips the draw and reports success; only a failed one is an error. Nothing
  // has been encoded for the draw at this point, so leaving here is cheap.
  if (readiness != MslTranslationReadiness::kReady) return readiness == MslTranslationReadiness::kPending;
  RunFsiMaterialProbe(pixel_shader, pixel_modification, result, vertex_translation);
  MslShader::MslTranslation* pixel_translation = nullptr;
  if (pixel_shader) {
    readiness = PrepareStageTranslation(*pixel_shader, pixel_modification, false, &pixel_translation);
    if (readiness != MslTranslationReadiness::kReady) return readiness == MslTranslationReadiness::kPending;
  }

  // 7. Textures written by a resolve of this command buffer.
  const uint32_t used_texture_mask =
      vertex_shader->GetUsedTextureMask() | (pixel_shader ? pixel_shader->GetUsedTextureMask() : 0);
  // Without a command buffer after the split the draw is dropped and the guest goes on.
  if (!SplitCommandBufferForResolvedTextures(regs, used_texture_mask)) return true;

  // 8. Completion and textures.
  ProcessCompletedSubmissions();
  // The destructor puts the previous owner back on each of the many returns below, including the
  // early ones.
  struct OwnerRestore {
    MetalCommandProcessor* previous;
    ~OwnerRestore() { texture_binding_owner_ = previous; }
  } owner_restore{texture_binding_owner_};
  texture_binding_owner_ = this;
  if (used_texture_mask && texture_cache_) texture_cache_->RequestTextures(used_texture_mask);

  // 9, 10. Guest memory the draw reads and exports to.
  if (shared_memory_) {
    if (!RequestVertexBuffers(*vertex_shader, regs)) return false;
    if (memexport_used && !RequestMemExportRanges()) return false;
  }

  // The factors of a tessellated draw are written on the GPU timeline into its own space, before
  // the render encoder that draws the patches.
  MTL::Buffer* tess_factor_buffer = nullptr;
  uint64_t tess_factor_offset = 0;
  uint32_t patch_count = 0;
  if (IsTessellated(result.vs_type)) {
    // Only whole patches are drawn. A draw with fewer vertices than one patch has nothing to show
    // and succeeds without touching the encoder.
    patch_count = result.host_vertex_count / ControlPointsPerPatch(result.vs_type);
    if (!patch_count) return true;
    if (!EnsureTessFactorBuffer(patch_count, &tess_factor_buffer, &tess_factor_offset)) {
      ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to allocate tess factor buffer for {} patches", patch_count);
      return false;
    }
    if (!EncodeTessFactors(result, patch_count, regs, tess_factor_buffer, tess_factor_offset)) {
      ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to encode tess factors for {} patches", patch_count);
      return false;
    }
  }

  // 11. Encoder.
  BeginCommandBuffer();
  if (!render_encoder_ || !uniforms_buffer_) return false;

  // 12. Pipeline.
  MTL::RenderPipelineState* pipeline = nullptr;
  // Starts as failed because the tessellated path reports no status: a missing tessellation
  // pipeline is then an error, while a missing ordinary one may just be pending and is skipped.
  MslPipelineCompileStatus pipeline_status = MslPipelineCompileStatus::kFailed;
  if (IsTessellated(result.vs_type)) {
    pipeline = GetOrCreateMslTessPipelineState(vertex_translation, pixel_translation, result.vs_type, regs);
  } else {
    pipeline = GetOrCreateMslPipelineState(vertex_translation, pixel_translation, regs, &pipeline_status);
  }
  if (!pipeline) {
    if (!IsTessellated(result.vs_type) && pipeline_status == MslPipelineCompileStatus::kPending) {
      if (RateLimitedLogDue(last_pipeline_pending_log)) {
        ORVIX_LOG_INFO(log::core(),
                       "SPIRV-Cross: Skipping draw - render pipeline compile pending (VS {:016X} mod {:016X}, PS "
                       "{:016X} mod {:016X})",
                       vertex_shader->ucode_data_hash(), vertex_modification,
                       pixel_shader ? pixel_shader->ucode_data_hash() : 0, pixel_shader ? pixel_modification : 0);
      }
      return true;
    }
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to create pipeline state");
    return false;
  }

  // 13. Viewport, with the absolute depth bias as a shift of the depth range.
  const uint32_t scale_x = texture_cache_ ? texture_cache_->draw_resolution_scale_x() : 1;
  const uint32_t scale_y = texture_cache_ ? texture_cache_->draw_resolution_scale_y() : 1;
  draw_util::ViewportInfo viewport;
  draw_util::GetHostViewportInfo(regs, scale_x, scale_y, true, kViewportLimit, kViewportLimit, false, depth_control,
                                 graphics::cvars::depth_float24_convert_in_pixel_shader.get(), true,
                                 pixel_shader && pixel_shader->writes_depth(), viewport);
  // The shift is kept only if the moved range stays within 0 to 1. A shift of 0.001 turns 0 to 0.5
  // into 0.001 to 0.501, but 0 to 1 would end at 1.001, so it is dropped and the ordinary bias is
  // used instead. An empty or reversed range drops it too.
  if (double(viewport.z_min) + depth_bias < 0.0 || viewport.z_max <= viewport.z_min ||
      double(viewport.z_max) + depth_bias > 1.0) {
    depth_bias = 0.0;
  }
  const MTL::Viewport host_viewport{double(viewport.xy_offset[0]), double(viewport.xy_offset[1]),
                                    double(viewport.xy_extent[0]), double(viewport.xy_extent[1]),
                                    double(viewport.z_min) + depth_bias, double(viewport.z_max) + depth_bias};
  render_encoder_->setViewport(host_viewport);

  // 14, 15. Scissor and pipeline.
  SetDrawScissor(regs);
  if (encoder_pipeline_ != pipeline) {
    render_encoder_->setRenderPipelineState(pipeline);
    encoder_pipeline_ = pipeline;
  }

  // 16, 17. Rasterizer and depth/stencil.
  ApplyRasterizerState(primitive_polygonal, depth_bias != 0.0 ? 0.0f : depth_bias_multiplier);
  // A draw with the shift had the rasterizer's bias multiplier set to zero just above, so the
  // offset is not applied twice. The log takes the first such draw and then every 300th.
  if (depth_bias != 0.0) {
    const uint64_t count = ++absolute_depth_bias_draws_;
    if (count == 1 || count % kAbsoluteDepthBiasLogEvery == 0) {
      ORVIX_LOG_INFO(log::core(), "Native absolute depth bias applied to {} draws", count);
    }
  }
  ApplyDepthStencilState(primitive_polygonal, depth_control);

  // 18 to 20. Constants.
  UpdateSpirvSystemConstantValues(result, primitive_polygonal, result.line_loop_closing_index, result.host_index_endian,
                                  viewport, used_texture_mask, depth_control, normalized_color_mask);
  SetDrawBlendConstant(regs);
  // Slots are handed out in turn: with 256 pages, draw 300 of a submission uses slot 44. Without a
  // ring, slot 0 serves every draw.
  const uint64_t slot = uniforms_ring_pages_ ? draws_in_submission_ % uniforms_ring_pages_ : 0;
  // The slot is written through a raw pointer, so its end has to lie within the buffer before
  // WriteUniformsSlot runs.
  if ((slot + 1) * kUniformsSlotBytes > uniforms_buffer_->length()) return false;
  WriteUniformsSlot(*vertex_shader, pixel_shader, regs, slot);

  // 21, 22. Bindings.
  BindDrawBuffers(memexport_used, slot);
  // The pixel stage is bound even for a draw without a pixel shader, in which case both its shader
  // and its translation are null.
  if (!BindMslStageTexturesAndSamplers(static_cast<const MslShader*>(vertex_shader), vertex_translation,
                                       MslStage::kVertex) ||
      !BindMslStageTexturesAndSamplers(static_cast<const MslShader*>(pixel_shader), pixel_translation,
                                       MslStage::kPixel)) {
    return false;
  }

  // 23. Draw.
  FsiReplayDraw replay;
  replay.pixel_shader = pixel_shader;
  replay.vertex_translation = vertex_translation;
  replay.pixel_translation = pixel_translation;
  replay.pixel_modification = pixel_modification;
  replay.pipeline = pipeline;
  replay.primitive_polygonal = primitive_polygonal;
  replay.memory_export_used = memexport_used;
  replay.normalized_color_mask = normalized_color_mask;
  replay.normalized_depth_control = depth_control.value;
  replay.viewport = host_viewport;
  // This points at the live constants, not at a copy, so the record matches this draw only until
  // the next one updates them.
  replay.system_constants = reinterpret_cast<const uint8_t*>(&spirv_system_constants_);
  replay.probe_buffer_1 = probe_buffer_1;
  replay.probe_buffer_2 = probe_buffer_2;
  replay.probe_buffer_3 = probe_buffer_3;
  replay.probe_snapshot = probe_snapshot;
  if (!EncodeDrawCall(*vertex_shader, pixel_shader, result, regs, depth_control, tess_factor_buffer, tess_factor_offset,
                      patch_count, replay)) {
    return false;
  }

  // 24. Memory export.
  if (memexport_used && shared_memory_ && !FinishMemExport()) return false;
  // The visibility test may have submitted the draw's command buffer already.
  if (command_buffer_) ++draws_in_submission_;
  return true;
}

}  // namespace orvix::graphics::metal
