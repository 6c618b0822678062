// Host implementations of the plug-in's own shader functions. Source in the shading language
// cannot run here, so a fixed kernel or draw shader that the plug-in ships registers a C++
// implementation under its entry name; functions taken from a library afterwards pick it up, and
// command buffers run it when a dispatch or draw uses such a function. Functions without one
// (translated guest shaders) are only recorded.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <variant>

#include "Metal/MTLTypes.hpp"

namespace MTL {
class Buffer;
class ComputePipelineState;
class Device;
class DepthStencilState;
class RenderPassDescriptor;
class RenderPipelineState;
class SamplerState;
class Texture;
}  // namespace MTL

namespace orvix::metal {

// What one stage sees bound when its work runs.
class StageBindings {
 public:
  static constexpr size_t kBuffers = 31;
  static constexpr size_t kTextures = 128;
  static constexpr size_t kSamplers = 16;

  // Bytes from the bound offset to the end of the buffer, or the bytes set inline; empty when
  // nothing is bound. Mutable only for buffers.
  std::span<const std::byte> Bytes(size_t index) const;
  std::span<std::byte> MutableBytes(size_t index) const;
  template <class T>
  T Read(size_t index, size_t offset = 0) const {
    T value{};
    std::span<const std::byte> bytes = Bytes(index);
    if (sizeof(T) <= bytes.size() && offset <= bytes.size() - sizeof(T)) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
  }
  MTL::Buffer* Buffer(size_t index) const { return index < kBuffers ? buffers_[index].buffer : nullptr; }
  MTL::Texture* Texture(size_t index) const { return index < kTextures ? textures_[index] : nullptr; }
  MTL::SamplerState* Sampler(size_t index) const { return index < kSamplers ? samplers_[index] : nullptr; }

  void BindBuffer(size_t index, MTL::Buffer* buffer, size_t offset);
  void SetBufferOffset(size_t index, size_t offset);
  void BindBytes(size_t index, std::span<const std::byte> bytes);
  void BindTexture(size_t index, MTL::Texture* texture);
  void BindSampler(size_t index, MTL::SamplerState* sampler);

 private:
  struct BufferSlot {
    MTL::Buffer* buffer = nullptr;
    size_t offset = 0;
    std::span<const std::byte> inline_bytes;
  };
  std::array<BufferSlot, kBuffers> buffers_{};
  std::array<MTL::Texture*, kTextures> textures_{};
  std::array<MTL::SamplerState*, kSamplers> samplers_{};
};

struct ComputeInvocation {
  const MTL::ComputePipelineState* pipeline;
  MTL::Size threads_per_grid;  // for threadgroup dispatches: groups times group size
  MTL::Size threads_per_threadgroup;
  const StageBindings& bindings;
};

struct DrawInvocation {
  const MTL::RenderPipelineState* pipeline;
  const MTL::RenderPassDescriptor* pass;  // the attachments to draw into
  MTL::Viewport viewport;
  MTL::ScissorRect scissor;
  std::array<float, 4> blend_color;
  MTL::PrimitiveType primitive;
  NS::UInteger vertex_start;  // non-indexed draws
  NS::UInteger vertex_count;  // vertices, or indices of indexed draws
  NS::UInteger instance_count;
  NS::UInteger base_instance;
  bool indexed;
  MTL::IndexType index_type;
  std::span<const std::byte> indices;  // from the index buffer offset on
  NS::Integer base_vertex;
  const StageBindings& vertex;
  const StageBindings& fragment;
  const MTL::DepthStencilState* depth_stencil;  // null: the default state
  uint32_t stencil_reference;                   // front face
};

using ComputeFunction = std::function<void(const ComputeInvocation&)>;
using RowBlockFunction = std::function<void(uint32_t first, uint32_t end)>;

// Runs rows(first, end) over disjoint blocks of [0, count) on the device's row threads and the
// calling thread, and returns once all have run; a null device runs them on the caller. Rows must
// not depend on one another.
void ForEachRowBlock(const MTL::Device* device, uint32_t count, const RowBlockFunction& rows);
using DrawFunction = std::function<void(const DrawInvocation&)>;

struct HostFunction {
  std::string entry;  // the function's name in the source
  // When not empty, the implementation applies only to libraries whose source contains this
  // text; it tells apart sources that share an entry name. Marked registrations win over
  // unmarked ones.
  std::string source_marker;
  // A kernel's implementation is a ComputeFunction; a vertex or fragment function's is a
  // DrawFunction, which does the whole draw (a draw runs its fragment function's implementation,
  // or else its vertex function's).
  std::variant<ComputeFunction, DrawFunction> run;
};

// Registered for as long as the object lives; a static object registers for the whole process.
class HostFunctionRegistration {
 public:
  explicit HostFunctionRegistration(HostFunction function);
  ~HostFunctionRegistration();
  HostFunctionRegistration(const HostFunctionRegistration&) = delete;
  HostFunctionRegistration& operator=(const HostFunctionRegistration&) = delete;

 private:
  uint64_t id_;
};

}  // namespace orvix::metal
