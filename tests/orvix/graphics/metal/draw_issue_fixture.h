// A Metal command processor whose draw issue runs on the stand-in with a real primitive processor
// and its own shaders, and whose hand-off to the encoder is recorded instead of encoded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_shared_memory.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::metal::test {

using namespace ::orvix::graphics::test;  // NOLINT: the assembler's vocabulary

// Guest physical addresses of the tests' index data and memory-export stream.
inline constexpr uint32_t kIndexAddress = 0x00100000;
// Counted in 32-bit words: 0x00040000 * 4 is byte address 0x00100000, the same place as
// kIndexAddress, which SetUp commits.
inline constexpr uint32_t kExportBaseWords = 0x00040000;
inline constexpr uint32_t kExportElements = 16;

// What a draw was handed to the encoder with.
struct EncodedDraw {
  Shader* vertex_shader;
  // Null when the draw goes on without a pixel shader, even though the caller passed one.
  Shader* pixel_shader;
  bool primitive_polygonal;
  bool memory_export_used;
  uint32_t normalized_color_mask;
  uint32_t host_vertex_count;
  PrimitiveProcessor::IndexBufferKind index_buffer_kind;
  // Whether the converted indices could still be looked up at the moment of the hand-off; false
  // for the other index buffer kinds.
  bool converted_indices_found;
  MTL::Buffer* buffer_1;
  MTL::Buffer* buffer_2;
  MTL::Buffer* buffer_3;
  bool snapshot;
  float multiplier;
  bool absolute_depth_bias;
  // True when the command buffer, the render encoder and the uniforms buffer were all there at the
  // hand-off.
  bool had_encoder;
};

// A render-target cache whose update always fails.
class FailingRenderTargetCache : public MetalRenderTargetCache {
 public:
  using MetalRenderTargetCache::MetalRenderTargetCache;
  // The arguments are ignored, so the draw fails at this step whatever the registers hold.
  bool Update(bool, reg::RB_DEPTHCONTROL, uint32_t, const Shader&) override { return false; }
};

// The order of the bases matters: the holder is constructed first and destroyed last, so the
// graphics system whose address the command processor receives exists for the processor's whole
// life.
class DrawIssueProcessor : private TestGraphicsSystemHolder, public MetalCommandProcessor {
 public:
  // The constructor puts the device, the queue and the ring size straight into the base's members,
  // then makes the default targets and null resources, which need that device. It uses EXPECT
  // because the ASSERT macros return from the function and cannot be used in a constructor.
  DrawIssueProcessor(MTL::Device* device, MTL::CommandQueue* queue) : MetalCommandProcessor(&graphics, nullptr) {
    device_ = device;
    command_queue_ = queue;
    uniforms_ring_pages_ = 8;
    EXPECT_TRUE(CreateDefaultTargets());
    EXPECT_TRUE(CreateNullResources());
  }
  // Work in flight ends first, then the objects go in reverse order of dependence. The explicit
  // resets are needed because shared_ belongs to this class and would be destroyed before the
  // base's primitive processor, which was built on a reference to it.
  ~DrawIssueProcessor() override {
    EndCommandBuffer();
    WaitForPendingCompletionHandlers();
    render_target_cache_.reset();
    primitive_processor_.reset();
    shared_.reset();
  }

  // The shared memory comes first, since the primitive processor is constructed with a reference
  // to it. An ASSERT here leaves just this method, so the calling test goes on with the failure
  // recorded.
  void UsePrimitiveProcessor(memory::Memory& memory) {
    shared_ = std::make_unique<MetalSharedMemory>(*this, memory);
    ASSERT_TRUE(shared_->Initialize());
    primitive_processor_ = std::make_unique<MetalPrimitiveProcessor>(*this, *register_file(), memory, *shared_);
    ASSERT_TRUE(primitive_processor_->Initialize());
  }
  // The cache is not initialized, because its Update answers false without touching a target. Both
  // scale arguments are 1.
  void UseFailingRenderTargetCache(memory::Memory& memory) {
    render_target_cache_ = std::make_unique<FailingRenderTargetCache>(*register_file(), memory, 1, 1, *this);
  }

  using MetalCommandProcessor::IssueDrawWithShaders;
  using MetalCommandProcessor::kProbePixelShaderHash;
  using MetalCommandProcessor::kProbeVertexShaderHash;
  RegisterFile& registers() { return *register_file(); }
  MTL::CommandBuffer* command_buffer() const { return command_buffer_; }
  MTL::RenderCommandEncoder* render_encoder() const { return render_encoder_; }
  bool frame_open() const { return frame_open_; }
  const std::vector<draw_util::MemExportRange>& memexport_ranges() const { return memexport_ranges_; }
  bool native_absolute_bias_active() const { return native_absolute_bias_active_; }

  // Grows by one entry for each hand-off; a test that checks several draws one by one has to clear
  // it in between.
  std::vector<EncodedDraw> encoded;
  bool encode_result = true;
  uint32_t copies = 0;
  bool copy_result = true;

 protected:
  // Stands in for the encoding: it copies what the draw issue prepared and returns the result the
  // test chose. The converted index buffer is looked up here and not by the test afterwards,
  // because the question is whether it exists while the encoder runs.
  bool EncodeDraw(const DrawContext& context, float multiplier, bool absolute_depth_bias) override {
    bool converted_found = false;
    if (context.result.index_buffer_kind == PrimitiveProcessor::IndexBufferKind::kConverted) {
      uint64_t offset = 0;
      converted_found =
          primitive_processor_->GetConvertedIndexBuffer(context.result.host_index_buffer_handle, offset) != nullptr;
    }
    encoded.push_back(EncodedDraw{context.vertex_shader, context.pixel_shader, context.primitive_polygonal,
                                  context.memory_export_used, context.normalized_color_mask,
                                  context.result.host_vertex_count, context.result.index_buffer_kind, converted_found,
                                  context.probes.buffer_1, context.probes.buffer_2, context.probes.buffer_3,
                                  context.probes.snapshot, multiplier, absolute_depth_bias,
                                  command_buffer_ && render_encoder_ && uniforms_buffer_});
    // Nothing is really encoded, so the draw is counted by hand in the open submission.
    if (render_encoder_) ++draws_in_submission_;
    return encode_result;
  }
  bool IssueCopy() override {
    ++copies;
    return copy_result;
  }

 private:
  std::unique_ptr<MetalSharedMemory> shared_;
};

class DrawIssueTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(memory::kFirstPhysicalView + kIndexAddress, 0x10000);
    // Traits set by an earlier test would otherwise apply to the device created next.
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    // The create call returns an owned reference, which Adopt takes over without retaining it
    // again.
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
  }
  // The filter is removed first, so that it neither affects the teardown nor reaches the next
  // test. The processor goes before the shaders it was given, and the pool last, after what may
  // still use its autoreleased objects.
  void TearDown() override {
    orvix::metal::SetAllocationFilter(nullptr);
    processor_.reset();
    shaders_.clear();
    pool_->release();
  }

  // A processor drawing colour and depth into colour target 0 with every component written.
  DrawIssueProcessor& Make(bool with_primitive_processor = true) {
    // The old processor is destroyed before the new one is built; plain assignment would construct
    // the second while the first is still alive.
    processor_.reset();
    processor_ = std::make_unique<DrawIssueProcessor>(device_.get(), queue_.get());
    if (with_primitive_processor) processor_->UsePrimitiveProcessor(memory());
    Write(reg::RB_MODECONTROL::kRegisterIndex, uint32_t(xenos::ModeControl::kColorDepth));
    Write(reg::RB_COLOR_MASK, 0xF);
    Write(reg::RB_SURFACE_INFO::kRegisterIndex, 1280);
    return *processor_;
  }
  void Write(uint32_t index, uint32_t value) { processor_->registers().Write(index, value); }

  // A draw of count vertices (indexed: 16-bit indices at the address).
  void SetDraw(xenos::PrimitiveType type, uint32_t count, bool indexed = false, uint32_t address = kIndexAddress) {
    // The register is zeroed as a whole before its fields are set, since a field left out would
    // otherwise hold indeterminate bits.
    reg::VGT_DRAW_INITIATOR initiator;
    initiator.value = 0;
    initiator.prim_type = type;
    initiator.source_select = indexed ? xenos::SourceSelect::kDMA : xenos::SourceSelect::kAutoIndex;
    initiator.index_size = xenos::IndexFormat::kInt16;
    initiator.num_indices = count;
    Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, initiator.value);
    Write(reg::VGT_DMA_BASE, address);
    reg::VGT_DMA_SIZE size;
    size.value = 0;
    size.num_words = count;
    Write(reg::VGT_DMA_SIZE::kRegisterIndex, size.value);
  }

  // Shaders of the test, not yet analysed; the hash selects probed draws.
  Shader& Keep(xenos::ShaderType type, const std::vector<uint32_t>& words, uint64_t hash) {
    // The vector holds pointers, so the returned reference stays valid when later shaders make the
    // vector grow.
    shaders_.push_back(MakeShader<MslShader>(type, words, hash));
    return *shaders_.back();
  }
  Shader& VertexShader(uint64_t hash = 0x1111) {
    MicrocodeBuilder b;
    b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(0), Reg(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
    return Keep(xenos::ShaderType::kVertex, b.Build(), hash);
  }
  Shader& ColorPixelShader(uint64_t hash = 0x2222) {
    MicrocodeBuilder b;
    b.Exec({VectorAlu(AluVectorOpcode::kMul, Export(0), {Reg(0), Reg(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
    return Keep(xenos::ShaderType::kPixel, b.Build(), hash);
  }
  // Writes kExportElements 32-bit elements at kExportBaseWords through stream constant 9.
  Shader& MemExportVertexShader() {
    MicrocodeBuilder b;
    // The multiply-add produces the export's address from stream constant 9, and the second
    // instruction exports r0 as the data.
    b.Exec({VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(1, "wwww"), Const(9)}),
            VectorAlu(AluVectorOpcode::kMax, Export(33), {Reg(0), Reg(0)})},
           {.opcode = ControlFlowOpcode::kExecEnd});
    // A constant takes four words, so constant 9 starts 36 words after the base. These writes go
    // to the current processor's registers: Make has to come before this method.
    const uint32_t r = reg::kAluConstantsBase + 9 * 4;
    Write(r, kExportBaseWords | 1u << 30);
    Write(r + 1, 0);
    Write(r + 2, uint32_t(xenos::TextureFormat::k_8_8_8_8) << 8 | 0x4B0u << 20);
    // The low bits carry the element count: 16 elements of 4 bytes give a range of 64 bytes.
    Write(r + 3, kExportElements | 0x96u << 23);
    return Keep(xenos::ShaderType::kVertex, b.Build(), 0x3333);
  }

  bool Logged(std::string_view text) const { return CountLogged(text) != 0; }
  size_t CountLogged(std::string_view text) const {
    return log_.Count(text);
  }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  std::unique_ptr<DrawIssueProcessor> processor_;
  std::vector<std::unique_ptr<Shader>> shaders_;
  orvix::test::LogCapture log_;
};

}  // namespace orvix::graphics::metal::test
