// Texture and sampler binding of a draw's stages: the argument buffer encoded once and reused
// across draws and encoders of a command buffer, the direct bindings that skip unchanged slots,
// the null texture and sampler that stand in for what is missing, and the failure without an
// argument-buffer slice.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orvix/graphics/metal/msl_shader.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/microcode_builder.h"

#include "tests/orvix/graphics/metal/encoder_state_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::metal::call::SetBuffer;
using orvix::metal::call::SetBufferOffset;
using orvix::metal::call::SetSamplerState;
using orvix::metal::call::SetTexture;
using orvix::metal::Stage;
using MslStage = EncoderStateProcessor::MslStage;
using xenos::FetchOpDimension;

// The literal buffer(8) and id(128) in the source below have to agree with the MslBindings
// constants: MakeTranslation asks the function for an encoder at this index, and the tests look
// for SetBuffer calls on it.
constexpr uint32_t kArgumentBufferIndex = MslBindings::kTextureArgumentBuffer;

// A pixel function whose argument struct at buffer 8 holds two textures and a sampler.
constexpr const char* kArgumentBufferSource = R"MSL(#include <metal_stdlib>
using namespace metal;
struct spvDescriptorSetBuffer3
{
    array<texture2d<float>, 2> textures [[id(0)]];
    array<sampler, 1> samplers [[id(128)]];
};
fragment float4 main0(constant spvDescriptorSetBuffer3& spvDescriptorSet3 [[buffer(8)]])
{
    return float4(0.0);
}
)MSL";

// The dimension is what the tests vary. No guest texture is set up here, so it decides which of
// the cache's null textures (2D, 3D or cube) ends up in a slot.
SpirvShader::TextureBinding TextureBindingOf(uint32_t fetch_constant, FetchOpDimension dimension) {
  SpirvShader::TextureBinding binding{0};
  binding.fetch_constant = fetch_constant;
  binding.dimension = dimension;
  return binding;
}

// One filter serves for magnification, minification and mips, so a linear and a point binding
// differ in their parameters and yield two distinct sampler objects, as the direct binding test
// checks.
SpirvShader::SamplerBinding SamplerBindingOf(uint32_t fetch_constant, xenos::TextureFilter filter) {
  SpirvShader::SamplerBinding binding{0};
  binding.fetch_constant = fetch_constant;
  binding.mag_filter = filter;
  binding.min_filter = filter;
  binding.mip_filter = filter;
  binding.aniso_filter = xenos::AnisoFilter::kDisabled;
  return binding;
}

// Builds pixel shaders with hand-written binding lists and translations with hand-written index
// lists, so that each test controls exactly which slot reads which binding. The shaders live in
// the fixture until teardown, and the references handed to tests stay valid until then.
class TextureBindingTest : public EncoderStateTest {
 protected:
  void SetUp() override {
    EncoderStateTest::SetUp();
    AddTextureCache();
  }
  void TearDown() override {
    // The filter is global, and a failed ASSERT leaves a test before its own reset, so it is
    // cleared here again to keep refusals from reaching the next test.
    orvix::metal::SetAllocationFilter(nullptr);
    // The shaders go before the base fixture's teardown because their translations hold argument
    // encoders made from device_.
    shaders_.clear();
    EncoderStateTest::TearDown();
  }

  MslShader& MakeShader(std::vector<SpirvShader::TextureBinding> textures,
                        std::vector<SpirvShader::SamplerBinding> samplers) {
    // The microcode is one export and fetches nothing. It only gives the shader something to
    // analyze; the bindings come from the arguments.
    graphics::test::MicrocodeBuilder program;
    program.Exec({graphics::test::VectorAlu(graphics::test::AluVectorOpcode::kMax, graphics::test::Export(0),
                                            {graphics::test::Reg(0), graphics::test::Reg(0)})},
                 {.opcode = graphics::test::ControlFlowOpcode::kExecEnd});
    // The last argument grows with the number of shaders already made, so two shaders of one test
    // differ in it although their microcode is identical.
    shaders_.push_back(graphics::test::MakeAnalyzedShader<MslShader>(xenos::ShaderType::kPixel, program.Build(),
                                                                     0x7E57 + shaders_.size()));
    shaders_.back()->SetBindingsOnce(std::move(textures), std::move(samplers));
    // The vector holds pointers, so this reference survives later calls that make the vector grow.
    return *shaders_.back();
  }
  // A translation with the given index lists, reading its textures directly or through an
  // argument buffer made by the stand-in from kArgumentBufferSource.
  MslShader::MslTranslation& MakeTranslation(MslShader& shader, uint64_t modification,
                                             std::vector<uint32_t> texture_remap, std::vector<uint32_t> sampler_remap,
                                             bool argument_buffer) {
    // The modification picks the translation within the shader. A test that wants two translations
    // of one shader passes two different values, as the direct binding test does with 1 and 2.
    auto& translation = static_cast<MslShader::MslTranslation&>(*shader.GetOrCreateTranslation(modification));
    // Entry i of a remap list names the shader binding that slot i reads. With {1, 7} and two
    // bindings, slot 0 reads binding 1, while slot 1 points past the list and gets a null texture.
    translation.texture_remap = std::move(texture_remap);
    translation.sampler_remap = std::move(sampler_remap);
    if (argument_buffer) {
      NS::Error* error = nullptr;
      auto library = Ref<MTL::Library>::Adopt(
          device_->newLibrary(NS::String::string(kArgumentBufferSource, NS::UTF8StringEncoding), nullptr, &error));
      EXPECT_TRUE(library);
      auto function =
          Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string("main0", NS::UTF8StringEncoding)));
      EXPECT_TRUE(function);
      translation.uses_argument_buffers = true;
      translation.argument_encoder = function->newArgumentEncoder(kArgumentBufferIndex);
      EXPECT_NE(translation.argument_encoder, nullptr);
      // Length and alignment come from the encoder, so they follow the struct in the source. The
      // sampler at id 128 makes it 129 entries of 8 bytes, 1032 in all, although only three
      // entries are used.
      translation.argument_buffer_encoded_length = uint32_t(translation.argument_encoder->encodedLength());
      translation.argument_buffer_alignment = uint32_t(translation.argument_encoder->alignment());
    }
    return translation;
  }
  // The object stored in entry `index` of an argument buffer slice.
  static const void* ArgumentEntry(MTL::Buffer* buffer, uint64_t offset, uint32_t index) {
    // An entry is 8 bytes and holds the object's address, which lets the tests compare it directly
    // with texture and sampler pointers. memcpy reads it without relying on the slice's alignment.
    uint64_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(buffer->contents()) + offset + index * 8, sizeof(value));
    return reinterpret_cast<const void*>(value);
  }

  // Held by pointer so that growth of the vector does not move a shader that a test already refers
  // to.
  std::vector<std::unique_ptr<MslShader>> shaders_;
};

TEST_F(TextureBindingTest, AnArgumentBufferIsEncodedOnceAndReusedAcrossEncodersOfACommandBuffer) {
  // The list holds a 3D and a cube binding, yet the slice is expected to hold the cube and the 2D
  // null texture: slot 0 is remapped to binding 1, and an index outside the list falls back to 2D.
  MslShader& shader = MakeShader({TextureBindingOf(0, FetchOpDimension::k3DOrStacked),
                                  TextureBindingOf(1, FetchOpDimension::kCube)},
                                 {SamplerBindingOf(0, xenos::TextureFilter::kLinear)});
  // The second texture index lies outside the shader's list.
  MslShader::MslTranslation& translation = MakeTranslation(shader, 0, {1, 7}, {0}, true);
  Begin();
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &translation, MslStage::kPixel));
  // This is a copy of the reuse state, so it can still be compared after later draws, a new
  // encoder and the end of the command buffer have changed the processor's own.
  const auto first = processor_->reuse(MslStage::kPixel);
  ASSERT_NE(first.buffer, nullptr);
  EXPECT_EQ(first.texture_count, 2u);
  EXPECT_EQ(first.sampler_count, 1u);
  EXPECT_EQ(first.encoded_length, 129u * 8);
  EXPECT_EQ(first.layout_signature, EncoderStateProcessor::MslBindingLayoutSignature(&translation));
  EXPECT_EQ(ArgumentEntry(first.buffer, first.offset, 0), texture_cache_->null_texture_cube());
  EXPECT_EQ(ArgumentEntry(first.buffer, first.offset, 1), texture_cache_->null_texture_2d());
  EXPECT_EQ(ArgumentEntry(first.buffer, first.offset, MslBindings::kArgumentBufferSamplerBase), first.samplers[0]);
  EXPECT_NE(first.samplers[0], nullptr);
  // The sampler index is valid, so a real sampler must have been made for it; only the textures
  // fall back to null objects here.
  EXPECT_NE(first.samplers[0], processor_->null_sampler());

  // The same draw again: no new slice, no encoder call.
  std::memset(static_cast<uint8_t*>(first.buffer->contents()) + first.offset, 0, first.encoded_length);
  // The slice was zeroed just before, so any further encoding would show as a non-null entry 0. A
  // reused slice stays zero.
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &translation, MslStage::kPixel));
  EXPECT_EQ(processor_->reuse(MslStage::kPixel).buffer, first.buffer);
  EXPECT_EQ(processor_->reuse(MslStage::kPixel).offset, first.offset);
  EXPECT_EQ(ArgumentEntry(first.buffer, first.offset, 0), nullptr) << "the slice was not encoded again";

  // A new encoder in the same command buffer binds the same slice again.
  processor_->EndRenderEncoder();
  Begin();
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &translation, MslStage::kPixel));
  EXPECT_EQ(processor_->reuse(MslStage::kPixel).offset, first.offset);

  const auto calls = EndAndRecord();
  const auto buffers = CallsOf<SetBuffer>(calls);
  const auto offsets = CallsOf<SetBufferOffset>(calls);
  // Three draws were bound but only two encoders used. The second draw of the first encoder finds
  // the slice already bound and sends nothing.
  ASSERT_EQ(buffers.size(), 2u) << "once per encoder";
  ASSERT_EQ(offsets.size(), 2u);
  // The page is bound at offset 0 and the slice is then chosen by a separate offset call. A new
  // encoder starts without bindings, so it needs both calls again even though the slice is
  // unchanged.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(buffers[i]->stage, Stage::kFragment);
    EXPECT_EQ(buffers[i]->index, kArgumentBufferIndex);
    EXPECT_EQ(buffers[i]->offset, 0u);
    EXPECT_EQ(offsets[i]->offset, first.offset);
  }
  EXPECT_EQ(processor_->reuse(MslStage::kPixel).buffer, nullptr) << "cleared when the command buffer ended";
}

TEST_F(TextureBindingTest, ASubmissionForIdleEndsTheReuseOfItsCommandBuffersSlice) {
  MslShader& shader = MakeShader({TextureBindingOf(0, FetchOpDimension::kCube)}, {});
  MslShader::MslTranslation& translation = MakeTranslation(shader, 0, {0}, {}, true);
  Begin();
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &translation, MslStage::kPixel));
  const auto first = processor_->reuse(MslStage::kPixel);
  ASSERT_NE(first.buffer, nullptr);

  // The guest waits: the command buffer is submitted and its argument pages go back to the pool.
  processor_->SubmitAndWaitForIdle();
  // The reuse state has to be dropped here: once the pages are back in the pool, another draw may
  // write over the old slice, and reusing its offset would bind foreign contents.
  EXPECT_EQ(processor_->reuse(MslStage::kPixel).buffer, nullptr);

  // The next command buffer's draw encodes a slice of its own, whatever became of the old one.
  std::memset(static_cast<uint8_t*>(first.buffer->contents()) + first.offset, 0, first.encoded_length);
  Begin();
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &translation, MslStage::kPixel));
  const auto second = processor_->reuse(MslStage::kPixel);
  ASSERT_NE(second.buffer, nullptr);
  // The old slice was zeroed after the submission, so reuse without encoding would give null at
  // entry 0. The check looks at contents rather than addresses because the pool may hand out the
  // same page again.
  EXPECT_EQ(ArgumentEntry(second.buffer, second.offset, 0), texture_cache_->null_texture_cube());
  EndAndRecord();
}

TEST_F(TextureBindingTest, ChangedObjectsGetANewSliceAndOnlyTheOffsetMoves) {
  // Both shaders have one texture and the same remap {0}, so the draws differ only in the object
  // in slot 0: the 2D null texture, then the cube.
  std::vector<SpirvShader::TextureBinding> textures = {TextureBindingOf(0, FetchOpDimension::k2D)};
  MslShader& flat = MakeShader(textures, {});
  MslShader& cube = MakeShader({TextureBindingOf(0, FetchOpDimension::kCube)}, {});
  MslShader::MslTranslation& flat_translation = MakeTranslation(flat, 0, {0}, {}, true);
  MslShader::MslTranslation& cube_translation = MakeTranslation(cube, 0, {0}, {}, true);
  Begin();
  // The vertex stage is passed although the shaders are pixel shaders. The stage argument alone
  // decides which reuse state is kept and which stage the calls go to.
  ASSERT_TRUE(processor_->EncodeMslArgumentBufferTextures(&flat, &flat_translation, MslStage::kVertex));
  const uint64_t first_offset = processor_->reuse(MslStage::kVertex).offset;
  ASSERT_TRUE(processor_->EncodeMslArgumentBufferTextures(&cube, &cube_translation, MslStage::kVertex));
  const auto second = processor_->reuse(MslStage::kVertex);
  // The first slice must not be overwritten, since the earlier draw in the same command buffer
  // still reads it when the GPU runs.
  EXPECT_NE(second.offset, first_offset);
  EXPECT_EQ(ArgumentEntry(second.buffer, second.offset, 0), texture_cache_->null_texture_cube());
  const auto calls = EndAndRecord();
  // Both slices are cut from one page, so the buffer is bound once and each of the two draws only
  // adds an offset call.
  EXPECT_EQ(CallsOf<SetBuffer>(calls).size(), 1u) << "the same page";
  const auto offsets = CallsOf<SetBufferOffset>(calls);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[0]->stage, Stage::kVertex);
  EXPECT_EQ(offsets[1]->offset, second.offset);
}

TEST_F(TextureBindingTest, WithoutASliceTheDrawFailsWithItsMessage) {
  MslShader& shader = MakeShader({TextureBindingOf(0, FetchOpDimension::k2D)}, {});
  MslShader::MslTranslation& translation = MakeTranslation(shader, 0, {0}, {}, true);
  Begin();
  // Refuses only buffers of exactly one argument page, and only after Begin has opened the
  // encoder. The first bind then has no page to cut a slice from, while other allocations still
  // succeed.
  orvix::metal::SetAllocationFilter([](const orvix::metal::AllocationRequest& request) {
    return request.kind == orvix::metal::Allocation::kBuffer &&
           request.bytes == MetalCommandProcessor::kArgumentPageBytes;
  });
  orvix::test::LogCapture log;
  EXPECT_FALSE(processor_->BindMslStageTexturesAndSamplers(&shader, &translation, MslStage::kPixel));
  bool logged = false;
  for (const std::string& line : log.lines()) {
    // 1032 is 129 entries of 8 bytes, the encoded length of the argument struct, even though this
    // shader uses a single texture.
    logged = logged || line.find("SPIRV-Cross: Failed to allocate argument buffer slice (1032 bytes)") !=
                           std::string::npos;
  }
  EXPECT_TRUE(logged);
  orvix::metal::SetAllocationFilter(nullptr);
  // A failed bind must leave the encoder untouched: no buffer is bound for the draw that is given
  // up.
  EXPECT_TRUE(CallsOf<SetBuffer>(EndAndRecord()).empty());
}

TEST_F(TextureBindingTest, DirectBindingSkipsUnchangedSlotsAndUnbindsWhatIsNoLongerUsed) {
  MslShader& shader = MakeShader({TextureBindingOf(0, FetchOpDimension::k2D),
                                  TextureBindingOf(1, FetchOpDimension::k3DOrStacked)},
                                 {SamplerBindingOf(0, xenos::TextureFilter::kLinear),
                                  SamplerBindingOf(1, xenos::TextureFilter::kPoint)});
  // The slots read 2D, 3D, out of range, 2D for textures and linear, point, out of range for
  // samplers. Slot 3 repeats binding 0, so one binding may feed several slots.
  MslShader::MslTranslation& four = MakeTranslation(shader, 1, {0, 1, 9, 0}, {0, 1, 5}, false);
  MslShader::MslTranslation& two = MakeTranslation(shader, 2, {0, 1}, {0}, false);
  Begin();
  // Four textures, then the same again: nothing is sent the second time.
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &four, MslStage::kPixel));
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &four, MslStage::kPixel));
  // Two: a new layout, so every slot is sent again and 2 and 3 are unbound.
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, &two, MslStage::kPixel));
  // No translation: what is bound goes.
  ASSERT_TRUE(processor_->BindMslStageTexturesAndSamplers(&shader, nullptr, MslStage::kPixel));
  EXPECT_EQ(processor_->bound(MslStage::kPixel).texture_count, 0u);
  // A zero signature marks that no layout is bound, to go with the count of zero.
  EXPECT_EQ(processor_->bound(MslStage::kPixel).texture_signature, 0u);
  MTL::SamplerState* null_sampler = processor_->null_sampler();
  const auto calls = EndAndRecord();

  // Slots and textures are kept in call order, so the comparison below also checks that unused
  // slots are cleared before the remaining ones are sent again.
  std::vector<std::pair<uint32_t, const MTL::Texture*>> textures;
  for (const SetTexture* call : CallsOf<SetTexture>(calls)) {
    EXPECT_EQ(call->stage, Stage::kFragment);
    textures.emplace_back(uint32_t(call->index), call->texture.get());
  }
  MTL::Texture* flat = texture_cache_->null_texture_2d();
  MTL::Texture* volume = texture_cache_->null_texture_3d();
  // Ten calls in all: four for the first draw, none for its repeat, four for the smaller layout
  // and two when the translation goes away.
  const std::vector<std::pair<uint32_t, const MTL::Texture*>> expected_textures = {
      {0, flat}, {1, volume}, {2, flat}, {3, flat},   // four: index 9 is outside the list
      {2, nullptr}, {3, nullptr}, {0, flat}, {1, volume},  // two
      {0, nullptr}, {1, nullptr},                        // none
  };
  EXPECT_EQ(textures, expected_textures);

  const auto samplers = CallsOf<SetSamplerState>(calls);
  // Three slots for the first draw, none for its repeat, then slots 1 and 2 cleared and slot 0
  // sent again, then slot 0 cleared. Unlike textures, which are cleared with nullptr, sampler
  // slots are cleared with the null sampler.
  ASSERT_EQ(samplers.size(), 3u + 3u + 1u);
  EXPECT_NE(samplers[0]->sampler.get(), samplers[1]->sampler.get());
  EXPECT_EQ(samplers[2]->sampler.get(), null_sampler) << "index 5 is outside the list";
  EXPECT_EQ(samplers[3]->index, 1u);
  EXPECT_EQ(samplers[3]->sampler.get(), null_sampler);
  EXPECT_EQ(samplers[4]->index, 2u);
  EXPECT_EQ(samplers[4]->sampler.get(), null_sampler);
  EXPECT_EQ(samplers[5]->index, 0u);
  EXPECT_EQ(samplers[6]->sampler.get(), null_sampler) << "slot 0 unbound";
}

TEST_F(TextureBindingTest, ANewPipelineResendsEveryTextureAndSampler) {
  MslShader& shader = MakeShader({TextureBindingOf(0, FetchOpDimension::k2D)},
                                 {SamplerBindingOf(0, xenos::TextureFilter::kLinear)});
  MslShader::MslTranslation& translation = MakeTranslation(shader, 0, {0, 0}, {0}, false);
  // A small buffer serves as the other pipeline, as the test only needs an object whose address
  // differs from the current pipeline.
  auto other_pipeline_holder = Ref<MTL::Buffer>::Adopt(device_->newBuffer(16, MTL::ResourceStorageModeShared));
  Begin();
  processor_->BindMslTexturesDirect(&shader, &translation, MslStage::kVertex);
  processor_->BindMslTexturesDirect(&shader, &translation, MslStage::kVertex);
  processor_->SetPipeline(reinterpret_cast<MTL::RenderPipelineState*>(other_pipeline_holder.get()));
  processor_->BindMslTexturesDirect(&shader, &translation, MslStage::kVertex);
  // Clears the borrowed pointer before other_pipeline_holder releases the buffer at the end of the
  // test.
  processor_->SetPipeline(nullptr);
  const auto calls = EndAndRecord();
  // Each full send is two textures and one sampler. The first bind sends them, the second sends
  // nothing, and the one after the pipeline change sends them again: 2 + 0 + 2 textures and 1 + 0
  // + 1 samplers.
  EXPECT_EQ(CallsOf<SetTexture>(calls).size(), 4u);
  EXPECT_EQ(CallsOf<SetSamplerState>(calls).size(), 2u);
  for (const SetTexture* call : CallsOf<SetTexture>(calls)) EXPECT_EQ(call->stage, Stage::kVertex);
}

TEST_F(TextureBindingTest, BoundTexturesAreResidentForReading) {
  MslShader& shader = MakeShader({TextureBindingOf(0, FetchOpDimension::kCube)}, {});
  MslShader::MslTranslation& translation = MakeTranslation(shader, 0, {0}, {}, false);
  Begin();
  processor_->BindMslTexturesDirect(&shader, &translation, MslStage::kPixel);
  // Looked up while the encoder is still open. at() throws when the texture was not recorded, so
  // an absent entry fails the test as surely as a wrong usage.
  EXPECT_EQ(processor_->used_resources().at(texture_cache_->null_texture_cube()), MTL::ResourceUsageRead);
  EndAndRecord();
}

}  // namespace
}  // namespace orvix::graphics::metal::test
