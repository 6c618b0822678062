// Render pipelines of the draw path and the fixed-function state of its render encoder: the pipeline
// for a pair of translations under the current attachments and blend registers (made on the command
// thread or by the compile workers), the attachment formats a pipeline is made for, and the
// rasterizer and depth/stencil state that the guest's registers ask of each draw.
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/metal_blend_tables.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_command_processor_log.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/util/draw.h"

namespace orvix::graphics::metal {

namespace {

// Depth units per unit of the guest's polygon offset: a 24-bit depth buffer's steps.
constexpr float kDepthBiasScaleFloat24 = 16777216.0f;
// One less than the float scale because a 24-bit unorm maps 1.0 to 2^24 - 1. Both values are exact
// in a float.
constexpr float kDepthBiasScaleUnorm24 = 16777215.0f;
// The guest's slope factor is in 1/16 of a pixel.
constexpr float kDepthBiasSlopeUnit = 1.0f / 16.0f;
// Draw pipelines with a pixel shader go before those without.
constexpr uint8_t kPipelinePriorityWithPixelShader = 2;
constexpr uint8_t kPipelinePriorityWithoutPixelShader = 1;

// Stencil off on both faces with both stencil functions always, for a pass without a stencil target.
constexpr uint32_t kDepthControlDepthBits = 0x7E;
// Each 7 is the index of Always in the compare function table below. Every stencil operation field
// is left 0, which is Keep in the operation table.
constexpr uint32_t kDepthControlStencilDisabled = 0x700700;

// Once per process each.
std::atomic<bool> depth_fallback_warned{false};
std::atomic<bool> stencil_without_attachment_warned{false};
std::atomic<bool> stencil_references_differ_warned{false};

// exchange returns the old value, so exactly one caller sees false and gets true, even when
// threads race. Relaxed order is enough because the flag guards no other data. Test it last in a
// condition, or a draw that has nothing to report would use up the one warning.
bool TakeOneShot(std::atomic<bool>& flag) { return !flag.exchange(true, std::memory_order_relaxed); }

// False for PixelFormatInvalid and for depth-only formats, so callers can pass a format without
// first checking that a texture was bound.
bool CarriesStencil(MTL::PixelFormat format) {
  return format == MTL::PixelFormatDepth24Unorm_Stencil8 || format == MTL::PixelFormatDepth32Float_Stencil8 ||
         format == MTL::PixelFormatX32_Stencil8;
}

// What a draw pipeline is made from, hashed into its key; unnamed bytes are zero.
struct PipelineKeyRecord {
  // Translations are identified by address, so a key has meaning only in this process and only
  // while the translation lives at that address.
  uint64_t vertex_translation;
  uint64_t pixel_translation;
  uint32_t color_formats[4];
  uint32_t depth_format;
  uint32_t stencil_format;
  uint32_t sample_count;
  uint32_t color_mask;
  uint32_t alpha_to_mask;
  uint32_t blend_control[4];
  // The named fields before this end at byte 68, and the 8-byte alignment rounds the struct up to
  // 72. Naming the last four bytes leaves no hidden padding in what is hashed.
  uint32_t pad;
};
// 16 bytes of addresses, 16 of color formats, 20 of single fields, 16 of blend registers and 4 of
// pad make 72. A new field must keep the record free of gaps, since the hash covers every byte of
// it.
static_assert(sizeof(PipelineKeyRecord) == 72);
static_assert(offsetof(PipelineKeyRecord, color_formats) == 16);
static_assert(offsetof(PipelineKeyRecord, blend_control) == 52);

// The guest's numbering of compare functions and stencil operations is Metal's.
MTL::CompareFunction ToMetalCompareFunction(xenos::RenderCompareFunction function) {
  static constexpr MTL::CompareFunction kTable[] = {
      MTL::CompareFunctionNever,   MTL::CompareFunctionLess,     MTL::CompareFunctionEqual,
      MTL::CompareFunctionLessEqual, MTL::CompareFunctionGreater, MTL::CompareFunctionNotEqual,
      MTL::CompareFunctionGreaterEqual, MTL::CompareFunctionAlways,
  };
  // The mask keeps the index within the eight entries whatever the enum holds. The table order
  // matters: 3 gives LessEqual, 7 gives Always.
  return kTable[uint32_t(function) & 7];
}

MTL::StencilOperation ToMetalStencilOperation(xenos::StencilOp operation) {
  static constexpr MTL::StencilOperation kTable[] = {
      MTL::StencilOperationKeep,          MTL::StencilOperationZero,          MTL::StencilOperationReplace,
      MTL::StencilOperationIncrementClamp, MTL::StencilOperationDecrementClamp, MTL::StencilOperationInvert,
      MTL::StencilOperationIncrementWrap, MTL::StencilOperationDecrementWrap,
  };
  return kTable[uint32_t(operation) & 7];
}

// The three operations share one type, so swapped arguments would still compile: the order is
// stencil fail, depth fail, pass. Only the two masks are taken from ref_mask; the reference value
// is not part of a Metal descriptor and is set on the encoder by ApplyDepthStencilState.
void SetUpStencil(MTL::StencilDescriptor* stencil, xenos::RenderCompareFunction function, xenos::StencilOp fail,
                  xenos::StencilOp depth_fail, xenos::StencilOp pass, reg::RB_STENCILREFMASK ref_mask) {
  stencil->setStencilCompareFunction(ToMetalCompareFunction(function));
  stencil->setStencilFailureOperation(ToMetalStencilOperation(fail));
  stencil->setDepthFailureOperation(ToMetalStencilOperation(depth_fail));
  stencil->setDepthStencilPassOperation(ToMetalStencilOperation(pass));
  stencil->setReadMask(ref_mask.stencilmask);
  stencil->setWriteMask(ref_mask.stencilwritemask);
}

// Returns an owned descriptor that the caller must release once the state object is made from it.
MTL::DepthStencilDescriptor* NewDepthStencilDescriptor(reg::RB_DEPTHCONTROL depth_control,
                                                       reg::RB_STENCILREFMASK front, reg::RB_STENCILREFMASK back,
                                                       bool back_face_stencil) {
  MTL::DepthStencilDescriptor* descriptor = MTL::DepthStencilDescriptor::alloc()->init();
  if (depth_control.z_enable) {
    descriptor->setDepthCompareFunction(ToMetalCompareFunction(depth_control.zfunc));
    descriptor->setDepthWriteEnabled(depth_control.z_write_enable);
  } else {
    // With the depth test off every fragment passes and none writes depth, even if z_write_enable
    // is set in the register.
    descriptor->setDepthCompareFunction(MTL::CompareFunctionAlways);
    descriptor->setDepthWriteEnabled(false);
  }
  if (!depth_control.stencil_enable) return descriptor;
  MTL::StencilDescriptor* front_stencil = MTL::StencilDescriptor::alloc()->init();
  SetUpStencil(front_stencil, depth_control.stencilfunc, depth_control.stencilfail, depth_control.stencilzfail,
               depth_control.stencilzpass, front);
  descriptor->setFrontFaceStencil(front_stencil);
  if (back_face_stencil) {
    MTL::StencilDescriptor* back_stencil = MTL::StencilDescriptor::alloc()->init();
    SetUpStencil(back_stencil, depth_control.stencilfunc_bf, depth_control.stencilfail_bf,
                 depth_control.stencilzfail_bf, depth_control.stencilzpass_bf, back);
    descriptor->setBackFaceStencil(back_stencil);
    back_stencil->release();
  } else {
    // Without separate back face state, both faces take the front settings; leaving the back face
    // unset would give it Metal's defaults instead.
    descriptor->setBackFaceStencil(front_stencil);
  }
  // The descriptor keeps what it needs of the stencil objects, so this release only balances the
  // alloc above.
  front_stencil->release();
  return descriptor;
}

}  // namespace

// Outputs are written only for attachments that have a texture, and any output pointer may be
// null. Callers must therefore set the formats to Invalid and the sample count to 1 beforehand,
// since the count is only ever raised.
void MetalCommandProcessor::PopulatePipelineFormatsFromRenderPassDescriptor(MTL::RenderPassDescriptor* pass,
                                                                            MTL::PixelFormat color_formats[4],
                                                                            MTL::PixelFormat* depth_format,
                                                                            MTL::PixelFormat* stencil_format,
                                                                            uint32_t* sample_count) {
  if (!pass) return;
  auto take_samples = [&](const MTL::Texture* texture) {
    if (sample_count) *sample_count = std::max(*sample_count, uint32_t(texture->sampleCount()));
  };
  for (uint32_t i = 0; i < 4; ++i) {
    const MTL::Texture* texture = pass->colorAttachments()->object(i)->texture();
    if (!texture) continue;
    if (color_formats) color_formats[i] = texture->pixelFormat();
    take_samples(texture);
  }
  if (const MTL::Texture* depth = pass->depthAttachment()->texture()) {
    if (depth_format) *depth_format = depth->pixelFormat();
    take_samples(depth);
  }
  if (const MTL::Texture* stencil = pass->stencilAttachment()->texture()) {
    if (stencil_format) *stencil_format = stencil->pixelFormat();
    take_samples(stencil);
  }
  // The packed-format step below reads both formats, so it needs both outputs. A pass with
  // Depth32Float_Stencil8 as depth and no stencil texture, for example, reports that format for
  // stencil as well.
  if (!depth_format || !stencil_format) return;
  if (*depth_format != MTL::PixelFormatInvalid && *stencil_format == MTL::PixelFormatInvalid &&
      CarriesStencil(*depth_format)) {
    *stencil_format = *depth_format;
  } else if (*depth_format == MTL::PixelFormatInvalid && CarriesStencil(*stencil_format)) {
    *depth_format = *stencil_format;
  }
}

// Fills in a format only where none was found, so a bound depth attachment is never overridden. It
// must run after the formats are gathered and before the key is hashed, because the format chosen
// here is part of the key.
void MetalCommandProcessor::EnsureDepthFormatForDepthWritingFragment(const char* label, bool fragment_writes_depth,
                                                                     MTL::PixelFormat* depth_format) {
  if (!fragment_writes_depth || !depth_format || *depth_format != MTL::PixelFormatInvalid) return;
  *depth_format = MTL::PixelFormatDepth32Float;
  if (TakeOneShot(depth_fallback_warned)) {
    MCP_LOG_AT(::spdlog::level::warn,
               "{}: fragment writes depth without a bound depth attachment; using Depth32Float pipeline fallback",
               label ? label : "");
  }
}

// Looks the pipeline up by a hash of everything it depends on, then either queues it for the
// workers or creates it on the calling thread. A null return comes with kPending, where a later
// draw may find it ready, or with kFailed. The returned pipeline belongs to msl_pipelines_, so the
// caller must not release it.
MTL::RenderPipelineState* MetalCommandProcessor::GetOrCreateMslPipelineState(MslShader::MslTranslation* vertex,
                                                                             MslShader::MslTranslation* pixel,
                                                                             const RegisterFile& regs,
                                                                             MslPipelineCompileStatus* status) {
  // A stand-by target lets the code below write the status without checking for null each time.
  MslPipelineCompileStatus ignored;
  if (!status) status = &ignored;
  *status = MslPipelineCompileStatus::kFailed;
  // This failure is not recorded under any key, so the same draw can succeed later once the
  // translation has its function.
  if (!vertex || !vertex->function) {
    MCP_LOG_ERROR_AT("SPIRV-Cross: No valid vertex shader function");
    return nullptr;
  }

  MTL::PixelFormat color_formats[4] = {};
  MTL::PixelFormat depth_format = MTL::PixelFormatInvalid;
  MTL::PixelFormat stencil_format = MTL::PixelFormatInvalid;
  uint32_t sample_count = 1;
  if (render_target_cache_) {
    auto take = [&](const MTL::Texture* texture, MTL::PixelFormat* format) {
      if (!texture) return;
      *format = texture->pixelFormat();
      sample_count = std::max(sample_count, uint32_t(texture->sampleCount()));
    };
    for (uint32_t i = 0; i < 4; ++i) take(render_target_cache_->GetColorTargetForDraw(i), &color_formats[i]);
    // The dummy target stands in for slot 0 only when that slot has no color target; slots 1 to 3
    // stay Invalid if unbound.
    if (!render_target_cache_->GetColorTargetForDraw(0)) {
      take(render_target_cache_->GetDummyColorTargetForDraw(), &color_formats[0]);
    }
    take(render_target_cache_->GetDepthTargetForDraw(), &depth_format);
    if (CarriesStencil(depth_format)) stencil_format = depth_format;
  }
  // Once set up, the pass being encoded (or the default one) decides.
  if (MTL::RenderPassDescriptor* pass = render_encoder_pass_copy_ ? render_encoder_pass_copy_ : default_render_pass_) {
    // Everything gathered from the cache is dropped first. Otherwise a slot that the pass leaves
    // empty would keep the cache's format, and the sample count, which is only raised, could stay
    // above that of the pass.
    std::fill(std::begin(color_formats), std::end(color_formats), MTL::PixelFormatInvalid);
    depth_format = MTL::PixelFormatInvalid;
    stencil_format = MTL::PixelFormatInvalid;
    sample_count = 1;
    PopulatePipelineFormatsFromRenderPassDescriptor(pass, color_formats, &depth_format, &stencil_format,
                                                    &sample_count);
  }
  EnsureDepthFormatForDepthWritingFragment("SPIRV-Cross pipeline", pixel && pixel->shader().writes_depth(),
                                           &depth_format);

  // Without a pixel shader no color target counts as written, hence the 0.
  const PipelineColorOutput output =
      ReadPipelineColorOutput(regs, pixel ? pixel->shader().writes_color_targets() : 0);
  const uint32_t color_mask = output.color_mask;
  const bool alpha_to_mask = output.alpha_to_mask;
  // A reference to the array, not a pointer, so sizeof(blend_control) below is 16 and both copies
  // take all four registers.
  const uint32_t(&blend_control)[4] = output.blend_control;

  PipelineKeyRecord record;
  // The hash reads raw bytes, so each one must have a known value, pad included; otherwise equal
  // draws could get different keys.
  std::memset(&record, 0, sizeof(record));
  record.vertex_translation = reinterpret_cast<uintptr_t>(vertex);
  record.pixel_translation = reinterpret_cast<uintptr_t>(pixel);
  for (uint32_t i = 0; i < 4; ++i) record.color_formats[i] = uint32_t(color_formats[i]);
  record.depth_format = uint32_t(depth_format);
  record.stencil_format = uint32_t(stencil_format);
  record.sample_count = sample_count;
  record.color_mask = color_mask;
  record.alpha_to_mask = alpha_to_mask;
  std::memcpy(record.blend_control, blend_control, sizeof(blend_control));
  const uint64_t key = XXH3_64bits(&record, sizeof(record));
  // Pipelines without a pixel shader are made on the calling thread even when workers exist.
  const bool asynchronous = pixel && HasMslCompileWorkers();

  {
    // The lock covers only the lookups and is dropped before any pipeline is created, so a slow
    // compile here does not hold up others that need it.
    std::lock_guard lock(compile_mutex_);
    if (auto found = msl_pipelines_.find(key); found != msl_pipelines_.end()) {
      *status = MslPipelineCompileStatus::kReady;
      return found->second;
    }
    if (pending_pipeline_compiles_.contains(key)) {
      *status = MslPipelineCompileStatus::kPending;
      return nullptr;
    }
    // The status is still kFailed from the top. A key that failed once is not tried again here on
    // every draw.
    if (failed_pipeline_compiles_.contains(key)) return nullptr;
  }

  MslPipelineCompileRequest request{};
  request.pipeline_key = key;
  request.vertex_shader_hash = vertex->shader().ucode_data_hash();
  request.vertex_shader_modification = vertex->modification();
  request.pixel_shader_hash = pixel ? pixel->shader().ucode_data_hash() : 0;
  request.pixel_shader_modification = pixel ? pixel->modification() : 0;
  // From here on the request carries functions, formats and register values rather than the
  // translations, so CreateMslPipelineState gets the same input that went into the key.
  request.vertex_function = vertex->function;
  request.fragment_function = pixel ? pixel->function : nullptr;
  request.sample_count = sample_count;
  for (uint32_t i = 0; i < 4; ++i) request.color_formats[i] = uint64_t(color_formats[i]);
  request.depth_format = uint64_t(depth_format);
  request.stencil_format = uint64_t(stencil_format);
  request.color_write_mask = color_mask;
  request.alpha_to_coverage = alpha_to_mask;
  std::memcpy(request.blend_control, blend_control, sizeof(blend_control));
  request.priority = pixel ? kPipelinePriorityWithPixelShader : kPipelinePriorityWithoutPixelShader;

  if (asynchronous) {
    const bool accepted = EnqueueMslPipelineCompilation(request);
    std::lock_guard lock(compile_mutex_);
    if (accepted) {
      // A worker may have finished it already.
      if (auto found = msl_pipelines_.find(key); found != msl_pipelines_.end()) {
        *status = MslPipelineCompileStatus::kReady;
        return found->second;
      }
      // The request was accepted, but a worker may already have failed it; in that case the status
      // stays kFailed instead of promising a pipeline.
      if (!failed_pipeline_compiles_.contains(key)) *status = MslPipelineCompileStatus::kPending;
      return nullptr;
    }
    // A refused request whose key is not marked as failed falls through and is compiled on this
    // thread, so the draw still gets its pipeline.
    if (failed_pipeline_compiles_.contains(key)) return nullptr;
  }

  std::string error;
  MTL::RenderPipelineState* pipeline = CreateMslPipelineState(request, &error);
  if (!pipeline) {
    if (error.empty()) {
      MCP_LOG_ERROR_AT("SPIRV-Cross: Failed to create pipeline (unknown error)");
    } else {
      MCP_LOG_ERROR_AT("SPIRV-Cross: Failed to create pipeline: {}", error);
    }
    // Taken only after creation has ended, to record the failure for later draws.
    std::lock_guard lock(compile_mutex_);
    failed_pipeline_compiles_.insert(key);
    return nullptr;
  }
  std::lock_guard lock(compile_mutex_);
  // The map takes over the reference from CreateMslPipelineState. If the key is already there,
  // try_emplace leaves the old entry alone and entry points to that one.
  auto [entry, inserted] = msl_pipelines_.try_emplace(key, pipeline);
  // A worker's pipeline for the same key may already be bound by an earlier draw: it stays.
  if (!inserted) pipeline->release();
  // Clears a failure that may have been recorded for this key while this thread was compiling, so
  // the key is not in both containers.
  failed_pipeline_compiles_.erase(key);
  *status = MslPipelineCompileStatus::kReady;
  return entry->second;
}

void MetalCommandProcessor::ApplyRasterizerState(bool primitive_polygonal, float depth_bias_multiplier) {
  if (!render_encoder_ || !render_target_cache_) return;
  const RegisterFile& regs = *register_file();
  const auto mode = regs.Get<reg::PA_SU_SC_MODE_CNTL>();

  MTL::CullMode cull = MTL::CullModeNone;
  // Culling applies only when exactly one of the two bits is set, and never to points or lines.
  if (primitive_polygonal && mode.cull_front != mode.cull_back) {
    cull = mode.cull_front ? MTL::CullModeFront : MTL::CullModeBack;
  }
  render_encoder_->setCullMode(cull);
  render_encoder_->setFrontFacingWinding(mode.face ? MTL::WindingClockwise : MTL::WindingCounterClockwise);

  MTL::TriangleFillMode fill = MTL::TriangleFillModeFill;
  if (primitive_polygonal && mode.poly_mode == reg::kPolyModeDual) {
    xenos::PolygonType front = mode.polymode_front_ptype;
    // A culled front face is treated as filled so that it can't win the minimum below. The same
    // value caps types beyond kTriangles.
    if (uint32_t(front) >= uint32_t(xenos::PolygonType::kTriangles) || mode.cull_front) {
      front = xenos::PolygonType::kTriangles;
    }
    const xenos::PolygonType back = mode.polymode_back_ptype;
    // One fill mode serves both faces, so the lower type of the visible faces decides. With front
    // filled and back as lines, both become lines; if the back is culled, front alone counts and
    // the fill stays. Points also end up as lines.
    const xenos::PolygonType effective = mode.cull_back ? front : std::min(front, back);
    if (effective != xenos::PolygonType::kTriangles) fill = MTL::TriangleFillModeLines;
  }
  render_encoder_->setTriangleFillMode(fill);

  float scale = 0.0f;
  float offset = 0.0f;
  draw_util::GetPreferredFacePolygonOffset(regs, primitive_polygonal, scale, offset);
  const bool float24 = regs.Get<reg::RB_DEPTH_INFO>().depth_format == xenos::DepthRenderTargetFormat::kD24FS8;
  // At a higher resolution the depth changes less from one host pixel to the next, so the slope
  // factor grows with the scale; the larger axis is used when they differ.
  const float resolution_scale = float(std::max(render_target_cache_->draw_resolution_scale_x(),
                                                render_target_cache_->draw_resolution_scale_y()));
  // The multiplier affects only the constant part. An offset of 0.5 on a float depth buffer with
  // multiplier 1 gives 8388608, and a guest slope of 16 at 2x resolution gives 16 / 16 * 2 = 2.
  // The last 0 means the bias is not clamped.
  render_encoder_->setDepthBias(depth_bias_multiplier * offset * (float24 ? kDepthBiasScaleFloat24 : kDepthBiasScaleUnorm24),
                                scale * kDepthBiasSlopeUnit * resolution_scale, 0.0f);
  render_encoder_->setDepthClipMode(regs.Get<reg::PA_CL_CLIP_CNTL>().clip_disable ? MTL::DepthClipModeClamp
                                                                                  : MTL::DepthClipModeClip);
}

// Works on a local copy of the depth control, since stencil may have to be turned off for this
// pass. State objects are cached by register values, so device objects are made only for new
// combinations.
void MetalCommandProcessor::ApplyDepthStencilState(bool primitive_polygonal,
                                                   reg::RB_DEPTHCONTROL normalized_depth_control) {
  if (!render_encoder_ || !device_) return;
  const RegisterFile& regs = *register_file();
  reg::RB_DEPTHCONTROL depth_control = normalized_depth_control;
  reg::RB_STENCILREFMASK front{.value = regs.Read(reg::RB_STENCILREFMASK::kRegisterIndex)};
  reg::RB_STENCILREFMASK back{.value = regs.Read(reg::RB_STENCILREFMASK::kBackFaceRegisterIndex)};
  if (depth_control.stencil_enable &&
      (!render_encoder_pass_copy_ || !render_encoder_pass_copy_->stencilAttachment()->texture())) {
    if (TakeOneShot(stencil_without_attachment_warned)) {
      MCP_LOG_AT(::spdlog::level::warn,
                 "Metal: stencil enabled but no stencil attachment bound; disabling stencil for this pass");
    }
    // Keeps bits 1 to 6 and replaces the rest: 0xFF becomes 0x7E | 0x700700 = 0x70077E.
    depth_control.value = (depth_control.value & kDepthControlDepthBits) | kDepthControlStencilDisabled;
    // With the masks zeroed too, draws that differ only in stencil registers share one cached
    // state.
    front.value = 0;
    back.value = 0;
  }
  const bool back_face_stencil = primitive_polygonal && depth_control.backface_enable;

  // The last field holds two flags: 1 for polygonal, 2 for back face stencil enabled, 3 for both.
  // The polygonal flag has to be in the key because the same registers give a different back face
  // descriptor for lines than for triangles.
  const DepthStencilStateKey key{depth_control.value, front.value, back.value,
                                 uint32_t(primitive_polygonal) | uint32_t(depth_control.backface_enable) << 1};
  auto found = depth_stencil_states_.find(key);
  if (found == depth_stencil_states_.end()) {
    MTL::DepthStencilDescriptor* descriptor = NewDepthStencilDescriptor(depth_control, front, back, back_face_stencil);
    MTL::DepthStencilState* state = device_->newDepthStencilState(descriptor);
    descriptor->release();
    // Nothing is cached on failure, so the next such draw tries again; until then the encoder
    // keeps the state it had.
    if (!state) {
      MCP_LOG_ERROR_AT("Failed to create Metal depth/stencil state");
      return;
    }
    found = depth_stencil_states_.emplace(key, state).first;
  }
  render_encoder_->setDepthStencilState(found->second);
  if (!depth_control.stencil_enable) return;

  uint32_t reference = front.stencilref;
  if (back_face_stencil) {
    const auto mode = regs.Get<reg::PA_SU_SC_MODE_CNTL>();
    // One reference is set for both faces, so it comes from the face that can be seen. With front
    // 1 and back 2, culling the front gives 2, while culling nothing gives 1 and the one warning.
    if (mode.cull_front && !mode.cull_back) {
      reference = back.stencilref;
    } else if (front.stencilref != back.stencilref && TakeOneShot(stencil_references_differ_warned)) {
      MCP_LOG_AT(::spdlog::level::warn, "Metal: front/back stencil ref differ (front={}, back={}); using front for both",
                 uint32_t(front.stencilref), uint32_t(back.stencilref));
    }
  }
  render_encoder_->setStencilReferenceValue(reference);
}

}  // namespace orvix::graphics::metal
