// A Metal texture cache on the stand-in's device, with a host side of textures in the pixel format
// the cache chooses, and the register file and shared memory it reads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/log.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/texture_fetch_builder.h"

namespace orvix::graphics::metal::test {

template <class T>
using Ref = orvix::metal::Ref<T>;

// The words of a GPU buffer, copied through a shared buffer by a blit that has completed.
inline std::vector<uint32_t> ReadBufferWords(MTL::Device* device, MTL::CommandQueue* queue, MTL::Buffer* buffer) {
  auto copy = Ref<MTL::Buffer>::Adopt(device->newBuffer(buffer->length(), MTL::ResourceStorageModeShared));
  MTL::CommandBuffer* command_buffer = queue->commandBuffer();
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  blit->copyFromBuffer(buffer, 0, copy.get(), 0, buffer->length());
  blit->endEncoding();
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  const auto* words = static_cast<const uint32_t*>(copy->contents());
  return std::vector<uint32_t>(words, words + buffer->length() / 4);
}

// A Metal graphics system over the test's guest memory, without a provider until a test makes one.
class TestMetalGraphicsSystem : public MetalGraphicsSystem {
 public:
  explicit TestMetalGraphicsSystem(memory::Memory* memory) { set_memory_for_testing(memory); }
  using MetalGraphicsSystem::CreateProvider;
};

// The graphics system a processor is built over, made before the processor.
struct TestGraphicsSystemHolder {
  memory::Memory unused_memory;  // never initialised: the caches' tests give their own
  TestMetalGraphicsSystem graphics{&unused_memory};
};

// The Metal command processor with what the caches read set by the test: the objects it is given
// stay the test's.
class TestCommandProcessor : private TestGraphicsSystemHolder, public MetalCommandProcessor {
 public:
  TestCommandProcessor() : MetalCommandProcessor(&graphics, nullptr) {}
  ~TestCommandProcessor() override {
    FinishOwnSubmission();
    SetOpen(nullptr, nullptr);
    (void)shared_memory_.release();
    (void)texture_cache_.release();
  }
  void SetDevice(MTL::Device* device, MTL::CommandQueue* queue) {
    device_ = device;
    command_queue_ = queue;
  }
  // Commits and waits for a command buffer that the processor opened itself, and lets go of its
  // autorelease pool, so that neither outlives the test's own pool.
  void FinishOwnSubmission() {
    if (command_buffer_ && command_buffer_ != lent_command_buffer_) SubmitAndWaitForIdle();
    DrainCommandBufferAutoreleasePool();
  }
  // The processor holds a reference to its open command buffer and render encoder, as it releases them.
  void SetOpen(MTL::CommandBuffer* command_buffer, MTL::RenderCommandEncoder* render_encoder) {
    lent_command_buffer_ = command_buffer;
    if (command_buffer) command_buffer->retain();
    if (render_encoder) render_encoder->retain();
    if (command_buffer_) command_buffer_->release();
    if (render_encoder_) render_encoder_->release();
    command_buffer_ = command_buffer;
    render_encoder_ = render_encoder;
  }
  void SetSubmission(uint64_t submission) { current_submission_ = submission; }
  void SetSharedMemoryBuffer(MTL::Buffer* buffer) { shared_memory_buffer_ = buffer; }
  // Lent to the owning members, and taken back before the processor would free them.
  void SetSharedMemory(SharedMemory* shared_memory) {
    (void)shared_memory_.release();
    shared_memory_.reset(shared_memory);
  }
  void SetTextureCache(MetalTextureCache* texture_cache) {
    (void)texture_cache_.release();
    texture_cache_.reset(texture_cache);
  }

 private:
  MTL::CommandBuffer* lent_command_buffer_ = nullptr;
};

// Nothing is uploaded: these tests read no guest data.
class NoUploadSharedMemory : public SharedMemory {
 public:
  using SharedMemory::SharedMemory;

 protected:
  bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>&) override { return false; }
};

// Texture objects are 2D arrays of the chosen pixel format; their data is not loaded here.
class CacheUnderTest : public MetalTextureCache {
 public:
  using MetalTextureCache::MetalTextureCache;

  MTL::Device* device = nullptr;

 protected:
  std::unique_ptr<Texture> CreateTexture(TextureKey key) override {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
    descriptor->setTextureType(MTL::TextureType2DArray);
    descriptor->setPixelFormat(GetPixelFormatForKey(key));
    descriptor->setWidth(key.GetWidth());
    descriptor->setHeight(key.GetHeight());
    descriptor->setArrayLength(key.GetDepthOrArraySize());
    descriptor->setMipmapLevelCount(key.mip_max_level + 1);
    descriptor->setStorageMode(MTL::StorageModeShared);
    MTL::Texture* texture = device->newTexture(descriptor);
    descriptor->release();
    if (!texture) return nullptr;
    return std::make_unique<MetalTexture>(*this, key, texture);
  }
  bool LoadTextureDataFromResidentMemoryImpl(Texture&, bool, bool) override { return true; }
};

class MetalTextureCacheTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    processor_.SetDevice(device_.get(), queue_.get());
    registers_ = std::make_unique<RegisterFile>();
    shared_ = std::make_unique<NoUploadSharedMemory>(memory());
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      logger->set_level(spdlog::level::debug);
    }
  }
  void TearDown() override {
    processor_.FinishOwnSubmission();
    cache_.reset();
    orvix::metal::SetAllocationFilter(nullptr);
    orvix::metal::SetDeviceTraits(device_.get(), orvix::metal::DeviceTraits{});
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
    pool_->release();
  }

  // A cache set up on the device as its traits are now.
  MetalTextureCache& Initialized(const orvix::metal::DeviceTraits& traits = orvix::metal::DeviceTraits{}) {
    orvix::metal::SetDeviceTraits(device_.get(), traits);
    cache_ = std::make_unique<CacheUnderTest>(&processor_, *registers_, *shared_, 1, 1);
    cache_->device = device_.get();
    EXPECT_TRUE(cache_->Initialize());
    return *cache_;
  }

  bool Logged(std::string_view text) const {
    for (const std::string& line : log_.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  TestCommandProcessor processor_;
  std::unique_ptr<RegisterFile> registers_;
  std::unique_ptr<NoUploadSharedMemory> shared_;
  std::unique_ptr<CacheUnderTest> cache_;
  orvix::test::LogCapture log_;
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
};

}  // namespace orvix::graphics::metal::test
