// The cache as draws and swaps drive it: bound textures loaded from guest memory in one upload
// batch, and the front buffer handed to the swap with its guest data.
#include <cstdlib>
#include <cstring>

#include "orvix/graphics/metal/metal_upload_buffer_pool.h"
#include "orvix/metal/command_record.h"
#include "tests/orvix/graphics/metal/texture_objects_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::FetchOpDimension;

// Guest address at which the tests store texels; base() plus this is where the host reaches them.
constexpr uint32_t kPhysicalView = 0xA0000000;
// 8 MiB, enough for the pages used below: the highest, 0x200, starts at 2 MiB and its 64 x 64
// texture takes 16 KiB.
constexpr uint32_t kGuestBytes = 0x00800000;

// Runs a real MetalTextureCache over guest memory that the GPU can read. Tests store texels whose
// value names their position, let the cache load them, and read single texels back; a
// CommandRecorder shows how many command buffers and encoders that took.
class TextureRequestTest : public TextureObjectsTest {
 protected:
  // The order matters: memory has to be committed before the buffer is laid over it, and the
  // processor has to have the buffer before the cache is made.
  void SetUp() override {
    TextureObjectsTest::SetUp();
    CommitOrFail(kPhysicalView, kGuestBytes);
    // This form of newBuffer wraps the existing memory instead of copying it, so texels stored
    // later are seen by the GPU without an upload.
    shared_buffer_ = Ref<MTL::Buffer>::Adopt(device_->newBuffer(base() + kPhysicalView, SharedMemory::kBufferSize,
                                                                 MTL::ResourceStorageModeShared, nullptr));
    ASSERT_TRUE(shared_buffer_);
    processor_.SetSharedMemoryBuffer(shared_buffer_.get());
    cache_under_test_ = std::make_unique<MetalTextureCache>(&processor_, *registers_, *uploading_, 1, 1);
    ASSERT_TRUE(cache_under_test_->Initialize());
  }
  // Undoes SetUp backwards: the cache goes first, then the processor lets go of the buffer before
  // it is released. Clearing the variable here keeps it from later tests even if the swap test
  // stops at an assertion.
  void TearDown() override {
    unsetenv("QDXN_METAL_FORCE_SCANOUT_RELOAD");
    cache_under_test_.reset();
    processor_.SetSharedMemoryBuffer(nullptr);
    shared_buffer_ = Ref<MTL::Buffer>();
    TextureObjectsTest::TearDown();
  }

  // Linear 8_8_8_8 texels of a 64 x 64 texture at the page: texel (x, y) is the word it names.
  void StoreTexels(uint32_t base_page, uint32_t tag) {
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        const uint32_t word = tag << 24 | y << 8 | x;
        // A row takes 64 * 4 = 256 bytes. With tag 0xA1, texel (5, 9) holds 0xA1000905: tag, then
        // y, then x.
        std::memcpy(base() + kPhysicalView + (base_page << 12) + y * 256 + x * 4, &word, 4);
      }
    }
  }

  // Texel (x, y) of level 0, slice 0 of a private texture, read back through a blit.
  uint32_t ReadTexel(MTL::Texture* texture, uint32_t x, uint32_t y) {
    // Private textures can't be read by the CPU, so the texel is copied into a shared buffer. A
    // single row of 256 bytes is reserved although only its first four are used.
    Ref<MTL::Buffer> readback = Ref<MTL::Buffer>::Adopt(device_->newBuffer(256, MTL::ResourceStorageModeShared));
    Ref<MTL::CommandBuffer> command_buffer(queue_->commandBuffer());
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    blit->copyFromTexture(texture, 0, 0, MTL::Origin::Make(x, y, 0), MTL::Size::Make(1, 1, 1), readback.get(), 0,
                          256, 256);
    blit->endEncoding();
    command_buffer->commit();
    // The buffer's contents are valid only once the GPU has finished the copy.
    command_buffer->waitUntilCompleted();
    uint32_t word;
    std::memcpy(&word, readback->contents(), 4);
    return word;
  }

  static size_t ComputeEncoders(const std::vector<orvix::metal::CommandBufferRecord>& records) {
    size_t count = 0;
    for (const orvix::metal::CommandBufferRecord& record : records) {
      for (const orvix::metal::EncoderRecord* encoder : record.Encoders()) {
        // The comparison adds 1 for a compute encoder and 0 for another. The tests count loads
        // this way: one compute encoder each.
        count += encoder->kind == orvix::metal::EncoderKind::kCompute;
      }
    }
    return count;
  }

  Ref<MTL::Buffer> shared_buffer_;
  std::unique_ptr<MetalTextureCache> cache_under_test_;
};

// Loading two textures should cost one submission, not two. The recorder shows the batch, and the
// texels show that each texture got its own data.
TEST_F(TextureRequestTest, TheTexturesOfOneRequestLoadInOneBatchCommittedOnce) {
  MetalTextureCache& cache = *cache_under_test_;
  StoreTexels(0x100, 0xA1);
  StoreTexels(0x200, 0xB2);
  TextureFetchBuilder{.base_page = 0x100}.WriteTo(*registers_, 0);
  TextureFetchBuilder{.base_page = 0x200}.WriteTo(*registers_, 1);
  orvix::metal::CommandRecorder recorder;
  // Bits 0 and 1 of the mask ask for fetch constants 0 and 1.
  cache.RequestTextures(0b11);
  // The batch is opened and closed inside RequestTextures, so nothing of it may be left
  // afterwards.
  EXPECT_EQ(cache.upload_batch_command_buffer(), nullptr);
  EXPECT_EQ(cache.upload_batch_depth(), 0u);

  MTL::Texture* first = cache.GetTextureForBinding(0, FetchOpDimension::k2D, false);
  MTL::Texture* second = cache.GetTextureForBinding(1, FetchOpDimension::k2D, false);
  ASSERT_NE(first, cache.null_texture_2d());
  ASSERT_NE(second, cache.null_texture_2d());
  EXPECT_EQ(ReadTexel(first, 5, 9), 0xA1000905u);
  EXPECT_EQ(ReadTexel(second, 63, 63), 0xB2003F3Fu);

  std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
  size_t batches = 0;
  for (const orvix::metal::CommandBufferRecord& record : records) {
    // The blits of ReadTexel are recorded too, so other command buffers are passed over by label.
    if (record.label != "VantriTextureUploadBatch") continue;
    ++batches;
    EXPECT_EQ(ComputeEncoders({record}), 2u) << "both loads share the batch";
  }
  EXPECT_EQ(batches, 1u);

  // Nothing outdated: the next request encodes nothing, so no batch is submitted.
  cache.MarkTextureBindingsOutOfSync(0b11);
  cache.RequestTextures(0b11);
  // An empty command buffer as a fence: once it has completed, so has whatever was committed to
  // this queue before it, and a batch would not be missed.
  Ref<MTL::CommandBuffer> marker(queue_->commandBuffer());
  marker->commit();
  marker->waitUntilCompleted();
  for (const orvix::metal::CommandBufferRecord& record : recorder.Take()) {
    EXPECT_NE(record.label, "VantriTextureUploadBatch");
  }
}

// Aborting drops the command buffer but not the nesting level, so the matching End call is still
// owed. The flag decides whether loads encoded so far are submitted or thrown away.
TEST_F(TextureRequestTest, AnAbortedBatchCommitsItsWorkOnlyWhenAskedAndStaysOpen) {
  MetalTextureCache& cache = *cache_under_test_;
  StoreTexels(0x100, 0xE5);
  struct Case {
    bool commit;
  } cases[] = {{true}, {false}};
  // Raised after each case, so the second case gets a texture of its own that has not been loaded
  // yet.
  uint32_t base_page = 0x100;
  for (const Case& c : cases) {
    orvix::metal::CommandRecorder recorder;
    cache.BeginUploadCommandBufferBatch();
    ASSERT_NE(cache.upload_batch_command_buffer(), nullptr);
    MetalTextureCache::MetalTexture* texture = static_cast<MetalTextureCache::MetalTexture*>(
        cache.FindOrCreateTexture(KeyOf(TextureFetchBuilder{.base_page = base_page})));
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(cache.LoadTextureData(*texture));
    cache.AbortUploadCommandBufferBatch(c.commit);
    EXPECT_EQ(cache.upload_batch_command_buffer(), nullptr) << c.commit;
    EXPECT_EQ(cache.upload_batch_depth(), 1u) << c.commit << ": the batch stays open";
    cache.EndUploadCommandBufferBatch();
    Ref<MTL::CommandBuffer> marker(queue_->commandBuffer());
    marker->commit();
    marker->waitUntilCompleted();
    size_t committed = 0;
    for (const orvix::metal::CommandBufferRecord& record : recorder.Take()) {
      committed += record.label == "VantriTextureUploadBatch";
    }
    EXPECT_EQ(committed, c.commit ? 1u : 0u) << c.commit;
    // Without the commit the load never ran, so the texture's contents mean nothing and are not
    // read.
    if (c.commit) {
      EXPECT_EQ(ReadTexel(texture->texture(), 2, 1), 0xE5000102u);
    }
    std::shared_ptr<MetalTextureCache::UploadBufferPool> pool = cache.upload_buffer_pool();
    // Equal counts mean that no entry is still out. A batch that is not submitted never completes,
    // so its buffers have to be handed back by another way than completion.
    EXPECT_EQ(pool->free_entry_count(), pool->entry_count())
        << c.commit << ": the load's buffers came back, also from the batch that was not submitted";
    ++base_page;
  }
}

// When the processor is already recording, the cache has to use that command buffer; a separate
// batch would be a second submission.
TEST_F(TextureRequestTest, WithACommandBufferOpenTheLoadsGoIntoIt) {
  MetalTextureCache& cache = *cache_under_test_;
  StoreTexels(0x100, 0xC3);
  TextureFetchBuilder{.base_page = 0x100}.WriteTo(*registers_, 0);
  Ref<MTL::CommandBuffer> open(queue_->commandBuffer());
  processor_.SetOpen(open.get(), nullptr);
  orvix::metal::CommandRecorder recorder;
  cache.RequestTextures(0b1);
  // Withdrawn before the commit, since a committed command buffer takes no more encoders.
  processor_.SetOpen(nullptr, nullptr);
  open->commit();
  open->waitUntilCompleted();
  std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
  // The records are taken before ReadTexel, whose own command buffer would make it two.
  ASSERT_EQ(records.size(), 1u) << "no batch of its own";
  EXPECT_EQ(ComputeEncoders(records), 1u);
  EXPECT_EQ(ReadTexel(cache.GetTextureForBinding(0, FetchOpDimension::k2D, false), 1, 2), 0xC3000201u);
}

TEST_F(TextureRequestTest, ATextureObjectWithoutAHostTextureDoesNotLoad) {
  MetalTextureCache& cache = *cache_under_test_;
  // A null host texture stands for a creation that failed; the load has to return false instead of
  // encoding with it.
  MetalTextureCache::MetalTexture empty(cache, KeyOf(TextureFetchBuilder{}), nullptr, false);
  EXPECT_FALSE(cache.LoadTextureData(empty));
  EXPECT_TRUE(Logged("LoadTextureDataFromResidentMemoryImpl: Invalid Metal texture"));
}

// The variable is changed while one cache lives on, so it has to take effect between swaps. The
// value is a switch and not a number: "10" asks for one reload per swap, as "1" does.
TEST_F(TextureRequestTest, TheSwapPresentsTheFrontBuffersGuestDataAndCanReloadItEverySwap) {
  MetalTextureCache& cache = *cache_under_test_;
  StoreTexels(0x100, 0xD4);
  TextureFetchBuilder{.base_page = 0x100}.WriteTo(*registers_, 0);
  struct Case {
    const char* value;
    size_t extra_loads;  // per swap after the first
  } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"10", 1}};
  for (const Case& c : cases) {
    if (c.value) {
      setenv("QDXN_METAL_FORCE_SCANOUT_RELOAD", c.value, 1);
    } else {
      unsetenv("QDXN_METAL_FORCE_SCANOUT_RELOAD");
    }
    orvix::metal::CommandRecorder recorder;
    uint32_t width = 0, height = 0;
    xenos::TextureFormat format{};
    MTL::Texture* view = nullptr;
    // Repeated swaps are what tell a reload each time from a load that happens once.
    for (int swap = 0; swap < 3; ++swap) view = cache.RequestSwapTexture(width, height, format);
    ASSERT_NE(view, nullptr) << c.value;
    EXPECT_EQ(ReadTexel(view, 7, 3), 0xD4000307u) << c.value;
    // ReadTexel has run by now, but its blit encoder doesn't count as a compute encoder.
    const size_t loads = ComputeEncoders(recorder.Take());
    // The first case loads the texture; afterwards it is up to date.
    EXPECT_EQ(loads, (c.value ? 0u : 1u) + 3 * c.extra_loads) << (c.value ? c.value : "unset");
  }
  // Two rows switch the reload on, over six swaps, yet the notice appears once.
  EXPECT_EQ(Count("Metal scanout base reload test enabled; normal zero-copy memory retained"), 1u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
