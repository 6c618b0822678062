// The fragment-interlock probes of the draw encoder: whether the material's pixel shader, built to
// blend by itself into an EDRAM image, translates, compiles and makes a pipeline, with the findings
// written into the forensic control folder.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_command_processor_log.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/probe_files.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics::metal {

namespace {

// Setting this environment variable to any value turns on RunFsiMaterialProbe, since only its
// presence is tested. The replay variable further down works the same way for RunFsiReplayProbe.
constexpr const char* kFsiMaterialProbeVariable = "QDXN_METAL_FSI_PROBE";
constexpr uint64_t kFsiMaterialShaderHash = 0x60C01CBA9E6FF510;
// Pixel modification bits the interlock build clears.
constexpr uint64_t kInterlockClearedModificationBits = uint64_t(7) << 46;
// Both pipelines built here use this count. For the replay it has to agree with the open pass,
// which is why RunFsiReplayProbe turns away surfaces that are not 2X.
constexpr NS::UInteger kFsiProbeSampleCount = 2;
constexpr MTL::PixelFormat kFsiMaterialColorFormat = MTL::PixelFormatRGBA8Unorm;

constexpr const char* kFsiReplayVariable = "QDXN_METAL_FSI_REPLAY";
constexpr uint64_t kFsiReplayShaderHash = 0x60C01CBA9E6FF511;
// The hash ends in 512, after 510 for the material probe and 511 for the offline replay, so the
// three interlock builds of one microcode carry different hashes.
constexpr uint64_t kFsiLiveReplayShaderHash = kFsiReplayShaderHash + 1;
// An offline replay without a supplied probe_buffer_1 accepts draws of exactly this index count.
// With that buffer the count is not checked.
constexpr NS::UInteger kFsiReplayIndexCount = 3525;
constexpr uint32_t kFsiReplaySurfacePitch = 0x410;
// The replay's own EDRAM image: the colour region (tiles 0 to 974) holds the marker, the depth
// region the depth clear value, so that the words the replay wrote can be told.
constexpr uint32_t kEdramImageMarker = 0x13579BDF;
// This is 975 tiles of 0x500 dwords: 975 * 1280 * 4 = 4992000 bytes. Word 1248000 is therefore the
// first word of the depth region, and both the fill and the result counts split there.
constexpr size_t kEdramImageColorBytes = 4992000;
constexpr uint32_t kEdramTileDwords = 0x500;
constexpr uint32_t kFsiDefaultDepthMode = 8;
constexpr uint32_t kInterlockModeDepthBit = 1u << 1;   // depth modes 5 and above
constexpr uint32_t kInterlockModeOrderBit = 1u << 0;   // depth modes 4, 6 and 8, and bias pairs
constexpr uint32_t kInterlockModeBiasPairBit = 1u << 2;
// Keeps bits 0 to 12 and 16 to 28 of a blend control register and drops the three bits above each
// half.
constexpr uint32_t kBlendControlMask = 0x1FFF1FFF;
constexpr NS::UInteger kInterlockConstantsIndex = 1;
// Buffer slot of the EDRAM image in the fragment stage. It must match the slot the translated
// interlock shader declares, because draw_into binds the image by this number.
constexpr NS::UInteger kEdramImageIndex = 30;
constexpr uint64_t kFsiLiveLogInterval = 60;
constexpr uint32_t kDepthInfoFloat24Bit = 1u << 16;
// The draw's system-constant block, of which the interlock constants are a copy.
constexpr size_t kSystemConstantsBlockBytes = 512;

using SystemConstants = SpirvShaderTranslator::SystemConstants;
using SystemFlag = SpirvShaderTranslator::SystemFlag;

// Returns false when there is no path for the name or the write fails. The callers here ignore the
// result, so a failed write loses a finding but does not disturb the draw.
bool WriteControlText(std::string_view name, std::string_view text) {
  const std::string path = probe_files::Path(name);
  return !path.empty() && probe_files::WriteWhole(path, text.data(), text.size());
}

// Format flags of the interlock shader's render target: the format with its kind bits.
uint32_t InterlockFormatFlags(uint32_t format) {
  // The kind bits lie above the low four bits, so adding them to a format below 16 cannot carry
  // into it. Format 0 gives 0x60, format 3 gives 0x43, format 7 gives 0x17, and format 5, which is
  // in both lists, gives 0x75.
  uint32_t flags = format;
  if (format == 5 || format == 7 || format == 15) flags += 0x10;
  if (format == 0 || format == 1 || format == 2 || format == 4 || format == 5 || format == 10) {
    flags += 0x60;
  } else if (format == 3 || format == 12) {
    flags += 0x40;
  }
  return flags;
}

// The replay draws with the argument buffers, textures and samplers already bound for the normal
// draw. The interlock translation can use them only if its argument buffer layout and both remaps
// are identical, so a mismatch means no replay.
bool SameBindings(const MslShader::MslTranslation& a, const MslShader::MslTranslation& b) {
  return a.uses_argument_buffers == b.uses_argument_buffers &&
         a.argument_buffer_encoded_length == b.argument_buffer_encoded_length && a.texture_remap == b.texture_remap &&
         a.sampler_remap == b.sampler_remap;
}

// Words of [begin, end) that differ between two images, or from one value.
uint64_t CountDifferences(const uint32_t* a, const uint32_t* b, size_t begin, size_t end) {
  uint64_t count = 0;
  for (size_t i = begin; i < end; ++i) count += a[i] != b[i];
  return count;
}
// A word that was written with the very value of the fill counts as untouched, so the result is a
// lower bound on the words written.
uint64_t CountNotEqual(const uint32_t* a, uint32_t value, size_t begin, size_t end) {
  uint64_t count = 0;
  for (size_t i = begin; i < end; ++i) count += a[i] != value;
  return count;
}

}  // namespace

// Makes a separate shader object from the same microcode, analyzes it, translates it with the
// interlock translator and compiles the MSL. The outcome of the last two steps is kept in flags,
// so callers must test compiled before they use the function. The translation pointer comes from
// build.shader, so the two have to be kept together.
MetalCommandProcessor::FsiInterlockBuild MetalCommandProcessor::BuildFsiInterlockPixelShader(
    const Shader& pixel_shader, uint64_t pixel_modification, uint64_t hash) {
  FsiInterlockBuild build;
  build.shader = std::make_unique<MslShader>(xenos::ShaderType::kPixel, hash, pixel_shader.ucode_dwords(),
                                             pixel_shader.ucode_dword_count(), std::endian::little);
  StringBuffer listing;
  // The translator takes an already analyzed shader, so this has to come before
  // TranslateAnalyzedShader. The listing it fills is not used.
  build.shader->AnalyzeUcode(listing);
  const bool msaa_2x = render_target_cache_ && render_target_cache_->supports_2x_msaa_textures();
  // Without a render target cache the build falls back to scale 1 and no 2x textures. The max also
  // turns a reported scale of 0 into 1.
  const uint32_t scale_x = render_target_cache_ ? std::max<uint32_t>(render_target_cache_->draw_resolution_scale_x(), 1) : 1;
  const uint32_t scale_y = render_target_cache_ ? std::max<uint32_t>(render_target_cache_->draw_resolution_scale_y(), 1) : 1;
  SpirvShaderTranslator translator(SpirvShaderTranslator::Features(true), msaa_2x, msaa_2x, true, scale_x, scale_y);
  // Bits 46 to 48 of the modification are cleared and the others are passed on as the draw had
  // them.
  build.translation = static_cast<MslShader::MslTranslation*>(
      build.shader->GetOrCreateTranslation(pixel_modification & ~kInterlockClearedModificationBits));
  build.translated = translator.TranslateAnalyzedShader(*build.translation);
  // The steps short-circuit: a failed translation is never compiled, and compiled also requires
  // that a function came out, so compiled implies translated and a non-null function.
  build.compiled = build.translated && build.translation->CompileToMsl(device_, false) && build.translation->function;
  return build;
}

// Runs at most once per command processor, on the first draw whose pixel shader has the probed
// hash. It builds the interlock variant, tries a 2-sample pipeline with the draw's vertex function
// and writes the MSL and a status line. It encodes nothing, so the current draw is unaffected.
void MetalCommandProcessor::RunFsiMaterialProbe(Shader* pixel_shader, uint64_t pixel_modification,
                                                const PrimitiveProcessor::ProcessingResult& result,
                                                MslShader::MslTranslation* vertex_translation) {
  if (fsi_material_probe_done_ || !pixel_shader || pixel_shader->ucode_data_hash() != kProbePixelShaderHash ||
      !std::getenv(kFsiMaterialProbeVariable)) {
    return;
  }
  // Set before the work rather than after it, so that a failing build is not repeated on every
  // later draw with this shader.
  fsi_material_probe_done_ = true;
  FsiInterlockBuild build = BuildFsiInterlockPixelShader(*pixel_shader, pixel_modification, kFsiMaterialShaderHash);
  const std::string& msl = build.translation->msl_source;
  // Looks in the generated source for the raster order attribute, which makes overlapping
  // fragments access a resource in order. Without it, reading, blending and writing back in the
  // shader would race between fragments of one pixel.
  const bool ordered = msl.find("raster_order_group(") != std::string::npos;

  bool pipeline_2x = false;
  // pipeline_2x stays 0 both when the pipeline fails and when this test skips it, for example for
  // a vertex shader type other than kPlainVertex. The other status fields and the error file help
  // tell these apart.
  if (build.translated && build.compiled && ordered && result.vs_type == Shader::HostVertexShaderType::kPlainVertex &&
      vertex_translation && vertex_translation->function && device_) {
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex_translation->function);
    descriptor->setFragmentFunction(build.translation->function);
    descriptor->setRasterSampleCount(kFsiProbeSampleCount);
    MTL::RenderPipelineColorAttachmentDescriptor* color = descriptor->colorAttachments()->object(0);
    color->setPixelFormat(kFsiMaterialColorFormat);
    // The interlock shader puts its colour in the EDRAM image, so the attachment is there for its
    // format and is masked from writes.
    color->setWriteMask(MTL::ColorWriteMaskNone);
    NS::Error* error = nullptr;
    MTL::RenderPipelineState* pipeline = device_->newRenderPipelineState(descriptor, &error);
    descriptor->release();
    pipeline_2x = pipeline != nullptr;
    if (pipeline) {
      // The probe asks only whether the pipeline can be made, so the new object is released at
      // once.
      pipeline->release();
    } else if (error && error->localizedDescription()) {
      WriteControlText("/fsi-pipeline-error.txt", error->localizedDescription()->utf8String());
    }
  }

  WriteControlText("/fsi-material.metal", msl);
  WriteControlText("/fsi-material.status",
                   fmt::format("translated={} compiled={} ordered_resource={} pipeline_2x={}\n", int(build.translated),
                               int(build.compiled), int(ordered), int(pipeline_2x)));
  MCP_LOG_AT(spdlog::level::warn, "Metal FSI material probe: translated={} compiled={} ordered_resource={} pipeline_2x={}",
             int(build.translated), int(build.compiled), int(ordered), int(pipeline_2x));
}

// Returns a pipeline that the caller owns and must release or adopt, or null. On a creation error
// the message goes to error_text if that is given; on a missing device, function or pass,
// error_text is left as it was.
MTL::RenderPipelineState* MetalCommandProcessor::NewFsiReplayPipeline(MTL::Function* vertex_function,
                                                                      MTL::Function* fragment_function,
                                                                      std::string* error_text) {
  if (!device_ || !vertex_function || !fragment_function || !render_encoder_pass_copy_) return nullptr;
  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setVertexFunction(vertex_function);
  descriptor->setFragmentFunction(fragment_function);
  descriptor->setRasterSampleCount(kFsiProbeSampleCount);
  // Metal requires a pipeline's attachment formats to match those of the pass it is used in, so
  // they are read from the copy of the open pass. Slots without a texture keep the descriptor's
  // default.
  for (NS::UInteger i = 0; i < 4; ++i) {
    if (MTL::Texture* texture = render_encoder_pass_copy_->colorAttachments()->object(i)->texture()) {
      descriptor->colorAttachments()->object(i)->setPixelFormat(texture->pixelFormat());
    }
  }
  if (MTL::Texture* depth = render_encoder_pass_copy_->depthAttachment()->texture()) {
    descriptor->setDepthAttachmentPixelFormat(depth->pixelFormat());
  }
  if (MTL::Texture* stencil = render_encoder_pass_copy_->stencilAttachment()->texture()) {
    descriptor->setStencilAttachmentPixelFormat(stencil->pixelFormat());
  }
  NS::Error* error = nullptr;
  MTL::RenderPipelineState* pipeline = device_->newRenderPipelineState(descriptor, &error);
  descriptor->release();
  if (!pipeline && error_text && error && error->localizedDescription()) {
    *error_text = error->localizedDescription()->utf8String();
  }
  return pipeline;
}

// Keeps one pipeline, keyed by the draw's normal pipeline and its pixel modification. A draw that
// differs in either replaces it, so alternating between two keys rebuilds each time.
MTL::RenderPipelineState* MetalCommandProcessor::GetFsiLiveReplayPipeline(const FsiReplayDraw& draw) {
  if (fsi_live_pipeline_ && fsi_live_pipeline_normal_ == draw.pipeline &&
      fsi_live_pipeline_modification_ == draw.pixel_modification) {
    return fsi_live_pipeline_.get();
  }
  // Dropped before the rebuild, so that a failure leaves nothing for the lookup above to return. A
  // failure is not remembered as such: the next call builds again.
  fsi_live_pipeline_ = {};
  fsi_live_build_ = BuildFsiInterlockPixelShader(*draw.pixel_shader, draw.pixel_modification, kFsiLiveReplayShaderHash);
  if (!fsi_live_build_.compiled || !SameBindings(*fsi_live_build_.translation, *draw.pixel_translation)) {
    return nullptr;
  }
  // Adopt takes over the reference NewFsiReplayPipeline returns. If that was null, the keys below
  // are still stored, but the lookup fails on the empty pipeline.
  fsi_live_pipeline_ = orvix::metal::Ref<MTL::RenderPipelineState>::Adopt(
      NewFsiReplayPipeline(draw.vertex_translation->function, fsi_live_build_.translation->function, nullptr));
  fsi_live_pipeline_normal_ = draw.pipeline;
  fsi_live_pipeline_modification_ = draw.pixel_modification;
  return fsi_live_pipeline_.get();
}

// Repeats the draw just described by FsiReplayDraw through the interlock shader, in the open
// render encoder, with the blending going to an EDRAM image. A live draw then has the image's
// colour applied to the render targets; an offline one has counts and dumps written to the control
// folder. Past the pipeline and image checks it ends the render encoder, so the caller must not go
// on encoding into it.
void MetalCommandProcessor::RunFsiReplayProbe(const FsiReplayDraw& draw) {
  if (!std::getenv(kFsiReplayVariable)) return;
  const RegisterFile& regs = *register_file();
  const reg::RB_SURFACE_INFO surface = regs.Get<reg::RB_SURFACE_INFO>();
  reg::RB_DEPTHCONTROL depth_control;
  depth_control.value = draw.normalized_depth_control;
  if (!draw.pixel_shader || draw.pixel_shader->ucode_data_hash() != kProbePixelShaderHash ||
      !draw.pixel_translation || !draw.vertex_translation || draw.memory_export_used ||
      (!draw.probe_buffer_1 && draw.index_count != kFsiReplayIndexCount) || !render_encoder_pass_copy_ ||
      !render_encoder_ || !draw.index_buffer || !draw.system_constants ||
      surface.msaa_samples != xenos::MsaaSamples::k2X || surface.surface_pitch != kFsiReplaySurfacePitch ||
      depth_control.stencil_enable || forensic::root.empty()) {
    return;
  }
  // Removing the file consumes the request, so one request gives one attempt. It comes after the
  // tests above, so that an unsuitable draw does not use the request up.
  if (!draw.probe_buffer_1 && !probe_files::Remove("/fsi-replay.request")) return;
  const bool live = draw.probe_snapshot;
  std::string status;
  // Status is collected in memory and written at each offline exit. Live draws write no file.
  auto write_status = [&] {
    if (!live) WriteControlText("/fsi-replay-status.txt", status);
  };
  if (!live) status = fmt::format("index_count={}\n", draw.index_count);

  // The interlock pipeline.
  orvix::metal::Ref<MTL::RenderPipelineState> offline_pipeline;
  FsiInterlockBuild offline_build;
  MTL::RenderPipelineState* pipeline = nullptr;
  if (live) {
    pipeline = GetFsiLiveReplayPipeline(draw);
    if (!pipeline) {
      MCP_LOG_ERROR_AT("Experimental Metal FSI pipeline unavailable; preserving native color");
      return;
    }
  } else {
    offline_build = BuildFsiInterlockPixelShader(*draw.pixel_shader, draw.pixel_modification, kFsiReplayShaderHash);
    const bool bindings_match =
        offline_build.compiled && SameBindings(*offline_build.translation, *draw.pixel_translation);
    status += fmt::format("compiled={} bindings_match={}\n", int(offline_build.compiled), int(bindings_match));
    if (bindings_match) {
      std::string error;
      offline_pipeline = orvix::metal::Ref<MTL::RenderPipelineState>::Adopt(
          NewFsiReplayPipeline(draw.vertex_translation->function, offline_build.translation->function, &error));
      if (!offline_pipeline) status += error + "\n";
    }
    pipeline = offline_pipeline.get();
    if (!pipeline) {
      write_status();
      return;
    }
  }

  // The EDRAM image the interlock shader blends into.
  orvix::metal::Ref<MTL::Buffer> image;
  if (live) {
    // Live draws blend straight into the caller's buffer, with no fill here.
    image = orvix::metal::Ref<MTL::Buffer>(draw.probe_buffer_1);
  } else {
    image = orvix::metal::Ref<MTL::Buffer>::Adopt(device_->newBuffer(kProbeBufferBytes, MTL::ResourceStorageModeShared));
    if (!image) {
      write_status();
      return;
    }
    auto* words = static_cast<uint32_t*>(image->contents());
    // Colour words get the marker and all later words the depth clear value. The completion
    // handler compares against these same two values, so the fills and the counts must be changed
    // together.
    const size_t color_words = kEdramImageColorBytes / 4;
    std::fill(words, words + color_words, kEdramImageMarker);
    std::fill(words + color_words, words + kProbeBufferBytes / 4, regs.Read(reg::RB_DEPTH_CLEAR));
  }

  // The interlock constants.
  SystemConstants constants;
  static_assert(sizeof(SystemConstants) <= kSystemConstantsBlockBytes);
  std::memcpy(&constants, draw.system_constants, sizeof(constants));
  uint32_t depth_mode = kFsiDefaultDepthMode;
  // The mode file is read only for an offline replay without a bias pair. Live draws, bias pairs
  // and a missing or unreadable file use mode 8.
  if (!live && !draw.probe_buffer_3) {
    depth_mode = uint32_t(probe_files::ReadUnsigned("/fsi-depth-mode.txt").value_or(kFsiDefaultDepthMode));
  }
  uint32_t depth_function = uint32_t(depth_control.zfunc.value());
  // Compare function 7 passes always, so in modes 1 and 3 the shader's depth test rejects nothing.
  if (depth_mode == 1 || depth_mode == 3) depth_function = 7;
  constants.flags &= ~(SystemFlag::fsi_depth_stencil | SystemFlag::fsi_depth_pass_if_less |
                       SystemFlag::fsi_depth_pass_if_equal | SystemFlag::fsi_depth_pass_if_greater |
                       SystemFlag::fsi_depth_write);
  // The three bits of the compare function are the less, equal and greater flags in that order,
  // from bit 24 up. Less-or-equal is 3 and gives 0x03000000. The old flags are cleared first, or
  // the draw's former function would be mixed in.
  constants.flags |= SystemFlag::fsi_depth_stencil | depth_function << 24 |
                     (depth_control.z_write_enable ? SystemFlag::fsi_depth_write : 0);
  // A reference into constants, not a copy: the bias pair below changes it again after the first
  // draw. The assertion pins the word to byte 332, so a change in the struct's layout stops the
  // build.
  uint32_t& mode_word = constants.edram_stencil_back[1];
  static_assert(offsetof(SystemConstants, edram_stencil_back) + 4 == 332);
  mode_word = 0;
  // Mode 8 gives 2 | 1 = 3, mode 7 gives 2, mode 4 gives 1, and modes 0 to 3 give 0 unless there
  // is a bias pair.
  if (depth_mode >= 5) mode_word |= kInterlockModeDepthBit;
  if (depth_mode == 4 || depth_mode == 6 || depth_mode == 8 || draw.probe_buffer_3) mode_word |= kInterlockModeOrderBit;
  constants.edram_poly_offset_front_scale = 0.0f;
  constants.edram_poly_offset_front_offset = 0.0f;
  constants.edram_poly_offset_back_scale = 0.0f;
  constants.edram_poly_offset_back_offset = 0.0f;
  // Modes 7 and 8 take the polygon offset from the registers; in lower modes the four zeros above
  // stand. A scale register of 16.0 becomes 1.0.
  if (depth_mode > 6) {
    const reg::PA_SU_SC_MODE_CNTL mode = regs.Get<reg::PA_SU_SC_MODE_CNTL>();
    if (draw.primitive_polygonal ? bool(mode.poly_offset_front_enable) : bool(mode.poly_offset_para_enable)) {
      constants.edram_poly_offset_front_scale = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_SCALE) * (1.0f / 16.0f);
      constants.edram_poly_offset_front_offset = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET);
    }
    // Primitives that are not polygonal have no back face of their own, so both sides get the
    // front values. For polygons the back has its own enable bit and stays zero when that is off.
    if (!draw.primitive_polygonal) {
      constants.edram_poly_offset_back_scale = constants.edram_poly_offset_front_scale;
      constants.edram_poly_offset_back_offset = constants.edram_poly_offset_front_offset;
    } else if (mode.poly_offset_back_enable) {
      constants.edram_poly_offset_back_scale = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_BACK_SCALE) * (1.0f / 16.0f);
      constants.edram_poly_offset_back_offset = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_BACK_OFFSET);
    }
  }
  for (uint32_t i = 0; i < 4; ++i) {
    reg::RB_COLOR_INFO color_info;
    color_info.value = regs.Read(reg::RB_COLOR_INFO::kRegisterIndices[i]);
    const auto format = color_info.color_format.value();
    // The base is counted in tiles and the shader wants dwords: base 2 gives 2 * 0x500 = 0xA00.
    constants.edram_rt_base_dwords_scaled[i] = uint32_t(color_info.color_base) * kEdramTileDwords;
    constants.edram_rt_format_flags[i] = InterlockFormatFlags(uint32_t(format));
    constants.edram_rt_blend_factors_ops[i] =
        regs.Read(reg::RB_BLENDCONTROL::kRegisterIndices[i]) & kBlendControlMask;
    float* clamp = constants.edram_rt_clamp[i];
    // Target 0 gets the low four bits of the normalized colour mask; targets 1 to 3 get an empty
    // write mask. In the clamp array, elements 0 and 2 are the colour bounds and 1 and 3 the alpha
    // bounds, as the status text prints them.
    RenderTargetCache::GetPSIColorFormatInfo(format, i == 0 ? draw.normalized_color_mask & 0xF : 0, clamp[0],
                                             clamp[1], clamp[2], clamp[3], constants.edram_rt_keep_mask[i][0],
                                             constants.edram_rt_keep_mask[i][1]);
  }
  for (uint32_t i = 0; i < 4; ++i) constants.edram_blend_constant[i] = regs.ReadFloat(reg::RB_BLEND_RED + i);
  if (!live) {
    status += fmt::format("poly_offset={},{},{},{}\n", constants.edram_poly_offset_front_scale,
                          constants.edram_poly_offset_front_offset, constants.edram_poly_offset_back_scale,
                          constants.edram_poly_offset_back_offset);
    status += fmt::format("depth_control={:08X} depth_mode={}\n", draw.normalized_depth_control, depth_mode);
    status += fmt::format("cpu material bias={} blend={:08X} format={:X} clamp={},{} alpha={},{} scale={} keep={:08X}{:08X}\n",
                          constants.edram_poly_offset_front_offset, constants.edram_rt_blend_factors_ops[0],
                          constants.edram_rt_format_flags[0], constants.edram_rt_clamp[0][0],
                          constants.edram_rt_clamp[0][2], constants.edram_rt_clamp[0][1],
                          constants.edram_rt_clamp[0][3], constants.edram_poly_offset_front_scale,
                          constants.edram_rt_keep_mask[0][1], constants.edram_rt_keep_mask[0][0]);
  }
  std::array<uint8_t, kSystemConstantsBlockBytes> block{};
  // The whole 512-byte block is copied first, so that bytes beyond the struct keep the draw's
  // values. This reads 512 bytes from draw.system_constants, which must be that long.
  std::memcpy(block.data(), draw.system_constants, kSystemConstantsBlockBytes);
  std::memcpy(block.data(), &constants, sizeof(constants));

  // The same draw again through the interlock pipeline, into the image.
  if (!fsi_always_depth_stencil_) {
    MTL::DepthStencilDescriptor* descriptor = MTL::DepthStencilDescriptor::alloc()->init();
    // The normal draw may already have written its depth, so a fixed-function test could reject
    // the replayed fragments. Comparing always and writing nothing leaves the test to the shader
    // and the depth attachment unchanged. The state is made once and kept.
    descriptor->setDepthCompareFunction(MTL::CompareFunctionAlways);
    descriptor->setDepthWriteEnabled(false);
    fsi_always_depth_stencil_ =
        orvix::metal::Ref<MTL::DepthStencilState>::Adopt(device_->newDepthStencilState(descriptor));
    descriptor->release();
  }
  MTL::RenderCommandEncoder* encoder = render_encoder_;
  if (fsi_always_depth_stencil_) encoder->setDepthStencilState(fsi_always_depth_stencil_.get());
  encoder->setRenderPipelineState(pipeline);
  if (depth_mode > 1 && (regs.Read(reg::RB_DEPTH_INFO::kRegisterIndex) & kDepthInfoFloat24Bit)) {
    MTL::Viewport viewport = draw.viewport;
    // Doubles the depth span and keeps its start: 0 to 0.5 becomes 0 to 1. This applies to modes
    // above 1 when the depth format bit is set.
    viewport.zfar = viewport.znear + 2.0 * (viewport.zfar - viewport.znear);
    encoder->setViewport(viewport);
  }
  auto draw_into = [&](MTL::Buffer* target) {
    // setFragmentBytes copies the block while encoding, so the block can be changed for a second
    // draw without affecting the first.
    encoder->setFragmentBytes(block.data(), block.size(), kInterlockConstantsIndex);
    encoder->setFragmentBuffer(target, 0, kEdramImageIndex);
    encoder->drawIndexedPrimitives(draw.primitive_type, draw.index_count, draw.index_type, draw.index_buffer,
                                   draw.index_buffer_offset);
  };
  draw_into(image.get());
  if (draw.probe_buffer_3) {
    // The second draw differs from the first in this bit and its target, so the two images show
    // what the bit changes. In mode 8 the word goes from 3 to 7. The block must be refreshed,
    // because mode_word lives in constants.
    mode_word |= kInterlockModeBiasPairBit;
    std::memcpy(block.data(), &constants, sizeof(constants));
    draw_into(draw.probe_buffer_3);
    status += "bias_pair=1\n";
  }
  // Ends the pass so that the copies below can be encoded in the same command buffer. It also
  // discards the pipeline, depth state, viewport and slot 1 and 30 bindings set above, which would
  // otherwise carry over into later draws.
  EndRenderEncoder();
  MTL::CommandBuffer* command_buffer = command_buffer_;
  if (!command_buffer) {
    write_status();
    return;
  }

  if (live) {
    if (render_target_cache_ && render_target_cache_->ApplyFsiProbeColor(command_buffer, image.get())) {
      const uint64_t applied = ++fsi_live_applications_;
      // Logs the first application and then every 60th: 1, 60, 120 and so on.
      if (applied == 1 || applied % kFsiLiveLogInterval == 0) {
        MCP_LOG_INFO_AT("Experimental Metal FSI applied to {} Chabolas draws", applied);
      }
    }
    return;
  }
  if (draw.probe_buffer_2 && render_target_cache_) {
    // Encoded before the preview, so that the preview's colour cannot get into the snapshot of the
    // targets.
    render_target_cache_->SnapshotFsiProbeTargets(command_buffer, draw.probe_buffer_2);
  }
  if (probe_files::Remove("/fsi-preview.request")) {
    const bool applied = render_target_cache_ && render_target_cache_->ApplyFsiProbeColor(command_buffer, image.get());
    status += fmt::format("preview_color={}\n", int(applied));
  }
  WriteFsiReplayResultOnCompletion(command_buffer, probe_files::Path("/fsi-replay-result"), image,
                                   orvix::metal::Ref<MTL::Buffer>(draw.probe_buffer_1),
                                   orvix::metal::Ref<MTL::Buffer>(draw.probe_buffer_2),
                                   orvix::metal::Ref<MTL::Buffer>(draw.probe_buffer_3),
                                   regs.Read(reg::RB_DEPTH_CLEAR));
  // Means the work was encoded and the handler registered. Whether the GPU finished it is told by
  // completed in the result file.
  status += "submitted=1\n";
  write_status();
}

// Registers a handler that reads the buffers after the GPU is done with the command buffer. The
// clear value is passed in because the register may have changed by then.
void MetalCommandProcessor::WriteFsiReplayResultOnCompletion(MTL::CommandBuffer* command_buffer, std::string base,
                                                             orvix::metal::Ref<MTL::Buffer> image,
                                                             orvix::metal::Ref<MTL::Buffer> seed,
                                                             orvix::metal::Ref<MTL::Buffer> snapshot,
                                                             orvix::metal::Ref<MTL::Buffer> bias_pair,
                                                             uint32_t depth_fill) {
  // The references are captured by value, which keeps the buffers alive until the handler has run,
  // after RunFsiReplayProbe has dropped its own.
  AddCountedCompletionHandler(command_buffer, [base = std::move(base), image, seed, snapshot, bias_pair,
                                               depth_fill](MTL::CommandBuffer* completed) {
    // A failed command buffer is still reported, with completed=0; its counts then describe
    // whatever reached the image.
    const bool done = completed->status() == MTL::CommandBufferStatusCompleted;
    const auto* words = static_cast<const uint32_t*>(image->contents());
    const size_t color_words = kEdramImageColorBytes / 4;
    const size_t all_words = image->length() / 4;
    std::string result;
    // The comparison runs over the image's word count, so a snapshot of another length would be
    // read out of bounds or only in part. Such a case falls back to counting changed words.
    if (seed && snapshot && snapshot->contents() && snapshot->length() == image->length()) {
      const auto* native = static_cast<const uint32_t*>(snapshot->contents());
      result = fmt::format("completed={} seeded=1 color_differences={} depth_differences={}\n", int(done),
                           CountDifferences(words, native, 0, color_words),
                           CountDifferences(words, native, color_words, all_words));
      probe_files::WriteWhole(base + ".fsi.bin", image->contents(), image->length());
      probe_files::WriteWhole(base + ".native.bin", snapshot->contents(), snapshot->length());
      if (seed->contents()) probe_files::WriteWhole(base + ".trace.bin", seed->contents(), seed->length());
      if (bias_pair && bias_pair->contents()) {
        probe_files::WriteWhole(base + ".bias-control.bin", bias_pair->contents(), bias_pair->length());
      }
    } else {
      result = fmt::format("completed={} color_words_written={} depth_words_written={}\n", int(done),
                           CountNotEqual(words, kEdramImageMarker, 0, color_words),
                           CountNotEqual(words, depth_fill, color_words, all_words));
    }
    // Written last, after the dumps, so the text file's appearance means that the dump writes have
    // been attempted.
    probe_files::WriteWhole(base + ".txt", result.data(), result.size());
  });
}

}  // namespace orvix::graphics::metal
