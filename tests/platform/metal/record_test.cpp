/*
 * Encodes known work while a CommandRecorder is alive and compares the record it hands back with
 * what was encoded. Take is called after CommitAndWait and returns one record per command buffer,
 * holding its label, status and ordered steps. A render encoder is one such step and carries its
 * own list of calls, which CallsOf filters by type. Calls refused during encoding are absent from
 * that list. Recorders nest, so the newest one alive receives the work.
 */
#include <gtest/gtest.h>

#include "orvix/metal/command_record.h"
#include "tests/platform/metal/metal_fixture.h"

namespace orvix::metal::test {
namespace {

using MetalRecordTest = MetalTest;

TEST_F(MetalRecordTest, EncodedDrawsAndBindingsAreReadBackInOrder) {
  // Made before the command buffer, so that the buffer is recorded from its creation on.
  CommandRecorder recorder;
  auto target = NewTexture(MTL::PixelFormatRGB10A2Unorm, 8, 8, MTL::StorageModePrivate);
  auto vertices = NewBuffer(256);
  auto indices = NewBufferWith<uint16_t>({0, 1, 2, 2, 1, 3});
  auto event = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());

  MTL::CommandBuffer* cb = queue()->commandBuffer();
  cb->setLabel(MTLSTR("VantriCommandBuffer"));
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(target.get());
  MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
  encoder->setLabel(MTLSTR("VantriRenderEncoder"));
  encoder->setViewport(MTL::Viewport{0, 0, 8, 8, 0, 1});
  encoder->setVertexBuffer(vertices.get(), 16, 0);
  // Moves the offset of the buffer bound in slot 0 without binding it again. It is recorded as a
  // call of its own, so the SetBuffer entry checked below still says 16.
  encoder->setVertexBufferOffset(32, 0);
  const uint32_t constants[2] = {7, 9};
  encoder->setFragmentBytes(constants, sizeof(constants), 1);
  encoder->setFragmentTexture(target.get(), 3);
  encoder->setFragmentTexture(nullptr, 4);
  encoder->useResource(vertices.get(), MTL::ResourceUsageRead | MTL::ResourceUsageWrite);
  encoder->setDepthBias(1.5f, 0.25f, 0.0f);
  encoder->drawIndexedPrimitives(MTL::PrimitiveTypeTriangle, 6, MTL::IndexTypeUInt16, indices.get(), 0, 1, -2, 0);
  // Eight 16-bit indices need 16 bytes and the buffer holds 12. The draw before it uses 6 indices,
  // exactly those 12 bytes, so the pair checks both sides of the limit.
  encoder->drawIndexedPrimitives(MTL::PrimitiveTypeTriangle, 8, MTL::IndexTypeUInt16, indices.get(), 0);  // too many
  encoder->endEncoding();
  cb->encodeSignalEvent(event.get(), 3);
  CommitAndWait(cb);

  std::vector<CommandBufferRecord> records = recorder.Take();
  ASSERT_EQ(records.size(), 1u);
  const CommandBufferRecord& record = records[0];
  EXPECT_EQ(record.label, "VantriCommandBuffer");
  EXPECT_EQ(record.status, MTL::CommandBufferStatusCompleted);
  // Step 0 is the render encoder and step 1 the signal encoded after it; the label is kept on the
  // record and is not a step.
  ASSERT_EQ(record.steps.size(), 2u);
  const auto* signal = std::get_if<step::SignalEvent>(&record.steps[1]);
  ASSERT_NE(signal, nullptr);
  EXPECT_EQ(signal->event.get(), event.get());
  EXPECT_EQ(signal->value, 3u);

  std::vector<const EncoderRecord*> encoders = record.Encoders();
  ASSERT_EQ(encoders.size(), 1u);
  const EncoderRecord& e = *encoders[0];
  EXPECT_EQ(e.kind, EncoderKind::kRender);
  EXPECT_EQ(e.label, "VantriRenderEncoder");
  EXPECT_EQ(e.render_pass->colorAttachments()->object(0)->texture(), target.get());
  // One viewport, one buffer, one offset, one set of bytes, two textures, one useResource, one
  // depth bias and one draw. The encoder's label and the refused draw do not count.
  ASSERT_EQ(e.calls.size(), 9u);
  EXPECT_TRUE(std::holds_alternative<call::SetViewport>(e.calls[0]));

  const auto buffers = e.CallsOf<call::SetBuffer>();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0]->stage, Stage::kVertex);
  EXPECT_EQ(buffers[0]->buffer.get(), vertices.get());
  EXPECT_EQ(buffers[0]->offset, 16u);
  EXPECT_EQ(e.CallsOf<call::SetBufferOffset>()[0]->offset, 32u);
  const auto bytes = e.CallsOf<call::SetBytes>();
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0]->stage, Stage::kFragment);
  // Two 32-bit constants make 8 bytes.
  EXPECT_EQ(bytes[0]->bytes.size(), 8u);
  const auto textures = e.CallsOf<call::SetTexture>();
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[0]->index, 3u);
  // Unbinding a slot with a null texture is recorded like any other binding, with an empty
  // reference.
  EXPECT_EQ(textures[1]->texture.get(), nullptr);
  // Read is 1 and write is 2, so the two usages joined give 3.
  EXPECT_EQ(e.CallsOf<call::UseResource>()[0]->usage, 3u);
  EXPECT_EQ(e.CallsOf<call::SetDepthBias>()[0]->slope_scale, 0.25f);

  const auto draws = e.CallsOf<call::DrawIndexedPrimitives>();
  ASSERT_EQ(draws.size(), 1u) << "the draw past the end of the index buffer was refused";
  EXPECT_EQ(draws[0]->index_count, 6u);
  EXPECT_EQ(draws[0]->base_vertex, -2);
  EXPECT_EQ(draws[0]->index_buffer.get(), indices.get());
}

TEST_F(MetalRecordTest, OnlyTheNewestRecorderCollects) {
  CommandRecorder outer;
  {
    // While it lives, this recorder takes the place of the outer one. When its block ends, the
    // outer one collects again.
    CommandRecorder inner;
    CommitAndWait(queue()->commandBuffer());
    EXPECT_EQ(inner.Take().size(), 1u);
  }
  CommitAndWait(queue()->commandBuffer());
  // One record and not two: the command buffer committed while the inner recorder was alive did
  // not reach this one.
  EXPECT_EQ(outer.Take().size(), 1u);
}

}  // namespace
}  // namespace orvix::metal::test
