// A device and a queue of the graphics stand-in for each test, inside an autorelease pool.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"

namespace orvix::metal::test {

// The pool is made by a member initialiser, so it exists before SetUp runs and takes in what SetUp
// and the test body autorelease. TearDown drains it, while device_ and queue_ go later, when the
// fixture itself is destroyed.
class MetalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts the defaults back before the device is made, so that traits an earlier test in the
    // process set do not decide this device's answers.
    SetDefaultDeviceTraits(DeviceTraits{});
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    ASSERT_TRUE(queue_);
  }
  void TearDown() override {
    // The filter outlives a test that stopped early at an ASSERT, so it is cleared here rather
    // than left to refuse the next test's allocations.
    SetAllocationFilter(nullptr);
    pool_->release();
  }

  MTL::Device* device() const { return device_.get(); }
  MTL::CommandQueue* queue() const { return queue_.get(); }

  Ref<MTL::Buffer> NewBuffer(size_t length, MTL::ResourceOptions options = MTL::ResourceStorageModeShared) {
    return Ref<MTL::Buffer>::Adopt(device_->newBuffer(length, options));
  }
  template <class T>
  Ref<MTL::Buffer> NewBufferWith(const std::vector<T>& values) {
    return Ref<MTL::Buffer>::Adopt(
        device_->newBuffer(values.data(), values.size() * sizeof(T), MTL::ResourceStorageModeShared));
  }
  Ref<MTL::Texture> NewTexture(MTL::PixelFormat format, NS::UInteger width, NS::UInteger height,
                               MTL::StorageMode storage = MTL::StorageModeShared,
                               MTL::TextureUsage usage = MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite |
                                                         MTL::TextureUsageRenderTarget) {
    // The descriptor is autoreleased and so needs no release here. The last argument, false, asks
    // for a single mip level.
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    d->setStorageMode(storage);
    d->setUsage(usage);
    return Ref<MTL::Texture>::Adopt(device_->newTexture(d));
  }
  template <class T>
  static std::vector<T> Contents(MTL::Buffer* buffer) {
    // The division drops a partial last element: 10 bytes read as uint32_t give 2 values. The
    // buffer must have CPU contents; a private one returns null from contents().
    std::vector<T> values(buffer->length() / sizeof(T));
    std::memcpy(values.data(), buffer->contents(), values.size() * sizeof(T));
    return values;
  }
  static void CommitAndWait(MTL::CommandBuffer* command_buffer) {
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

 private:
  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
};

}  // namespace orvix::metal::test
