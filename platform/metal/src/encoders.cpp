// Encoders: each call is checked the way a validation layer would, then recorded with its
// arguments (objects retained) for the command buffer to run.
#include <cstring>

#include "src/objects.h"

namespace orvix::metal::detail {

// Opens encoders on a command buffer, turns their calls into a record, and hands that record back
// at the end. OpenEncoder makes the object and registers it with the buffer; the public methods
// then append call structs through state_, and those that check their arguments report a bad call
// and drop it. Render and compute share the stage helpers, which take the stage as an argument.
// End closes the record once and moves it into the command buffer, whether endEncoding or the
// destructor gets there first, so the record must not be read afterwards.
EncoderState::EncoderState(CommandBufferImpl* command_buffer, EncoderKind kind, const MTL::CommandEncoder* owner)
    : command_buffer(command_buffer), record{kind, {}, {}, {}}, owner(owner) {}

bool EncoderState::Accepts(const char* what) {
  if (ended) Report("%s after endEncoding is ignored", what);
  return !ended;
}

// A second call does nothing, which lets endEncoding and the destructor both lead here. ended is
// set before the record is moved out, so the hand-over happens once.
void EncoderState::End() {
  if (ended) return;
  ended = true;
  // The label is read here and not at creation, so the one recorded is the last one set before the
  // encoder ended.
  if (const NS::String* label = owner->label()) record.label = label->utf8String();
  CommandBufferImpl::Of(command_buffer.get())->EndEncoder(this, std::move(record));
}

namespace {

// Runs from the encoder's destructor body, while the state and the label that End reads still
// exist. After a normal endEncoding it returns at once; otherwise the calls recorded so far still
// reach the command buffer instead of being lost.
void EndAbandoned(EncoderState& state) {
  if (state.ended) return;
  Report("an encoder was released without endEncoding; it is ended now");
  state.End();
}

}  // namespace

RenderCommandEncoderImpl::RenderCommandEncoderImpl(CommandBufferImpl* command_buffer,
                                                   const MTL::RenderPassDescriptor* pass)
    : state(command_buffer, EncoderKind::kRender, this) {
  // The copy fixes the pass as it is now, so later changes to the caller's descriptor do not reach
  // the recorded pass. Adopt takes over the reference that copy() returned.
  state.record.render_pass = Ref<MTL::RenderPassDescriptor>::Adopt(pass->copy());
  state_ = &state;
}
RenderCommandEncoderImpl::~RenderCommandEncoderImpl() { EndAbandoned(state); }

ComputeCommandEncoderImpl::ComputeCommandEncoderImpl(CommandBufferImpl* command_buffer)
    : state(command_buffer, EncoderKind::kCompute, this) {
  state_ = &state;
}
ComputeCommandEncoderImpl::~ComputeCommandEncoderImpl() { EndAbandoned(state); }

BlitCommandEncoderImpl::BlitCommandEncoderImpl(CommandBufferImpl* command_buffer)
    : state(command_buffer, EncoderKind::kBlit, this) {
  state_ = &state;
}
BlitCommandEncoderImpl::~BlitCommandEncoderImpl() { EndAbandoned(state); }

namespace {

// Why a render pass cannot be drawn into, or empty: it needs at least one attachment, every
// attachment a render target of the same size with the level and slice it names.
std::string RenderPassProblem(const MTL::RenderPassDescriptor* pass) {
  if (!pass) return "no render pass descriptor";
  std::vector<const MTL::RenderPassAttachmentDescriptor*> attachments;
  // Slots without a texture are collected too and skipped in the loop below, so colour slot 0 may
  // be empty while another slot or the depth attachment sets the size.
  for (NS::UInteger i = 0; i < MTL::kMaxColorAttachments; ++i) attachments.push_back(pass->colorAttachments()->object(i));
  attachments.push_back(pass->depthAttachment());
  attachments.push_back(pass->stencilAttachment());
  uint32_t width = 0, height = 0;
  for (const MTL::RenderPassAttachmentDescriptor* a : attachments) {
    const MTL::Texture* texture = a->texture();
    if (!texture) continue;
    if (!(texture->usage() & MTL::TextureUsageRenderTarget)) return "an attachment lacks render-target usage";
    const bool volume = texture->textureType() == MTL::TextureType3D;
    // The shape only: the texels are not touched at encoding.
    TexelImage image = TextureImpl::Of(texture)->ImageInPlace(a->level(), volume ? 0 : a->slice());
    // Null data means the texture lacks that level or slice. A volume is asked for slice 0 and its
    // plane is checked against the image's depth instead: with a depth of 4, planes 0 to 3 pass
    // and 4 is refused.
    if (!image.data || (volume && a->depthPlane() >= image.depth)) {
      return "an attachment names a level, slice or plane its texture does not have";
    }
    // A width of zero means no size has been seen yet. The first attachment with a texture sets
    // the size and later ones must match it, so a 1280x720 colour target with a 640x360 depth
    // target is refused.
    if (width == 0) {
      width = image.width;
      height = image.height;
    } else if (image.width != width || image.height != height) {
      return "the attachments differ in size";
    }
  }
  if (width == 0) return "the render pass has no attachment";
  return {};
}

bool IndexFits(NS::UInteger index, size_t limit, const char* what) {
  if (index < limit) return true;
  Report("%s: index %lu is out of range (limit %zu)", what, static_cast<unsigned long>(index), limit);
  return false;
}

constexpr size_t kMaxInlineBytes = 4096;

// Null, empty and oversized data are refused with the same message; 4096 bytes pass and 4097 do
// not. CopyBytes relies on this check, because it reads length bytes without testing the pointer.
bool InlineBytesFit(const void* bytes, NS::UInteger length, const char* what) {
  if (bytes && length > 0 && length <= kMaxInlineBytes) return true;
  Report("%s: %lu bytes (inline data takes 1 to %zu bytes)", what, static_cast<unsigned long>(length), kMaxInlineBytes);
  return false;
}

// The bytes are copied at encoding time, so the caller may reuse or free its memory as soon as the
// set call returns, before the command buffer runs.
std::vector<std::byte> CopyBytes(const void* bytes, NS::UInteger length) {
  const auto* b = static_cast<const std::byte*>(bytes);
  return std::vector<std::byte>(b, b + length);
}

// Volumes address planes by origin.z; other textures take the slice. The shape only, checked at
// encoding: the texels are touched when the blit runs.
TexelImage BlitImage(const MTL::Texture* texture, NS::UInteger slice, NS::UInteger level) {
  // The two numbers change places here: blit calls name the slice first, ImageInPlace takes the
  // level first. Both are integers, so a mix-up would still compile.
  return TextureImpl::Of(texture)->ImageInPlace(level, slice);
}

}  // namespace
}  // namespace orvix::metal::detail

namespace MTL {

using orvix::metal::Allocation;
using orvix::metal::Ref;
using orvix::metal::Stage;
using orvix::metal::StageBindings;
using orvix::metal::TexelImage;
using orvix::metal::detail::BlitCommandEncoderImpl;
using orvix::metal::detail::BufferImpl;
using orvix::metal::detail::CommandBufferImpl;
using orvix::metal::detail::ComputeCommandEncoderImpl;
using orvix::metal::detail::CopyBytes;
using orvix::metal::detail::IndexFits;
using orvix::metal::detail::InlineBytesFit;
using orvix::metal::detail::RangeFits;
using orvix::metal::detail::Refused;
using orvix::metal::detail::RenderCommandEncoderImpl;
using orvix::metal::detail::Report;
using orvix::metal::detail::StridedSpan;
using orvix::metal::detail::TextureImpl;
namespace call = orvix::metal::call;

// --- Making encoders

namespace {

// A new encoder of the buffer, or null when its allocation is refused or another encoder is open.
template <typename Impl, typename... Args>
Impl* OpenEncoder(CommandBufferImpl* buffer, Allocation kind, const char* what, Args&&... args) {
  if (Refused(kind)) return nullptr;
  auto* encoder = new Impl(buffer, std::forward<Args>(args)...);
  if (!buffer->BeginEncoder(&encoder->state, what)) {
    // The buffer did not accept this encoder. Marking it ended keeps its destructor from reporting
    // it as abandoned and handing an empty record to the buffer when the release below destroys
    // it.
    encoder->state.ended = true;
    encoder->release();
    return nullptr;
  }
  // Returned autoreleased: the caller owns no reference and must retain the encoder to keep it
  // past the current autorelease pool.
  return static_cast<Impl*>(encoder->autorelease());
}

}  // namespace

RenderCommandEncoder* CommandBuffer::renderCommandEncoder(const RenderPassDescriptor* descriptor) {
  // The descriptor is checked before an encoder is opened, so a bad pass allocates no encoder and
  // does not occupy the command buffer. A null descriptor is caught here as well, before the
  // constructor would copy it.
  std::string problem = orvix::metal::detail::RenderPassProblem(descriptor);
  if (!problem.empty()) {
    Report("renderCommandEncoder: %s", problem.c_str());
    return nullptr;
  }
  return OpenEncoder<RenderCommandEncoderImpl>(CommandBufferImpl::Of(this), Allocation::kRenderCommandEncoder,
                                               "renderCommandEncoder", descriptor);
}

ComputeCommandEncoder* CommandBuffer::computeCommandEncoder() {
  return OpenEncoder<ComputeCommandEncoderImpl>(CommandBufferImpl::Of(this), Allocation::kComputeCommandEncoder, "computeCommandEncoder");
}

BlitCommandEncoder* CommandBuffer::blitCommandEncoder() {
  return OpenEncoder<BlitCommandEncoderImpl>(CommandBufferImpl::Of(this), Allocation::kBlitCommandEncoder, "blitCommandEncoder");
}

// --- Any encoder

Device* CommandEncoder::device() const { return CommandBufferImpl::Of(state_->command_buffer.get())->device.get(); }
CommandBuffer* CommandEncoder::commandBuffer() const { return state_->command_buffer.get(); }
// End ignores a second call silently, so the repeat is caught here in order to be reported.
void CommandEncoder::endEncoding() {
  if (state_->ended) {
    Report("endEncoding: the encoder has already ended");
    return;
  }
  state_->End();
}
// A null name is recorded as an empty string, so the group still opens and a later popDebugGroup
// has its match.
void CommandEncoder::pushDebugGroup(const NS::String* name) {
  state_->Add(call::PushDebugGroup{name ? name->utf8String() : ""}, "pushDebugGroup");
}
void CommandEncoder::popDebugGroup() { state_->Add(call::PopDebugGroup{}, "popDebugGroup"); }
void CommandEncoder::insertDebugSignpost(const NS::String* name) {
  state_->Add(call::InsertDebugSignpost{name ? name->utf8String() : ""}, "insertDebugSignpost");
}

// --- Render

void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineState* state) {
  state_->Add(call::SetRenderPipelineState{Ref<RenderPipelineState>(state)}, "setRenderPipelineState");
}
void RenderCommandEncoder::setViewport(Viewport viewport) { state_->Add(call::SetViewport{viewport}, "setViewport"); }
void RenderCommandEncoder::setScissorRect(ScissorRect rect) {
  // Asked ahead of Add, because the size check below reads the render pass from the record, and
  // End has moved that record away.
  if (!state_->Accepts("setScissorRect")) return;
  const auto [width, height] = orvix::metal::detail::PassSize(state_->record.render_pass.get());
  // The rectangle is refused whole, not clamped. In a 1280x720 pass, x 1000 with width 300 would
  // reach 1300, so the call is dropped and the scissor recorded before it stays the latest.
  if (!RangeFits(rect.x, rect.width, width) || !RangeFits(rect.y, rect.height, height)) {
    Report("setScissorRect: (%lu, %lu) %lux%lu is outside the %ux%u render pass", static_cast<unsigned long>(rect.x),
           static_cast<unsigned long>(rect.y), static_cast<unsigned long>(rect.width),
           static_cast<unsigned long>(rect.height), width, height);
    return;
  }
  state_->Add(call::SetScissorRect{rect}, "setScissorRect");
}
void RenderCommandEncoder::setCullMode(CullMode mode) { state_->Add(call::SetCullMode{mode}, "setCullMode"); }
void RenderCommandEncoder::setFrontFacingWinding(Winding winding) {
  state_->Add(call::SetFrontFacingWinding{winding}, "setFrontFacingWinding");
}
void RenderCommandEncoder::setTriangleFillMode(TriangleFillMode mode) {
  state_->Add(call::SetTriangleFillMode{mode}, "setTriangleFillMode");
}
void RenderCommandEncoder::setDepthBias(float depthBias, float slopeScale, float clamp) {
  state_->Add(call::SetDepthBias{depthBias, slopeScale, clamp}, "setDepthBias");
}
void RenderCommandEncoder::setDepthClipMode(DepthClipMode mode) {
  state_->Add(call::SetDepthClipMode{mode}, "setDepthClipMode");
}
void RenderCommandEncoder::setDepthStencilState(const DepthStencilState* state) {
  state_->Add(call::SetDepthStencilState{Ref<DepthStencilState>(state)}, "setDepthStencilState");
}
void RenderCommandEncoder::setStencilReferenceValue(uint32_t value) {
  state_->Add(call::SetStencilReferenceValues{value, value}, "setStencilReferenceValue");
}
void RenderCommandEncoder::setStencilReferenceValues(uint32_t front, uint32_t back) {
  state_->Add(call::SetStencilReferenceValues{front, back}, "setStencilReferenceValues");
}
void RenderCommandEncoder::setBlendColor(float red, float green, float blue, float alpha) {
  state_->Add(call::SetBlendColor{red, green, blue, alpha}, "setBlendColor");
}

namespace {

// Shared by the vertex, fragment and compute setters. An offset equal to the length is accepted:
// with a 256-byte buffer, 256 passes and 257 is reported. A null buffer skips that test and is
// recorded as a null reference for the slot.
void SetStageBuffer(orvix::metal::detail::EncoderState* state, Stage stage, const Buffer* buffer, NS::UInteger offset,
                    NS::UInteger index, const char* what) {
  if (!IndexFits(index, StageBindings::kBuffers, what)) return;
  if (buffer && offset > buffer->length()) {
    Report("%s: offset %lu is past the end of the %lu-byte buffer", what, static_cast<unsigned long>(offset),
           static_cast<unsigned long>(buffer->length()));
    return;
  }
  state->Add(call::SetBuffer{stage, Ref<Buffer>(buffer), offset, index}, what);
}

// Carries an offset but no buffer, so the recorded call depends on an earlier call having bound a
// buffer to the same slot.
void SetStageBufferOffset(orvix::metal::detail::EncoderState* state, Stage stage, NS::UInteger offset,
                          NS::UInteger index, const char* what) {
  if (IndexFits(index, StageBindings::kBuffers, what)) state->Add(call::SetBufferOffset{stage, offset, index}, what);
}

// The slot is tested first, then the bytes, and the copy is made once both have passed. The second
// test is skipped when the first fails, so one bad call gives one report.
void SetStageBytes(orvix::metal::detail::EncoderState* state, Stage stage, const void* bytes, NS::UInteger length,
                   NS::UInteger index, const char* what) {
  if (IndexFits(index, StageBindings::kBuffers, what) && InlineBytesFit(bytes, length, what)) {
    state->Add(call::SetBytes{stage, CopyBytes(bytes, length), index}, what);
  }
}

// A null texture is accepted and recorded as a null reference, unlike in UseResourceOn, where null
// is refused. The Ref retains the texture for the record, so the caller may release its own
// reference after the call.
void SetStageTexture(orvix::metal::detail::EncoderState* state, Stage stage, const Texture* texture,
                     NS::UInteger index, const char* what) {
  if (IndexFits(index, StageBindings::kTextures, what)) {
    state->Add(call::SetTexture{stage, Ref<Texture>(texture), index}, what);
  }
}

void SetStageSampler(orvix::metal::detail::EncoderState* state, Stage stage, const SamplerState* sampler,
                     NS::UInteger index, const char* what) {
  if (IndexFits(index, StageBindings::kSamplers, what)) {
    state->Add(call::SetSamplerState{stage, Ref<SamplerState>(sampler), index}, what);
  }
}

void UseResourceOn(orvix::metal::detail::EncoderState* state, const Resource* resource, ResourceUsage usage) {
  if (!resource) {
    Report("useResource: no resource");
    return;
  }
  state->Add(call::UseResource{Ref<Resource>(resource), usage}, "useResource");
}

void UseHeapOn(orvix::metal::detail::EncoderState* state, const Heap* heap) {
  if (!heap) {
    Report("useHeap: no heap");
    return;
  }
  state->Add(call::UseHeap{Ref<Heap>(heap)}, "useHeap");
}

}  // namespace

void RenderCommandEncoder::setVertexBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index) {
  SetStageBuffer(state_, Stage::kVertex, buffer, offset, index, "setVertexBuffer");
}
void RenderCommandEncoder::setVertexBufferOffset(NS::UInteger offset, NS::UInteger index) {
  SetStageBufferOffset(state_, Stage::kVertex, offset, index, "setVertexBufferOffset");
}
void RenderCommandEncoder::setVertexBytes(const void* bytes, NS::UInteger length, NS::UInteger index) {
  SetStageBytes(state_, Stage::kVertex, bytes, length, index, "setVertexBytes");
}
void RenderCommandEncoder::setVertexTexture(const Texture* texture, NS::UInteger index) {
  SetStageTexture(state_, Stage::kVertex, texture, index, "setVertexTexture");
}
void RenderCommandEncoder::setVertexSamplerState(const SamplerState* sampler, NS::UInteger index) {
  SetStageSampler(state_, Stage::kVertex, sampler, index, "setVertexSamplerState");
}
void RenderCommandEncoder::setFragmentBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index) {
  SetStageBuffer(state_, Stage::kFragment, buffer, offset, index, "setFragmentBuffer");
}
void RenderCommandEncoder::setFragmentBufferOffset(NS::UInteger offset, NS::UInteger index) {
  SetStageBufferOffset(state_, Stage::kFragment, offset, index, "setFragmentBufferOffset");
}
void RenderCommandEncoder::setFragmentBytes(const void* bytes, NS::UInteger length, NS::UInteger index) {
  SetStageBytes(state_, Stage::kFragment, bytes, length, index, "setFragmentBytes");
}
void RenderCommandEncoder::setFragmentTexture(const Texture* texture, NS::UInteger index) {
  SetStageTexture(state_, Stage::kFragment, texture, index, "setFragmentTexture");
}
void RenderCommandEncoder::setFragmentSamplerState(const SamplerState* sampler, NS::UInteger index) {
  SetStageSampler(state_, Stage::kFragment, sampler, index, "setFragmentSamplerState");
}
void RenderCommandEncoder::useResource(const Resource* resource, ResourceUsage usage) {
  UseResourceOn(state_, resource, usage);
}
void RenderCommandEncoder::useHeap(const Heap* heap) { UseHeapOn(state_, heap); }

// The short forms fill in one instance and a base instance of 0 and end up in the full form, so
// the range check and the recording are in one place.
void RenderCommandEncoder::drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount) {
  drawPrimitives(type, vertexStart, vertexCount, 1, 0);
}
void RenderCommandEncoder::drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount,
                                          NS::UInteger instanceCount) {
  drawPrimitives(type, vertexStart, vertexCount, instanceCount, 0);
}
void RenderCommandEncoder::drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount,
                                          NS::UInteger instanceCount, NS::UInteger baseInstance) {
  // For an unsigned value, ~start is the distance to the largest value, so this tests start +
  // count without forming a sum that could wrap. A start 3 below the largest value leaves room for
  // a count of 3, while 4 is refused. Counts of zero pass and are recorded.
  if (vertexCount > ~vertexStart || instanceCount > ~baseInstance) {
    Report("drawPrimitives: vertices %lu + %lu or instances %lu + %lu pass the largest index",
           static_cast<unsigned long>(vertexStart), static_cast<unsigned long>(vertexCount),
           static_cast<unsigned long>(baseInstance), static_cast<unsigned long>(instanceCount));
    return;
  }
  state_->Add(call::DrawPrimitives{type, vertexStart, vertexCount, instanceCount, baseInstance}, "drawPrimitives");
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, NS::UInteger indexCount, IndexType indexType,
                                                 const Buffer* indexBuffer, NS::UInteger indexBufferOffset) {
  drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset, 1, 0, 0);
}
void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, NS::UInteger indexCount, IndexType indexType,
                                                 const Buffer* indexBuffer, NS::UInteger indexBufferOffset,
                                                 NS::UInteger instanceCount) {
  drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset, instanceCount, 0, 0);
}
void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, NS::UInteger indexCount, IndexType indexType,
                                                 const Buffer* indexBuffer, NS::UInteger indexBufferOffset,
                                                 NS::UInteger instanceCount, NS::Integer baseVertex,
                                                 NS::UInteger baseInstance) {
  const size_t index_size = indexType == IndexTypeUInt32 ? 4 : 2;
  // The count is compared with length / index_size first, so that indexCount * index_size in the
  // range test cannot overflow. With 100 bytes of 16-bit indices, 50 fit at offset 0 and 49 at
  // offset 2; offset 3 is refused as misaligned. The index values themselves are not read here, so
  // baseVertex plays no part in the check.
  if (!indexBuffer || indexBufferOffset % index_size != 0 || indexCount > indexBuffer->length() / index_size ||
      !RangeFits(indexBufferOffset, indexCount * index_size, indexBuffer->length())) {
    Report("drawIndexedPrimitives: %lu indices of %zu bytes at offset %lu do not fit the index buffer",
           static_cast<unsigned long>(indexCount), index_size, static_cast<unsigned long>(indexBufferOffset));
    return;
  }
  state_->Add(call::DrawIndexedPrimitives{type, indexCount, indexType, Ref<Buffer>(indexBuffer), indexBufferOffset,
                                          instanceCount, baseVertex, baseInstance},
              "drawIndexedPrimitives");
}

void RenderCommandEncoder::setTessellationFactorBuffer(const Buffer* buffer, NS::UInteger offset,
                                                       NS::UInteger instanceStride) {
  state_->Add(call::SetTessellationFactorBuffer{Ref<Buffer>(buffer), offset, instanceStride},
              "setTessellationFactorBuffer");
}

void RenderCommandEncoder::drawPatches(NS::UInteger numberOfPatchControlPoints, NS::UInteger patchStart,
                                       NS::UInteger patchCount, const Buffer* patchIndexBuffer,
                                       NS::UInteger patchIndexBufferOffset, NS::UInteger instanceCount,
                                       NS::UInteger baseInstance) {
  state_->Add(call::DrawPatches{numberOfPatchControlPoints, patchStart, patchCount, Ref<Buffer>(patchIndexBuffer),
                                patchIndexBufferOffset, instanceCount, baseInstance},
              "drawPatches");
}

// --- Compute

void ComputeCommandEncoder::setComputePipelineState(const ComputePipelineState* state) {
  state_->Add(call::SetComputePipelineState{Ref<ComputePipelineState>(state)}, "setComputePipelineState");
}
// Compute has a single stage, so these setters do not name one; they pass Stage::kCompute to the
// helpers the render setters use and get the same slot limits and checks.
void ComputeCommandEncoder::setBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index) {
  SetStageBuffer(state_, Stage::kCompute, buffer, offset, index, "setBuffer");
}
void ComputeCommandEncoder::setBytes(const void* bytes, NS::UInteger length, NS::UInteger index) {
  SetStageBytes(state_, Stage::kCompute, bytes, length, index, "setBytes");
}
void ComputeCommandEncoder::setTexture(const Texture* texture, NS::UInteger index) {
  SetStageTexture(state_, Stage::kCompute, texture, index, "setTexture");
}
void ComputeCommandEncoder::setSamplerState(const SamplerState* sampler, NS::UInteger index) {
  SetStageSampler(state_, Stage::kCompute, sampler, index, "setSamplerState");
}
void ComputeCommandEncoder::useResource(const Resource* resource, ResourceUsage usage) {
  UseResourceOn(state_, resource, usage);
}
void ComputeCommandEncoder::useHeap(const Heap* heap) { UseHeapOn(state_, heap); }

void ComputeCommandEncoder::dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup) {
  state_->Add(call::DispatchThreads{threadsPerGrid, threadsPerThreadgroup}, "dispatchThreads");
}
void ComputeCommandEncoder::memoryBarrier(BarrierScope scope) {
  state_->Add(call::MemoryBarrier{scope}, "memoryBarrier");
}
void ComputeCommandEncoder::dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup) {
  NS::UInteger threads;
  // Along each axis, groups times threads per group must fit NS::UInteger: 64 groups of 8 threads
  // make a grid 512 threads wide. Only the overflow results matter, so the three products
  // overwrite the same variable, and the axes are not multiplied with one another.
  if (__builtin_mul_overflow(threadgroupsPerGrid.width, threadsPerThreadgroup.width, &threads) ||
      __builtin_mul_overflow(threadgroupsPerGrid.height, threadsPerThreadgroup.height, &threads) ||
      __builtin_mul_overflow(threadgroupsPerGrid.depth, threadsPerThreadgroup.depth, &threads)) {
    Report("dispatchThreadgroups: %lux%lux%lu groups of %lux%lux%lu threads pass the largest grid",
           static_cast<unsigned long>(threadgroupsPerGrid.width), static_cast<unsigned long>(threadgroupsPerGrid.height),
           static_cast<unsigned long>(threadgroupsPerGrid.depth),
           static_cast<unsigned long>(threadsPerThreadgroup.width),
           static_cast<unsigned long>(threadsPerThreadgroup.height),
           static_cast<unsigned long>(threadsPerThreadgroup.depth));
    return;
  }
  state_->Add(call::DispatchThreadgroups{threadgroupsPerGrid, threadsPerThreadgroup}, "dispatchThreadgroups");
}

// --- Blit

void BlitCommandEncoder::copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, const Buffer* destination,
                                        NS::UInteger destinationOffset, NS::UInteger size) {
  // The null tests come first because the range tests read both lengths. From a 1024-byte source,
  // 256 bytes at offset 768 fit and 257 do not; the destination has to pass the same test with its
  // own offset.
  if (!source || !destination || !RangeFits(sourceOffset, size, source->length()) ||
      !RangeFits(destinationOffset, size, destination->length())) {
    Report("copyFromBuffer: %lu bytes from offset %lu to offset %lu do not fit the buffers",
           static_cast<unsigned long>(size), static_cast<unsigned long>(sourceOffset),
           static_cast<unsigned long>(destinationOffset));
    return;
  }
  state_->Add(call::CopyBufferToBuffer{Ref<Buffer>(source), sourceOffset, Ref<Buffer>(destination),
                                       destinationOffset, size},
              "copyFromBuffer");
}

// Copies a region without scaling: sourceSize is the extent on both sides and is tested against
// each texture. The formats need not be the same, since what has to agree is the bytes per sample
// and the sample count; a four-byte colour format can go to a four-byte float format.
void BlitCommandEncoder::copyFromTexture(const Texture* source, NS::UInteger sourceSlice, NS::UInteger sourceLevel,
                                         Origin sourceOrigin, Size sourceSize, const Texture* destination,
                                         NS::UInteger destinationSlice, NS::UInteger destinationLevel,
                                         Origin destinationOrigin) {
  if (!source || !destination) {
    Report("copyFromTexture: missing texture");
    return;
  }
  TexelImage from = orvix::metal::detail::BlitImage(source, sourceSlice, sourceLevel);
  TexelImage to = orvix::metal::detail::BlitImage(destination, destinationSlice, destinationLevel);
  if (!orvix::metal::detail::RegionFits(from, sourceOrigin, sourceSize) ||
      !orvix::metal::detail::RegionFits(to, destinationOrigin, sourceSize) ||
      from.bytes_per_sample != to.bytes_per_sample || from.samples != to.samples) {
    Report("copyFromTexture: the region does not fit, or the textures differ in texel size or samples");
    return;
  }
  state_->Add(call::CopyTextureToTexture{Ref<Texture>(source), sourceSlice, sourceLevel, sourceOrigin, sourceSize,
                                         Ref<Texture>(destination), destinationSlice, destinationLevel,
                                         destinationOrigin},
              "copyFromTexture");
}

void BlitCommandEncoder::copyFromTexture(const Texture* source, NS::UInteger sourceSlice, NS::UInteger sourceLevel,
                                         Origin sourceOrigin, Size sourceSize, const Buffer* destination,
                                         NS::UInteger destinationOffset, NS::UInteger destinationBytesPerRow,
                                         NS::UInteger destinationBytesPerImage) {
  if (!source || !destination) {
    Report("copyFromTexture: missing texture or buffer");
    return;
  }
  TexelImage from = orvix::metal::detail::BlitImage(source, sourceSlice, sourceLevel);
  if (!orvix::metal::detail::RegionFits(from, sourceOrigin, sourceSize)) {
    Report("copyFromTexture: the region does not fit the texture");
    return;
  }
  // Bytes in one row of the region, samples included: 64 texels of 4 bytes with 1 sample give 256.
  // The plain multiplication relies on RegionFits having passed first, which bounds the width by
  // the texture.
  const size_t row = sourceSize.width * from.bytes_per_sample * from.samples;
  uint64_t image_rows = 0;
  // Row stride times height is the least distance from one plane to the next: 512 bytes per row
  // and 32 rows give 16384. Overflow is kept as a flag, because it counts against the copy only
  // when there is more than one plane.
  const bool rows_overflow = __builtin_mul_overflow(destinationBytesPerRow, sourceSize.height, &image_rows);
  // The reach of the copy is built in two steps, rows into a plane and planes into the whole. An
  // empty result from the first step skips the second and leaves span empty, and the copy is then
  // refused.
  const std::optional<uint64_t> plane = StridedSpan(sourceSize.height, destinationBytesPerRow, row);
  const std::optional<uint64_t> span = plane ? StridedSpan(sourceSize.depth, destinationBytesPerImage, *plane)
                                             : std::nullopt;
  // With a depth of 1 there is no next plane, so destinationBytesPerImage is not compared with
  // image_rows. The !span test must stand before *span, since reading an empty optional is
  // undefined behaviour.
  if (destinationBytesPerRow < row ||
      (sourceSize.depth > 1 && (rows_overflow || destinationBytesPerImage < image_rows)) || !span ||
      !RangeFits(destinationOffset, *span, destination->length())) {
    Report("copyFromTexture: %lu bytes per row and %lu per image from offset %lu do not fit the %lu-byte buffer",
           static_cast<unsigned long>(destinationBytesPerRow), static_cast<unsigned long>(destinationBytesPerImage),
           static_cast<unsigned long>(destinationOffset), static_cast<unsigned long>(destination->length()));
    return;
  }
  state_->Add(call::CopyTextureToBuffer{Ref<Texture>(source), sourceSlice, sourceLevel, sourceOrigin, sourceSize,
                                        Ref<Buffer>(destination), destinationOffset, destinationBytesPerRow,
                                        destinationBytesPerImage},
              "copyFromTexture");
}

// Mirrors the copy from texture to buffer, with the checks in the same order: the texture region,
// the row and plane strides, then the buffer range. Here sourceSize is the extent written, so it
// is tested against the destination texture.
void BlitCommandEncoder::copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, NS::UInteger sourceBytesPerRow,
                                        NS::UInteger sourceBytesPerImage, Size sourceSize, const Texture* destination,
                                        NS::UInteger destinationSlice, NS::UInteger destinationLevel,
                                        Origin destinationOrigin) {
  if (!source || !destination) {
    Report("copyFromBuffer: missing buffer or texture");
    return;
  }
  TexelImage to = orvix::metal::detail::BlitImage(destination, destinationSlice, destinationLevel);
  if (!orvix::metal::detail::RegionFits(to, destinationOrigin, sourceSize)) {
    Report("copyFromBuffer: the region does not fit the texture");
    return;
  }
  // The texel size comes from the destination, because the buffer has no format of its own. For
  // 100 single-sample texels of 4 bytes a row takes 400 bytes, so a sourceBytesPerRow of 400 or
  // 512 passes the row test and 256 is refused.
  const size_t row = sourceSize.width * to.bytes_per_sample * to.samples;
  uint64_t image_rows = 0;
  const bool rows_overflow = __builtin_mul_overflow(sourceBytesPerRow, sourceSize.height, &image_rows);
  const std::optional<uint64_t> plane = StridedSpan(sourceSize.height, sourceBytesPerRow, row);
  const std::optional<uint64_t> span = plane ? StridedSpan(sourceSize.depth, sourceBytesPerImage, *plane)
                                             : std::nullopt;
  // Padding between rows and planes is allowed, overlap is not: two planes of 16 rows at 512 bytes
  // need a sourceBytesPerImage of at least 8192.
  if (sourceBytesPerRow < row || (sourceSize.depth > 1 && (rows_overflow || sourceBytesPerImage < image_rows)) ||
      !span || !RangeFits(sourceOffset, *span, source->length())) {
    Report("copyFromBuffer: %lu bytes per row and %lu per image from offset %lu do not fit the %lu-byte buffer",
           static_cast<unsigned long>(sourceBytesPerRow), static_cast<unsigned long>(sourceBytesPerImage),
           static_cast<unsigned long>(sourceOffset), static_cast<unsigned long>(source->length()));
    return;
  }
  state_->Add(call::CopyBufferToTexture{Ref<Buffer>(source), sourceOffset, sourceBytesPerRow, sourceBytesPerImage,
                                        sourceSize, Ref<Texture>(destination), destinationSlice, destinationLevel,
                                        destinationOrigin},
              "copyFromBuffer");
}

// Copies between whole textures, so it takes no origin, slice or level and compares the two shapes
// instead of testing a region.
void BlitCommandEncoder::copyFromTexture(const Texture* source, const Texture* destination) {
  if (!source || !destination) {
    Report("copyFromTexture: missing texture");
    return;
  }
  const auto& a = TextureImpl::Of(source)->shape();
  const auto& b = TextureImpl::Of(destination)->shape();
  // The formats may differ as long as a texel takes the same number of bytes. The lookups are
  // dereferenced directly, which relies on an existing texture having a format that
  // FindPixelFormat knows.
  if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.samples != b.samples ||
      orvix::metal::detail::FindPixelFormat(a.format)->bytes_per_texel !=
          orvix::metal::detail::FindPixelFormat(b.format)->bytes_per_texel) {
    Report("copyFromTexture: the textures differ in size, samples or texel size");
    return;
  }
  state_->Add(call::CopyTexture{Ref<Texture>(source), Ref<Texture>(destination)}, "copyFromTexture");
}

// The range is in bytes and the value is a single byte, so no alignment is asked for. In a
// 1024-byte buffer, 24 bytes at location 1000 fit and 25 do not. The recorded call retains the
// buffer, so the caller may release its own reference before the fill runs.
void BlitCommandEncoder::fillBuffer(const Buffer* buffer, NS::Range range, uint8_t value) {
  if (!buffer || !RangeFits(range.location, range.length, buffer->length())) {
    Report("fillBuffer: %lu bytes at offset %lu do not fit the buffer", static_cast<unsigned long>(range.length),
           static_cast<unsigned long>(range.location));
    return;
  }
  state_->Add(call::FillBuffer{Ref<Buffer>(buffer), range, value}, "fillBuffer");
}

}  // namespace MTL
