// The MSL draw encoder on the stand-in: a real processor with its shader translator, shared memory
// and uniforms pool encodes prepared draws, and the stand-in's record shows what reached the
// encoder - skips while a shader compiles, checked vertex fetch constants, the expansion fallback,
// tessellated patches, redundant state left out, the absolute depth bias, packed float constants
// and the per-slot stamps of the uniforms buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_shared_memory.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pipeline/shader/string_buffer.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/spirv_validation.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::metal::test {
namespace {

using namespace graphics::test;  // NOLINT: the assembler's vocabulary
using orvix::metal::CommandBufferRecord;
using orvix::metal::CommandRecorder;
using orvix::metal::EncoderRecord;
using HostVertexShaderType = Shader::HostVertexShaderType;
using IndexBufferKind = PrimitiveProcessor::IndexBufferKind;
using ProcessingResult = PrimitiveProcessor::ProcessingResult;
namespace call = orvix::metal::call;

// The same size is used for the target texture, the surface register and both scissors, so that by
// default no draw is cut.
constexpr uint32_t kTargetWidth = 1280;
constexpr uint32_t kTargetHeight = 720;
// Where the tests put their vertex data in guest physical memory.
constexpr uint32_t kVertexData = 0x00100000;
// PA_SC_WINDOW_SCISSOR_TL/BR and PA_SC_SCREEN_SCISSOR_TL/BR words: x in bits 0-14, y in 16-30.
constexpr uint32_t ScissorWord(uint32_t x, uint32_t y) { return x | (y << 16); }

// The processor with what the draw encoder reads set by the test.
class DrawProcessor : public TestCommandProcessor {
 public:
  using MetalCommandProcessor::IssueDrawMsl;
  using MetalCommandProcessor::LoadShader;
  using MetalCommandProcessor::PackFloatConstants;
  using MetalCommandProcessor::UniformsSlot;
  using MetalCommandProcessor::kPackedFloatConstantBytes;

  // The translator is made directly with the features the tests share, since these draws need real
  // translations but not the rest of the processor's set-up.
  DrawProcessor() {
    shader_translator_ = std::make_unique<SpirvShaderTranslator>(orvix::test::ProductionFeatures(), false, false,
                                                                 false, 1, 1);
  }
  // Open work is submitted and waited for, and its completion handlers have run, before the
  // primitive processor and the uniforms pool are released; the GPU could otherwise still be using
  // their buffers.
  ~DrawProcessor() override {
    SubmitAndWaitForIdle();
    WaitForPendingCompletionHandlers();
    primitive_processor_.reset();
    DropUniformsPool();
  }

  // The pass's attachments stay the test's.
  void SetDefaultPass(MTL::RenderPassDescriptor* pass) {
    // The new pass is retained before the old one is released, so passing the current pass again
    // cannot free it. Null just removes the pass.
    if (pass) pass->retain();
    if (default_render_pass_) default_render_pass_->release();
    default_render_pass_ = pass;
  }
  // Sets how much room a uniforms buffer has for the slots of draws; with one page it holds a
  // single slot. It has to be set before the buffer it should apply to is made.
  void SetRingPages(uint64_t pages) { uniforms_ring_pages_ = pages; }
  // What set-up makes on a device: the null resources and the tessellation-factor kernels.
  bool CreateDeviceObjects() { return CreateNullResources() && InitializeMslTessellation(); }
  // The rasterizer state needs the render-target cache's resolution scale.
  bool CreateRenderTargetCache(memory::Memory& memory) {
    render_target_cache_ = std::make_unique<MetalRenderTargetCache>(*register_file(), memory, 1, 1, *this);
    return render_target_cache_->Initialize();
  }
  // The processor takes ownership. A test that needs the object later keeps a plain reference,
  // which stays valid because the move does not relocate the object.
  void SetPrimitiveProcessor(std::unique_ptr<MetalPrimitiveProcessor> processor) {
    primitive_processor_ = std::move(processor);
  }
  // Puts the translation among the pending ones without starting a compile, so it stays pending
  // until UnmarkPending takes it out. The mutex is held because the set is shared with the compile
  // threads.
  void MarkPending(MslShader::MslTranslation* translation) {
    std::lock_guard lock(compile_mutex_);
    pending_shader_compiles_.insert(translation);
  }
  void UnmarkPending(MslShader::MslTranslation* translation) {
    std::lock_guard lock(compile_mutex_);
    pending_shader_compiles_.erase(translation);
  }
  // Computes the key under which the draw will look up the pixel shader's translation; with
  // another key the test would mark a translation the draw does not use. The interpolator mask
  // keeps what the pixel shader reads and the vertex shader also writes: 0b0110 and 0b0011 give
  // 0b0010. Both shaders must have been analysed.
  uint64_t PixelModification(const Shader& pixel, const Shader& vertex) {
    uint32_t param_gen = UINT32_MAX;
    const uint32_t mask = pixel.GetInterpolatorInputMask(register_file()->Get<reg::SQ_PROGRAM_CNTL>(),
                                                         register_file()->Get<reg::SQ_CONTEXT_MISC>(), param_gen) &
                          vertex.writes_interpolators();
    return GetCurrentSpirvPixelShaderModification(pixel, mask, param_gen,
                                                  draw_util::GetNormalizedDepthControl(*register_file()), 0);
  }
  // A resolve of the open command buffer wrote [base, base + length).
  void SetResolved(uint32_t base, uint32_t length) {
    // Replaces the list with this one range and sets the flag with it, the state a resolve leaves
    // when its submission is put off. It is meant to be called with the command buffer already
    // open.
    resolved_ranges_ = {{base, length}};
    resolve_submit_deferred_ = true;
  }
  RegisterFile& registers() { return *register_file(); }
  MTL::CommandBuffer* command_buffer() const { return command_buffer_; }
  MTL::Buffer* uniforms_buffer() const { return uniforms_buffer_; }
  uint32_t draws() const { return draws_in_submission_; }
};

// The builder gives words in host order, while the guest keeps its microcode big-endian:
// 0x11223344 becomes 0x44332211. The parameter is taken by value, so the caller's words stay as
// they are.
std::vector<uint32_t> BigEndian(std::vector<uint32_t> words) {
  for (uint32_t& word : words) word = __builtin_bswap32(word);
  return words;
}

// Exports to the position (vertex) or colour 0 (pixel) the sum of the constants, after a vertex
// fetch from constant 2 when asked.
std::vector<uint32_t> Program(xenos::ShaderType type, const std::vector<uint32_t>& constants, bool fetch_vertex) {
  // The constants must not be empty, since the first one starts the sum. For {70, 3, 200} the
  // program puts c70 in r2, adds c3 and then c200, and last adds the fetched r1 if there is one. A
  // maximum of a value with itself serves as a move.
  std::vector<Slot> slots;
  // Each fetch constant holds three vertex fetch constants of two words, so constant 0 with select
  // 2 is vertex fetch constant 2, the one SetUp fills.
  if (fetch_vertex) slots.push_back(VertexFetch({.dest = 1, .const_index = 0, .const_select = 2}));
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, RegDest(2), {Const(constants[0]), Const(constants[0])}));
  for (size_t i = 1; i < constants.size(); ++i) {
    slots.push_back(VectorAlu(AluVectorOpcode::kAdd, RegDest(2), {Reg(2), Const(constants[i])}));
  }
  // Adding the fetched value makes the exported position depend on the fetch.
  if (fetch_vertex) slots.push_back(VectorAlu(AluVectorOpcode::kAdd, RegDest(2), {Reg(2), Reg(1)}));
  slots.push_back(
      VectorAlu(AluVectorOpcode::kMax, Export(type == xenos::ShaderType::kPixel ? 0 : 62), {Reg(2), Reg(2)}));
  MicrocodeBuilder program;
  program.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
  return BigEndian(program.Build());
}

// Exports to colour 0 what fetch constant 1's 2D texture holds at r0 (fetch constant 0 holds the
// vertex fetch).
std::vector<uint32_t> TexturedPixelProgram() {
  MicrocodeBuilder program;
  program.Exec({TextureFetch({.dest = 2, .src = 0, .const_index = 1}),
                VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(2), Reg(2)})},
               {.opcode = ControlFlowOpcode::kExecEnd});
  return BigEndian(program.Build());
}

// Describes a triangle list that needs no conversion: guest and host types and counts agree, and
// there is no index buffer. Tests change single fields of it to reach other paths of the encoder.
ProcessingResult PlainResult(uint32_t vertex_count) {
  ProcessingResult result{};
  result.guest_type = xenos::PrimitiveType::kTriangleList;
  result.host_type = xenos::PrimitiveType::kTriangleList;
  result.vs_type = HostVertexShaderType::kPlainVertex;
  result.guest_vertex_count = vertex_count;
  result.host_vertex_count = vertex_count;
  result.index_buffer_kind = IndexBufferKind::kNone;
  result.host_index_format = xenos::IndexFormat::kInt16;
  result.host_index_endian = xenos::Endian::kNone;
  return result;
}

// The render encoders of what was submitted, in order.
std::vector<const EncoderRecord*> RenderEncoders(const std::vector<CommandBufferRecord>& records) {
  // The pointers lead into the records passed in, so they are good for as long as those records
  // live. Encoders of other kinds are left out.
  std::vector<const EncoderRecord*> found;
  for (const CommandBufferRecord& record : records) {
    for (const EncoderRecord* encoder : record.Encoders()) {
      if (encoder->kind == orvix::metal::EncoderKind::kRender) found.push_back(encoder);
    }
  }
  return found;
}

template <class Call>
std::vector<const Call*> AllCalls(const std::vector<const EncoderRecord*>& encoders) {
  // Joins the calls of one kind from several encoders, in encoder order and then call order. The
  // results point into the encoders' own records.
  std::vector<const Call*> found;
  for (const EncoderRecord* encoder : encoders) {
    for (const Call* c : encoder->CallsOf<Call>()) found.push_back(c);
  }
  return found;
}

// The buffer bound at a stage's index by the last such call before the encoder's first draw.
const call::SetBuffer* BoundBefore(const EncoderRecord& encoder, orvix::metal::Stage stage, NS::UInteger index,
                                   size_t draw_number) {
  // Walks the calls and keeps the latest binding that matches. Bindings last within an encoder, so
  // for draw 1 this can be a buffer that was set before draw 0.
  const call::SetBuffer* bound = nullptr;
  size_t draws = 0;
  for (const orvix::metal::EncoderCall& c : encoder.calls) {
    if (std::holds_alternative<call::DrawPrimitives>(c) || std::holds_alternative<call::DrawIndexedPrimitives>(c) ||
        std::holds_alternative<call::DrawPatches>(c)) {
      // Draws are numbered from 0, and the number is compared before it is increased. Null means
      // either that nothing was bound at that index or that the encoder has too few draws.
      if (draws++ == draw_number) return bound;
    }
    if (const auto* set = std::get_if<call::SetBuffer>(&c); set && set->stage == stage && set->index == index) {
      bound = set;
    }
  }
  return nullptr;
}

class DrawMslTest : public orvix::test::GuestMemoryTest {
 protected:
  // The order follows the dependences: the processor gets its device and queue before the shared
  // memory is built on it, and the shared memory's buffer exists before it is handed back to the
  // processor.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(memory::kFirstPhysicalView + kVertexData, 0x10000);
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    processor_ = std::make_unique<DrawProcessor>();
    processor_->SetDevice(device_.get(), queue_.get());
    shared_ = std::make_unique<MetalSharedMemory>(*processor_, memory());
    ASSERT_TRUE(shared_->Initialize());
    processor_->SetSharedMemory(shared_.get());
    processor_->SetSharedMemoryBuffer(shared_->buffer());
    // Eight pages are the default for these tests; the stamp test goes down to one in order to
    // force a change of buffer.
    processor_->SetRingPages(8);
    ASSERT_TRUE(processor_->CreateDeviceObjects());

    // This factory method returns an autoreleased descriptor, so it is not adopted and goes away
    // with the pool; the texture and the pass come from new and alloc and are adopted.
    auto* descriptor = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, kTargetWidth,
                                                                   kTargetHeight, false);
    descriptor->setUsage(MTL::TextureUsageRenderTarget);
    target_ = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    pass_ = Ref<MTL::RenderPassDescriptor>::Adopt(MTL::RenderPassDescriptor::alloc()->init());
    pass_->colorAttachments()->object(0)->setTexture(target_.get());
    processor_->SetDefaultPass(pass_.get());

    RegisterFile& regs = processor_->registers();
    regs.Write(reg::RB_MODECONTROL::kRegisterIndex, uint32_t(xenos::ModeControl::kColorDepth));
    regs.Write(reg::RB_SURFACE_INFO::kRegisterIndex, kTargetWidth);
    // The scissors' lower right corners are set to the target's size; at zero they would leave an
    // empty rectangle.
    regs.Write(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, ScissorWord(kTargetWidth, kTargetHeight));
    regs.Write(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, ScissorWord(kTargetWidth, kTargetHeight));
    // A valid vertex fetch constant (fetch constant 0, select 2) over the test's vertex data.
    SetVertexFetch(2, kVertexData | xenos::kFetchConstantTypeVertex, 64 << 2);

    // The default vertex shader reads constant 0 and vertex fetch constant 2, and the default
    // pixel shader reads constant 1. The tests of fetch constants and of packing rely on these
    // numbers.
    vertex_ = Load(xenos::ShaderType::kVertex, Program(xenos::ShaderType::kVertex, {0}, true));
    pixel_ = Load(xenos::ShaderType::kPixel, Program(xenos::ShaderType::kPixel, {1}, false));
  }
  // The processor goes first because it holds plain pointers to the shared memory and its buffer.
  // The flag is reset since the fetch constant test changes it for the whole process.
  void TearDown() override {
    processor_.reset();
    shared_.reset();
    graphics::cvars::gpu_allow_invalid_fetch_constants.set(false);
    pool_->release();
  }

  Shader* Load(xenos::ShaderType type, const std::vector<uint32_t>& words) {
    // Each shader gets a guest address of its own: 0x1000 and 0x1100 for the two from SetUp,
    // 0x1200 for the first one a test loads.
    Shader* shader = processor_->LoadShader(type, 0x1000 + uint32_t(loaded_++) * 0x100, words.data(), words.size());
    StringBuffer buffer;
    // These tests call the encoder directly and so pass by the step of the draw issue that
    // analyses shaders; it has to happen here.
    shader->AnalyzeUcode(buffer);
    return shader;
  }
  // Vertex fetch constants are two words each, fetch constant k at word 2k.
  void SetVertexFetch(uint32_t index, uint32_t word_0, uint32_t word_1) {
    // Vertex fetch constant 2 goes to words 4 and 5 of the fetch constants.
    processor_->registers().Write(reg::kFetchConstantsBase + index * 2, word_0);
    processor_->registers().Write(reg::kFetchConstantsBase + index * 2 + 1, word_1);
  }

  // Does what the encoder expects to have happened before it: a command buffer is open and the
  // uniforms buffer has room for one more draw. Successive calls without a submission add to the
  // same open command buffer, which the tests of equal draws depend on.
  bool Draw(const ProcessingResult& result, Shader* pixel, bool absolute_depth_bias = false, float multiplier = 1.0f) {
    processor_->BeginCommandBuffer();
    EXPECT_TRUE(processor_->EnsureSpirvUniformBufferCapacity());
    return processor_->IssueDrawMsl(vertex_, pixel, result, true, false, false, 0xF, processor_->registers(), nullptr,
                                    nullptr, nullptr, false, multiplier, absolute_depth_bias);
  }
  // What was submitted, kept by the test so that the encoders' records outlive the call.
  const std::vector<CommandBufferRecord>& Submit() {
    // The recorder takes in what is submitted while it exists, even if it was encoded earlier, so
    // it can be made after the draws but must be made before the submission.
    CommandRecorder recorder;
    processor_->SubmitAndWaitForIdle();
    // Replaces the records of the previous call, so pointers to encoders or calls from an earlier
    // Submit are no longer valid.
    records_ = recorder.Take();
    return records_;
  }
  size_t Logged(std::string_view text) const {
    return log_.Count(text);
  }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  orvix::test::LogCapture log_;
  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  std::unique_ptr<MetalSharedMemory> shared_;
  std::unique_ptr<DrawProcessor> processor_;
  Ref<MTL::Texture> target_;
  Ref<MTL::RenderPassDescriptor> pass_;
  Shader* vertex_ = nullptr;
  Shader* pixel_ = nullptr;
  size_t loaded_ = 0;
  std::vector<CommandBufferRecord> records_;
};

TEST_F(DrawMslTest, PlainDrawEncodesPipelineBindingsAndDraw) {
  ASSERT_TRUE(Draw(PlainResult(3), pixel_));
  EXPECT_EQ(processor_->draws(), 1u);
  const std::vector<const EncoderRecord*> encoders = RenderEncoders(Submit());
  ASSERT_EQ(encoders.size(), 1u);
  const EncoderRecord& encoder = *encoders[0];
  EXPECT_EQ(encoder.CallsOf<call::SetRenderPipelineState>().size(), 1u);
  const auto draws = encoder.CallsOf<call::DrawPrimitives>();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->type, MTL::PrimitiveTypeTriangle);
  EXPECT_EQ(draws[0]->vertex_count, 3u);
  // Shared memory at 0 of both stages, the null buffer at fragment 30, the slot's eleven blocks.
  using orvix::metal::Stage;
  ASSERT_NE(BoundBefore(encoder, Stage::kVertex, 0, 0), nullptr);
  // Guest memory is bound as one whole buffer, the same object the shared memory owns.
  EXPECT_EQ(BoundBefore(encoder, Stage::kVertex, 0, 0)->buffer.get(), shared_->buffer());
  ASSERT_NE(BoundBefore(encoder, Stage::kFragment, 0, 0), nullptr);
  EXPECT_NE(BoundBefore(encoder, Stage::kFragment, 30, 0), nullptr);
  const struct {
    Stage stage;
    NS::UInteger index;
    NS::UInteger offset;
  } kBindings[] = {{Stage::kVertex, 1, 0x0000},   {Stage::kVertex, 2, 0x1000},   {Stage::kVertex, 4, 0x2000},
                   {Stage::kVertex, 5, 0x3000},   {Stage::kVertex, 6, 0x4000},   {Stage::kVertex, 7, 0x5000},
                   {Stage::kFragment, 1, 0x6000}, {Stage::kFragment, 3, 0x7000}, {Stage::kFragment, 4, 0x8000},
                   {Stage::kFragment, 5, 0x9000}, {Stage::kFragment, 7, 0xB000}};
  MTL::Buffer* uniforms = nullptr;
  // The first draw takes the slot at the buffer's start, so the offsets here are also offsets
  // within the slot. Blocks lie 0x1000 apart and the pixel half begins at 0x6000, which puts
  // fragment buffer 3 at 0x7000.
  for (const auto& binding : kBindings) {
    const call::SetBuffer* bound = BoundBefore(encoder, binding.stage, binding.index, 0);
    ASSERT_NE(bound, nullptr) << binding.index;
    EXPECT_EQ(bound->offset, binding.offset) << binding.index;
    // The first binding fixes which buffer is expected, and the other ten must come from the same
    // one.
    if (!uniforms) uniforms = bound->buffer.get();
    EXPECT_EQ(bound->buffer.get(), uniforms) << binding.index;
  }
}

TEST_F(DrawMslTest, PendingPixelShaderSkipsBeforeAnyRequestOrEncoderWork) {
  // The translation must be the very one the draw will choose, hence the modification worked out
  // from the current registers and both shaders.
  auto* translation = static_cast<MslShader::MslTranslation*>(
      pixel_->GetOrCreateTranslation(processor_->PixelModification(*pixel_, *vertex_)));
  processor_->MarkPending(translation);
  // A bad vertex fetch constant would fail the draw if its memory were requested.
  SetVertexFetch(2, 0x00002000, 0x40);
  // The encoder is called directly because the Draw helper opens a command buffer, and the next
  // check is that the skipped draw opened none. The skip returns true, so the packet counts as
  // handled.
  EXPECT_TRUE(processor_->IssueDrawMsl(vertex_, pixel_, PlainResult(3), true, false, false, 0xF,
                                       processor_->registers(), nullptr, nullptr, nullptr, false, 1.0f, false));
  EXPECT_EQ(processor_->command_buffer(), nullptr) << "no command buffer, encoder or pipeline";
  EXPECT_EQ(processor_->draws(), 0u);
  // At most once a second in the whole process, so an earlier test may have had this second's line.
  EXPECT_LE(Logged("Skipping draw - pixel shader compile pending"), 1u);
  // The constant written above has type 0 and would have been reported, so no line means that the
  // skip came before the fetch constants were checked.
  EXPECT_EQ(Logged("Vertex fetch constant"), 0u);
  // No compile was started for this translation, so nothing else would take it out of the pending
  // set.
  processor_->UnmarkPending(translation);
}

// The low two bits of the first word are the type. Type 3 is the valid one, type 1 passes when the
// flag allows it, and type 2 is refused even with the flag. The range may touch the end of the 512
// MB of memory: 0x1FFFFFF0 + 0x10 is 0x20000000 and is drawn, while a size of 0x20 reaches
// 0x20000010 and fails.
TEST_F(DrawMslTest, VertexFetchConstantsAreChecked) {
  struct Case {
    const char* name;
    uint32_t word_0, word_1;
    bool allow_invalid;
    bool drawn;
    const char* message;
  };
  const Case kCases[] = {
      {"type 1 refused", kVertexData | 1, 0x40, false, false,
       "Vertex fetch constant 2 (00100001 00000040) has \"invalid\" type. Use --gpu_allow_invalid_fetch_constants"},
      {"type 1 allowed", kVertexData | 1, 0x40, true, true, nullptr},
      {"type 0", kVertexData, 0x40, false, false, "Vertex fetch constant 2 (00100000 00000040) is invalid."},
      {"type 2", kVertexData | 2, 0x40, true, false, "Vertex fetch constant 2 (00100002 00000040) is invalid."},
      {"past the end", 0x1FFFFFF0 | 3, 0x20, false, false,
       "Vertex fetch constant 2 out of range (offset=0x1FFFFFF0 size=32)"},
      {"up to the end", 0x1FFFFFF0 | 3, 0x10, false, true, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetVertexFetch(2, c.word_0, c.word_1);
    graphics::cvars::gpu_allow_invalid_fetch_constants.set(c.allow_invalid);
    // The log runs through all the cases, so the check is for one more line than before, not for
    // one line in total.
    const size_t before = c.message ? Logged(c.message) : 0;
    EXPECT_EQ(Draw(PlainResult(3), pixel_), c.drawn);
    if (c.message) {
      EXPECT_EQ(Logged(c.message), before + 1);
    }
  }
}

TEST_F(DrawMslTest, ATextureAResolveOfTheOpenCommandBufferWroteSplitsTheCommandBuffer) {
  // Fetch constant 1: a 64 by 64 linear 2D texture of 8-bit RGBA at page 0x200 (0x200000).
  constexpr uint32_t kTextureBase = 0x200000;
  const uint32_t words[6] = {2u | (2u << 22), 6u | ((kTextureBase >> 12) << 12), 63u | (63u << 13), 0, 0, 1u << 9};
  // Fetch constants have six words, so constant 1 begins at word 6 and leaves the vertex fetch
  // constant at words 4 and 5 untouched.
  for (uint32_t i = 0; i < 6; ++i) processor_->registers().Write(reg::kFetchConstantsBase + 6 + i, words[i]);
  Shader* textured = Load(xenos::ShaderType::kPixel, TexturedPixelProgram());
  // The texture covers 64 * 64 * 4 = 0x4000 bytes, from 0x200000 up to 0x204000, and each resolve
  // covers 0x1000. The first lies inside it. The second ends at 0x200000 and the third starts at
  // 0x204000; they touch the texture without sharing a byte, so they must not cause a split.
  const struct {
    const char* name;
    uint32_t resolved_base;
    size_t command_buffers;
  } kCases[] = {
      {"resolve into the texture", kTextureBase + 0x800, 2},
      {"resolve ending where the texture starts", kTextureBase - 0x1000, 1},
      {"resolve past the texture", kTextureBase + 64 * 64 * 4, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Made before the draw, unlike in Submit, because the split submits the first command buffer
    // while the draw is still being encoded.
    CommandRecorder recorder;
    // The resolve has to belong to an open command buffer, so one is opened before the range is
    // set, and the draw then carries on with it.
    processor_->BeginCommandBuffer();
    processor_->SetResolved(c.resolved_base, 0x1000);
    ASSERT_TRUE(Draw(PlainResult(3), textured));
    processor_->SubmitAndWaitForIdle();
    // The command buffers with encoders (the idle wait adds an empty one).
    std::vector<CommandBufferRecord> records = recorder.Take();
    std::erase_if(records, [](const CommandBufferRecord& r) { return r.Encoders().empty(); });
    ASSERT_EQ(records.size(), c.command_buffers);
    // The last command buffer must hold the draw: the resolve's writes have to be submitted before
    // the draw samples the texture.
    EXPECT_EQ(AllCalls<call::DrawPrimitives>(RenderEncoders({records.back()})).size(), 1u) << "drawn after the split";
  }
}

TEST_F(DrawMslTest, IndexedDrawsReadTheirIndicesFromTheirKindOfBuffer) {
  auto owned = std::make_unique<MetalPrimitiveProcessor>(*processor_, processor_->registers(), memory(), *shared_);
  ASSERT_TRUE(owned->Initialize());
  // The reference is taken before ownership moves to the processor, as the test still calls the
  // object afterwards.
  MetalPrimitiveProcessor& primitive_processor = *owned;
  processor_->SetPrimitiveProcessor(std::move(owned));
  RegisterFile& regs = processor_->registers();
  const uint16_t indices[] = {0, 1, 2, 3, 4, 5};
  std::memcpy(memory().TranslatePhysical(kVertexData), indices, sizeof(indices));
  // A triangle list can use the guest's indices where they are. Metal has no triangle fans, so an
  // indexed fan is rewritten into a converted buffer, and a fan without indices takes its order
  // from a built-in one.
  const struct {
    const char* name;
    xenos::PrimitiveType type;
    bool guest_indices;
    IndexBufferKind kind;
  } kCases[] = {
      {"guest", xenos::PrimitiveType::kTriangleList, true, IndexBufferKind::kGuest},
      {"converted", xenos::PrimitiveType::kTriangleFan, true, IndexBufferKind::kConverted},
      {"built-in", xenos::PrimitiveType::kTriangleFan, false, IndexBufferKind::kBuiltinAuto},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    reg::VGT_DRAW_INITIATOR initiator;
    // Zeroed as a whole, so that no field left out below carries over bits from elsewhere.
    initiator.value = 0;
    initiator.prim_type = c.type;
    initiator.source_select = c.guest_indices ? xenos::SourceSelect::kDMA : xenos::SourceSelect::kAutoIndex;
    initiator.index_size = xenos::IndexFormat::kInt16;
    initiator.num_indices = 6;
    regs.Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, initiator.value);
    regs.Write(reg::VGT_DMA_BASE, kVertexData);
    reg::VGT_DMA_SIZE size;
    size.value = 0;
    size.num_words = 6;
    regs.Write(reg::VGT_DMA_SIZE::kRegisterIndex, size.value);
    // The frame's first command buffer begins the primitive processor's frame: open it first.
    processor_->BeginCommandBuffer();
    ProcessingResult result;
    ASSERT_TRUE(primitive_processor.Process(result));
    ASSERT_EQ(result.index_buffer_kind, c.kind);
    MTL::Buffer* expected = nullptr;
    uint64_t expected_offset = 0;
    // The offset comes from a different place for each kind. Shared memory is addressed by guest
    // physical address, so the index address is the offset itself; a converted buffer is found
    // through its handle, which also yields the offset; for the built-in buffer the handle is the
    // offset.
    switch (c.kind) {
      case IndexBufferKind::kGuest:
        expected = shared_->buffer();
        expected_offset = kVertexData;
        break;
      case IndexBufferKind::kConverted:
        expected = primitive_processor.GetConvertedIndexBuffer(result.host_index_buffer_handle, expected_offset);
        break;
      default:
        expected = primitive_processor.builtin_index_buffer();
        expected_offset = result.host_index_buffer_handle;
        break;
    }
    ASSERT_NE(expected, nullptr);
    ASSERT_TRUE(Draw(result, pixel_));
    // Each case is submitted on its own, so exactly one indexed draw is expected in its records.
    const auto draws = AllCalls<call::DrawIndexedPrimitives>(RenderEncoders(Submit()));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->index_buffer.get(), expected);
    EXPECT_EQ(draws[0]->index_buffer_offset, expected_offset);
    EXPECT_EQ(draws[0]->index_type, MTL::IndexTypeUInt16);
    EXPECT_EQ(draws[0]->index_count, result.host_vertex_count);
  }

  // 32-bit guest indices.
  ProcessingResult guest = PlainResult(6);
  guest.index_buffer_kind = IndexBufferKind::kGuest;
  guest.guest_index_base = kVertexData;
  guest.host_index_format = xenos::IndexFormat::kInt32;
  ASSERT_TRUE(Draw(guest, pixel_));
  const auto draws = AllCalls<call::DrawIndexedPrimitives>(RenderEncoders(Submit()));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->index_buffer.get(), shared_->buffer());
  EXPECT_EQ(draws[0]->index_buffer_offset, kVertexData);
  EXPECT_EQ(draws[0]->index_type, MTL::IndexTypeUInt32);
  EXPECT_EQ(draws[0]->index_count, 6u);
}

// Each case changes a plain draw in one respect. Three 16-bit indices take 6 bytes: from
// 0x1FFFFFFE they run to 0x20000004, past the end of memory at 0x20000000, and from 0x20000002
// they already start beyond it. The converted case fails because this fixture installs no
// primitive processor.
TEST_F(DrawMslTest, DrawsThatCannotBeEncodedFail) {
  struct Case {
    const char* name;
    xenos::PrimitiveType host_type;
    IndexBufferKind kind;
    uint32_t guest_index_base;
    const char* message;
  };
  const Case kCases[] = {
      {"line loop", xenos::PrimitiveType::kLineLoop, IndexBufferKind::kNone, 0,
       "SPIRV-Cross: Unsupported host primitive type 12"},
      {"guest indices past the end", xenos::PrimitiveType::kTriangleList, IndexBufferKind::kGuest, 0x1FFFFFFE,
       "SPIRV-Cross: Failed to validate guest index buffer range"},
      {"guest indices beyond memory", xenos::PrimitiveType::kTriangleList, IndexBufferKind::kGuest, 0x20000002,
       "SPIRV-Cross: Failed to validate guest index buffer range"},
      {"converted without primitive processor", xenos::PrimitiveType::kTriangleList, IndexBufferKind::kConverted, 0,
       "SPIRV-Cross: Index buffer is null"},
      {"unknown kind", xenos::PrimitiveType::kTriangleList, IndexBufferKind(5), 0,
       "SPIRV-Cross: Unsupported index buffer type 5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProcessingResult result = PlainResult(3);
    result.host_type = c.host_type;
    result.index_buffer_kind = c.kind;
    result.guest_index_base = c.guest_index_base;
    // Two of the cases share a message, so the count is compared with its value just before the
    // draw.
    const size_t before = Logged(c.message);
    EXPECT_FALSE(Draw(result, pixel_));
    EXPECT_EQ(Logged(c.message), before + 1);
    EXPECT_EQ(processor_->draws(), 0u) << "a failed draw is not counted";
  }
  // The failed draws still opened a command buffer, which is submitted and waited for here.
  Submit();
}

TEST_F(DrawMslTest, RectangleListExpansionDrawsTrianglesFromTheExpansionBuffer) {
  auto primitive_processor =
      std::make_unique<MetalPrimitiveProcessor>(*processor_, processor_->registers(), memory(), *shared_);
  ASSERT_TRUE(primitive_processor->Initialize());
  // Fetched before the primitive processor is moved away, to be compared with the buffer the draw
  // ends up using.
  MTL::Buffer* expansion = primitive_processor->expansion_triangle_list_index_buffer();
  ASSERT_NE(expansion, nullptr);
  processor_->SetPrimitiveProcessor(std::move(primitive_processor));

  // With a restart index between strips, n rectangles take 5n - 1 indices, so 9 indices mean (9 +
  // 1) / 5 = 2 rectangles. As separate triangles they need 2 * 6 = 12 indices, the count expected
  // below.
  ProcessingResult result = PlainResult(9);  // two rectangles: 4 + restart + 4
  result.guest_type = xenos::PrimitiveType::kRectangleList;
  result.host_type = xenos::PrimitiveType::kTriangleStrip;
  result.vs_type = HostVertexShaderType::kRectangleList;
  result.index_buffer_kind = IndexBufferKind::kBuiltinAuto;
  result.host_index_buffer_handle = 0;
  result.host_primitive_restart = true;
  ASSERT_TRUE(Draw(result, pixel_));
  ASSERT_TRUE(Draw(result, pixel_));
  const auto draws = AllCalls<call::DrawIndexedPrimitives>(RenderEncoders(Submit()));
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->index_count, 12u);
  // The result asked for 16-bit indices; the expansion buffer has its own 32-bit format, and the
  // draw must follow the buffer.
  EXPECT_EQ(draws[0]->index_type, MTL::IndexTypeUInt32);
  EXPECT_EQ(draws[0]->index_buffer.get(), expansion);
  EXPECT_EQ(draws[0]->index_buffer_offset, 0u);
  // The buffer holds two whole triangles per rectangle: a strip through it would join rectangles.
  EXPECT_EQ(draws[0]->type, MTL::PrimitiveTypeTriangle);
  EXPECT_LE(Logged("Using triangle-list fallback for VS primitive expansion draws"), 1u) << "once per process";
}

TEST_F(DrawMslTest, TessellatedQuadDrawsWholePatchesWithTheirOwnFactors) {
  // A quad patch has 4 control points, so 7 vertices make 7 / 4 = 1 whole patch and the 3 left
  // over are not drawn.
  ProcessingResult result = PlainResult(7);
  result.guest_type = xenos::PrimitiveType::kQuadPatch;
  result.host_type = xenos::PrimitiveType::kQuadPatch;
  result.vs_type = HostVertexShaderType::kTessQuadPatchIndexed;
  ASSERT_TRUE(Draw(result, pixel_));
  result.host_vertex_count = 3;
  EXPECT_TRUE(Draw(result, pixel_)) << "fewer vertices than a patch: nothing to draw";
  const std::vector<const EncoderRecord*> encoders = RenderEncoders(Submit());
  const auto patches = AllCalls<call::DrawPatches>(encoders);
  // One patch draw for two calls: the second call, with 3 vertices, succeeded without encoding
  // anything.
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0]->control_points, 4u);
  EXPECT_EQ(patches[0]->patch_start, 0u);
  EXPECT_EQ(patches[0]->patch_count, 1u);
  EXPECT_EQ(patches[0]->patch_index_buffer.get(), nullptr);
  EXPECT_EQ(patches[0]->instance_count, 1u);
  const auto factors = AllCalls<call::SetTessellationFactorBuffer>(encoders);
  ASSERT_EQ(factors.size(), 1u);
  EXPECT_NE(factors[0]->buffer.get(), nullptr);
  // Metal wants the offset of the factor buffer to be a multiple of 4 bytes.
  EXPECT_EQ(factors[0]->offset % 4, 0u);
  EXPECT_EQ(factors[0]->instance_stride, 0u);
}

TEST_F(DrawMslTest, EqualDrawsSetPipelineAndScissorOnceAndKeepTheDrawsScissor) {
  RegisterFile& regs = processor_->registers();
  // The corners are (16, 8) and (656, 408), the second one exclusive, which gives a rectangle of
  // 640 by 400 at (16, 8).
  regs.Write(reg::PA_SC_WINDOW_SCISSOR_TL::kRegisterIndex, ScissorWord(16, 8) | 0x80000000u);
  regs.Write(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, ScissorWord(656, 408));
  ASSERT_TRUE(Draw(PlainResult(3), pixel_));
  ASSERT_TRUE(Draw(PlainResult(3), pixel_));
  const std::vector<const EncoderRecord*> encoders = RenderEncoders(Submit());
  ASSERT_EQ(encoders.size(), 1u);
  // The second draw needs the same pipeline, so setting it again would be redundant and is left
  // out.
  EXPECT_EQ(encoders[0]->CallsOf<call::SetRenderPipelineState>().size(), 1u);
  // The new encoder's whole-target scissor, then the draws' own one, once.
  const auto scissors = encoders[0]->CallsOf<call::SetScissorRect>();
  ASSERT_EQ(scissors.size(), 2u);
  EXPECT_EQ(scissors[0]->rect.width, kTargetWidth);
  // What is in force at each draw: the last scissor set before it.
  size_t draws = 0;
  // State lasts within an encoder, so the second draw is covered by the scissor set for the first.
  // Checking at each draw also catches a whole-target scissor that comes back in between.
  const call::SetScissorRect* in_force = nullptr;
  for (const orvix::metal::EncoderCall& c : encoders[0]->calls) {
    if (const auto* s = std::get_if<call::SetScissorRect>(&c)) in_force = s;
    if (std::holds_alternative<call::DrawPrimitives>(c)) {
      ++draws;
      ASSERT_NE(in_force, nullptr);
      EXPECT_EQ(in_force->rect.x, 16u);
      EXPECT_EQ(in_force->rect.y, 8u);
      EXPECT_EQ(in_force->rect.width, 640u);
      EXPECT_EQ(in_force->rect.height, 400u);
    }
  }
  EXPECT_EQ(draws, 2u);
}

TEST_F(DrawMslTest, AbsoluteDepthBiasShiftsTheDepthRangeInsteadOfTheConstantBias) {
  // The cache has to exist before the first draw, since the rasterizer state asks it for the
  // resolution scale.
  ASSERT_TRUE(processor_->CreateRenderTargetCache(memory()));
  RegisterFile& regs = processor_->registers();
  reg::RB_DEPTHCONTROL depth_control{};
  depth_control.z_enable = true;
  depth_control.z_write_enable = true;
  depth_control.zfunc = xenos::RenderCompareFunction::kLessEqual;
  regs.Write(reg::RB_DEPTHCONTROL::kRegisterIndex, depth_control.value);
  regs.Write(reg::RB_DEPTH_INFO::kRegisterIndex, 1u << 16);  // float24 depth
  regs.Write(reg::RB_SURFACE_INFO::kRegisterIndex, kTargetWidth | (1u << 16));  // two samples
  reg::PA_SU_SC_MODE_CNTL mode{};
  // Back faces are culled, so just the front faces' offset counts. The slope scale is 0, which
  // leaves the constant offset as the one source of bias.
  mode.cull_back = true;
  mode.poly_offset_front_enable = true;
  regs.Write(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, mode.value);
  const float offset = 0.002f;
  regs.Write(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, std::bit_cast<uint32_t>(offset));
  regs.Write(reg::PA_SU_POLY_OFFSET_FRONT_SCALE, 0);

  // The two draws differ in the last argument alone and share an encoder, so their viewports and
  // biases can be compared directly.
  ASSERT_TRUE(Draw(PlainResult(3), pixel_, false));
  ASSERT_TRUE(Draw(PlainResult(3), pixel_, true));
  const std::vector<const EncoderRecord*> encoders = RenderEncoders(Submit());
  ASSERT_EQ(encoders.size(), 1u);
  // The viewport and depth bias each draw set last before drawing.
  std::vector<MTL::Viewport> viewports;
  std::vector<float> biases;
  const call::SetViewport* viewport = nullptr;
  const call::SetDepthBias* bias = nullptr;
  // A draw need not set state that is already in force, so the last viewport and bias before each
  // draw are taken as the ones it used.
  for (const orvix::metal::EncoderCall& c : encoders[0]->calls) {
    if (const auto* v = std::get_if<call::SetViewport>(&c)) viewport = v;
    if (const auto* b = std::get_if<call::SetDepthBias>(&c)) bias = b;
    if (std::holds_alternative<call::DrawPrimitives>(c)) {
      ASSERT_NE(viewport, nullptr);
      ASSERT_NE(bias, nullptr);
      viewports.push_back(viewport->viewport);
      biases.push_back(bias->depth_bias);
    }
  }
  ASSERT_EQ(viewports.size(), 2u);
  EXPECT_NE(biases[0], 0.0f) << "without the absolute bias the offset is the constant depth bias";
  EXPECT_EQ(biases[1], 0.0f);
  // Near and far both move by half of the offset, about 0.001, so the length of the depth range
  // does not change. The expected value starts from the float, because 0.002 has no exact float
  // and the double literal would differ.
  EXPECT_DOUBLE_EQ(viewports[1].znear, viewports[0].znear + double(offset) * 0.5);
  EXPECT_DOUBLE_EQ(viewports[1].zfar, viewports[0].zfar + double(offset) * 0.5);
  EXPECT_EQ(Logged("Native absolute depth bias applied to 1 draws"), 1u);
}

TEST_F(DrawMslTest, FloatConstantsArePackedInUsageOrder) {
  // The vertex shader reads constants 70, 3 and 200; packed in bitmap order: 3, 70, 200.
  vertex_ = Load(xenos::ShaderType::kVertex, Program(xenos::ShaderType::kVertex, {70, 3, 200}, true));
  RegisterFile& regs = processor_->registers();
  auto set_constant = [&](uint32_t base, uint32_t index) {
    // Every word gets a value that tells both its constant and its component: constant 70 holds
    // 1120 to 1123. The values are raw bits and are compared as integers.
    for (uint32_t i = 0; i < 4; ++i) regs.Write(base + index * 4 + i, index * 16 + i);
  };
  for (uint32_t index : {3u, 70u, 200u}) set_constant(reg::kAluConstantsBase, index);
  // The pixel shader's constants follow the 256 of the vertex shader, so its constant 1 is number
  // 257 of the register block, with the values 16 to 19.
  set_constant(reg::kAluConstantsBase + 256 * 4, 1);  // pixel constant 1
  ASSERT_TRUE(Draw(PlainResult(3), pixel_));
  const std::vector<const EncoderRecord*> encoders = RenderEncoders(Submit());
  ASSERT_EQ(encoders.size(), 1u);
  // Vertex buffer 2 and fragment buffer 3 are where the packed float constants of each stage are
  // bound.
  const call::SetBuffer* vertex_floats = BoundBefore(*encoders[0], orvix::metal::Stage::kVertex, 2, 0);
  const call::SetBuffer* pixel_floats = BoundBefore(*encoders[0], orvix::metal::Stage::kFragment, 3, 0);
  ASSERT_NE(vertex_floats, nullptr);
  ASSERT_NE(pixel_floats, nullptr);
  const auto* vertex_words =
      reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(vertex_floats->buffer->contents()) +
                                        vertex_floats->offset);
  const auto* pixel_words = reinterpret_cast<const uint32_t*>(
      static_cast<const uint8_t*>(pixel_floats->buffer->contents()) + pixel_floats->offset);
  const uint32_t kExpected[] = {3, 70, 200};
  // Constant 3 lands in words 0 to 3 as 48 to 51, constant 70 in words 4 to 7 as 1120 to 1123, and
  // constant 200 in words 8 to 11 as 3200 to 3203.
  for (uint32_t k = 0; k < 3; ++k) {
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(vertex_words[k * 4 + i], kExpected[k] * 16 + i) << k << " " << i;
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(vertex_words[12 + i], 0u) << "the rest is cleared";
  // The pixel shader's one constant is packed to the front of its block, whatever its number.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pixel_words[i], 16 + i);
}

TEST_F(DrawMslTest, FloatConstantPackingWithoutShaderClearsTheBlock) {
  // Filled with a value other than zero, so that a byte the packing leaves untouched is found.
  std::vector<uint8_t> packed(DrawProcessor::kPackedFloatConstantBytes, 0xCD);
  DrawProcessor::PackFloatConstants(nullptr, processor_->registers(), reg::kAluConstantsBase, packed.data());
  EXPECT_TRUE(std::all_of(packed.begin(), packed.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(DrawMslTest, StampedBlocksAreCopiedAgainIntoAnotherUniformsBuffer) {
  // Set before the first draw, because that draw makes the uniforms buffer.
  processor_->SetRingPages(1);
  ASSERT_TRUE(Draw(PlainResult(3), pixel_));
  MTL::Buffer* first = processor_->uniforms_buffer();
  // One slot per buffer: the second draw takes another buffer, whose stamps start anew, so the
  // unchanged system constants are copied into it too.
  ASSERT_TRUE(Draw(PlainResult(3), pixel_));
  MTL::Buffer* second = processor_->uniforms_buffer();
  // Without two different buffers the comparisons below would set a block against itself.
  ASSERT_NE(first, second);
  const auto* a = static_cast<const uint8_t*>(first->contents());
  const auto* b = static_cast<const uint8_t*>(second->contents());
  constexpr size_t kSystemBytes = DrawProcessor::UniformsSlot::kSystemConstantsBytes;
  // Two blocks that were left at zero would compare equal as well, so the first one is checked to
  // hold something.
  EXPECT_FALSE(std::all_of(a, a + kSystemBytes, [](uint8_t v) { return v == 0; })) << "the block was written";
  EXPECT_EQ(std::memcmp(a, b, kSystemBytes), 0) << "vertex half";
  // The pixel half has its own copy of the system constants, which has to be carried into the new
  // buffer separately.
  EXPECT_EQ(std::memcmp(a + DrawProcessor::UniformsSlot::kPixelHalf, b + DrawProcessor::UniformsSlot::kPixelHalf,
                        kSystemBytes),
            0)
      << "pixel half";
  // Submitted after the comparisons, so both buffers are read while the open command buffer still
  // uses them.
  Submit();
}

}  // namespace
}  // namespace orvix::graphics::metal::test
