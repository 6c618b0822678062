// The device: creates every other object. Its answers (name, memory, families) come from
// orvix::metal::DeviceTraits, which tests set.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "Metal/MTLObject.hpp"
#include "Metal/MTLTypes.hpp"

namespace MTL {

class Buffer;
class CommandQueue;
class CompileOptions;
class ComputePipelineState;
class DepthStencilDescriptor;
class DepthStencilState;
class Function;
class Heap;
class HeapDescriptor;
class Library;
class RenderPipelineDescriptor;
class RenderPipelineState;
class SamplerDescriptor;
class SamplerState;
class SharedEvent;
class Texture;
class TextureDescriptor;

using BufferDeallocator = std::function<void(void* pointer, NS::UInteger length)>;

// Every new... function returns an object the caller owns (+1), or null on failure.
class Device : public NS::Referencing<Device, LabelledObject> {
 public:
  NS::String* name() const;
  bool hasUnifiedMemory() const;
  uint64_t recommendedMaxWorkingSetSize() const;
  bool supportsFamily(GPUFamily family) const;
  ArgumentBuffersTier argumentBuffersSupport() const;
  bool supportsBCTextureCompression() const;
  bool supportsTextureSampleCount(NS::UInteger sample_count) const;
  NS::UInteger maxBufferLength() const;

  Buffer* newBuffer(NS::UInteger length, ResourceOptions options);
  // A buffer holding a copy of the bytes.
  Buffer* newBuffer(const void* bytes, NS::UInteger length, ResourceOptions options);
  // A buffer whose contents are the given memory itself (page-aligned, a whole number of pages);
  // the deallocator, when given, runs when the buffer is freed.
  Buffer* newBuffer(const void* pointer, NS::UInteger length, ResourceOptions options,
                    const BufferDeallocator& deallocator);
  Texture* newTexture(const TextureDescriptor* descriptor);
  SizeAndAlign heapTextureSizeAndAlign(const TextureDescriptor* descriptor) const;
  Heap* newHeap(const HeapDescriptor* descriptor);
  SamplerState* newSamplerState(const SamplerDescriptor* descriptor);
  DepthStencilState* newDepthStencilState(const DepthStencilDescriptor* descriptor);
  CommandQueue* newCommandQueue();
  SharedEvent* newSharedEvent();
  // Keeps the source and finds its entry points; fails on unbalanced brackets, unterminated
  // comments or literals and redefined entry points, with the error in *error (autoreleased).
  Library* newLibrary(const NS::String* source, const CompileOptions* options, NS::Error** error);
  RenderPipelineState* newRenderPipelineState(const RenderPipelineDescriptor* descriptor,
                                              NS::Error** error);
  ComputePipelineState* newComputePipelineState(const Function* function, NS::Error** error);

 protected:
  Device() = default;
};

// The device of this machine (+1), or null when the traits say there is none.
Device* CreateSystemDefaultDevice();

class CaptureDescriptor : public NS::Referencing<CaptureDescriptor> {
 public:
  static CaptureDescriptor* alloc();
  CaptureDescriptor* init() { return this; }
  void setCaptureObject(NS::Object*) {}
  void setDestination(CaptureDestination destination) { destination_ = destination; }
  CaptureDestination destination() const { return destination_; }
  void setOutputURL(const NS::URL* url) { output_path_ = url ? url->fileSystemRepresentation() : ""; }
  const std::string& outputPath() const { return output_path_; }

 private:
  CaptureDescriptor() = default;
  CaptureDestination destination_ = CaptureDestinationDeveloperTools;
  std::string output_path_;
};

// GPU capture: refused unless trace documents are switched on (orvix::metal::SetGpuTraceCapture);
// then a capture into a trace document writes a placeholder document at the output path, and
// nothing of the GPU's work is traced.
class CaptureManager : public NS::Referencing<CaptureManager> {
 public:
  static CaptureManager* sharedCaptureManager();
  bool supportsDestination(CaptureDestination destination) const;
  bool startCapture(const CaptureDescriptor* descriptor, NS::Error** error);
  void stopCapture() { capturing_ = false; }
  bool isCapturing() const { return capturing_; }

 private:
  CaptureManager() = default;
  std::atomic<bool> capturing_{false};
};

}  // namespace MTL
