// Every call made on an encoder or a command buffer, with its arguments, in order. Command buffers
// keep this record to run it; while a CommandRecorder lives, each completed buffer's record goes to
// it, so that tests can read back what was encoded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Metal/Metal.hpp"
#include "MetalFX/MetalFX.hpp"
#include "orvix/metal/ref.h"

namespace orvix::metal {

// Tells which stage's binding slots a call changes, so that one struct serves the vertex, fragment
// and compute forms of a setter.
enum class Stage { kVertex, kFragment, kCompute };

namespace call {
// Objects are held through Ref in these structs, so a caller may release its own reference after
// encoding and the record can still be run or read later.
struct SetRenderPipelineState { Ref<MTL::RenderPipelineState> state; };
struct SetComputePipelineState { Ref<MTL::ComputePipelineState> state; };
struct SetViewport { MTL::Viewport viewport; };
struct SetScissorRect { MTL::ScissorRect rect; };
struct SetCullMode { MTL::CullMode mode; };
struct SetFrontFacingWinding { MTL::Winding winding; };
struct SetTriangleFillMode { MTL::TriangleFillMode mode; };
struct SetDepthBias { float depth_bias; float slope_scale; float clamp; };
struct SetDepthClipMode { MTL::DepthClipMode mode; };
struct SetDepthStencilState { Ref<MTL::DepthStencilState> state; };
struct SetStencilReferenceValues { uint32_t front; uint32_t back; };
struct SetBlendColor { float red; float green; float blue; float alpha; };
struct SetBuffer { Stage stage; Ref<MTL::Buffer> buffer; NS::UInteger offset; NS::UInteger index; };
// Names no buffer: it moves the offset of whatever an earlier call bound at this stage and index,
// so it means nothing apart from the calls before it.
struct SetBufferOffset { Stage stage; NS::UInteger offset; NS::UInteger index; };
// The bytes are copied, because the caller may reuse its memory as soon as the call returns.
// StageBindings holds inline bytes as a span, so the vector must outlive the work that reads them.
struct SetBytes { Stage stage; std::vector<std::byte> bytes; NS::UInteger index; };
struct SetTexture { Stage stage; Ref<MTL::Texture> texture; NS::UInteger index; };
struct SetSamplerState { Stage stage; Ref<MTL::SamplerState> sampler; NS::UInteger index; };
struct UseResource { Ref<MTL::Resource> resource; MTL::ResourceUsage usage; };
struct UseHeap { Ref<MTL::Heap> heap; };
// Draws and dispatches carry only their own arguments. Pipeline, bindings and fixed state come
// from the calls before them, so the order of calls must be kept.
struct DrawPrimitives {
  MTL::PrimitiveType type;
  NS::UInteger vertex_start;
  NS::UInteger vertex_count;
  NS::UInteger instance_count;
  NS::UInteger base_instance;
};
// The index buffer travels with the draw and takes no binding slot. index_count counts indices
// while index_buffer_offset is in bytes. base_vertex is signed and is added to each index: index 5
// with base_vertex -2 fetches vertex 3.
struct DrawIndexedPrimitives {
  MTL::PrimitiveType type;
  NS::UInteger index_count;
  MTL::IndexType index_type;
  Ref<MTL::Buffer> index_buffer;
  NS::UInteger index_buffer_offset;
  NS::UInteger instance_count;
  NS::Integer base_vertex;
  NS::UInteger base_instance;
};
// State for the DrawPatches calls that follow, which do not name the factor buffer themselves.
struct SetTessellationFactorBuffer { Ref<MTL::Buffer> buffer; NS::UInteger offset; NS::UInteger instance_stride; };
struct DrawPatches {
  NS::UInteger control_points;
  NS::UInteger patch_start;
  NS::UInteger patch_count;
  Ref<MTL::Buffer> patch_index_buffer;
  NS::UInteger patch_index_buffer_offset;
  NS::UInteger instance_count;
  NS::UInteger base_instance;
};
// Counts threads, where DispatchThreadgroups counts whole groups. For 8 by 8 groups, a grid of 100
// by 100 threads runs 10000 threads with smaller groups at the edges; 13 by 13 threadgroups run
// 104 by 104, or 10816.
struct DispatchThreads { MTL::Size threads_per_grid; MTL::Size threads_per_threadgroup; };
struct DispatchThreadgroups { MTL::Size threadgroups_per_grid; MTL::Size threads_per_threadgroup; };
struct MemoryBarrier { MTL::BarrierScope scope; };
struct CopyBufferToBuffer {
  Ref<MTL::Buffer> source;
  NS::UInteger source_offset;
  Ref<MTL::Buffer> destination;
  NS::UInteger destination_offset;
  NS::UInteger size;
};
struct CopyTextureToTexture {
  Ref<MTL::Texture> source;
  NS::UInteger source_slice;
  NS::UInteger source_level;
  MTL::Origin source_origin;
  MTL::Size source_size;
  Ref<MTL::Texture> destination;
  NS::UInteger destination_slice;
  NS::UInteger destination_level;
  MTL::Origin destination_origin;
};
// Rows and depth planes are laid out by the two strides. With 256 bytes per row and 4096 per
// image, row 3 of plane 2 starts 2 * 4096 + 3 * 256 = 8960 bytes after destination_offset.
struct CopyTextureToBuffer {
  Ref<MTL::Texture> source;
  NS::UInteger source_slice;
  NS::UInteger source_level;
  MTL::Origin source_origin;
  MTL::Size source_size;
  Ref<MTL::Buffer> destination;
  NS::UInteger destination_offset;
  NS::UInteger bytes_per_row;
  NS::UInteger bytes_per_image;
};
struct CopyBufferToTexture {
  Ref<MTL::Buffer> source;
  NS::UInteger source_offset;
  NS::UInteger bytes_per_row;
  NS::UInteger bytes_per_image;
  MTL::Size source_size;
  Ref<MTL::Texture> destination;
  NS::UInteger destination_slice;
  NS::UInteger destination_level;
  MTL::Origin destination_origin;
};
// Carries no slice, level or region, unlike CopyTextureToTexture: it stands for a copy of the
// whole texture.
struct CopyTexture { Ref<MTL::Texture> source; Ref<MTL::Texture> destination; };
struct FillBuffer { Ref<MTL::Buffer> buffer; NS::Range range; uint8_t value; };
struct PushDebugGroup { std::string name; };
struct PopDebugGroup {};
struct InsertDebugSignpost { std::string name; };
}  // namespace call

using EncoderCall =
    std::variant<call::SetRenderPipelineState, call::SetComputePipelineState, call::SetViewport,
                 call::SetScissorRect, call::SetCullMode, call::SetFrontFacingWinding,
                 call::SetTriangleFillMode, call::SetDepthBias, call::SetDepthClipMode,
                 call::SetDepthStencilState, call::SetStencilReferenceValues, call::SetBlendColor,
                 call::SetBuffer, call::SetBufferOffset, call::SetBytes, call::SetTexture,
                 call::SetSamplerState, call::UseResource, call::UseHeap, call::DrawPrimitives,
                 call::DrawIndexedPrimitives, call::SetTessellationFactorBuffer, call::DrawPatches,
                 call::DispatchThreads, call::DispatchThreadgroups, call::MemoryBarrier, call::CopyBufferToBuffer,
                 call::CopyTextureToTexture, call::CopyTextureToBuffer, call::CopyBufferToTexture,
                 call::CopyTexture,
                 call::FillBuffer, call::PushDebugGroup, call::PopDebugGroup,
                 call::InsertDebugSignpost>;

enum class EncoderKind { kRender, kCompute, kBlit };

// The variant admits any call in any encoder; kind alone tells which sort of encoder made them.
struct EncoderRecord {
  EncoderKind kind;
  std::string label;
  Ref<MTL::RenderPassDescriptor> render_pass;  // render encoders: a copy of the descriptor
  std::vector<EncoderCall> calls;

  // The calls of one type, in the order they were made. The pointers lead into calls, so they
  // dangle once the record is destroyed or calls is changed; do not use this on a temporary. For
  // SetBuffer, DrawPrimitives, SetBuffer, CallsOf<call::SetBuffer>() returns two pointers, to the
  // first and third entries.
  template <class Call>
  std::vector<const Call*> CallsOf() const {
    std::vector<const Call*> found;
    for (const EncoderCall& c : calls) {
      if (const Call* typed = std::get_if<Call>(&c)) found.push_back(typed);
    }
    return found;
  }
};

namespace step {
// Events sit between encoders as steps, so their place in the list fixes which work comes before
// the signal or after the wait.
struct SignalEvent { Ref<MTL::Event> event; uint64_t value; };
struct WaitForEvent { Ref<MTL::Event> event; uint64_t value; };
struct PresentDrawable { Ref<MTL::Drawable> drawable; };
// Keeps the textures and content size next to the scaler, because the scaler's setters may change
// them for a later encode before this step runs.
struct SpatialScale {
  Ref<MTLFX::SpatialScaler> scaler;
  Ref<MTL::Texture> color;
  Ref<MTL::Texture> output;
  NS::UInteger input_content_width;
  NS::UInteger input_content_height;
};
struct PushDebugGroup { std::string name; };
struct PopDebugGroup {};
}  // namespace step

using CommandBufferStep = std::variant<EncoderRecord, step::SignalEvent, step::WaitForEvent,
                                       step::PresentDrawable, step::SpatialScale,
                                       step::PushDebugGroup, step::PopDebugGroup>;

struct CommandBufferRecord {
  std::string label;
  MTL::CommandBufferStatus status = MTL::CommandBufferStatusNotEnqueued;
  std::vector<CommandBufferStep> steps;

  // Leaves out the other steps, so an index into the result is not an index into steps. The
  // pointers are valid only while this record lives and steps is unchanged.
  std::vector<const EncoderRecord*> Encoders() const {
    std::vector<const EncoderRecord*> found;
    for (const CommandBufferStep& s : steps) {
      if (const EncoderRecord* e = std::get_if<EncoderRecord>(&s)) found.push_back(e);
    }
    return found;
  }
};

// Collects the record of every command buffer that completes while it lives (the newest recorder
// when several live), in completion order.
class CommandRecorder {
 public:
  CommandRecorder();
  ~CommandRecorder();
  // Deleting the copies also leaves the class without moves, so a recorder stays where it was
  // made.
  CommandRecorder(const CommandRecorder&) = delete;
  CommandRecorder& operator=(const CommandRecorder&) = delete;

  // Hands over what was collected so far.
  std::vector<CommandBufferRecord> Take();

  // Defined out of sight of users of this header; shared ownership lets the state outlive the
  // recorder while another holder still has it.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  // An owning pointer, so the state it refers to stays valid even when recorders are not destroyed
  // in reverse order.
  std::shared_ptr<Shared> previous_;
};

}  // namespace orvix::metal
