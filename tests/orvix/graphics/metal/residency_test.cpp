// Residency of what the render encoder uses: each resource declared once per usage combination,
// heaps once per encoder, the heaps of the pass's attachments, and the resets that forget it all.
#include <gtest/gtest.h>

#include "tests/orvix/graphics/metal/encoder_state_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::metal::call::UseHeap;
using orvix::metal::call::UseResource;

// A declaration counts as the recorded UseResource or UseHeap calls that come back from
// EndAndRecord, so the tests compare requests made on processor_ with what reached the encoder.
// The two helpers build real heaps and heap-backed textures, since a texture's heap is what links
// a resource request to a heap declaration.
class ResidencyTest : public EncoderStateTest {
 protected:
  // The descriptor comes from alloc/init and is released here by hand. The heap itself arrives
  // already owned from newHeap, so Adopt takes it over without another retain.
  Ref<MTL::Heap> MakeHeap() {
    MTL::HeapDescriptor* descriptor = MTL::HeapDescriptor::alloc()->init();
    descriptor->setSize(1 << 20);
    descriptor->setStorageMode(MTL::StorageModePrivate);
    auto heap = Ref<MTL::Heap>::Adopt(device_->newHeap(descriptor));
    descriptor->release();
    return heap;
  }
  // The convenience constructor returns an autoreleased descriptor, which is why nothing releases
  // it here, unlike in MakeHeap. Its storage mode must match the heap's, private in both helpers,
  // or Metal refuses the allocation. The result can be null when the heap cannot hold the texture,
  // so callers assert on it before use.
  static Ref<MTL::Texture> HeapTexture(MTL::Heap* heap, MTL::PixelFormat format = MTL::PixelFormatRGBA8Unorm) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(format, 8, 8, false);
    descriptor->setStorageMode(MTL::StorageModePrivate);
    descriptor->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    return Ref<MTL::Texture>::Adopt(heap->newTexture(descriptor));
  }
};

// Four requests lead to two declarations. Read is new, then Read | Write brings in the write bit,
// and the last two ask for bits already held. The merged entry is 1 | 2 = 3.
TEST_F(ResidencyTest, UsageBitsAreMergedAndOnlyNewBitsAreDeclared) {
  auto buffer = Ref<MTL::Buffer>::Adopt(device_->newBuffer(256, MTL::ResourceStorageModeShared));
  Begin();
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageRead);
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageRead | MTL::ResourceUsageWrite);
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageRead);
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageWrite);
  EXPECT_EQ(processor_->used_resources().at(buffer.get()), 3u);
  const auto calls = EndAndRecord();
  const auto uses = CallsOf<UseResource>(calls);
  ASSERT_EQ(uses.size(), 2u);
  // Each call asks for what was requested, not for the union.
  EXPECT_EQ(uses[0]->usage, MTL::ResourceUsageRead);
  EXPECT_EQ(uses[1]->usage, MTL::ResourceUsageRead | MTL::ResourceUsageWrite);
}

TEST_F(ResidencyTest, WithoutEncoderOrResourceNothingIsRecorded) {
  auto buffer = Ref<MTL::Buffer>::Adopt(device_->newBuffer(256, MTL::ResourceStorageModeShared));
  // These three calls come before Begin, so no encoder is open. They must not leave entries in the
  // used sets either, since a stale entry would suppress the real declaration once an encoder
  // exists.
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageRead);
  processor_->UseRenderEncoderHeap(MakeHeap().get());
  processor_->UseRenderEncoderAttachmentHeaps(pass_.get());
  EXPECT_TRUE(processor_->used_resources().empty());
  EXPECT_TRUE(processor_->used_heaps().empty());
  Begin();
  processor_->UseRenderEncoderResource(nullptr, MTL::ResourceUsageRead);
  processor_->UseRenderEncoderHeap(nullptr);
  processor_->UseRenderEncoderAttachmentHeaps(nullptr);
  const auto calls = EndAndRecord();
  EXPECT_TRUE(CallsOf<UseResource>(calls).empty());
  EXPECT_TRUE(CallsOf<UseHeap>(calls).empty());
}

// Using a heap texture as a resource also declares its heap. The first texture brings the heap in,
// while the second texture and the explicit heap request find it already there. Both textures
// still get a UseResource of their own.
TEST_F(ResidencyTest, TexturesOfOneHeapDeclareTheHeapOnce) {
  Ref<MTL::Heap> heap = MakeHeap();
  Ref<MTL::Texture> first = HeapTexture(heap.get());
  Ref<MTL::Texture> second = HeapTexture(heap.get());
  ASSERT_TRUE(first && second);
  Begin();
  processor_->UseRenderEncoderResource(first.get(), MTL::ResourceUsageRead);
  processor_->UseRenderEncoderResource(second.get(), MTL::ResourceUsageRead);
  processor_->UseRenderEncoderHeap(heap.get());
  const auto calls = EndAndRecord();
  const auto heaps = CallsOf<UseHeap>(calls);
  ASSERT_EQ(heaps.size(), 1u);
  EXPECT_EQ(heaps[0]->heap.get(), heap.get());
  EXPECT_EQ(CallsOf<UseResource>(calls).size(), 2u);
}

// Residency belongs to one encoder, so the used set must not outlive it. Three requests across two
// encoders give two declarations: one in the first, and one in the second, where the repeat is
// dropped.
TEST_F(ResidencyTest, AHeapIsDeclaredAgainToTheNextEncoder) {
  Ref<MTL::Heap> heap = MakeHeap();
  Begin();
  processor_->UseRenderEncoderHeap(heap.get());
  processor_->EndRenderEncoder();
  Begin();
  processor_->UseRenderEncoderHeap(heap.get());
  processor_->UseRenderEncoderHeap(heap.get());
  EXPECT_EQ(CallsOf<UseHeap>(EndAndRecord()).size(), 2u);
}

TEST_F(ResidencyTest, AttachmentsInHeapsMakeTheirHeapsResidentForThePass) {
  Ref<MTL::Heap> color_heap = MakeHeap();
  Ref<MTL::Heap> depth_heap = MakeHeap();
  Ref<MTL::Texture> color0 = HeapTexture(color_heap.get());
  Ref<MTL::Texture> color3 = HeapTexture(color_heap.get());
  Ref<MTL::Texture> depth = HeapTexture(depth_heap.get(), MTL::PixelFormatDepth32Float_Stencil8);
  ASSERT_TRUE(color0 && color3 && depth);
  auto pass = Ref<MTL::RenderPassDescriptor>::Adopt(MTL::RenderPassDescriptor::alloc()->init());
  // Slots 0 and 3 leave a gap, so a walk that stopped at the first empty colour slot would miss
  // color3. Four attachments reduce to two heaps, because the colours share one and depth and
  // stencil are the same texture. The colour heap is expected first.
  pass->colorAttachments()->object(0)->setTexture(color0.get());
  pass->colorAttachments()->object(3)->setTexture(color3.get());
  pass->depthAttachment()->setTexture(depth.get());
  pass->stencilAttachment()->setTexture(depth.get());
  processor_->SetDefaultPass(pass.get());
  // Opening the encoder declares them; a draw's own declaration adds nothing.
  Begin();
  processor_->UseRenderEncoderHeap(color_heap.get());
  const auto calls = EndAndRecord();
  const auto heaps = CallsOf<UseHeap>(calls);
  ASSERT_EQ(heaps.size(), 2u);
  EXPECT_EQ(heaps[0]->heap.get(), color_heap.get());
  EXPECT_EQ(heaps[1]->heap.get(), depth_heap.get());
}

// The same read request is made three times within one encoder and is recorded each time, because
// a reset sits between each pair. Without the resets the second and third would be dropped as
// already declared.
TEST_F(ResidencyTest, ResetsForgetResidencyAndEveryEncoderCache) {
  auto buffer = Ref<MTL::Buffer>::Adopt(device_->newBuffer(256, MTL::ResourceStorageModeShared));
  Begin();
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageRead);
  processor_->ResetRenderEncoderResourceUsage();
  EXPECT_TRUE(processor_->used_resources().empty());
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageRead);

  // The buffer's address is reused as a pipeline state pointer merely to have a non-null value to
  // put into the cached state. It is not a real pipeline and must not be used as one.
  processor_->DirtyEncoderState(buffer.get(), reinterpret_cast<MTL::RenderPipelineState*>(buffer.get()));
  processor_->ResetMslRenderEncoderStateCache();
  EXPECT_TRUE(processor_->EncoderStateIsUnknown());
  processor_->UseRenderEncoderResource(buffer.get(), MTL::ResourceUsageRead);
  EXPECT_EQ(CallsOf<UseResource>(EndAndRecord()).size(), 3u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
