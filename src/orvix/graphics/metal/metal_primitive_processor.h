// The Metal side of primitive processing: the Metal buffers behind the built-in index buffer, the
// triangle-list form of the expansion strips, and the pooled shared-storage buffers that converted
// guest indices are written into, handed out per frame as handles that the draw encoder turns back
// into a buffer and an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/primitive_processor.h"

namespace orvix::graphics::metal {

class MetalCommandProcessor;

class MetalPrimitiveProcessor : public PrimitiveProcessor {
 public:
  // Six 32-bit indices (two triangles) per expanded primitive.
  static constexpr uint32_t kExpansionPrimitiveCount = 65535;
  static constexpr size_t kExpansionTriangleListBytes = size_t(kExpansionPrimitiveCount) * 6 * sizeof(uint32_t);
  // Pool buffers grow in these steps.
  static constexpr uint64_t kConvertedBufferGranularity = 4096;
  // A pool buffer that this many frames in a row did not use is released.
  static constexpr uint64_t kConvertedBufferIdleFrames = 3;

  MetalPrimitiveProcessor(MetalCommandProcessor& command_processor, const RegisterFile& register_file,
                          memory::Memory& memory, SharedMemory& shared_memory);
  ~MetalPrimitiveProcessor() override;

  bool Initialize();
  // Releases the Metal buffers and, with metal_objects_only false (context shutdown), the common
  // state too.
  void Shutdown(bool metal_objects_only);

  void BeginFrame();
  void EndFrame();

  // Null, logged, for a handle not handed out in this frame.
  MTL::Buffer* GetConvertedIndexBuffer(size_t handle, uint64_t& offset_bytes_out) const;
  // Null when none.
  MTL::Buffer* builtin_index_buffer() const { return builtin_index_buffer_; }
  // The expansion strips as triangle lists: for primitive i with b = 4i, (b, b+1, b+2) and
  // (b+2, b+1, b+3); for draws that cannot rely on strip restarts.
  MTL::Buffer* expansion_triangle_list_index_buffer() const { return expansion_triangle_list_index_buffer_; }
  // Pool buffers alive now (converted indices of this and the last two frames).
  size_t converted_index_buffer_count() const { return converted_index_buffers_.size(); }

 protected:
  bool InitializeBuiltinIndexBuffer(size_t size_bytes, std::function<void(void*)> fill) override;
  void* RequestHostConvertedIndexBufferForCurrentFrame(xenos::IndexFormat format, uint32_t index_count,
                                                       bool coalign_for_simd, uint32_t coalignment_original_address,
                                                       size_t& backend_handle_out) override;

 private:
  struct FrameIndexBuffer {
    MTL::Buffer* buffer;  // owned by the pool
    uint64_t offset_bytes;
  };
  struct ConvertedIndexBuffer {
    MTL::Buffer* buffer;  // owned
    uint64_t capacity_bytes;
    uint64_t last_frame_used;
    // The GPU may read the buffer until this submission has completed.
    uint64_t last_submission_used;
  };

  void ReleaseMetalObjects();
  // The submission that the draw now being prepared is encoded in.
  uint64_t SubmissionOfCurrentDraw() const;

  MetalCommandProcessor& command_processor_;
  std::vector<FrameIndexBuffer> frame_index_buffers_;
  uint64_t frame_index_ = 0;
  MTL::Buffer* builtin_index_buffer_ = nullptr;
  MTL::Buffer* expansion_triangle_list_index_buffer_ = nullptr;
  std::vector<ConvertedIndexBuffer> converted_index_buffers_;
};

}  // namespace orvix::graphics::metal
