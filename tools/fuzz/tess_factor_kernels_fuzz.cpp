// The adaptive tessellation-factor kernels read guest memory at a base and for a patch count that
// guest registers and draws decide: run each factor kernel as the device runs it, with arbitrary
// constants and grid over a small shared-memory buffer and records buffer; every read and write
// must stay inside them.
// Input: the kernel number, the grid's width (bounded), 20 bytes of constants, then the shared
// memory's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/tess_factor_kernels.h"

namespace {

using namespace orvix::graphics::metal;

constexpr size_t kConstantsBytes = sizeof(AdaptiveTessParams);
constexpr size_t kHeaderBytes = 2 + kConstantsBytes;
constexpr size_t kRecordsBytes = 1024;

struct Device {
  Device() : device(MTL::CreateSystemDefaultDevice()), queue(device->newCommandQueue()) {
    RegisterTessFactorHostFunctions();
    NS::Error* error = nullptr;
    MTL::Library* library = device->newLibrary(
        NS::String::string(GetTessFactorKernelSource().c_str(), NS::UTF8StringEncoding), nullptr, &error);
    for (uint32_t i = 0; i < kTessFactorKernelCount; ++i) {
      MTL::Function* function = library->newFunction(
          NS::String::string(GetTessFactorKernelName(TessFactorKernel(i)), NS::UTF8StringEncoding));
      pipelines[i] = device->newComputePipelineState(function, &error);
      function->release();
    }
    library->release();
    records = device->newBuffer(kRecordsBytes, MTL::ResourceStorageModeShared);
  }
  MTL::Device* device;
  MTL::CommandQueue* queue;
  MTL::ComputePipelineState* pipelines[kTessFactorKernelCount];
  MTL::Buffer* records;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  static Device* shared = new Device();
  const uint32_t kernel = data[0] % kTessFactorKernelCount;
  // Bounded so that each run stays short; past the records buffer's patches on purpose.
  const NS::UInteger grid = data[1] + 1;
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::Buffer* memory = shared->device->newBuffer(size - kHeaderBytes + 1, MTL::ResourceStorageModeShared);
  if (memory) {
    std::memcpy(memory->contents(), data + kHeaderBytes, size - kHeaderBytes);
    MTL::CommandBuffer* command_buffer = shared->queue->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    encoder->setComputePipelineState(shared->pipelines[kernel]);
    if (kernel >= uint32_t(TessFactorKernel::kAdaptiveTriangle)) {
      encoder->setBuffer(memory, 0, kTessFactorSharedMemoryBuffer);
      encoder->setBuffer(shared->records, 0, kTessFactorAdaptiveRecordsBuffer);
      encoder->setBytes(data + 2, kConstantsBytes, kTessFactorAdaptiveParamsBuffer);
    } else {
      encoder->setBuffer(shared->records, 0, kTessFactorUniformRecordsBuffer);
      encoder->setBytes(data + 2, sizeof(TessFactorParams), kTessFactorUniformParamsBuffer);
    }
    encoder->dispatchThreads(MTL::Size{grid, 1, 1}, MTL::Size{1, 1, 1});
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    memory->release();
  }
  pool->release();
  return 0;
}
