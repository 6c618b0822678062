// The EDRAM kernels built from their texts on the stand-in's device, as the render-target cache
// builds them, with buffers and textures to run them on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/texels.h"
#include "orvix/metal/system.h"

namespace orvix::graphics::metal::test {

// Each test gets a fresh fixture, so its device and queue are its own. Kernels go from text
// through Library and Pipeline to Dispatch, which returns only once the work is done, so a test
// can then read its buffers with Words.
class EdramKernelTest : public ::testing::Test {
 protected:
  template <class T>
  using Ref = orvix::metal::Ref<T>;

  void SetUp() override {
    RegisterEdramHostFunctions();
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    // A failed assertion leaves SetUp before the null device is used, and gtest then skips the
    // test body.
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
  }

  // The switch names no device, so it would outlast this fixture's; clearing it after every test,
  // failed ones too, keeps it from reaching the next.
  void TearDown() override { orvix::metal::SetDeviceKernelsOnCpu(false); }

  // Kernels with device modules run on the device, the software one's too, until the test ends;
  // false when there is no Vulkan device.
  bool KernelsOnDevice() {
    // Checked before the switch is set, so a false return changes nothing and the test can skip.
    if (!orvix::metal::GuestDrawCountsOf(device_.get()).vulkan) return false;
    orvix::metal::SetDeviceKernelsOnCpu(true);
    return true;
  }
  // A running count: a test reads it before and after a dispatch and expects a rise of one.
  uint64_t KernelsRun() { return orvix::metal::GuestDrawCountsOf(device_.get()).kernels_run; }

  Ref<MTL::Library> Library(const std::string& source) {
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(
        device_->newLibrary(NS::String::string(source.c_str(), NS::UTF8StringEncoding), nullptr, &error));
    // EXPECT, since ASSERT cannot be used where a value is returned; on failure the caller gets an
    // empty Ref.
    EXPECT_TRUE(library) << (error ? error->localizedDescription()->utf8String() : "");
    return library;
  }

  Ref<MTL::ComputePipelineState> Pipeline(const std::string& source, const char* entry) {
    auto library = Library(source);
    if (!library) return {};
    auto function = Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(entry, NS::UTF8StringEncoding)));
    EXPECT_TRUE(function) << entry;
    if (!function) return {};
    NS::Error* error = nullptr;
    // A failure here is not recorded, so callers test the Ref themselves.
    return Ref<MTL::ComputePipelineState>::Adopt(device_->newComputePipelineState(function.get(), &error));
  }

  // Shared storage lets the CPU read results through contents(). Two words make a buffer of 8
  // bytes.
  Ref<MTL::Buffer> Buffer(const std::vector<uint32_t>& words) {
    return Ref<MTL::Buffer>::Adopt(
        device_->newBuffer(words.data(), words.size() * 4, MTL::ResourceStorageModeShared));
  }
  // Whole words only: a length of 10 bytes gives 2 words.
  static std::vector<uint32_t> Words(MTL::Buffer* buffer) {
    std::vector<uint32_t> words(buffer->length() / 4);
    std::memcpy(words.data(), buffer->contents(), words.size() * 4);
    return words;
  }

  Ref<MTL::Texture> Texture(MTL::PixelFormat format, uint32_t width, uint32_t height, uint32_t samples) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
    descriptor->setTextureType(samples > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
    descriptor->setPixelFormat(format);
    descriptor->setWidth(width);
    descriptor->setHeight(height);
    descriptor->setSampleCount(samples);
    descriptor->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead |
                         MTL::TextureUsagePixelFormatView);
    descriptor->setStorageMode(MTL::StorageModePrivate);
    auto texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    // Balances the alloc above; the texture does not need its descriptor once made.
    descriptor->release();
    return texture;
  }

  // One dispatch of threadgroups with the constants set as bytes.
  template <class Constants>
  void Dispatch(MTL::ComputePipelineState* pipeline, const Constants& constants, uint32_t constants_index,
                const std::vector<std::pair<uint32_t, MTL::Buffer*>>& buffers,
                const std::vector<std::pair<uint32_t, MTL::Texture*>>& textures, MTL::Size groups, MTL::Size group,
                size_t constants_size = sizeof(Constants)) {
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    // A constants_size below the struct's size binds only its leading bytes, as resolves do; it
    // must not exceed the struct.
    encoder->setBytes(&constants, constants_size, constants_index);
    for (const auto& [index, buffer] : buffers) encoder->setBuffer(buffer, 0, index);
    for (const auto& [index, texture] : textures) encoder->setTexture(texture, index);
    // The first size counts groups, not threads: one group of 8 x 8 runs 64 threads.
    encoder->dispatchThreadgroups(groups, group);
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

  Ref<MTL::Device> device_;
  // Declared after the device, so it is released first.
  Ref<MTL::CommandQueue> queue_;
};

}  // namespace orvix::graphics::metal::test
