// Tessellation pipelines: the factor kernels, each tessellated draw's own factor records and the
// tessellated render pipelines. The factors are written by kernels on the GPU's timeline, because
// adaptive factors may come from memory that the guest's earlier draws of the same command buffer
// export; each draw's records live in its own slice of the argument pages, so that a later draw
// cannot overwrite what an earlier one still reads.
#include <xxhash.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "orvix/graphics/metal/metal_blend_tables.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_command_processor_log.h"
#include "orvix/graphics/metal/metal_error_text.h"
#include "orvix/graphics/metal/tess_factor_kernels.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/shared_memory.h"
#include "orvix/graphics/util/draw.h"

namespace orvix::graphics::metal {

namespace {

using VertexShaderType = Shader::HostVertexShaderType;

// The largest factor the tessellated pipelines accept.
constexpr NS::UInteger kMaxTessellationFactor = 64;
// These values are compared both with the register's tess_mode and with the mode in the primitive
// processing result.
constexpr uint32_t kTessellationModeDiscrete = 0;
constexpr uint32_t kTessellationModeContinuous = 1;
constexpr uint32_t kTessellationModeAdaptive = 2;
// Every slice is a whole number of words.
constexpr uint32_t kTessFactorAlignment = 4;
// The guest's factors start at 1 where the host's start at 0; with fewer than 2 no edge splits.
constexpr float kGuestTessLevelBias = 1.0f;
constexpr float kMinUniformTessFactor = 1.0f;
constexpr float kMinAdaptiveTessFactor = 2.0f;
constexpr uint32_t kGuestWriteMaskBitsPerAttachment = 4;
constexpr uint32_t kGuestWriteMaskBits = 0xF;

// Line, triangle and quad patches; line patches take triangle records.
bool IsPatchType(VertexShaderType type) {
  // The test relies on the enumerators' order: the patch types must stay contiguous between these
  // two, and a type inserted among them would count as a patch.
  return type >= VertexShaderType::kTessLineCpIndexed && type <= VertexShaderType::kTessQuadPatchIndexed;
}

// Patch types that fail this test take the triangle kernels and the triangle record size.
bool IsQuadPatch(VertexShaderType type) {
  return type == VertexShaderType::kTessQuadCpIndexed || type == VertexShaderType::kTessQuadPatchIndexed;
}

// The string is autoreleased, so callers must not release it and need an autorelease pool around
// them.
NS::String* Utf8(const char* text) { return NS::String::string(text, NS::UTF8StringEncoding); }

// What a tessellated pipeline is made from, hashed into its key; unnamed bytes are zero.
struct TessPipelineKeyRecord {
  uint32_t stencil_format;
  uint32_t color_formats[4];
  uint32_t host_vertex_shader_type;
  uint32_t tessellation_mode;
  uint32_t sample_count;
  uint32_t depth_format;
  uint32_t color_mask;
  uint32_t alpha_to_coverage;
  uint32_t blend_control[4];
  // Names the four bytes at offset 60 that would otherwise be implicit padding before the 8-byte
  // members.
  uint32_t pad;
  // Translations are identified by address, so one has to stay alive as long as a pipeline cached
  // under it can still be looked up.
  uint64_t pixel_translation;
  uint64_t domain_translation;
};
// The raw bytes are hashed, so these checks pin the size and offsets: a field that shifts the
// layout or adds hidden padding is likely to stop the build.
static_assert(sizeof(TessPipelineKeyRecord) == 80);
static_assert(offsetof(TessPipelineKeyRecord, blend_control) == 44);
static_assert(offsetof(TessPipelineKeyRecord, pixel_translation) == 64);

}  // namespace

// Compiles the whole kernel source and takes one function from it by name. The caller owns the
// returned pipeline and must release it; each failure is logged and gives nullptr.
MTL::ComputePipelineState* MetalCommandProcessor::CreateTessFactorPipeline(uint32_t kernel) {
  const char* name = GetTessFactorKernelName(TessFactorKernel(kernel));
  MTL::CompileOptions* options = MTL::CompileOptions::alloc()->init();
  options->setFastMathEnabled(true);
  NS::Error* error = nullptr;
  MTL::Library* library = device_->newLibrary(Utf8(GetTessFactorKernelSource().c_str()), options, &error);
  options->release();
  if (!library) {
    MCP_LOG_ERROR_AT("Tessellation kernel compile error: {}", ErrorText(error, "unknown error"));
    return nullptr;
  }
  MTL::Function* function = library->newFunction(Utf8(name));
  // The function holds its own reference to what it needs, so the library can go before the check,
  // and no return path below leaks it.
  library->release();
  if (!function) {
    MCP_LOG_ERROR_AT("Tessellation kernel: function '{}' not found", name);
    return nullptr;
  }
  // Compiling can leave warnings in the error object even on success. Clearing it keeps them out
  // of a pipeline failure's message.
  error = nullptr;
  MTL::ComputePipelineState* pipeline = device_->newComputePipelineState(function, &error);
  function->release();
  if (!pipeline) MCP_LOG_ERROR_AT("Tessellation kernel PSO error: {}", ErrorText(error, "unknown error"));
  return pipeline;
}

// The uniform kernels are required and the adaptive ones optional. False means that no factor
// kernel is left; true can still mean uniform factors only.
bool MetalCommandProcessor::InitializeMslTessellation() {
  // Releasing the earlier set first lets this be called again without leaking pipelines. It also
  // empties the cache of tessellated render pipelines.
  ShutdownMslTessellation();
  if (!device_) return false;
  RegisterTessFactorHostFunctions();
  // The slot is overwritten even on failure, so a null entry is how a kernel is known to be
  // unavailable.
  auto build = [this](TessFactorKernel kernel) {
    tess_factor_pipelines_[uint32_t(kernel)] = CreateTessFactorPipeline(uint32_t(kernel));
    return tess_factor_pipelines_[uint32_t(kernel)] != nullptr;
  };
  const bool triangle = build(TessFactorKernel::kTriangle);
  const bool quad = build(TessFactorKernel::kQuad);
  if (!triangle || !quad) {
    MCP_LOG_AT(::spdlog::level::warn, "SPIRV-Cross: Failed to create uniform tessellation factor pipelines");
    // No factors at all then: a tessellated draw finds no kernel and is not drawn.
    ShutdownMslTessellation();
    return false;
  }
  const bool adaptive_triangle = build(TessFactorKernel::kAdaptiveTriangle);
  const bool adaptive_quad = build(TessFactorKernel::kAdaptiveQuad);
  if (!adaptive_triangle || !adaptive_quad) {
    // Both or neither, so that triangle and quad draws take factors the same way.
    for (TessFactorKernel kernel : {TessFactorKernel::kAdaptiveTriangle, TessFactorKernel::kAdaptiveQuad}) {
      // A reference to the array slot is needed here, so that the null assignment below reaches
      // the array and not a local copy.
      MTL::ComputePipelineState*& pipeline = tess_factor_pipelines_[uint32_t(kernel)];
      if (pipeline) pipeline->release();
      pipeline = nullptr;
    }
    MCP_LOG_AT(::spdlog::level::warn,
               "SPIRV-Cross: Failed to create adaptive tessellation factor pipelines (adaptive tessellation will fall "
               "back to uniform)");
  }
  MCP_LOG_INFO_AT("SPIRV-Cross: Tessellation factor pipelines initialized");
  return true;
}

// Both containers own their pipelines. Clearing the map and nulling the slots makes a second call
// harmless and prevents use of released objects.
void MetalCommandProcessor::ShutdownMslTessellation() {
  for (auto& [key, pipeline] : msl_tess_pipelines_) pipeline->release();
  msl_tess_pipelines_.clear();
  for (MTL::ComputePipelineState*& pipeline : tess_factor_pipelines_) {
    if (pipeline) pipeline->release();
    pipeline = nullptr;
  }
}

bool MetalCommandProcessor::EnsureTessFactorBuffer(uint32_t patch_count, MTL::Buffer** buffer, uint64_t* offset) {
  // The outputs are reset before anything can fail, so after an error the caller holds a null
  // buffer and offset 0 instead of an earlier draw's slice.
  if (!buffer || !offset) return false;
  *buffer = nullptr;
  *offset = 0;
  // The patch type is not known here, so the larger quad record is assumed for every patch. The
  // 64-bit product cannot wrap, which lets the check below catch sizes beyond 32 bits; zero
  // patches are refused there too.
  const uint64_t size = uint64_t(patch_count) * kQuadTessFactorRecordBytes;
  // The slice comes from the open command buffer's argument pages, freed when it completes.
  if (size == 0 || size > std::numeric_limits<uint32_t>::max() || !EnsureCommandBuffer() ||
      !AcquireSpirvArgumentBufferSlice(uint32_t(size), kTessFactorAlignment, buffer, offset)) {
    MCP_LOG_ERROR_AT("Failed to allocate tessellation factor buffer ({} bytes)", size);
    return false;
  }
  return true;
}

// Writes one factor record per patch by a compute pass encoded ahead of the draw. The buffer and
// offset are meant to come from EnsureTessFactorBuffer, and false means that no factors were
// encoded for the draw.
bool MetalCommandProcessor::EncodeTessFactors(const PrimitiveProcessor::ProcessingResult& result, uint32_t patch_count,
                                              const RegisterFile& regs, MTL::Buffer* buffer, uint64_t offset) {
  if (!IsPatchType(result.vs_type) || !buffer || !patch_count) {
    MCP_LOG_ERROR_AT("Tessellation factors: nothing to write for host vertex shader type {} ({} patches)",
                     uint32_t(result.vs_type), patch_count);
    return false;
  }
  const bool quad = IsQuadPatch(result.vs_type);
  const uint32_t record_bytes = quad ? kQuadTessFactorRecordBytes : kTriangleTessFactorRecordBytes;
  // The offset is checked first so that the subtraction cannot wrap, and the remaining space is
  // compared instead of a sum that might overflow. With a length of 4096 and an offset of 4000,
  // the records may take 96 bytes.
  if (offset > buffer->length() || uint64_t(patch_count) * record_bytes > buffer->length() - offset) {
    MCP_LOG_ERROR_AT("Tessellation factors: {} patches do not fit the buffer at offset {}", patch_count, offset);
    return false;
  }
  // A register maximum of 3.0 gives 4.0, and one of -1.0 gives 0.0, raised to 1.0. This level
  // serves both kernel kinds.
  const float hi = std::max(regs.ReadFloat(reg::VGT_HOS_MAX_TESS_LEVEL) + kGuestTessLevelBias, kMinUniformTessFactor);
  // Used by the adaptive kernels alone: a register minimum of 0.0 becomes 1.0 after the bias and
  // is raised to 2.0.
  const float lo = std::max(regs.ReadFloat(reg::VGT_HOS_MIN_TESS_LEVEL) + kGuestTessLevelBias, kMinAdaptiveTessFactor);

  const TessFactorKernel adaptive_kernel = quad ? TessFactorKernel::kAdaptiveQuad : TessFactorKernel::kAdaptiveTriangle;
  const TessFactorKernel uniform_kernel = quad ? TessFactorKernel::kQuad : TessFactorKernel::kTriangle;
  MTL::ComputePipelineState* adaptive_pipeline = tess_factor_pipelines_[uint32_t(adaptive_kernel)];
  // If the guest memory or the adaptive kernel is missing, an adaptive draw quietly takes uniform
  // factors at the maximum level instead of failing.
  bool adaptive = result.tess_mode == kTessellationModeAdaptive && shared_memory_ && shared_memory_buffer_ &&
                  adaptive_pipeline;
  AdaptiveTessParams adaptive_params{};
  if (adaptive) {
    const uint32_t words = quad ? kQuadGuestFactorWords : kTriangleGuestFactorWords;
    const uint64_t bytes = uint64_t(patch_count) * words * sizeof(uint32_t);
    // In adaptive mode the guest's index base is the address of the factors, not of vertex
    // indices.
    const uint64_t base = result.guest_index_base;
    // The kernel reads these words of the shared memory: they must lie in it and be current.
    if (bytes > shared_memory_buffer_->length() || base > shared_memory_buffer_->length() - bytes ||
        !shared_memory_->RequestRange(uint32_t(base), uint32_t(bytes))) {
      MCP_LOG_ERROR_AT("Tessellation factors: {} patches of factors at {:08X} are not in guest memory", patch_count,
                       base);
      return false;
    }
    // The kernel addresses guest memory in words, so byte address 0x1000 is passed as 0x400.
    adaptive_params = {uint32_t(base / sizeof(uint32_t)), patch_count, lo, hi, uint32_t(result.host_index_endian)};
  }
  MTL::ComputePipelineState* pipeline = adaptive ? adaptive_pipeline : tess_factor_pipelines_[uint32_t(uniform_kernel)];
  if (!pipeline) {
    MCP_LOG_ERROR_AT("Tessellation factors: no factor kernel for {} patches", quad ? "quad" : "triangle");
    return false;
  }

  // Metal allows one open encoder per command buffer, so the render pass has to end before the
  // compute encoder opens. The draw that uses these factors then needs a new render encoder.
  EndRenderEncoder();
  // The factor slice belongs to the open command buffer's pages, so the kernel must be encoded
  // into that same command buffer.
  MTL::CommandBuffer* command_buffer = EnsureCommandBuffer();
  MTL::ComputeCommandEncoder* encoder = command_buffer ? command_buffer->computeCommandEncoder() : nullptr;
  if (!encoder) {
    MCP_LOG_ERROR_AT("Tessellation factors: no compute encoder for {} patches", patch_count);
    return false;
  }
  encoder->setComputePipelineState(pipeline);
  if (adaptive) {
    encoder->setBuffer(shared_memory_buffer_, 0, kTessFactorSharedMemoryBuffer);
    encoder->setBuffer(buffer, offset, kTessFactorAdaptiveRecordsBuffer);
    encoder->setBytes(&adaptive_params, sizeof(adaptive_params), kTessFactorAdaptiveParamsBuffer);
  } else {
    // Both levels are the biased maximum; the guest's minimum plays no part in uniform factors.
    // setBytes copies the structure, so a local is enough.
    const TessFactorParams params{hi, hi, patch_count};
    encoder->setBuffer(buffer, offset, kTessFactorUniformRecordsBuffer);
    encoder->setBytes(&params, sizeof(params), kTessFactorUniformParamsBuffer);
  }
  // One thread handles one patch, and the total need not be a multiple of the group width. The
  // width is capped at the patch count, so 3 patches never ask for a group wider than 3.
  encoder->dispatchThreads(MTL::Size::Make(patch_count, 1, 1),
                           MTL::Size::Make(std::min(patch_count, kTessFactorGroupWidth), 1, 1));
  encoder->endEncoding();
  return true;
}

// The cache owns the returned pipeline, so callers must not release it. A domain function is
// required, while the pixel translation may be null for draws without a pixel shader.
MTL::RenderPipelineState* MetalCommandProcessor::GetOrCreateMslTessPipelineState(
    MslShader::MslTranslation* domain, MslShader::MslTranslation* pixel,
    Shader::HostVertexShaderType host_vertex_shader_type, const RegisterFile& regs) {
  if (!domain || !domain->function) {
    MCP_LOG_ERROR_AT("SPIRV-Cross tess: No domain shader function");
    return nullptr;
  }
  if (!device_) return nullptr;

  MTL::PixelFormat color_formats[4] = {};
  MTL::PixelFormat depth_format = MTL::PixelFormatInvalid;
  MTL::PixelFormat stencil_format = MTL::PixelFormatInvalid;
  uint32_t sample_count = 1;
  // A pipeline must match the attachments of the pass it is used in, so the open encoder's pass
  // has priority and the default pass is the fallback.
  PopulatePipelineFormatsFromRenderPassDescriptor(
      render_encoder_ && render_encoder_pass_copy_ ? render_encoder_pass_copy_ : default_render_pass_, color_formats,
      &depth_format, &stencil_format, &sample_count);
  sample_count = std::max<uint32_t>(sample_count, 1);
  // This can change the depth format, so it has to run before the format goes into the key and the
  // descriptor.
  EnsureDepthFormatForDepthWritingFragment("SPIRV-Cross tess pipeline", pixel && pixel->shader().writes_depth(),
                                           &depth_format);

  const uint32_t tessellation_mode = regs.Get<reg::VGT_HOS_CNTL>().tess_mode;
  const PipelineColorOutput output =
      ReadPipelineColorOutput(regs, pixel ? pixel->shader().writes_color_targets() : 0);
  const uint32_t color_mask = output.color_mask;
  const bool alpha_to_coverage = output.alpha_to_mask;
  const uint32_t(&blend_control)[4] = output.blend_control;

  TessPipelineKeyRecord record;
  // Clears the padding word as well, since leftover stack bytes there would give equal states
  // different keys.
  std::memset(&record, 0, sizeof(record));
  record.stencil_format = uint32_t(stencil_format);
  for (uint32_t i = 0; i < 4; ++i) record.color_formats[i] = uint32_t(color_formats[i]);
  record.host_vertex_shader_type = uint32_t(host_vertex_shader_type);
  record.tessellation_mode = tessellation_mode;
  record.sample_count = sample_count;
  record.depth_format = uint32_t(depth_format);
  record.color_mask = color_mask;
  record.alpha_to_coverage = alpha_to_coverage;
  std::memcpy(record.blend_control, blend_control, sizeof(blend_control));
  record.pixel_translation = reinterpret_cast<uintptr_t>(pixel);
  record.domain_translation = reinterpret_cast<uintptr_t>(domain);
  // The map keeps the hash alone and never compares records. Any state that is newly set on the
  // descriptor below therefore needs a field in the record, or draws that differ in it would share
  // a pipeline.
  const uint64_t key = XXH3_64bits(&record, sizeof(record));
  if (auto found = msl_tess_pipelines_.find(key); found != msl_tess_pipelines_.end()) return found->second;

  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setVertexFunction(domain->function);
  if (pixel && pixel->function) descriptor->setFragmentFunction(pixel->function);
  descriptor->setMaxTessellationFactor(kMaxTessellationFactor);
  descriptor->setTessellationFactorStepFunction(MTL::TessellationFactorStepFunctionPerPatch);
  // Integer partitioning rounds a factor up to whole segments, so 2.5 gives 3. Fractional even
  // partitioning lets segments grow gradually, so 2.5 gives 4 segments of which two are shorter.
  // Any other mode leaves the descriptor's default.
  if (tessellation_mode == kTessellationModeDiscrete) {
    descriptor->setTessellationPartitionMode(MTL::TessellationPartitionModeInteger);
  } else if (tessellation_mode == kTessellationModeContinuous || tessellation_mode == kTessellationModeAdaptive) {
    descriptor->setTessellationPartitionMode(MTL::TessellationPartitionModeFractionalEven);
  }
  descriptor->setTessellationControlPointIndexType(MTL::TessellationControlPointIndexTypeNone);
  descriptor->setAlphaToCoverageEnabled(alpha_to_coverage);
  // Each attachment takes four bits of the guest mask: with 0x00F0, attachment 1 writes all
  // components and the other three write none.
  for (uint32_t i = 0; i < 4; ++i) {
    SetUpColorAttachment(descriptor->colorAttachments()->object(i), color_formats[i],
                         (color_mask >> (kGuestWriteMaskBitsPerAttachment * i)) & kGuestWriteMaskBits,
                         reg::RB_BLENDCONTROL{.value = blend_control[i]});
  }
  descriptor->setDepthAttachmentPixelFormat(depth_format);
  descriptor->setStencilAttachmentPixelFormat(stencil_format);
  descriptor->setSampleCount(sample_count);

  NS::Error* error = nullptr;
  MTL::RenderPipelineState* pipeline = device_->newRenderPipelineState(descriptor, &error);
  descriptor->release();
  // Failures are not cached, so the next draw with the same state tries again and logs again.
  if (!pipeline) {
    MCP_LOG_ERROR_AT("SPIRV-Cross tess pipeline error: {}", ErrorText(error, "unknown error"));
    return nullptr;
  }
  // The reference from creation passes to the map here, and ShutdownMslTessellation gives it back.
  msl_tess_pipelines_.emplace(key, pipeline);
  return pipeline;
}

}  // namespace orvix::graphics::metal
