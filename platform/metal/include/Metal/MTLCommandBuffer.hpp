// Command queues, command buffers, their encoders, events and drawables.
//
// Encoders record their calls; a committed command buffer runs on its queue's thread: its steps in
// the order they were encoded (blits and render-pass clears execute, host implementations of
// kernels and draws run, events are waited for and signalled at their place), then its drawables
// are presented, its status becomes completed, its completed handlers run in the order they were
// added, and only then does it let go of everything it referenced. Buffers of one queue complete in
// commit order.
#pragma once

#include <cstdint>
#include <functional>

#include "Metal/MTLObject.hpp"
#include "Metal/MTLTypes.hpp"

namespace orvix::metal::detail {
struct EncoderState;
}

namespace MTL {

class Buffer;
class CommandBuffer;
class CommandQueue;
class ComputePipelineState;
class DepthStencilState;
class Heap;
class RenderPassDescriptor;
class RenderPipelineState;
class Resource;
class SamplerState;
class Texture;

class Event : public NS::Referencing<Event, LabelledObject> {
 public:
  Device* device() const;

 protected:
  Event() = default;
};

// An event with a 64-bit value that the CPU and command buffers both read and signal.
class SharedEvent : public NS::Referencing<SharedEvent, Event> {
 public:
  uint64_t signaledValue() const;
  void setSignaledValue(uint64_t value);
  // True once the value is at least `value`; false when `milliseconds` pass first
  // (UINT64_MAX: no limit).
  bool waitUntilSignaledValue(uint64_t value, uint64_t milliseconds);

 protected:
  SharedEvent() = default;
};

class Drawable : public NS::Referencing<Drawable, LabelledObject> {
 public:
  // Hands the drawable to its layer's sink now.
  void present();
  NS::UInteger drawableID() const;

 protected:
  Drawable() = default;
};

class CommandEncoder : public NS::Referencing<CommandEncoder, LabelledObject> {
 public:
  Device* device() const;
  CommandBuffer* commandBuffer() const;
  void endEncoding();
  void pushDebugGroup(const NS::String* name);
  void popDebugGroup();
  void insertDebugSignpost(const NS::String* name);

 protected:
  CommandEncoder() = default;
  orvix::metal::detail::EncoderState* state_ = nullptr;  // set by the implementation
};

class RenderCommandEncoder : public NS::Referencing<RenderCommandEncoder, CommandEncoder> {
 public:
  void setRenderPipelineState(const RenderPipelineState* state);
  void setViewport(Viewport viewport);
  void setScissorRect(ScissorRect rect);
  void setCullMode(CullMode mode);
  void setFrontFacingWinding(Winding winding);
  void setTriangleFillMode(TriangleFillMode mode);
  void setDepthBias(float depthBias, float slopeScale, float clamp);
  void setDepthClipMode(DepthClipMode mode);
  void setDepthStencilState(const DepthStencilState* state);
  void setStencilReferenceValue(uint32_t value);
  void setStencilReferenceValues(uint32_t front, uint32_t back);
  void setBlendColor(float red, float green, float blue, float alpha);

  void setVertexBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);
  void setVertexBufferOffset(NS::UInteger offset, NS::UInteger index);
  void setVertexBytes(const void* bytes, NS::UInteger length, NS::UInteger index);
  void setVertexTexture(const Texture* texture, NS::UInteger index);
  void setVertexSamplerState(const SamplerState* sampler, NS::UInteger index);
  void setFragmentBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);
  void setFragmentBufferOffset(NS::UInteger offset, NS::UInteger index);
  void setFragmentBytes(const void* bytes, NS::UInteger length, NS::UInteger index);
  void setFragmentTexture(const Texture* texture, NS::UInteger index);
  void setFragmentSamplerState(const SamplerState* sampler, NS::UInteger index);

  void useResource(const Resource* resource, ResourceUsage usage);
  void useHeap(const Heap* heap);

  void drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount);
  void drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount,
                      NS::UInteger instanceCount);
  void drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount,
                      NS::UInteger instanceCount, NS::UInteger baseInstance);
  void drawIndexedPrimitives(PrimitiveType type, NS::UInteger indexCount, IndexType indexType,
                             const Buffer* indexBuffer, NS::UInteger indexBufferOffset);
  void drawIndexedPrimitives(PrimitiveType type, NS::UInteger indexCount, IndexType indexType,
                             const Buffer* indexBuffer, NS::UInteger indexBufferOffset,
                             NS::UInteger instanceCount);
  void drawIndexedPrimitives(PrimitiveType type, NS::UInteger indexCount, IndexType indexType,
                             const Buffer* indexBuffer, NS::UInteger indexBufferOffset,
                             NS::UInteger instanceCount, NS::Integer baseVertex,
                             NS::UInteger baseInstance);
  void setTessellationFactorBuffer(const Buffer* buffer, NS::UInteger offset,
                                   NS::UInteger instanceStride);
  void drawPatches(NS::UInteger numberOfPatchControlPoints, NS::UInteger patchStart,
                   NS::UInteger patchCount, const Buffer* patchIndexBuffer,
                   NS::UInteger patchIndexBufferOffset, NS::UInteger instanceCount,
                   NS::UInteger baseInstance);

 protected:
  RenderCommandEncoder() = default;
};

// Commands run one after another here, so a barrier only orders what is already ordered.
enum BarrierScope : NS::UInteger {
  BarrierScopeBuffers = 1 << 0,
  BarrierScopeTextures = 1 << 1,
  BarrierScopeRenderTargets = 1 << 2,
};

class ComputeCommandEncoder : public NS::Referencing<ComputeCommandEncoder, CommandEncoder> {
 public:
  void setComputePipelineState(const ComputePipelineState* state);
  void setBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);
  void setBytes(const void* bytes, NS::UInteger length, NS::UInteger index);
  void setTexture(const Texture* texture, NS::UInteger index);
  void setSamplerState(const SamplerState* sampler, NS::UInteger index);
  void useResource(const Resource* resource, ResourceUsage usage);
  void useHeap(const Heap* heap);
  void dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup);
  void dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup);
  void memoryBarrier(BarrierScope scope);

 protected:
  ComputeCommandEncoder() = default;
};

class BlitCommandEncoder : public NS::Referencing<BlitCommandEncoder, CommandEncoder> {
 public:
  void copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, const Buffer* destination,
                      NS::UInteger destinationOffset, NS::UInteger size);
  void copyFromTexture(const Texture* source, NS::UInteger sourceSlice, NS::UInteger sourceLevel,
                       Origin sourceOrigin, Size sourceSize, const Texture* destination,
                       NS::UInteger destinationSlice, NS::UInteger destinationLevel,
                       Origin destinationOrigin);
  void copyFromTexture(const Texture* source, NS::UInteger sourceSlice, NS::UInteger sourceLevel,
                       Origin sourceOrigin, Size sourceSize, const Buffer* destination,
                       NS::UInteger destinationOffset, NS::UInteger destinationBytesPerRow,
                       NS::UInteger destinationBytesPerImage);
  void copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, NS::UInteger sourceBytesPerRow,
                      NS::UInteger sourceBytesPerImage, Size sourceSize, const Texture* destination,
                      NS::UInteger destinationSlice, NS::UInteger destinationLevel, Origin destinationOrigin);
  // Every level and slice; the textures must match in size, sample count and texel size.
  void copyFromTexture(const Texture* source, const Texture* destination);
  void fillBuffer(const Buffer* buffer, NS::Range range, uint8_t value);

 protected:
  BlitCommandEncoder() = default;
};

using HandlerFunction = std::function<void(CommandBuffer*)>;
using CommandBufferHandler = HandlerFunction;

class CommandBuffer : public NS::Referencing<CommandBuffer, LabelledObject> {
 public:
  Device* device() const;
  CommandQueue* commandQueue() const;
  bool retainedReferences() const { return true; }
  CommandBufferStatus status() const;
  NS::Error* error() const { return nullptr; }
  // Seconds on the host's steady clock; 0 until the buffer has run.
  double GPUStartTime() const;
  double GPUEndTime() const;

  // Encoders are autoreleased; only one may be open at a time.
  RenderCommandEncoder* renderCommandEncoder(const RenderPassDescriptor* descriptor);
  ComputeCommandEncoder* computeCommandEncoder();
  BlitCommandEncoder* blitCommandEncoder();

  void encodeSignalEvent(const Event* event, uint64_t value);
  void encodeWait(const Event* event, uint64_t value);
  void presentDrawable(const Drawable* drawable);
  void pushDebugGroup(const NS::String* name);
  void popDebugGroup();

  // Must be added before commit.
  void addCompletedHandler(const HandlerFunction& handler);
  void commit();
  // Returns once the buffer has completed and its handlers have run (at once when called from
  // one of its own handlers).
  void waitUntilCompleted();

 protected:
  CommandBuffer() = default;
};

class CommandQueue : public NS::Referencing<CommandQueue, LabelledObject> {
 public:
  Device* device() const;
  CommandBuffer* commandBuffer();  // autoreleased

 protected:
  CommandQueue() = default;
};

}  // namespace MTL
