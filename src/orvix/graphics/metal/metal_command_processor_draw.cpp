// Draw issue: from a guest draw packet to the encoder. Every input comes from the register file;
// the draw is checked for any effect, its shaders and primitives prepared, the render targets
// brought up to date and a command buffer, encoder and uniforms slot made ready before the encoder
// takes it.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_command_processor_log.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/probe_files.h"
#include "orvix/graphics/registers.h"

namespace orvix::graphics::metal {

namespace {

// RB_MODECONTROL's EDRAM mode of a resolve packet.
constexpr uint32_t kEdramModeCopy = 6;
// VGT_OUTPUT_PATH_CNTL's path through the tessellator.
constexpr uint32_t kOutputPathTessellation = 1;
// Guest primitive types that make polygons: triangle list, fan and strip, rectangle list and the
// three quad types (one bit per type).
constexpr uint32_t kPolygonalPrimitiveTypes = 0xE0F0;
// These two types lie outside the bit mask below, so they count as polygons just when the
// tessellation path is selected.
constexpr uint32_t kTessellatedTrianglePatch = 0x11;
constexpr uint32_t kTessellatedQuadPatch = 0x12;

// Looks the type up as a bit number: type 4 gives (0xE0F0 >> 4) & 1 = 1, type 1 gives 0.
bool IsPrimitivePolygonal(const RegisterFile& regs) {
  const uint32_t type = uint32_t(regs.Get<reg::VGT_DRAW_INITIATOR>().prim_type);
  if (regs.Get<reg::VGT_OUTPUT_PATH_CNTL>().path_select == kOutputPathTessellation &&
      (type == kTessellatedTrianglePatch || type == kTessellatedQuadPatch)) {
    return true;
  }
  // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
  return type < 32 && ((kPolygonalPrimitiveTypes >> type) & 1) != 0;
}

// The analysis is kept in the shader, so a shader drawn again skips it. It must come before
// questions such as uses_memexport.
void AnalyzeIfNeeded(Shader& shader, StringBuffer& buffer) {
  if (!shader.is_ucode_analyzed()) shader.AnalyzeUcode(buffer);
}

// A range test, so it depends on the declaration order of the enum: a tessellation type added
// outside these two ends would be missed.
bool IsTessellatedHostVertexShader(Shader::HostVertexShaderType type) {
  return type >= Shader::HostVertexShaderType::kTessLineCpIndexed &&
         type <= Shader::HostVertexShaderType::kTessQuadPatchIndexed;
}

}  // namespace

// Drops one reference per buffer and clears the pointers, so it can be called twice or with
// nothing set. The live probe's buffer survives this, since the processor holds a reference of its
// own.
void MetalCommandProcessor::DrawProbeBuffers::Release() {
  for (MTL::Buffer** buffer : {&buffer_1, &buffer_2, &buffer_3}) {
    if (*buffer) (*buffer)->release();
    *buffer = nullptr;
  }
  snapshot = false;
}

// The packet's arguments are ignored; primitive type and counts are taken from the registers,
// which must be up to date before the call.
bool MetalCommandProcessor::IssueDraw(xenos::PrimitiveType, uint32_t, IndexBufferInfo*, bool) {
  return IssueDrawWithShaders(active_vertex_shader(), active_pixel_shader());
}

// False reports a draw that could not be carried out; true also covers draws with no effect and
// those skipped for want of a command buffer or uniforms space. Once the probes have run, each way
// out must release context.probes.
bool MetalCommandProcessor::IssueDrawWithShaders(Shader* active_vertex_shader, Shader* active_pixel_shader) {
  const RegisterFile& regs = *register_file();
  const uint32_t edram_mode = regs.Get<reg::RB_MODECONTROL>().edram_mode;
  // A resolve packet arrives as a draw but needs no shaders, so it leaves before the vertex shader
  // check.
  if (edram_mode == kEdramModeCopy) return IssueCopy();

  if (!active_vertex_shader) {
    MCP_LOG_AT(spdlog::level::warn, "IssueDraw: No vertex shader");
    return false;
  }
  AnalyzeIfNeeded(*active_vertex_shader, ucode_disassembly_);
  const bool vertex_exports = active_vertex_shader->uses_memexport();

  DrawContext context;
  context.vertex_shader = active_vertex_shader;
  context.primitive_polygonal = IsPrimitivePolygonal(regs);
  context.rasterization_done = draw_util::IsRasterizationPotentiallyDone(regs, context.primitive_polygonal);
  if (!context.rasterization_done) {
    // Without rasterization only the vertex shader's memory export has an effect.
    if (!vertex_exports) return true;
    context.memory_export_used = true;
  } else {
    // Outside the colour and depth mode the bound pixel shader is ignored, and one that cannot
    // affect the result is dropped below. Later steps must use context.pixel_shader, not the
    // argument.
    Shader* pixel_shader = edram_mode == uint32_t(xenos::ModeControl::kColorDepth) ? active_pixel_shader : nullptr;
    if (pixel_shader) {
      AnalyzeIfNeeded(*pixel_shader, ucode_disassembly_);
      if (!draw_util::IsPixelShaderNeededWithRasterization(*pixel_shader, regs, true)) pixel_shader = nullptr;
    }
    context.pixel_shader = pixel_shader;
    context.memory_export_used = vertex_exports || (pixel_shader && pixel_shader->uses_memexport());
  }

  // The ranges belong to one draw. Without the clear, those of the previous draw would be carried
  // along.
  memexport_ranges_.clear();
  if (vertex_exports) draw_util::AddMemExportRanges(regs, *active_vertex_shader, memexport_ranges_);
  if (context.pixel_shader && context.pixel_shader->uses_memexport()) {
    draw_util::AddMemExportRanges(regs, *context.pixel_shader, memexport_ranges_);
  }

  if (!primitive_processor_) {
    MCP_LOG_ERROR_AT("IssueDraw: primitive processor is not initialized");
    return false;
  }
  // The first command buffer of a frame begins the primitive processor's frame, which forgets the
  // converted index buffers handed out before it: open it before Process hands out this draw's.
  if (!EnsureCommandBuffer()) return DropDrawWithoutCommandBuffer();
  if (!primitive_processor_->Process(context.result)) {
    MCP_LOG_ERROR_AT("IssueDraw: primitive processing failed");
    return false;
  }
  // Nothing to draw is a success, and leaving here spares the render target update and the
  // encoder.
  if (context.result.host_vertex_count == 0) return true;

  // A warning given once; the draw itself goes on.
  if (IsTessellatedHostVertexShader(context.result.vs_type) && !context.pixel_shader &&
      !tessellation_without_pixel_shader_logged_) {
    tessellation_without_pixel_shader_logged_ = true;
    MCP_LOG_AT(spdlog::level::warn,
               "Metal: Tessellation emulation requested without a pixel shader; using depth-only PS fallback");
  }

  context.normalized_depth_control = draw_util::GetNormalizedDepthControl(regs).value;
  if (render_target_cache_) {
    // Without a pixel shader the mask is 0, so no colour target counts as written.
    context.normalized_color_mask =
        context.pixel_shader
            ? draw_util::GetNormalizedColorMask(regs, context.pixel_shader->writes_color_targets())
            : 0;
    reg::RB_DEPTHCONTROL depth_control;
    depth_control.value = context.normalized_depth_control;
    if (!render_target_cache_->Update(context.rasterization_done, depth_control, context.normalized_color_mask,
                                      *active_vertex_shader)) {
      MCP_LOG_ERROR_AT("MetalCommandProcessor::IssueDraw - RenderTargetCache::Update failed");
      return false;
    }
  }

  // Placed after the target update, so that the snapshots see this draw's targets, and before
  // BeginCommandBuffer, which supplies the encoder again after a probe has ended it.
  RunFsiSnapshotProbes(context);

  BeginCommandBuffer();
  if (!command_buffer_ || !render_encoder_) {
    context.probes.Release();
    return DropDrawWithoutCommandBuffer();
  }
  // Treated as a skipped draw, not as an error, hence true.
  if (!EnsureSpirvUniformBufferCapacity()) {
    MCP_LOG_ERROR_AT("IssueDraw: failed to prepare SPIRV-Cross uniforms ring; skipping draw");
    context.probes.Release();
    return true;
  }

  // Must precede the probe and the draw, which depend on the setting for the current frame.
  RefreshNativeAbsoluteBias();
  // A value means the probe has already encoded the draw or given up on it, so encoding it here as
  // well would be wrong. An empty result means the draw still has to be made.
  if (std::optional<bool> probed = RunNativeBiasProbe(context)) {
    context.probes.Release();
    return *probed;
  }
  // A snapshot in buffer_1 takes precedence: such a draw is encoded without the absolute bias.
  const bool absolute_depth_bias = !context.probes.buffer_1 && native_absolute_bias_active_;
  const bool encoded = EncodeDraw(context, 1.0f, absolute_depth_bias);
  context.probes.Release();
  return encoded;
}

// Reports success and logs the first time only, so a lasting shortage does not fill the log with
// one line per draw.
bool MetalCommandProcessor::DropDrawWithoutCommandBuffer() {
  if (!command_buffer_failure_logged_) {
    command_buffer_failure_logged_ = true;
    MCP_LOG_ERROR_AT(
        "IssueDraw: failed to begin Metal command buffer/render encoder; skipping draws until uniforms buffer "
        "allocation recovers");
  }
  return true;
}

// The single way to the encoder, shared by the normal path and the bias probe, so probe draws
// differ from the real one just in the two bias arguments.
bool MetalCommandProcessor::EncodeDraw(const DrawContext& context, float depth_bias_multiplier,
                                       bool absolute_depth_bias) {
  // The second flag is not read by the encoder.
  return IssueDrawMsl(context.vertex_shader, context.pixel_shader, context.result, context.primitive_polygonal,
                      false, context.memory_export_used, context.normalized_color_mask, *register_file(),
                      context.probes.buffer_1, context.probes.buffer_2, context.probes.buffer_3,
                      context.probes.snapshot, depth_bias_multiplier, absolute_depth_bias);
}

// --- The probes around the hand-off.

namespace {

constexpr const char* kFsiReplayVariable = "QDXN_METAL_FSI_REPLAY";
constexpr const char* kFsiLiveVariable = "QDXN_METAL_FSI_LIVE";
constexpr const char* kNativeBiasProbeVariable = "QDXN_METAL_NATIVE_BIAS_PROBE";
constexpr const char* kNativeAbsoluteBiasVariable = "QDXN_METAL_NATIVE_ABSOLUTE_BIAS";

// Presence alone counts: a variable set to 0 or to nothing still switches its probe on.
bool EnvironmentSet(const char* name) { return std::getenv(name) != nullptr; }

// The probed targets: 1040-pixel pitch, two samples, 10-bit colour at tile 0, 32-bit float depth
// at tile 975.
constexpr uint32_t kSurfaceInfoProbeMask = 0x33FFF;
// Under the mask, the low 14 bits are 0x410 = 1040 and bits 16 and 17 hold 1.
constexpr uint32_t kSurfaceInfoProbeValue = 0x10410;
// Pitch alone. The native bias probe uses this narrower mask and checks the sample count on the
// textures instead.
constexpr uint32_t kSurfacePitchMask = 0x3FFF;
constexpr uint32_t kSurfacePitchProbe = 0x410;
constexpr uint32_t kDepthInfoBaseMask = 0x7FF;
constexpr uint32_t kDepthInfoProbeBase = 0x3CF;
constexpr uint32_t kDepthInfoFloatBit = 0x10000;
constexpr uint32_t kColorInfoProbeMask = 0xF07FF;
// The mask keeps bits 0 to 10 and 16 to 19, so this value asks for base 0 and format 0xA = 10, the
// same as kProbeColorFormat.
constexpr uint32_t kColorInfoProbeValue = 0xA0000;
constexpr uint32_t kProbeColorFormat = 10;
constexpr MTL::PixelFormat kProbeColorPixelFormat = MTL::PixelFormat(90);
constexpr MTL::PixelFormat kProbeDepthPixelFormat = MTL::PixelFormat(260);
constexpr NS::UInteger kProbeSampleCount = 2;
constexpr NS::UInteger kProbeMinWidth = 1040;
constexpr NS::UInteger kProbeMinHeight = 600;
constexpr uint32_t kFsiReplayVertexCounts[] = {690, 3525, 1956};
constexpr uint32_t kFsiSeededDefaultCount = 3525;
constexpr uint32_t kNativeBiasVertexCount = 1956;
// Compared for exact equality with the offset from the registers, so a nearby value does not
// match.
constexpr float kNativeBiasProbeOffset = 4e-6f;
constexpr float kNativeBiasMultiplier = 512.0f;

// Options of 0 mean shared storage, which the CPU can read through contents() once the GPU is
// done. A missing device gives null, which callers check.
MTL::Buffer* NewProbeBuffer(MTL::Device* device, NS::UInteger bytes, MTL::ResourceOptions options = 0) {
  return device ? device->newBuffer(bytes, options) : nullptr;
}

// Accepts null and answers false, so callers can pass an attachment that may be absent.
bool IsProbeTarget(const MTL::Texture* texture, MTL::PixelFormat format) {
  return texture && texture->sampleCount() == kProbeSampleCount && texture->pixelFormat() == format;
}

// A private render-target texture like the given one.
MTL::Texture* NewPrivateCopyTexture(MTL::Device* device, const MTL::Texture* texture) {
  // Type, format, sample count and size must equal the source's, because whole-texture blits run
  // between the two in both directions.
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(texture->textureType());
  descriptor->setPixelFormat(texture->pixelFormat());
  descriptor->setSampleCount(texture->sampleCount());
  descriptor->setWidth(texture->width());
  descriptor->setHeight(texture->height());
  descriptor->setStorageMode(MTL::StorageModePrivate);
  descriptor->setUsage(MTL::TextureUsageRenderTarget);
  MTL::Texture* copy = device->newTexture(descriptor);
  descriptor->release();
  return copy;
}

// Null entries are skipped, so a partly made set of objects can be passed as it is.
void ReleaseAll(std::initializer_list<NS::Object*> objects) {
  for (NS::Object* object : objects) {
    if (object) object->release();
  }
}

}  // namespace

// Goes on only for the one kind of draw under study, recognised by pixel shader hash, vertex count
// and target registers. Others leave here with their context unchanged.
void MetalCommandProcessor::RunFsiSnapshotProbes(DrawContext& context) {
  if (!EnvironmentSet(kFsiReplayVariable) || forensic::root.empty()) return;
  const RegisterFile& regs = *register_file();
  const uint32_t count = context.result.host_vertex_count;
  if (!context.pixel_shader || context.pixel_shader->ucode_data_hash() != kProbePixelShaderHash ||
      context.memory_export_used ||
      std::find(std::begin(kFsiReplayVertexCounts), std::end(kFsiReplayVertexCounts), count) ==
          std::end(kFsiReplayVertexCounts) ||
      (regs.Read(reg::RB_SURFACE_INFO::kRegisterIndex) & kSurfaceInfoProbeMask) != kSurfaceInfoProbeValue ||
      (regs.Read(reg::RB_DEPTH_INFO::kRegisterIndex) & kDepthInfoBaseMask) != kDepthInfoProbeBase) {
    return;
  }
  // A seeded request that was taken up ends the matter, even if its snapshot failed; the live
  // snapshot is the alternative, not a second step.
  if (RunFsiSeededSnapshot(context)) return;
  if (EnvironmentSet(kFsiLiveVariable)) RunFsiLiveSnapshot(context);
}

// True means that the request was consumed, not that a snapshot exists. On success buffer_1 holds
// the targets, buffer_2 is a new buffer, and buffer_3 is present just for a bias pair.
bool MetalCommandProcessor::RunFsiSeededSnapshot(DrawContext& context) {
  if (!probe_files::Exists("/fsi-seeded.request")) return false;
  // The file may name the vertex count to wait for; without a readable number, 3525 is used.
  const uint64_t seeded_count = probe_files::ReadUnsigned("/fsi-seeded.request").value_or(kFsiSeededDefaultCount);
  // A draw with another count leaves the file in place for a later one. Removing it claims the
  // request, so it is served once, and a failed removal stops the probe.
  if (seeded_count != context.result.host_vertex_count || !probe_files::Remove("/fsi-seeded.request")) return false;
  const bool bias_pair = probe_files::Remove("/fsi-bias-pair.request");

  DrawProbeBuffers& probes = context.probes;
  // Metal allows one open encoder per command buffer, so the render encoder has to end before
  // anything is blitted.
  EndRenderEncoder();
  probes.buffer_1 = NewProbeBuffer(device_, kProbeBufferBytes);
  probes.buffer_2 = NewProbeBuffer(device_, kProbeBufferBytes);
  MTL::CommandBuffer* command_buffer = EnsureCommandBuffer();
  const bool snapshot = probes.buffer_1 && probes.buffer_2 && command_buffer && render_target_cache_ &&
                        render_target_cache_->SnapshotFsiProbeTargets(command_buffer, probes.buffer_1);
  if (!snapshot) {
    probes.Release();
    return true;
  }
  // buffer_3 starts as a byte copy of buffer_1. The blit is encoded after the snapshot on the same
  // command buffer, so it copies the finished snapshot.
  if (bias_pair) {
    probes.buffer_3 = NewProbeBuffer(device_, kProbeBufferBytes);
    MTL::BlitCommandEncoder* blit = probes.buffer_3 ? command_buffer->blitCommandEncoder() : nullptr;
    if (blit) {
      blit->copyFromBuffer(probes.buffer_1, 0, probes.buffer_3, 0, kProbeBufferBytes);
      blit->endEncoding();
    } else if (probes.buffer_3) {
      // Without the copy the buffer would hold no snapshot, so it is withdrawn, while buffer_1 and
      // buffer_2 stay in use.
      probes.buffer_3->release();
      probes.buffer_3 = nullptr;
    }
  }
  return true;
}

// Unlike the seeded snapshot this one needs no request file: it repeats for each matching draw
// until a pause file appears.
void MetalCommandProcessor::RunFsiLiveSnapshot(DrawContext& context) {
  const RegisterFile& regs = *register_file();
  if (!context.vertex_shader || context.vertex_shader->ucode_data_hash() != kProbeVertexShaderHash ||
      IsTessellatedHostVertexShader(context.result.vs_type) || !context.primitive_polygonal ||
      context.normalized_color_mask != kProbeColorMask ||
      (regs.Read(reg::RB_COLOR_INFO::kRegisterIndex) & kColorInfoProbeMask) != kColorInfoProbeValue ||
      !(regs.Read(reg::RB_DEPTH_INFO::kRegisterIndex) & kDepthInfoFloatBit) ||
      context.normalized_depth_control != kProbeDepthControl || !render_target_cache_) {
    return;
  }
  // The registers describe what the guest asked for; the host textures are checked too, since the
  // snapshot reads those.
  MTL::Texture* color = render_target_cache_->GetColorTargetForDraw(0);
  MTL::Texture* depth = render_target_cache_->GetDepthTargetForDraw();
  if (!IsProbeTarget(color, kProbeColorPixelFormat) || !IsProbeTarget(depth, kProbeDepthPixelFormat) ||
      color->width() < kProbeMinWidth || color->height() < kProbeMinHeight) {
    return;
  }
  const std::string pause = probe_files::Path("/fsi-live.pause");
  std::error_code error;
  // An error while looking counts as paused, so an unreadable directory turns the snapshot off.
  if (std::filesystem::exists(pause, error) || error) return;
  if (!fsi_live_probe_buffer_) {
    // Made once and used again by later draws. Private storage suits it because the CPU does not
    // read it here.
    fsi_live_probe_buffer_ = orvix::metal::Ref<MTL::Buffer>::Adopt(NewProbeBuffer(device_, kProbeBufferBytes, MTL::ResourceStorageModePrivate));
    if (!fsi_live_probe_buffer_) return;
  }
  EndRenderEncoder();
  MTL::CommandBuffer* command_buffer = EnsureCommandBuffer();
  if (!command_buffer || !render_target_cache_->SnapshotFsiProbeTargets(command_buffer, fsi_live_probe_buffer_.get())) {
    return;
  }
  // The extra reference is the one that context.probes.Release() gives up; without it the kept
  // buffer would lose its owner's reference after one draw.
  context.probes.buffer_1 = fsi_live_probe_buffer_->retain();
  context.probes.snapshot = true;
}

// Looks at the pause file at most once per frame, so the draws of one frame share one setting. The
// probe variable disables the refresh, since that probe picks the bias for each draw itself.
void MetalCommandProcessor::RefreshNativeAbsoluteBias() {
  if (!EnvironmentSet(kNativeAbsoluteBiasVariable) || EnvironmentSet(kNativeBiasProbeVariable)) return;
  if (forensic::frame == native_absolute_bias_frame_) return;
  native_absolute_bias_frame_ = forensic::frame;
  native_absolute_bias_active_ = !forensic::root.empty() && !probe_files::Exists("/native-absolute.pause");
}

// Draws the same geometry with different depth biases, restoring the targets between the passes,
// and snapshots each result for comparison. The last pass is the real draw and stays in the
// targets.
std::optional<bool> MetalCommandProcessor::RunNativeBiasProbe(const DrawContext& context) {
  if (!EnvironmentSet(kNativeBiasProbeVariable) || forensic::root.empty()) return std::nullopt;
  const RegisterFile& regs = *register_file();
  if (context.probes.buffer_1 || !context.vertex_shader || !context.pixel_shader ||
      context.vertex_shader->ucode_data_hash() != kProbeVertexShaderHash ||
      context.pixel_shader->ucode_data_hash() != kProbePixelShaderHash ||
      IsTessellatedHostVertexShader(context.result.vs_type) || !render_target_cache_ ||
      !context.primitive_polygonal || context.memory_export_used ||
      context.result.host_vertex_count != kNativeBiasVertexCount || context.normalized_color_mask != kProbeColorMask ||
      (regs.Read(reg::RB_SURFACE_INFO::kRegisterIndex) & kSurfacePitchMask) != kSurfacePitchProbe ||
      (regs.Read(reg::RB_DEPTH_INFO::kRegisterIndex) & (kDepthInfoFloatBit | kDepthInfoBaseMask)) !=
          (kDepthInfoFloatBit | kDepthInfoProbeBase) ||
      context.normalized_depth_control != kProbeDepthControl ||
      render_target_cache_->draw_resolution_scale_x() != 1 || render_target_cache_->draw_resolution_scale_y() != 1 ||
      !render_encoder_pass_copy_) {
    return std::nullopt;
  }
  // Taken from the pass of the open encoder, so they are the textures that this draw would write.
  MTL::Texture* color = render_encoder_pass_copy_->colorAttachments()->object(0)->texture();
  MTL::Texture* depth = render_encoder_pass_copy_->depthAttachment()->texture();
  float scale = 0.0f;
  float offset = 0.0f;
  draw_util::GetPreferredFacePolygonOffset(regs, true, scale, offset);
  const reg::RB_COLOR_INFO color_info = regs.Get<reg::RB_COLOR_INFO>();
  // The request file is removed by the last operand, so a draw that fails an earlier test does not
  // use it up.
  if (!IsProbeTarget(color, kProbeColorPixelFormat) || !IsProbeTarget(depth, kProbeDepthPixelFormat) ||
      color_info.color_base != 0 || uint32_t(color_info.color_format.value()) != kProbeColorFormat ||
      scale != 0.0f || offset != kNativeBiasProbeOffset || !probe_files::Remove("/native-bias.request")) {
    return std::nullopt;
  }

  // With the absolute bias, corrected holds that variant and calibrated the one multiplied by 512.
  // Otherwise corrected itself uses the multiplier and calibrated stays null.
  const bool absolute = EnvironmentSet(kNativeAbsoluteBiasVariable);
  MTL::Texture* color_copy = NewPrivateCopyTexture(device_, color);
  MTL::Texture* depth_copy = NewPrivateCopyTexture(device_, depth);
  MTL::Buffer* corrected = NewProbeBuffer(device_, kProbeBufferBytes);
  MTL::Buffer* native = NewProbeBuffer(device_, kProbeBufferBytes);
  MTL::Buffer* calibrated = absolute ? NewProbeBuffer(device_, kProbeBufferBytes) : nullptr;
  // What the probe made stays alive until the GPU is done with the command buffer.
  auto release_after_completion = [&](MTL::CommandBuffer* command_buffer) {
    if (!command_buffer) {
      ReleaseAll({color_copy, depth_copy, corrected, native, calibrated});
      return;
    }
    // The pointers are captured by value because the handler outlives this function's locals.
    AddCountedCompletionHandler(command_buffer, [objects = std::array<NS::Object*, 5>{
                                                     color_copy, depth_copy, corrected, native, calibrated}](
                                                    MTL::CommandBuffer*) {
      for (NS::Object* object : objects) {
        if (object) object->release();
      }
    });
  };
  if (!color_copy || !depth_copy || !corrected || !native || (absolute && !calibrated)) {
    ReleaseAll({color_copy, depth_copy, corrected, native, calibrated});
    return std::nullopt;
  }
  // The probe draws go into the targets; the copies put the targets back before the real draw.
  auto blit_pair = [this](MTL::Texture* source_color, MTL::Texture* source_depth, MTL::Texture* target_color,
                          MTL::Texture* target_depth) {
    EndRenderEncoder();
    MTL::CommandBuffer* command_buffer = EnsureCommandBuffer();
    MTL::BlitCommandEncoder* blit = command_buffer ? command_buffer->blitCommandEncoder() : nullptr;
    if (!blit) return false;
    blit->copyFromTexture(source_color, target_color);
    blit->copyFromTexture(source_depth, target_depth);
    blit->endEncoding();
    return true;
  };
  // One draw into the targets, ended and snapshotted into a buffer.
  auto draw_and_snapshot = [&](float multiplier, bool absolute_bias, MTL::Buffer* snapshot) {
    BeginCommandBuffer();
    bool drawn = render_encoder_ && EnsureSpirvUniformBufferCapacity() &&
                 EncodeDraw(context, multiplier, absolute_bias);
    EndRenderEncoder();
    return drawn && command_buffer_ && render_target_cache_->SnapshotFsiProbeTargets(command_buffer_, snapshot);
  };

  if (!blit_pair(color, depth, color_copy, depth_copy)) {
    release_after_completion(command_buffer_);
    BeginCommandBuffer();
    // No probe draw has touched the targets yet, so the caller may still make the normal draw if
    // an encoder can be reopened.
    if (render_encoder_) return std::nullopt;
    return false;
  }
  const bool corrected_taken = draw_and_snapshot(absolute ? 1.0f : kNativeBiasMultiplier, absolute, corrected);
  // If the targets cannot be restored they still hold the probe's draw, so the normal draw is not
  // made on top and the failure is reported.
  if (!blit_pair(color_copy, depth_copy, color, depth)) {
    release_after_completion(command_buffer_);
    return false;
  }
  if (absolute) {
    draw_and_snapshot(kNativeBiasMultiplier, false, calibrated);
    if (!blit_pair(color_copy, depth_copy, color, depth)) {
      release_after_completion(command_buffer_);
      return false;
    }
  }

  BeginCommandBuffer();
  // The real draw: multiplier 1 and no absolute bias, on the restored targets. Its result is what
  // the caller returns.
  const bool drawn = render_encoder_ && EnsureSpirvUniformBufferCapacity() && EncodeDraw(context, 1.0f, false);
  EndRenderEncoder();
  MTL::CommandBuffer* command_buffer = command_buffer_;
  if (drawn && corrected_taken && command_buffer &&
      render_target_cache_->SnapshotFsiProbeTargets(command_buffer, native)) {
    // The file writer gets references of its own, so it does not matter which of the two
    // completion handlers runs first.
    WriteNativeBiasFilesOnCompletion(command_buffer, probe_files::Path("/native-bias"), forensic::frame, absolute,
                                     native->retain(), corrected->retain(),
                                     calibrated ? calibrated->retain() : nullptr);
  }
  release_after_completion(command_buffer);
  return drawn;
}

// Takes over one reference to each buffer passed and drops it in the handler. calibrated may be
// null.
void MetalCommandProcessor::WriteNativeBiasFilesOnCompletion(MTL::CommandBuffer* command_buffer, std::string base,
                                                             uint64_t frame, bool absolute, MTL::Buffer* native,
                                                             MTL::Buffer* corrected, MTL::Buffer* calibrated) {
  AddCountedCompletionHandler(command_buffer, [base = std::move(base), frame, absolute, native, corrected,
                                               calibrated](MTL::CommandBuffer* completed) {
    // After a failed command buffer the contents mean nothing, so the data files are left out and
    // just the status is written.
    const bool done = completed->status() == MTL::CommandBufferStatusCompleted;
    if (done) {
      probe_files::WriteWhole(base + ".native.bin", native->contents(), native->length());
      probe_files::WriteWhole(base + ".corrected.bin", corrected->contents(), corrected->length());
      if (calibrated) {
        probe_files::WriteWhole(base + ".calibrated.bin", calibrated->contents(), calibrated->length());
      }
    }
    // For frame 12 without the absolute bias this reads: completed=1 frame=12 multiplier=512
    // calibrated=0.
    const std::string status = fmt::format("completed={} frame={}{} calibrated={}\n", done ? 1 : 0, frame,
                                           absolute ? " viewport_bias=1" : " multiplier=512", calibrated ? 1 : 0);
    // Written after the data files, so a reader that waits for the status file does not start
    // while they are still being written.
    probe_files::WriteWhole(base + ".status", status.data(), status.size());
    ReleaseAll({native, corrected, calibrated});
  });
}

}  // namespace orvix::graphics::metal
