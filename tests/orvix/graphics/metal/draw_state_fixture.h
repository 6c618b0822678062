// The Metal command processor's draw-state operations on the stand-in's device: a processor that
// opens its own command buffers and render encoders over a pass the test gives, translations with
// Metal functions, and the record of what the submissions encoded.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/pipeline/shader/string_buffer.h"
#include "orvix/graphics/register_file.h"
#include "orvix/log.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/orvix/graphics/metal/msl_fixtures.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::metal::test {

class DrawStateProcessor : private TestGraphicsSystemHolder, public MetalCommandProcessor {
 public:
  DrawStateProcessor(MTL::Device* device, MTL::CommandQueue* queue) : MetalCommandProcessor(&graphics, nullptr) {
    device_ = device;
    command_queue_ = queue;
    uniforms_ring_pages_ = 1;
  }
  // The destructor commits what is open; what the test lent goes back first.
  ~DrawStateProcessor() override {
    (void)render_target_cache_.release();
    (void)shared_memory_.release();
  }

  using MetalCommandProcessor::ApplyDepthStencilState;
  using MetalCommandProcessor::ApplyRasterizerState;
  using MetalCommandProcessor::EncodeTessFactors;
  using MetalCommandProcessor::EnsureDepthFormatForDepthWritingFragment;
  using MetalCommandProcessor::EnsureTessFactorBuffer;
  using MetalCommandProcessor::GetOrCreateMslPipelineState;
  using MetalCommandProcessor::GetOrCreateMslTessPipelineState;
  using MetalCommandProcessor::InitializeMslTessellation;
  using MetalCommandProcessor::LoadShader;
  using MetalCommandProcessor::PopulatePipelineFormatsFromRenderPassDescriptor;

  RegisterFile& registers() { return *register_file(); }
  void SetDefaultPass(MTL::RenderPassDescriptor* pass) {
    if (pass) pass->retain();
    if (default_render_pass_) default_render_pass_->release();
    default_render_pass_ = pass;
  }
  // Lent: the processor never frees it.
  void LendRenderTargetCache(MetalRenderTargetCache* cache) {
    (void)render_target_cache_.release();
    render_target_cache_.reset(cache);
  }
  void LendSharedMemory(SharedMemory* shared_memory, MTL::Buffer* buffer) {
    (void)shared_memory_.release();
    shared_memory_.reset(shared_memory);
    shared_memory_buffer_ = buffer;
  }
  MTL::RenderCommandEncoder* render_encoder() const { return render_encoder_; }
  MTL::CommandBuffer* command_buffer() const { return command_buffer_; }
  size_t depth_stencil_state_count() const { return depth_stencil_states_.size(); }
  size_t pipeline_count() {
    std::lock_guard lock(compile_mutex_);
    return msl_pipelines_.size();
  }
  size_t tess_pipeline_count() const { return msl_tess_pipelines_.size(); }
  MTL::ComputePipelineState* tess_factor_pipeline(uint32_t kernel) const { return tess_factor_pipelines_[kernel]; }
};

// A render-target cache that is never set up: the draw path reads only its resolution scale.
class ScaleOnlyRenderTargetCache : public MetalRenderTargetCache {
 public:
  ScaleOnlyRenderTargetCache(const RegisterFile& registers, MetalCommandProcessor& processor, uint32_t scale_x,
                             uint32_t scale_y)
      : MetalRenderTargetCache(registers, memory_, scale_x, scale_y, processor) {}

 private:
  static inline memory::Memory memory_;
};

class DrawStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      logger->set_level(spdlog::level::debug);
    }
  }
  void TearDown() override {
    orvix::metal::SetAllocationFilter(nullptr);
    // The processor's own pool goes before the test's, outside it.
    processor_.SubmitAndWaitForIdle();
    processor_.DrainCommandBufferAutoreleasePool();
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
  }

  // As large as the default targets, which the viewport and scissor of a new encoder cover.
  Ref<MTL::Texture> Texture(MTL::PixelFormat format, uint32_t samples = 1,
                            uint32_t width = MetalCommandProcessor::kDefaultWidth,
                            uint32_t height = MetalCommandProcessor::kDefaultHeight) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
    descriptor->setTextureType(samples > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
    descriptor->setPixelFormat(format);
    descriptor->setWidth(width);
    descriptor->setHeight(height);
    descriptor->setSampleCount(samples);
    descriptor->setStorageMode(MTL::StorageModePrivate);
    descriptor->setUsage(MTL::TextureUsageRenderTarget);
    auto texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    descriptor->release();
    return texture;
  }

  // A pass over these attachments; null textures leave the attachment empty.
  Ref<MTL::RenderPassDescriptor> Pass(std::vector<MTL::Texture*> colors, MTL::Texture* depth = nullptr,
                                      MTL::Texture* stencil = nullptr) {
    auto pass = Ref<MTL::RenderPassDescriptor>::Adopt(MTL::RenderPassDescriptor::alloc()->init());
    for (size_t i = 0; i < colors.size(); ++i) pass->colorAttachments()->object(i)->setTexture(colors[i]);
    pass->depthAttachment()->setTexture(depth);
    pass->stencilAttachment()->setTexture(stencil);
    return pass;
  }

  Ref<MTL::Function> Function(const char* source) {
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(
        device_->newLibrary(NS::String::string(source, NS::UTF8StringEncoding), nullptr, &error));
    EXPECT_TRUE(library);
    return Ref<MTL::Function>::Adopt(library->newFunction(MTLSTR("main0")));
  }

  // The analysed shader's translation; `function_source`, when given, becomes its Metal function.
  MslShader::MslTranslation* Translation(xenos::ShaderType type, const std::vector<uint32_t>& big_endian_words,
                                         const char* function_source) {
    auto* shader = static_cast<MslShader*>(
        processor_.LoadShader(type, 0x1000, big_endian_words.data(), uint32_t(big_endian_words.size())));
    StringBuffer buffer;
    shader->AnalyzeUcode(buffer);
    auto* translation = static_cast<MslShader::MslTranslation*>(shader->GetOrCreateTranslation(0));
    if (function_source && !translation->function) translation->function = Function(function_source).get()->retain();
    return translation;
  }

  static std::vector<uint32_t> BigEndian(std::vector<uint32_t> words) {
    for (uint32_t& word : words) word = __builtin_bswap32(word);
    return words;
  }
  // A pixel shader that exports constant c to each export register listed.
  static std::vector<uint32_t> PixelProgram(uint32_t c, std::vector<uint32_t> exports) {
    using namespace graphics::test;  // NOLINT: the assembler's vocabulary
    MicrocodeBuilder program;
    std::vector<Slot> alus;
    for (uint32_t e : exports) alus.push_back(VectorAlu(AluVectorOpcode::kMax, Export(e), {Const(c), Const(c)}));
    program.Exec(alus, {.opcode = ControlFlowOpcode::kExecEnd});
    return BigEndian(program.Build());
  }
  // A vertex shader that exports constant c as its position.
  static std::vector<uint32_t> VertexProgram(uint32_t c) {
    using namespace graphics::test;  // NOLINT: the assembler's vocabulary
    MicrocodeBuilder program;
    program.Exec({VectorAlu(AluVectorOpcode::kMax, Export(62), {Const(c), Const(c)})},
                 {.opcode = ControlFlowOpcode::kExecEnd});
    return BigEndian(program.Build());
  }

  void WriteRegister(uint32_t index, uint32_t value) { processor_.registers().Write(index, value); }
  void WriteFloat(uint32_t index, float value) { WriteRegister(index, std::bit_cast<uint32_t>(value)); }

  // Commits what the processor has open and waits until it has completed.
  std::vector<orvix::metal::CommandBufferRecord> Submit() {
    processor_.SubmitAndWaitForIdle();
    return recorder_.Take();
  }
  // The calls of every render or compute encoder of the records, in order.
  static std::vector<orvix::metal::EncoderCall> Calls(const std::vector<orvix::metal::CommandBufferRecord>& records,
                                                      orvix::metal::EncoderKind kind) {
    std::vector<orvix::metal::EncoderCall> calls;
    for (const auto& record : records) {
      for (const orvix::metal::EncoderRecord* encoder : record.Encoders()) {
        if (encoder->kind == kind) calls.insert(calls.end(), encoder->calls.begin(), encoder->calls.end());
      }
    }
    return calls;
  }
  template <class Call>
  static std::vector<Call> CallsOf(const std::vector<orvix::metal::EncoderCall>& calls) {
    std::vector<Call> found;
    for (const auto& call : calls) {
      if (const Call* typed = std::get_if<Call>(&call)) found.push_back(*typed);
    }
    return found;
  }

  size_t Logged(std::string_view text) const {
    return log_.Count(text);
  }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  orvix::test::LogCapture log_;
  orvix::metal::CommandRecorder recorder_;
  Ref<MTL::Device> device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  Ref<MTL::CommandQueue> queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
  DrawStateProcessor processor_{device_.get(), queue_.get()};

 public:
  ~DrawStateTest() override { pool_->release(); }
};

}  // namespace orvix::graphics::metal::test
