// The fragment-interlock probes of the draw encoder: whether the material's pixel shader, built to
// blend by itself into an EDRAM image, translates, compiles and makes a pipeline, with the findings
// written into the forensic control folder.
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_command_processor_log.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/probe_files.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics::metal {

namespace {

constexpr const char* kFsiMaterialProbeVariable = "QDXN_METAL_FSI_PROBE";
constexpr uint64_t kFsiMaterialShaderHash = 0x60C01CBA9E6FF510;
// Pixel modification bits the interlock build clears.
constexpr uint64_t kInterlockClearedModificationBits = uint64_t(7) << 46;
constexpr NS::UInteger kFsiProbeSampleCount = 2;
constexpr MTL::PixelFormat kFsiMaterialColorFormat = MTL::PixelFormatRGBA8Unorm;

bool WriteControlText(std::string_view name, std::string_view text) {
  const std::string path = probe_files::Path(name);
  return !path.empty() && probe_files::WriteWhole(path, text.data(), text.size());
}

}  // namespace

MetalCommandProcessor::FsiInterlockBuild MetalCommandProcessor::BuildFsiInterlockPixelShader(
    const Shader& pixel_shader, uint64_t pixel_modification, uint64_t hash) {
  FsiInterlockBuild build;
  build.shader = std::make_unique<MslShader>(xenos::ShaderType::kPixel, hash, pixel_shader.ucode_dwords(),
                                             pixel_shader.ucode_dword_count(), std::endian::little);
  StringBuffer listing;
  build.shader->AnalyzeUcode(listing);
  const bool msaa_2x = render_target_cache_ && render_target_cache_->supports_2x_msaa_textures();
  const uint32_t scale_x = render_target_cache_ ? std::max<uint32_t>(render_target_cache_->draw_resolution_scale_x(), 1) : 1;
  const uint32_t scale_y = render_target_cache_ ? std::max<uint32_t>(render_target_cache_->draw_resolution_scale_y(), 1) : 1;
  SpirvShaderTranslator translator(SpirvShaderTranslator::Features(true), msaa_2x, msaa_2x, true, scale_x, scale_y);
  build.translation = static_cast<MslShader::MslTranslation*>(
      build.shader->GetOrCreateTranslation(pixel_modification & ~kInterlockClearedModificationBits));
  build.translated = translator.TranslateAnalyzedShader(*build.translation);
  build.compiled = build.translated && build.translation->CompileToMsl(device_, false) && build.translation->function;
  return build;
}

void MetalCommandProcessor::RunFsiMaterialProbe(Shader* pixel_shader, uint64_t pixel_modification,
                                                const PrimitiveProcessor::ProcessingResult& result,
                                                MslShader::MslTranslation* vertex_translation) {
  if (fsi_material_probe_done_ || !pixel_shader || pixel_shader->ucode_data_hash() != kProbePixelShaderHash ||
      !std::getenv(kFsiMaterialProbeVariable)) {
    return;
  }
  fsi_material_probe_done_ = true;
  FsiInterlockBuild build = BuildFsiInterlockPixelShader(*pixel_shader, pixel_modification, kFsiMaterialShaderHash);
  const std::string& msl = build.translation->msl_source;
  const bool ordered = msl.find("raster_order_group(") != std::string::npos;

  bool pipeline_2x = false;
  if (build.translated && build.compiled && ordered && result.vs_type == Shader::HostVertexShaderType::kPlainVertex &&
      vertex_translation && vertex_translation->function && device_) {
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex_translation->function);
    descriptor->setFragmentFunction(build.translation->function);
    descriptor->setRasterSampleCount(kFsiProbeSampleCount);
    MTL::RenderPipelineColorAttachmentDescriptor* color = descriptor->colorAttachments()->object(0);
    color->setPixelFormat(kFsiMaterialColorFormat);
    color->setWriteMask(MTL::ColorWriteMaskNone);
    NS::Error* error = nullptr;
    MTL::RenderPipelineState* pipeline = device_->newRenderPipelineState(descriptor, &error);
    descriptor->release();
    pipeline_2x = pipeline != nullptr;
    if (pipeline) {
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

void MetalCommandProcessor::RunFsiReplayProbe(const FsiReplayDraw&) {}

}  // namespace orvix::graphics::metal
