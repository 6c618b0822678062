// Samplers, depth/stencil states and pipeline states with their descriptors. A state keeps a copy
// of the descriptor it was made from (orvix/metal/inspect.h reads it back).
#pragma once

#include <array>

#include "Metal/MTLObject.hpp"
#include "Metal/MTLTypes.hpp"

namespace MTL {

// Holds the settings from which samplers, depth/stencil states and pipelines are made, and the
// opaque state objects that result. Descriptors are mutable reference-counted records whose plain
// values are read and written inline, while setters that take another object are defined out of
// line. Vertex attributes, vertex buffer layouts and color attachments sit in fixed-size slot
// arrays: a caller fetches a slot by index and edits it in place through the returned pointer.
// State classes have protected constructors and expose little beyond their device. Set a
// descriptor up completely before making a state from it, because later edits do not reach the
// state's copy.
class Function;

class SamplerDescriptor : public NS::Referencing<SamplerDescriptor> {
 public:
  static SamplerDescriptor* alloc();
  SamplerDescriptor* init() { return this; }
  // By the Cocoa naming rule a method called copy gives the caller a reference of its own, which
  // the caller must release.
  SamplerDescriptor* copy() const;

  SamplerMinMagFilter minFilter() const { return min_filter_; }
  void setMinFilter(SamplerMinMagFilter filter) { min_filter_ = filter; }
  SamplerMinMagFilter magFilter() const { return mag_filter_; }
  void setMagFilter(SamplerMinMagFilter filter) { mag_filter_ = filter; }
  SamplerMipFilter mipFilter() const { return mip_filter_; }
  void setMipFilter(SamplerMipFilter filter) { mip_filter_ = filter; }
  SamplerAddressMode sAddressMode() const { return s_; }
  void setSAddressMode(SamplerAddressMode mode) { s_ = mode; }
  SamplerAddressMode tAddressMode() const { return t_; }
  void setTAddressMode(SamplerAddressMode mode) { t_ = mode; }
  SamplerAddressMode rAddressMode() const { return r_; }
  void setRAddressMode(SamplerAddressMode mode) { r_ = mode; }
  SamplerBorderColor borderColor() const { return border_color_; }
  void setBorderColor(SamplerBorderColor color) { border_color_ = color; }
  NS::UInteger maxAnisotropy() const { return max_anisotropy_; }
  void setMaxAnisotropy(NS::UInteger anisotropy) { max_anisotropy_ = anisotropy; }
  float lodMinClamp() const { return lod_min_clamp_; }
  void setLodMinClamp(float lod) { lod_min_clamp_ = lod; }
  float lodMaxClamp() const { return lod_max_clamp_; }
  void setLodMaxClamp(float lod) { lod_max_clamp_ = lod; }
  bool lodAverage() const { return lod_average_; }
  void setLodAverage(bool average) { lod_average_ = average; }
  bool supportArgumentBuffers() const { return argument_buffers_; }
  void setSupportArgumentBuffers(bool support) { argument_buffers_ = support; }
  NS::String* label() const { return label_; }
  // Unlike the setters above, this one deals with a separate reference-counted object, so its
  // definition and the destructor must agree on who owns label_.
  void setLabel(const NS::String* label);

 private:
  SamplerDescriptor() = default;
  // Private, so outside code cannot delete a descriptor. The base destructor is virtual, which
  // lets the object be destroyed through a base pointer once its last reference goes.
  ~SamplerDescriptor() override;
  SamplerMinMagFilter min_filter_ = SamplerMinMagFilterNearest;
  SamplerMinMagFilter mag_filter_ = SamplerMinMagFilterNearest;
  // With this default, sampling reads level 0 only, so the level-of-detail clamps have no visible
  // effect until a mip filter is chosen.
  SamplerMipFilter mip_filter_ = SamplerMipFilterNotMipmapped;
  SamplerAddressMode s_ = SamplerAddressModeClampToEdge;
  SamplerAddressMode t_ = SamplerAddressModeClampToEdge;
  SamplerAddressMode r_ = SamplerAddressModeClampToEdge;
  SamplerBorderColor border_color_ = SamplerBorderColorTransparentBlack;
  // One sample along the axis of anisotropy means that anisotropic filtering is off.
  NS::UInteger max_anisotropy_ = 1;
  float lod_min_clamp_ = 0.0f;
  float lod_max_clamp_ = 3.40282347e38f;  // the largest finite float
  bool lod_average_ = false;
  bool argument_buffers_ = false;
  NS::String* label_ = nullptr;
};

class SamplerState : public NS::Referencing<SamplerState, LabelledObject> {
 public:
  Device* device() const;

 protected:
  SamplerState() = default;
};

class StencilDescriptor : public NS::Referencing<StencilDescriptor> {
 public:
  static StencilDescriptor* alloc();
  StencilDescriptor* init() { return this; }
  StencilDescriptor* copy() const;

  CompareFunction stencilCompareFunction() const { return compare_; }
  void setStencilCompareFunction(CompareFunction function) { compare_ = function; }
  // The three operations cover the three outcomes of a fragment: the stencil test fails, the
  // stencil test passes but depth fails, or both pass. Exactly one of them applies to a given
  // fragment.
  StencilOperation stencilFailureOperation() const { return stencil_fail_; }
  void setStencilFailureOperation(StencilOperation op) { stencil_fail_ = op; }
  StencilOperation depthFailureOperation() const { return depth_fail_; }
  void setDepthFailureOperation(StencilOperation op) { depth_fail_ = op; }
  StencilOperation depthStencilPassOperation() const { return pass_; }
  void setDepthStencilPassOperation(StencilOperation op) { pass_ = op; }
  uint32_t readMask() const { return read_mask_; }
  void setReadMask(uint32_t mask) { read_mask_ = mask; }
  uint32_t writeMask() const { return write_mask_; }
  void setWriteMask(uint32_t mask) { write_mask_ = mask; }

 private:
  StencilDescriptor() = default;
  // The defaults accept every fragment and keep the stored value, so an untouched descriptor
  // leaves the stencil buffer as it was.
  CompareFunction compare_ = CompareFunctionAlways;
  StencilOperation stencil_fail_ = StencilOperationKeep;
  StencilOperation depth_fail_ = StencilOperationKeep;
  StencilOperation pass_ = StencilOperationKeep;
  // The read mask is applied to both the reference and the stored value before they are compared.
  // With mask 0x0F, reference 0x13 and stored 0x23 both become 0x03 and count as equal.
  uint32_t read_mask_ = 0xFFFFFFFF;
  // Only bits set here can change in the stencil buffer. Writing 0xFF over 0x20 with mask 0x0F
  // leaves 0x2F.
  uint32_t write_mask_ = 0xFFFFFFFF;
};

class DepthStencilDescriptor : public NS::Referencing<DepthStencilDescriptor> {
 public:
  static DepthStencilDescriptor* alloc();
  DepthStencilDescriptor* init() { return this; }
  DepthStencilDescriptor* copy() const;

  CompareFunction depthCompareFunction() const { return compare_; }
  void setDepthCompareFunction(CompareFunction function) { compare_ = function; }
  bool isDepthWriteEnabled() const { return depth_write_; }
  void setDepthWriteEnabled(bool enabled) { depth_write_ = enabled; }
  // The descriptors are copied in; the getters hand out the held copies.
  StencilDescriptor* frontFaceStencil() const { return front_; }
  // Because the argument is copied, changing it afterwards has no effect here. To adjust the held
  // settings, edit the object that frontFaceStencil() returns or call this again.
  void setFrontFaceStencil(const StencilDescriptor* descriptor);
  StencilDescriptor* backFaceStencil() const { return back_; }
  void setBackFaceStencil(const StencilDescriptor* descriptor);
  NS::String* label() const { return label_; }
  void setLabel(const NS::String* label);

 private:
  // front_ and back_ have no initialisers, so this constructor has to set them before a getter
  // runs; a defaulted constructor would leave both pointers indeterminate.
  DepthStencilDescriptor();
  ~DepthStencilDescriptor() override;
  // Together with depth_write_ being false, this default neither rejects a fragment nor records
  // its depth. Ordinary depth testing needs both changed, for example to LessEqual with writes
  // enabled.
  CompareFunction compare_ = CompareFunctionAlways;
  bool depth_write_ = false;
  StencilDescriptor* front_;
  StencilDescriptor* back_;
  NS::String* label_ = nullptr;
};

class DepthStencilState : public NS::Referencing<DepthStencilState, LabelledObject> {
 public:
  Device* device() const;

 protected:
  DepthStencilState() = default;
};

// Tells where one vertex input is found: offset bytes into each element of the buffer at
// bufferIndex, with elements a stride apart. For two Float2 inputs followed by a UChar4Normalized
// one, the offsets are 0, 8 and 16 and the stride is 20, so the last input of vertex 3 starts at 3
// * 20 + 16 = 76.
class VertexAttributeDescriptor : public NS::Referencing<VertexAttributeDescriptor> {
 public:
  VertexFormat format() const { return format_; }
  void setFormat(VertexFormat format) { format_ = format; }
  NS::UInteger offset() const { return offset_; }
  void setOffset(NS::UInteger offset) { offset_ = offset; }
  NS::UInteger bufferIndex() const { return buffer_index_; }
  void setBufferIndex(NS::UInteger index) { buffer_index_ = index; }

 private:
  // The constructor is private, so this friend is what creates the slots. Callers cannot make one
  // and put it in the array; they change the existing one.
  friend class VertexDescriptor;
  VertexAttributeDescriptor() = default;
  VertexFormat format_ = VertexFormatInvalid;
  NS::UInteger offset_ = 0;
  NS::UInteger buffer_index_ = 0;
};

class VertexBufferLayoutDescriptor : public NS::Referencing<VertexBufferLayoutDescriptor> {
 public:
  NS::UInteger stride() const { return stride_; }
  void setStride(NS::UInteger stride) { stride_ = stride; }
  VertexStepFunction stepFunction() const { return step_function_; }
  void setStepFunction(VertexStepFunction function) { step_function_ = function; }
  NS::UInteger stepRate() const { return step_rate_; }
  void setStepRate(NS::UInteger rate) { step_rate_ = rate; }

 private:
  friend class VertexDescriptor;
  VertexBufferLayoutDescriptor() = default;
  // No stride is derived from the attributes, so the caller has to set it for each buffer in use.
  NS::UInteger stride_ = 0;
  VertexStepFunction step_function_ = VertexStepFunctionPerVertex;
  // Matters for per-instance stepping. With a rate of 2, instances 0 and 1 read element 0, and
  // instances 2 and 3 read element 1.
  NS::UInteger step_rate_ = 1;
};

inline constexpr NS::UInteger kMaxVertexAttributes = 31;
// Equal to kMaxVertexAttributes but a separate limit: that one bounds the attribute slots, this
// one the buffer layouts. Use the constant that belongs to the array being walked.
inline constexpr NS::UInteger kMaxBufferBindings = 31;

class VertexAttributeDescriptorArray {
 public:
  VertexAttributeDescriptor* object(NS::UInteger index) const {
    // Index 30 is the last valid one, and 31 gives null instead of reading past the array. The
    // index is unsigned, so a negative value converted to it becomes huge and fails the same test.
    // The returned pointer carries no new reference.
    return index < kMaxVertexAttributes ? items_[index] : nullptr;
  }

 private:
  friend class VertexDescriptor;
  // The braces start every slot as null. This class has no way to fill them itself and relies on
  // VertexDescriptor, its friend, to do so.
  std::array<VertexAttributeDescriptor*, kMaxVertexAttributes> items_{};
};

class VertexBufferLayoutDescriptorArray {
 public:
  // The index is a buffer index, the number an attribute gives as its bufferIndex, and not an
  // attribute index.
  VertexBufferLayoutDescriptor* object(NS::UInteger index) const {
    return index < kMaxBufferBindings ? items_[index] : nullptr;
  }

 private:
  friend class VertexDescriptor;
  std::array<VertexBufferLayoutDescriptor*, kMaxBufferBindings> items_{};
};

class VertexDescriptor : public NS::Referencing<VertexDescriptor> {
 public:
  static VertexDescriptor* alloc();
  static VertexDescriptor* vertexDescriptor();  // autoreleased
  VertexDescriptor* init() { return this; }
  // The arrays hold pointers, so copying the members alone would leave two descriptors sharing the
  // same slots. An independent copy needs slots of its own.
  VertexDescriptor* copy() const;

  // Points at a member of this object, so the array is valid only while the descriptor is alive
  // and must not be released separately.
  VertexAttributeDescriptorArray* attributes() { return &attributes_; }
  VertexBufferLayoutDescriptorArray* layouts() { return &layouts_; }
  // Constness stops at the array: object() is a const method that returns a non-const pointer, so
  // slots can still be changed through a const descriptor.
  const VertexAttributeDescriptorArray* attributes() const { return &attributes_; }
  const VertexBufferLayoutDescriptorArray* layouts() const { return &layouts_; }

 private:
  VertexDescriptor();
  ~VertexDescriptor() override;
  VertexAttributeDescriptorArray attributes_;
  VertexBufferLayoutDescriptorArray layouts_;
};

class RenderPipelineColorAttachmentDescriptor
    : public NS::Referencing<RenderPipelineColorAttachmentDescriptor> {
 public:
  PixelFormat pixelFormat() const { return format_; }
  void setPixelFormat(PixelFormat format) { format_ = format; }
  bool isBlendingEnabled() const { return blending_; }
  void setBlendingEnabled(bool enabled) { blending_ = enabled; }
  // Blending computes source * source factor, combined by the operation with destination *
  // destination factor. With SourceAlpha and OneMinusSourceAlpha, a source of 0.8 at alpha 0.25
  // over 0.4 gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5. Color and alpha have separate factors and
  // operations, so set both groups.
  BlendFactor sourceRGBBlendFactor() const { return source_rgb_; }
  void setSourceRGBBlendFactor(BlendFactor factor) { source_rgb_ = factor; }
  BlendFactor destinationRGBBlendFactor() const { return destination_rgb_; }
  void setDestinationRGBBlendFactor(BlendFactor factor) { destination_rgb_ = factor; }
  BlendOperation rgbBlendOperation() const { return rgb_operation_; }
  void setRgbBlendOperation(BlendOperation operation) { rgb_operation_ = operation; }
  BlendFactor sourceAlphaBlendFactor() const { return source_alpha_; }
  void setSourceAlphaBlendFactor(BlendFactor factor) { source_alpha_ = factor; }
  BlendFactor destinationAlphaBlendFactor() const { return destination_alpha_; }
  void setDestinationAlphaBlendFactor(BlendFactor factor) { destination_alpha_ = factor; }
  BlendOperation alphaBlendOperation() const { return alpha_operation_; }
  void setAlphaBlendOperation(BlendOperation operation) { alpha_operation_ = operation; }
  ColorWriteMask writeMask() const { return write_mask_; }
  void setWriteMask(ColorWriteMask mask) { write_mask_ = mask; }

 private:
  friend class RenderPipelineDescriptor;
  RenderPipelineColorAttachmentDescriptor() = default;
  // Metal treats an attachment whose format is invalid as unused, so slots that are not needed can
  // be left alone.
  PixelFormat format_ = PixelFormatInvalid;
  // Factors and operations take effect only once this is true. Even then, One, Zero and Add yield
  // the source unchanged, so enabling blending alone alters nothing.
  bool blending_ = false;
  BlendFactor source_rgb_ = BlendFactorOne;
  BlendFactor destination_rgb_ = BlendFactorZero;
  BlendOperation rgb_operation_ = BlendOperationAdd;
  BlendFactor source_alpha_ = BlendFactorOne;
  BlendFactor destination_alpha_ = BlendFactorZero;
  BlendOperation alpha_operation_ = BlendOperationAdd;
  ColorWriteMask write_mask_ = ColorWriteMaskAll;
};

inline constexpr NS::UInteger kMaxColorAttachments = 8;

class RenderPipelineColorAttachmentDescriptorArray {
 public:
  // Valid indices are 0 to 7; from 8 on the result is null, so a loop bounded by
  // kMaxColorAttachments stays within the slots.
  RenderPipelineColorAttachmentDescriptor* object(NS::UInteger index) const {
    return index < kMaxColorAttachments ? items_[index] : nullptr;
  }

 private:
  friend class RenderPipelineDescriptor;
  std::array<RenderPipelineColorAttachmentDescriptor*, kMaxColorAttachments> items_{};
};

class RenderPipelineDescriptor : public NS::Referencing<RenderPipelineDescriptor> {
 public:
  static RenderPipelineDescriptor* alloc();
  RenderPipelineDescriptor* init() { return this; }
  RenderPipelineDescriptor* copy() const;

  NS::String* label() const { return label_; }
  void setLabel(const NS::String* label);
  Function* vertexFunction() const { return vertex_; }
  void setVertexFunction(const Function* function);
  Function* fragmentFunction() const { return fragment_; }
  void setFragmentFunction(const Function* function);
  // Null until a descriptor has been set, so check it before following the pointer.
  VertexDescriptor* vertexDescriptor() const { return vertex_descriptor_; }
  void setVertexDescriptor(const VertexDescriptor* descriptor);  // copied in
  RenderPipelineColorAttachmentDescriptorArray* colorAttachments() { return &colors_; }
  const RenderPipelineColorAttachmentDescriptorArray* colorAttachments() const { return &colors_; }
  PixelFormat depthAttachmentPixelFormat() const { return depth_format_; }
  void setDepthAttachmentPixelFormat(PixelFormat format) { depth_format_ = format; }
  PixelFormat stencilAttachmentPixelFormat() const { return stencil_format_; }
  void setStencilAttachmentPixelFormat(PixelFormat format) { stencil_format_ = format; }
  NS::UInteger sampleCount() const { return samples_; }
  void setSampleCount(NS::UInteger count) { samples_ = count; }
  NS::UInteger rasterSampleCount() const { return samples_; }
  // Both names share samples_, so the last call wins: after setSampleCount(4),
  // setRasterSampleCount(1) makes sampleCount() return 1 as well.
  void setRasterSampleCount(NS::UInteger count) { samples_ = count; }
  bool isAlphaToCoverageEnabled() const { return alpha_to_coverage_; }
  // Turns the fragment's alpha into a mask of covered samples, so it is of use mainly with more
  // than one sample per pixel.
  void setAlphaToCoverageEnabled(bool enabled) { alpha_to_coverage_ = enabled; }
  NS::UInteger maxTessellationFactor() const { return max_tessellation_factor_; }
  void setMaxTessellationFactor(NS::UInteger factor) { max_tessellation_factor_ = factor; }
  TessellationFactorStepFunction tessellationFactorStepFunction() const { return tessellation_step_; }
  void setTessellationFactorStepFunction(TessellationFactorStepFunction function) { tessellation_step_ = function; }
  TessellationPartitionMode tessellationPartitionMode() const { return tessellation_partition_; }
  void setTessellationPartitionMode(TessellationPartitionMode mode) { tessellation_partition_ = mode; }
  TessellationControlPointIndexType tessellationControlPointIndexType() const { return control_point_index_; }
  void setTessellationControlPointIndexType(TessellationControlPointIndexType type) { control_point_index_ = type; }

 private:
  RenderPipelineDescriptor();
  ~RenderPipelineDescriptor() override;
  NS::String* label_ = nullptr;
  Function* vertex_ = nullptr;
  Function* fragment_ = nullptr;
  VertexDescriptor* vertex_descriptor_ = nullptr;
  RenderPipelineColorAttachmentDescriptorArray colors_;
  PixelFormat depth_format_ = PixelFormatInvalid;
  PixelFormat stencil_format_ = PixelFormatInvalid;
  NS::UInteger samples_ = 1;
  bool alpha_to_coverage_ = false;
  // The default partition mode works with powers of two, and 16 is one; keep the two settings
  // compatible when changing either.
  NS::UInteger max_tessellation_factor_ = 16;
  TessellationFactorStepFunction tessellation_step_ = TessellationFactorStepFunctionConstant;
  TessellationPartitionMode tessellation_partition_ = TessellationPartitionModePow2;
  // None means that control points are read in order, without an index buffer.
  TessellationControlPointIndexType control_point_index_ = TessellationControlPointIndexTypeNone;
};

class RenderPipelineState : public NS::Referencing<RenderPipelineState, LabelledObject> {
 public:
  Device* device() const;

 protected:
  RenderPipelineState() = default;
};

class ComputePipelineState : public NS::Referencing<ComputePipelineState, LabelledObject> {
 public:
  Device* device() const;
  NS::UInteger maxTotalThreadsPerThreadgroup() const { return 1024; }
  // Constant for every pipeline, like the limit above. Thread counts that are multiples of 32 fill
  // whole execution groups: an 8x8 threadgroup has 64 threads and fills two, and the maximum of
  // 1024 fills 32.
  NS::UInteger threadExecutionWidth() const { return 32; }

 protected:
  ComputePipelineState() = default;
};

}  // namespace MTL
