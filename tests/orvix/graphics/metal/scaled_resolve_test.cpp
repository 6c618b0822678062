/*
 * Checks how the texture cache keeps resolved data for a scaled resolution in GPU buffers. Guest
 * ranges are converted to scaled byte ranges, and those are backed by buffers that merge when a
 * new range overlaps them. EnsureScaledResolveBufferRange takes scaled bytes directly, while the
 * other range calls take guest addresses and an alignment. With a command buffer open, a merge
 * encodes its copy there and retires the old buffer until that submission is reported complete;
 * otherwise it copies at once and waits. Retain counts show who still holds a buffer.
 */
#include <cstring>
#include <vector>

#include "orvix/metal/command_record.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/orvix/graphics/metal/queue_hold.h"

namespace orvix::graphics::metal::test {
namespace {

class ScaledResolveTest : public MetalTextureCacheTest {
 protected:
  // Replaces the fixture's cache, so a reference from an earlier call dangles afterwards. The
  // device is set before Initialize runs.
  MetalTextureCache& Scaled(uint32_t scale_x, uint32_t scale_y) {
    cache_ = std::make_unique<CacheUnderTest>(&processor_, *registers_, *shared_, scale_x, scale_y);
    cache_->device = device_.get();
    // A non-fatal check, since the fatal gtest macros do not compile in a function that returns a
    // value.
    EXPECT_TRUE(cache_->Initialize());
    return *cache_;
  }

  // Runs a blit on a command buffer of its own and waits for it.
  template <typename Encode>
  void Blit(Encode encode) {
    // commandBuffer() returns an autoreleased object, so it is not adopted, unlike the result of
    // newBuffer in Read.
    Ref<MTL::CommandBuffer> command_buffer(queue_->commandBuffer());
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    encode(blit);
    blit->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

  // Fills a private buffer's bytes [offset, offset + size) with value.
  void Fill(MTL::Buffer* buffer, NS::UInteger offset, NS::UInteger size, uint8_t value) {
    Blit([&](MTL::BlitCommandEncoder* blit) { blit->fillBuffer(buffer, NS::Range::Make(offset, size), value); });
  }

  // Once a later command buffer of the queue has completed, the earlier ones have let go of what
  // they referenced.
  void Drain() {
    Ref<MTL::CommandBuffer> later(queue_->commandBuffer());
    later->commit();
    later->waitUntilCompleted();
  }

  // Goes through a shared buffer because private storage cannot be read by the CPU. Blit waits for
  // the copy, so the bytes are there when it returns, and they are moved into the vector before
  // the shared buffer is released.
  std::vector<uint8_t> Read(MTL::Buffer* buffer, NS::UInteger offset, NS::UInteger size) {
    Ref<MTL::Buffer> readback = Ref<MTL::Buffer>::Adopt(device_->newBuffer(size, MTL::ResourceStorageModeShared));
    Blit([&](MTL::BlitCommandEncoder* blit) { blit->copyFromBuffer(buffer, offset, readback.get(), 0, size); });
    const auto* bytes = static_cast<const uint8_t*>(readback->contents());
    return std::vector<uint8_t>(bytes, bytes + size);
  }
};

TEST_F(ScaledResolveTest, OnlyAScaledResolutionHasScaledResolveMemory) {
  struct Case {
    uint32_t scale_x, scale_y;
    bool scaled;
  } cases[] = {{1, 1, false}, {1, 2, true}, {2, 1, true}, {3, 3, true}};
  for (const Case& c : cases) {
    MetalTextureCache& cache = Scaled(c.scale_x, c.scale_y);
    // Committing comes first: the residency and current-range calls succeed only for memory that a
    // buffer already covers. At 1x1 all three fail and no buffer appears; scaling one axis is
    // enough to change that.
    EXPECT_EQ(cache.EnsureScaledResolveMemoryCommitted(0x10000, 0x1000, 0), c.scaled) << c.scale_x << c.scale_y;
    EXPECT_EQ(cache.IsScaledResolveRangeResident(0x10000, 0x1000, 0), c.scaled);
    EXPECT_EQ(cache.MakeScaledResolveRangeCurrent(0x10000, 0x1000, 0), c.scaled);
    EXPECT_EQ(cache.scaled_resolve_buffers().size(), c.scaled ? 1u : 0u);
  }
}

TEST_F(ScaledResolveTest, GuestRangesMapToScaledRangesWithTheLastByteAligned) {
  MetalTextureCache& cache = Scaled(2, 2);
  // Exclusive end of guest physical memory: a range may include the byte before it but not this
  // address.
  constexpr uint32_t kEnd = 0x20000000;
  struct Case {
    const char* name;
    uint32_t address, length, alignment_log2;
    bool valid;
    // At 2x2 a guest address is multiplied by 4, and the length runs to the scaled position of the
    // last guest byte, plus one. For 0x1000 bytes at 0x1000 that is 0xFFF * 4 + 1 = 0x3FFD. With
    // alignment 4 the last position, 0x7FFC, is first rounded up to 0x8000, which gives 0x4001. In
    // the wrapping row address plus length is 0 in 32 bits, so a 32-bit sum would pass the bounds
    // check.
    uint64_t start, length_out;
  } cases[] = {
      {"aligned last byte", 0x1000, 0x1000, 4, true, 0x4000, 0x4001},
      {"unaligned", 0x1000, 0x1000, 0, true, 0x4000, 0x3FFD},
      {"empty", 0x1234, 0, 4, true, 0, 0},
      {"last guest byte", kEnd - 1, 1, 0, true, uint64_t(kEnd - 1) * 4, 1},
      {"past physical memory", kEnd, 1, 0, false, 0, 0},
      {"reaching past the end", kEnd - 0x1000, 0x1001, 0, false, 0, 0},
      {"wrapping length", 0x1000, 0xFFFFF000, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Marker values tell an output that was left alone from one set to zero: a rejected range must
    // keep them, an empty one must overwrite both with 0.
    uint64_t start = 0xDEAD, length = 0xBEEF;
    EXPECT_EQ(cache.GetScaledResolveRange(c.address, c.length, c.alignment_log2, start, length), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(start, 0xDEADu) << c.name << ": nothing written";
      EXPECT_FALSE(cache.EnsureScaledResolveMemoryCommitted(c.address, c.length, c.alignment_log2)) << c.name;
      continue;
    }
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(length, c.length_out) << c.name;
  }
}

TEST_F(ScaledResolveTest, OverlappingRangesMergeIntoOneBufferThatKeepsTheOldContents) {
  struct Case {
    const char* name;
    bool open_command_buffer;
    bool render_pass_open;
    // True when the old buffer has to outlive the merge because the copy out of it has been
    // encoded but has not run.
    bool retired;
  } cases[] = {
      {"no open command buffer: copied at once", false, false, false},
      {"open command buffer: copied in it", true, false, true},
      {"open render pass: ended first", true, true, true},
  };
  for (const Case& c : cases) {
    MetalTextureCache& cache = Scaled(2, 2);
    // The number that a buffer retired during this row is expected to carry.
    processor_.SetSubmission(7);
    ASSERT_TRUE(cache.EnsureScaledResolveBufferRange(0, 0x10000)) << c.name;
    ASSERT_EQ(cache.scaled_resolve_buffers().size(), 1u);
    MTL::Buffer* old_buffer = cache.scaled_resolve_buffers()[0].buffer;
    EXPECT_EQ(old_buffer->storageMode(), MTL::StorageModePrivate);
    EXPECT_STREQ(old_buffer->label()->utf8String(), "VantriScaledResolveBuffer");
    Fill(old_buffer, 0, 0x10000, 0xA5);
    // The test's own reference keeps the pointer valid after the cache lets go. From here a count
    // of 2 means the cache still holds the buffer, and 1 means that just the test does.
    old_buffer->retain();

    Ref<MTL::CommandBuffer> open;
    MTL::Texture* target = nullptr;
    if (c.open_command_buffer) {
      open = Ref<MTL::CommandBuffer>(queue_->commandBuffer());
      MTL::RenderCommandEncoder* render_encoder = nullptr;
      if (c.render_pass_open) {
        MTL::TextureDescriptor* descriptor =
            MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 1, 1, false);
        descriptor->setUsage(MTL::TextureUsageRenderTarget);
        target = device_->newTexture(descriptor);
        MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
        pass->colorAttachments()->object(0)->setTexture(target);
        render_encoder = open->renderCommandEncoder(pass);
        ASSERT_NE(render_encoder, nullptr);
      }
      processor_.SetOpen(open.get(), render_encoder);
    }
    // Created after the fill, so that the fill's command buffer is not among the records.
    orvix::metal::CommandRecorder recorder;
    // [0x8000, 0x20000) overlaps the existing [0, 0x10000), so one buffer over the union [0,
    // 0x20000) is expected.
    ASSERT_TRUE(cache.EnsureScaledResolveBufferRange(0x8000, 0x18000)) << c.name;
    EXPECT_EQ(processor_.GetCurrentRenderEncoder(), nullptr) << c.name << ": no blit inside a render pass";
    ASSERT_EQ(cache.scaled_resolve_buffers().size(), 1u) << c.name;
    const MetalTextureCache::ScaledResolveBuffer merged = cache.scaled_resolve_buffers()[0];
    EXPECT_EQ(merged.base, 0u) << c.name;
    EXPECT_EQ(merged.size, 0x20000u) << c.name;
    EXPECT_NE(merged.buffer, old_buffer) << c.name;
    if (c.retired) {
      ASSERT_EQ(cache.retired_scaled_resolve_buffers().size(), 1u) << c.name;
      EXPECT_EQ(cache.retired_scaled_resolve_buffers()[0].submission, 7u);
      EXPECT_EQ(cache.retired_scaled_resolve_bytes(), 0x10000u);
      open->commit();
      open->waitUntilCompleted();
      std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
      ASSERT_EQ(records.size(), 1u) << c.name << ": the copy went into the open command buffer";
      // The blit encoder is one; a render pass that had to be ended first makes two.
      EXPECT_EQ(records[0].Encoders().size(), c.render_pass_open ? 2u : 1u) << c.name << ": after the pass";
      // Records, open buffer and queue are all cleared before the count is read, so that nothing
      // they might hold is included in it.
      records.clear();
      processor_.SetOpen(nullptr, nullptr);
      Drain();
      EXPECT_EQ(old_buffer->retainCount(), 2u) << c.name << ": retired, not released";
    } else {
      EXPECT_TRUE(cache.retired_scaled_resolve_buffers().empty()) << c.name;
      recorder.Take();
      Drain();
      EXPECT_EQ(old_buffer->retainCount(), 1u) << c.name << ": released after the copy";
    }
    // Just the first 0x10000 bytes are compared, since the old buffer had no contents for the
    // rest.
    EXPECT_EQ(Read(merged.buffer, 0, 0x10000), std::vector<uint8_t>(0x10000, 0xA5)) << c.name;
    old_buffer->release();
    if (target) target->release();
  }
}

TEST_F(ScaledResolveTest, RetiredBuffersWaitForTheirSubmissionToComplete) {
  MetalTextureCache& cache = Scaled(2, 2);
  Ref<MTL::CommandBuffer> open(queue_->commandBuffer());
  processor_.SetOpen(open.get(), nullptr);
  processor_.SetSubmission(7);
  ASSERT_TRUE(cache.EnsureScaledResolveBufferRange(0, 0x1000));
  MTL::Buffer* old_buffer = cache.scaled_resolve_buffers()[0].buffer;
  old_buffer->retain();
  // Overlaps the first range from 0x800 to 0x1000, so it merges and retires the first buffer under
  // submission 7.
  ASSERT_TRUE(cache.EnsureScaledResolveBufferRange(0x800, 0x1000));
  ASSERT_EQ(cache.retired_scaled_resolve_buffers().size(), 1u);
  open->commit();
  open->waitUntilCompleted();
  processor_.SetOpen(nullptr, nullptr);
  Drain();

  // The GPU has already finished, yet the buffer stays: release follows the reported submission
  // number, not the state of the command buffer. 6 is too low, and 7 itself is enough.
  cache.CompletedSubmissionUpdated(6);
  EXPECT_EQ(cache.retired_scaled_resolve_buffers().size(), 1u);
  EXPECT_EQ(old_buffer->retainCount(), 2u);
  cache.CompletedSubmissionUpdated(7);
  EXPECT_TRUE(cache.retired_scaled_resolve_buffers().empty());
  EXPECT_EQ(cache.retired_scaled_resolve_bytes(), 0u);
  EXPECT_EQ(old_buffer->retainCount(), 1u);
  old_buffer->release();
}

TEST_F(ScaledResolveTest, TheCurrentRangeNamesABufferUntilAMergeReplacesIt) {
  MetalTextureCache& cache = Scaled(2, 2);
  MTL::Buffer* buffer = nullptr;
  size_t offset = 0, length = 0;
  EXPECT_FALSE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length)) << "none yet";
  ASSERT_TRUE(cache.EnsureScaledResolveMemoryCommitted(0x1000, 0x1000, 4));
  EXPECT_TRUE(cache.IsScaledResolveRangeResident(0x1000, 0x1000, 4));
  EXPECT_FALSE(cache.IsScaledResolveRangeResident(0x1000, 0x2000, 4));
  EXPECT_FALSE(cache.IsScaledResolveRangeResident(0x8000, 0x100, 0)) << "wholly past the buffer's end";
  ASSERT_TRUE(cache.MakeScaledResolveRangeCurrent(0x1400, 0x400, 0));
  ASSERT_TRUE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length));
  EXPECT_EQ(buffer, cache.scaled_resolve_buffers()[0].buffer);
  // The offset counts from the buffer's base, not from zero: guest 0x1400 is scaled 0x5000, and
  // the buffer starts at 0x4000. The length is 0x3FF * 4 + 1 = 0xFFD.
  EXPECT_EQ(offset, 0x5000u - 0x4000);
  EXPECT_EQ(length, 0xFFDu);

  // Inside what exists: nothing is made and the current range stays.
  ASSERT_TRUE(cache.EnsureScaledResolveMemoryCommitted(0x1800, 0x100, 0));
  EXPECT_EQ(cache.scaled_resolve_buffers().size(), 1u);
  EXPECT_TRUE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length));

  // A range the buffers do not cover leaves the current one as it was.
  EXPECT_FALSE(cache.MakeScaledResolveRangeCurrent(0x8000, 0x100, 0));
  EXPECT_TRUE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length));

  // A disjoint range gets a buffer of its own; a range across both merges them.
  ASSERT_TRUE(cache.EnsureScaledResolveMemoryCommitted(0x8000, 0x1000, 4));
  // Guest 0x8000 is scaled 0x20000, well past the first buffer's end at 0x8001, so nothing merges.
  EXPECT_EQ(cache.scaled_resolve_buffers().size(), 2u);
  EXPECT_FALSE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length)) << "any new buffer clears it";
  ASSERT_TRUE(cache.EnsureScaledResolveMemoryCommitted(0x1000, 0x8000, 4));
  ASSERT_EQ(cache.scaled_resolve_buffers().size(), 1u);
  EXPECT_EQ(cache.scaled_resolve_buffers()[0].base, 0x4000u);
  EXPECT_FALSE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length));
  // After a merge the range has to be made current again, because the earlier choice named a
  // buffer that has been replaced.
  ASSERT_TRUE(cache.MakeScaledResolveRangeCurrent(0x8000, 0x1000, 4));
  EXPECT_TRUE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length));

  cache.ClearCache();
  EXPECT_TRUE(cache.scaled_resolve_buffers().empty());
  EXPECT_FALSE(cache.GetCurrentScaledResolveBuffer(buffer, offset, length));
}

TEST_F(ScaledResolveTest, BuffersThatCannotBeMadeFailAndKeepWhatExists) {
  MetalTextureCache& cache = Scaled(2, 2);
  ASSERT_TRUE(cache.EnsureScaledResolveBufferRange(0, 0x1000));
  MTL::Buffer* existing = cache.scaled_resolve_buffers()[0].buffer;

  orvix::metal::DeviceTraits traits;
  traits.max_buffer_length = 0x10000;
  orvix::metal::SetDeviceTraits(device_.get(), traits);
  // The limit applies to the merged size: the union with the existing buffer ends at 0x10801, or
  // 67585 bytes, which is rounded up to a multiple of 16 and logged as 67600.
  EXPECT_FALSE(cache.EnsureScaledResolveBufferRange(0x800, 0x10001));
  EXPECT_TRUE(Logged("Metal scaled resolve: requested 67600 bytes exceeds maxBufferLength"));
  orvix::metal::SetDeviceTraits(device_.get(), orvix::metal::DeviceTraits{});

  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kBuffer; });
  EXPECT_FALSE(cache.EnsureScaledResolveBufferRange(0x800, 0x1000));
  EXPECT_TRUE(Logged("Metal scaled resolve: failed to allocate 6144 bytes"));
  orvix::metal::SetAllocationFilter(nullptr);

  // A copy that the GPU fails to run does not replace the buffer it would have copied.
  orvix::metal::SetCommandBufferFaultFilter([](MTL::CommandBuffer*) { return true; });
  // No command buffer is open, so the copy runs at once and its failure is known before the old
  // buffer would be replaced.
  EXPECT_FALSE(cache.EnsureScaledResolveBufferRange(0x800, 0x1000));
  orvix::metal::SetCommandBufferFaultFilter(nullptr);
  ASSERT_EQ(cache.scaled_resolve_buffers().size(), 1u);
  EXPECT_EQ(cache.scaled_resolve_buffers()[0].buffer, existing);

  processor_.SetDevice(nullptr, nullptr);
  // Disjoint from what exists, so the call cannot succeed without making a buffer.
  EXPECT_FALSE(cache.EnsureScaledResolveBufferRange(0x4000, 0x1000));
  EXPECT_TRUE(Logged("Metal scaled resolve: missing Metal device"));
  processor_.SetDevice(device_.get(), queue_.get());
}

TEST_F(ScaledResolveTest, AMergeCopyThatDoesNotCompleteInTimeReplacesNothing) {
  MetalTextureCache& cache = Scaled(2, 2);
  ASSERT_TRUE(cache.EnsureScaledResolveBufferRange(0, 0x1000));
  MTL::Buffer* existing = cache.scaled_resolve_buffers()[0].buffer;
  Fill(existing, 0, 0x1000, 0x5A);
  {
    // Keeps the queue from advancing, so the merge waits out its full 5000 ms and this test takes
    // at least that long.
    QueueHold hold(device_.get(), queue_.get());
    EXPECT_FALSE(cache.EnsureScaledResolveBufferRange(0x800, 0x1000));
  }
  EXPECT_TRUE(Logged("Metal scaled resolve: command buffer not complete after 5000 ms; not waiting longer"));
  // Lets the abandoned copy finish before the buffer is examined.
  Drain();
  ASSERT_EQ(cache.scaled_resolve_buffers().size(), 1u);
  EXPECT_EQ(cache.scaled_resolve_buffers()[0].buffer, existing);
  EXPECT_EQ(cache.scaled_resolve_buffers()[0].size, 0x1000u);
  // 0xFFF is the last byte of the old buffer, inside the part that the merge overlapped.
  EXPECT_EQ(Read(existing, 0xFFF, 1), std::vector<uint8_t>{0x5A}) << "the old buffer stays whole";
  // Once the GPU goes on, the same merge succeeds.
  EXPECT_TRUE(cache.EnsureScaledResolveBufferRange(0x800, 0x1000));
  EXPECT_EQ(cache.scaled_resolve_buffers()[0].size, 0x1800u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
