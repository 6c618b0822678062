// A Metal command processor with a device, a default pass and null resources, whose render
// encoder the draw-state tests open with BeginCommandBuffer and read back from the stand-in's
// record once the command buffer has completed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {

// The encoder-state tests drive this processor directly: it is built over a test graphics system,
// and its protected binding and constant methods are made public. The holder is the first base
// because C++ constructs bases in declaration order, so graphics exists before its address goes to
// the processor base. Tests set registers, pass, pipeline and caches through the setters, let the
// processor work, then read its cached state through the accessors. DirtyEncoderState and
// EncoderStateIsUnknown form a pair, one filling cached fields and the other telling whether they
// are clear again.
class EncoderStateProcessor : private TestGraphicsSystemHolder, public MetalCommandProcessor {
 public:
  EncoderStateProcessor(MTL::Device* device, MTL::CommandQueue* queue) : MetalCommandProcessor(&graphics, nullptr) {
    device_ = device;
    command_queue_ = queue;
    uniforms_ring_pages_ = kUniformPagesDefault;
  }
  ~EncoderStateProcessor() override {
    // The destructor commits what is open; the lent cache is the test's.
    (void)texture_cache_.release();
  }

  using MetalCommandProcessor::BindMslStageTexturesAndSamplers;
  using MetalCommandProcessor::BindMslTexturesDirect;
  using MetalCommandProcessor::CreateNullResources;
  using MetalCommandProcessor::EncodeMslArgumentBufferTextures;
  using MetalCommandProcessor::GetCurrentSpirvPixelShaderModification;
  using MetalCommandProcessor::GetCurrentSpirvVertexShaderModification;
  using MetalCommandProcessor::MslBindingLayoutSignature;
  using MetalCommandProcessor::MslStage;
  using MetalCommandProcessor::UpdateSpirvSystemConstantValues;

  RegisterFile& registers() { return *register_file(); }
  // A null pass just clears the default. The new pass is retained before the old one is released,
  // so passing the pass already held cannot drop its last reference in between.
  void SetDefaultPass(MTL::RenderPassDescriptor* pass) {
    if (pass) pass->retain();
    if (default_render_pass_) default_render_pass_->release();
    default_render_pass_ = pass;
  }
  // The earlier cache is let go without being deleted, because the pointer is only lent and the
  // fixture deletes it. A plain reset would delete it here and again in the fixture.
  void SetTextureCache(MetalTextureCache* cache) {
    (void)texture_cache_.release();
    texture_cache_.reset(cache);
  }
  // Constructed only: the draw state reads its path, not its targets.
  void AddRenderTargetCache(const memory::Memory& memory) {
    render_target_cache_ = std::make_unique<MetalRenderTargetCache>(*register_file(), memory, 1, 1, *this);
  }
  // Only the remembered pointer changes: nothing is retained and no call reaches the encoder here.
  void SetPipeline(MTL::RenderPipelineState* pipeline) { encoder_pipeline_ = pipeline; }
  MTL::SamplerState* null_sampler() const { return null_sampler_; }
  MTL::RenderCommandEncoder* render_encoder() const { return render_encoder_; }
  const std::unordered_map<MTL::Resource*, uint32_t>& used_resources() const { return encoder_used_resources_; }
  const std::unordered_set<MTL::Heap*>& used_heaps() const { return encoder_used_heaps_; }
  // The stage is used directly as the array index, so it must be a real stage and not a count or
  // end value.
  const MslArgumentBufferReuse& reuse(MslStage stage) const { return argument_buffer_reuse_[size_t(stage)]; }
  const MslStageEncoderBindings& bound(MslStage stage) const { return encoder_stage_bindings_[size_t(stage)]; }
  const SpirvSystemConstants& system_constants() const { return spirv_system_constants_; }
  const SpirvClipPlaneConstants& clip_planes() const { return spirv_clip_planes_; }
  const SpirvTessellationConstants& tessellation_constants() const { return spirv_tessellation_constants_; }
  uint64_t system_constants_generation() const { return system_constants_generation_; }
  uint64_t clip_planes_generation() const { return clip_planes_generation_; }
  uint64_t tessellation_constants_generation() const { return tessellation_constants_generation_; }
  // All three counters start from one known value, so a test can tell afterwards which of them
  // moved.
  void SetGenerations(uint64_t value) {
    system_constants_generation_ = value;
    clip_planes_generation_ = value;
    tessellation_constants_generation_ = value;
  }
  // Fills the encoder caches as a draw would have, to see the reset clear them.
  void DirtyEncoderState(MTL::Buffer* buffer, MTL::RenderPipelineState* pipeline) {
    encoder_pipeline_ = pipeline;
    encoder_scissor_ = {1, 2, 3, 4};
    encoder_scissor_valid_ = true;
    encoder_blend_color_ = {1, 1, 1, 1};
    encoder_blend_color_valid_ = true;
    encoder_vertex_buffer_0_ = buffer;
    encoder_fragment_buffer_0_ = buffer;
    encoder_fragment_buffer_30_ = buffer;
    encoder_uniforms_buffer_ = buffer;
    encoder_uniforms_vertex_offset_ = 0x100;
    encoder_uniforms_pixel_offset_ = 0x200;
    encoder_uniforms_valid_ = true;
    for (MslStageEncoderBindings& stage : encoder_stage_bindings_) {
      // The buffer pointer serves purely as a non-null marker here. It is no texture, so it must
      // not be used as one while this state stands.
      stage.textures[5] = reinterpret_cast<MTL::Texture*>(buffer);
      // The count covers the highest filled slot: slot 5 is set, so the count is 5 + 1 = 6.
      stage.texture_count = 6;
      stage.texture_signature = 7;
      stage.sampler_count = 1;
      stage.sampler_signature = 7;
      stage.argument_buffer = buffer;
      stage.argument_buffer_valid = true;
    }
  }
  bool EncoderStateIsUnknown() const {
    // Scissor, blend colour and uniform offsets are judged by their valid flags alone, so old
    // numbers may stay behind a false flag. The two used sets must be empty as well, although
    // DirtyEncoderState adds nothing to them.
    bool unknown = !encoder_pipeline_ && !encoder_scissor_valid_ && !encoder_blend_color_valid_ &&
                   !encoder_vertex_buffer_0_ && !encoder_fragment_buffer_0_ && !encoder_fragment_buffer_30_ &&
                   !encoder_uniforms_buffer_ && !encoder_uniforms_valid_ && encoder_used_resources_.empty() &&
                   encoder_used_heaps_.empty();
    for (const MslStageEncoderBindings& stage : encoder_stage_bindings_) {
      unknown = unknown && stage.texture_count == 0 && stage.texture_signature == 0 && stage.sampler_count == 0 &&
                stage.sampler_signature == 0 && !stage.argument_buffer && !stage.argument_buffer_valid;
      // Every slot is checked, not just those below texture_count. A pointer left in slot 5 with
      // the count back at 0 still gives false.
      for (MTL::Texture* texture : stage.textures) unknown = unknown && !texture;
    }
    return unknown;
  }
};

class EncoderStateTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The traits are put back to their defaults before the device is created, so that a test does
    // not run under traits an earlier one chose.
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    // Autoreleased objects made from here on, such as texture descriptors and command buffers,
    // live until TearDown releases this pool.
    pool_ = NS::AutoreleasePool::alloc()->init();
    processor_ = std::make_unique<EncoderStateProcessor>(device_.get(), queue_.get());
    ASSERT_TRUE(processor_->CreateNullResources());
    target_ = MakeTarget(MTL::PixelFormatRGBA8Unorm, 16, 16);
    pass_ = Ref<MTL::RenderPassDescriptor>::Adopt(MTL::RenderPassDescriptor::alloc()->init());
    pass_->colorAttachments()->object(0)->setTexture(target_.get());
    // The processor takes a reference of its own, separate from the one pass_ holds.
    processor_->SetDefaultPass(pass_.get());
  }
  // The processor goes first, since it holds a borrowed pointer to the texture cache and lets go
  // of it in its destructor. The pool goes last, so autoreleased objects outlast both.
  void TearDown() override {
    processor_.reset();
    texture_cache_.reset();
    pool_->release();
  }

  Ref<MTL::Texture> MakeTarget(MTL::PixelFormat format, uint32_t width, uint32_t height) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    descriptor->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    // newTexture returns an owned reference, which Adopt takes over without another retain. The
    // descriptor is autoreleased and needs no release here.
    return Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
  }
  // A texture cache over the processor's registers, with its null textures and samplers.
  MetalTextureCache& AddTextureCache() {
    // The shared memory is made first because the cache is constructed with a reference to it.
    shared_ = std::make_unique<NoUploadSharedMemory>(memory());
    texture_cache_ = std::make_unique<CacheUnderTest>(processor_.get(), processor_->registers(), *shared_, 1, 1);
    texture_cache_->device = device_.get();
    // EXPECT is used because ASSERT needs a function returning void, so a failure is reported and
    // the test goes on.
    EXPECT_TRUE(texture_cache_->Initialize());
    processor_->SetTextureCache(texture_cache_.get());
    return *texture_cache_;
  }
  // Opens the processor's render encoder on its command buffer.
  void Begin() {
    processor_->BeginCommandBuffer();
    // A failed ASSERT leaves only this helper; the calling test continues.
    ASSERT_NE(processor_->render_encoder(), nullptr);
  }
  // Commits the open command buffer and gives the calls of its render encoders, in order.
  std::vector<orvix::metal::EncoderCall> EndAndRecord() {
    // The recorder must exist before the command buffer is committed, so that Take can return its
    // record.
    orvix::metal::CommandRecorder recorder;
    processor_->EndCommandBuffer();
    // An empty command buffer is committed after the processor's on the same queue. Waiting for it
    // lets the earlier work finish before the record is read, without needing the processor's own
    // buffer.
    MTL::CommandBuffer* settle = queue_->commandBuffer();
    settle->commit();
    settle->waitUntilCompleted();
    std::vector<orvix::metal::EncoderCall> calls;
    for (const orvix::metal::CommandBufferRecord& record : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : record.Encoders()) {
        if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
        calls.insert(calls.end(), encoder->calls.begin(), encoder->calls.end());
      }
    }
    return calls;
  }
  template <class Call>
  static std::vector<const Call*> CallsOf(const std::vector<orvix::metal::EncoderCall>& calls) {
    // The result points into the given vector, so that vector must outlive it and stay unchanged.
    // Passing a temporary and keeping the result would leave dangling pointers.
    std::vector<const Call*> found;
    for (const orvix::metal::EncoderCall& call : calls) {
      if (const Call* typed = std::get_if<Call>(&call)) found.push_back(typed);
    }
    return found;
  }

  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  NS::AutoreleasePool* pool_ = nullptr;
  std::unique_ptr<EncoderStateProcessor> processor_;
  Ref<MTL::Texture> target_;
  Ref<MTL::RenderPassDescriptor> pass_;
  std::unique_ptr<NoUploadSharedMemory> shared_;
  std::unique_ptr<CacheUnderTest> texture_cache_;
};

}  // namespace orvix::graphics::metal::test
