/*
 * Checks how buffers for texture uploads are lent and taken back, and how uploads are gathered
 * into one command buffer. Acquire() lends a buffer, and ReleaseAfter() returns it at once if
 * given no command buffer, or else when that command buffer completes. Up to a byte limit returned
 * buffers are kept for reuse; beyond it they are released. Most pool tests use a pool of their
 * own, while the shutdown test takes the cache's. The batch tests follow a depth count whose
 * outermost begin and end open and close the shared command buffer.
 */
#include <vector>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_upload_buffer_pool.h"
#include "orvix/metal/command_record.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using UploadBufferPool = MetalTextureCache::UploadBufferPool;

class UploadBufferPoolTest : public MetalTextureCacheTest {
 protected:
  void SetUp() override {
    MetalTextureCacheTest::SetUp();
    // Held by shared_ptr because a release still waiting for a command buffer keeps the pool alive
    // too.
    pool_ = UploadBufferPool::Create(device_.get());
  }
  void TearDown() override {
    pool_->Empty();
    pool_.reset();
    MetalTextureCacheTest::TearDown();
  }

  // A committed command buffer that has completed, with its handlers run.
  static void Complete(MTL::CommandBuffer* command_buffer) {
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

  std::shared_ptr<UploadBufferPool> pool_;
};

TEST_F(UploadBufferPoolTest, SizesRoundUpTo256AndTheSmallestFreeBufferThatFitsIsReused) {
  MTL::Buffer* empty = pool_->Acquire(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->length(), 256u);
  EXPECT_EQ(empty->storageMode(), MTL::StorageModeShared);
  MTL::Buffer* kilobyte = pool_->Acquire(1000);
  ASSERT_NE(kilobyte, nullptr);
  EXPECT_EQ(kilobyte->length(), 1024u);
  pool_->ReleaseAfter(nullptr, kilobyte);
  // Rounding 700 up gives 768, yet the free 1024-byte buffer is taken before a new one is made. It
  // is lent out again from here on.
  EXPECT_EQ(pool_->Acquire(700), kilobyte) << "a free 1024-byte buffer serves 700 bytes";
  MTL::Buffer* larger = pool_->Acquire(2000);
  ASSERT_NE(larger, nullptr);
  EXPECT_NE(larger, kilobyte);
  EXPECT_EQ(larger->length(), 2048u);
  // All three buffers are lent out at this point, so the total counts buffers in use as well as
  // free ones.
  EXPECT_EQ(pool_->pooled_bytes(), 256u + 1024 + 2048);
  EXPECT_EQ(pool_->entry_count(), 3u);
  for (MTL::Buffer* buffer : {empty, kilobyte, larger}) pool_->ReleaseAfter(nullptr, buffer);
  EXPECT_EQ(pool_->free_entry_count(), 3u);
  pool_->ReleaseAfter(nullptr, nullptr);  // ignored
}

// A request for 600 bytes rounds up to 768. Both 1024-byte buffers beat the 4096-byte one, and
// between those two the earlier entry wins. The large one is taken only when nothing smaller is
// free.
TEST_F(UploadBufferPoolTest, BestFitTakesTheFirstOfTheSmallestFreeEntries) {
  MTL::Buffer* first = pool_->Acquire(1024);
  MTL::Buffer* big = pool_->Acquire(4096);
  MTL::Buffer* second = pool_->Acquire(1024);
  for (MTL::Buffer* buffer : {first, big, second}) pool_->ReleaseAfter(nullptr, buffer);
  std::vector<MTL::Buffer*> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(pool_->Acquire(600));
  EXPECT_EQ(taken[0], first);
  EXPECT_EQ(taken[1], second);
  EXPECT_EQ(taken[2], big);
  EXPECT_NE(taken[3], nullptr) << "none free: a new one";
  EXPECT_EQ(pool_->entry_count(), 4u);
  for (MTL::Buffer* buffer : taken) pool_->ReleaseAfter(nullptr, buffer);
}

TEST_F(UploadBufferPoolTest, ABufferWaitingForACommandBufferComesBackOnlyWhenItCompletes) {
  Ref<MTL::CommandBuffer> command_buffer(queue_->commandBuffer());
  std::vector<MTL::Buffer*> waiting;
  for (int i = 0; i < 10; ++i) waiting.push_back(pool_->Acquire(4096));
  // Ten releases wait on one command buffer, so its completion has to return the whole group and
  // not just one buffer.
  for (MTL::Buffer* buffer : waiting) pool_->ReleaseAfter(command_buffer.get(), buffer);
  EXPECT_EQ(pool_->free_entry_count(), 0u);
  MTL::Buffer* meanwhile = pool_->Acquire(4096);
  for (MTL::Buffer* buffer : waiting) EXPECT_NE(meanwhile, buffer) << "still read by the command buffer";
  pool_->ReleaseAfter(nullptr, meanwhile);

  Complete(command_buffer.get());
  // The ten that waited plus the one called meanwhile, which was given back at once.
  EXPECT_EQ(pool_->free_entry_count(), 11u) << "all ten came back with the one completion";
  // Giving back the same command buffer's releases again finds nothing.
  UploadBufferPool::HandleCommandBufferCompleted(command_buffer.get());
  EXPECT_EQ(pool_->free_entry_count(), 11u);
}

TEST_F(UploadBufferPoolTest, PastThePooledLimitBuffersAreReleasedWhenGivenBack) {
  constexpr size_t kLimit = UploadBufferPool::kDefaultMaxPooledBytes;
  MTL::Buffer* whole = pool_->Acquire(kLimit);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(pool_->pooled_bytes(), kLimit) << "the limit itself is still pooled";
  MTL::Buffer* extra = pool_->Acquire(256);
  ASSERT_NE(extra, nullptr);
  // The pool already holds its limit, so these 256 bytes are allocated outside it: the caller gets
  // a usable buffer, but no entry is made for it.
  EXPECT_EQ(pool_->unpooled_allocations(), 1u);
  EXPECT_EQ(pool_->entry_count(), 1u);
  // An own reference keeps the object alive so that its count can be read afterwards. It falls
  // from 2 to 1 when the pool lets go.
  extra->retain();
  pool_->ReleaseAfter(nullptr, extra);
  EXPECT_EQ(extra->retainCount(), 1u) << "released, not pooled";
  extra->release();
  pool_->ReleaseAfter(nullptr, whole);
}

TEST_F(UploadBufferPoolTest, AtShutdownABufferStillReadIsReleasedOnceItsCommandBufferCompletes) {
  MetalTextureCache& cache = Initialized();
  std::shared_ptr<UploadBufferPool> pool = cache.upload_buffer_pool();
  ASSERT_TRUE(pool);
  MTL::Buffer* free_buffer = pool->Acquire(512);
  MTL::Buffer* read = pool->Acquire(512);
  pool->ReleaseAfter(nullptr, free_buffer);
  Ref<MTL::CommandBuffer> command_buffer(queue_->commandBuffer());
  pool->ReleaseAfter(command_buffer.get(), read);
  // With these references each buffer stands at 2, one for the pool and one for the test, so a
  // count of 1 below means that the pool has released it.
  free_buffer->retain();
  read->retain();
  std::weak_ptr<UploadBufferPool> weak = pool;
  // Drops the test's own reference. Only the cache and the pending release can then keep the pool
  // alive, which is what the weak pointer observes.
  pool.reset();

  cache.Shutdown();
  EXPECT_FALSE(cache.upload_buffer_pool());
  EXPECT_EQ(free_buffer->retainCount(), 1u) << "a free buffer goes at shutdown";
  EXPECT_EQ(read->retainCount(), 2u) << "a buffer still read stays";
  EXPECT_FALSE(weak.expired()) << "its pending release keeps the pool";
  Complete(command_buffer.get());
  EXPECT_EQ(read->retainCount(), 1u) << "released once, by the completion";
  EXPECT_TRUE(weak.expired());
  free_buffer->release();
  read->release();
}

// --- Upload batches

TEST_F(MetalTextureCacheTest, NestedUploadBatchesShareOneCommandBufferThatIsNotSubmittedEmpty) {
  MetalTextureCache& cache = Initialized();
  orvix::metal::CommandRecorder recorder;
  cache.BeginUploadCommandBufferBatch();
  MTL::CommandBuffer* batch = cache.upload_batch_command_buffer();
  ASSERT_NE(batch, nullptr);
  EXPECT_STREQ(batch->label()->utf8String(), "VantriTextureUploadBatch");
  // Raises the depth to 2 without opening anything. The first end below brings it back to 1 and
  // must leave the command buffer open for the outer batch.
  cache.BeginUploadCommandBufferBatch();
  EXPECT_EQ(cache.upload_batch_command_buffer(), batch) << "a nested batch shares it";
  cache.EndUploadCommandBufferBatch();
  EXPECT_EQ(cache.upload_batch_depth(), 1u);
  EXPECT_EQ(cache.upload_batch_command_buffer(), batch) << "still open";
  cache.EndUploadCommandBufferBatch();
  EXPECT_EQ(cache.upload_batch_depth(), 0u);
  EXPECT_EQ(cache.upload_batch_command_buffer(), nullptr);
  // The depth is already 0. Counting down from there would wrap an unsigned value and leave a
  // batch open for good.
  cache.EndUploadCommandBufferBatch();
  EXPECT_EQ(cache.upload_batch_depth(), 0u) << "an extra end does nothing";
  // Anything committed would have completed by the end of this one.
  Ref<MTL::CommandBuffer> after(queue_->commandBuffer());
  after->commit();
  after->waitUntilCompleted();
  for (const orvix::metal::CommandBufferRecord& record : recorder.Take()) {
    EXPECT_NE(record.label, "VantriTextureUploadBatch") << "a batch without work is not committed";
  }
}

TEST_F(MetalTextureCacheTest, AnUploadBatchOpensNoCommandBufferOfItsOwnWhenItCannotUseOne) {
  MetalTextureCache& cache = Initialized();
  Ref<MTL::CommandBuffer> open(queue_->commandBuffer());
  processor_.SetOpen(open.get(), nullptr);
  cache.BeginUploadCommandBufferBatch();
  EXPECT_EQ(cache.upload_batch_command_buffer(), nullptr) << "the processor's open buffer takes the loads";
  cache.EndUploadCommandBufferBatch();
  processor_.SetOpen(nullptr, nullptr);

  ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(false));
  cache.BeginUploadCommandBufferBatch();
  EXPECT_EQ(cache.upload_batch_command_buffer(), nullptr) << "CPU uploads use no batch";
  cache.EndUploadCommandBufferBatch();
  // Switched back so that the next part can fail for one reason only, the refused command buffer.
  ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(true));

  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kCommandBuffer; });
  cache.BeginUploadCommandBufferBatch();
  EXPECT_EQ(cache.upload_batch_command_buffer(), nullptr);
  // The depth counts even without a command buffer, so each begin still needs its end.
  EXPECT_EQ(cache.upload_batch_depth(), 1u) << "the batch is open without a command buffer";
  cache.EndUploadCommandBufferBatch();
  // Without the filter, command buffers can be created again.
  orvix::metal::SetAllocationFilter(nullptr);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
